/*
 * Copies the part of a read that lies inside the source and zero-fills the rest; the word and long
 * readers build on this, so a truncated field still decodes.
 */
#include "base/bytes.h"

#include <algorithm>
#include <string>

#include "base/run_failure.h"

namespace lev2bmp {

void ReadAt(const ByteSource& source, int64_t offset, uint8_t* out, int64_t n) {
  if (n <= 0) return;
  if (offset < 0) {
    Fail(std::string(source.name) + ": read at offset " + std::to_string(offset) +
         ", before the start of the file");
  }
  int64_t inside = 0;
  // With size 10, offset 8 and n 4, inside is 2 and two zeros follow.
  if (offset < source.size) inside = std::min(n, source.size - offset);
  if (inside > 0) std::memcpy(out, source.data + offset, static_cast<size_t>(inside));
  std::memset(out + inside, 0, static_cast<size_t>(n - inside));
}

int32_t ReadWord(const ByteSource& source, int64_t offset) {
  uint8_t bytes[2];
  ReadAt(source, offset, bytes, 2);
  return LoadWord(bytes);
}

int64_t ReadLong(const ByteSource& source, int64_t offset) {
  uint8_t bytes[4];
  ReadAt(source, offset, bytes, 4);
  return LoadLong(bytes);
}

}  // namespace lev2bmp
