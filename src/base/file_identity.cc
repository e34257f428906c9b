/*
 * Throws at the first known file that shares the output's identity; an output that does not exist
 * yet matches none.
 */
#include "base/file_identity.h"

#include "base/run_failure.h"

namespace lev2bmp {

void RefuseIfKnown(const std::string& output, const FileIdentity& identity,
                   std::span<const KnownFile> known) {
  for (const KnownFile& file : known) {
    if (SameFile(identity, file.identity))
      Fail("refusing to write " + output + ": it is " + file.role);
  }
}

}  // namespace lev2bmp
