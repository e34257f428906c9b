/*
 * Checks how a name asked for in one case is matched to files on disk in another, in temporary
 * folders whose files differ only by case, which needs a case-sensitive file system. An input name
 * is matched as a whole or returned as asked, while an output name may take its folder from disk
 * and keep its own last part.
 */
#include "platform/path_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.h"

namespace lev2bmp {
namespace {

using testing::ScopedTempDir;
using testing::WriteFileBytes;

TEST(PathLookup, FindsFilesWhateverTheirCase) {
  ScopedTempDir dir;
  mkdir(dir.Path("Maps").c_str(), 0755);
  WriteFileBytes(dir.Path("Maps/level07.ab2"), {1});
  WriteFileBytes(dir.Path("Maps/egahead.ab2"), {1});
  WriteFileBytes(dir.Path("Maps/EgaHead.ab2"), {1});
  WriteFileBytes(dir.Path("Maps/EGALATCH.AB2"), {1});
  WriteFileBytes(dir.Path("Maps/egalatch.ab2"), {1});

  struct Case {
    const char* asked;
    const char* found;
  } cases[] = {
      {"MAPS/LEVEL07.AB2", "Maps/level07.ab2"},
      {"maps/Level07.Ab2", "Maps/level07.ab2"},
      // several case variants: the first in byte order
      {"MAPS/EGAHEAD.AB2", "Maps/EgaHead.ab2"},
      // an exact match wins over variants
      {"Maps/egalatch.ab2", "Maps/egalatch.ab2"},
      {"MAPS/EGALATCH.AB2", "Maps/EGALATCH.AB2"},
      // nothing matches: the name as asked
      {"MAPS/EGASPRIT.AB2", "MAPS/EGASPRIT.AB2"},
      {"NOWHERE/LEVEL07.AB2", "NOWHERE/LEVEL07.AB2"},
  };
  for (const Case& c : cases) {
    // The failing cases keep MAPS as asked, although Maps exists: a partial match is not returned.
    EXPECT_EQ(ResolveCase(dir.Path(c.asked)), dir.Path(c.found)) << c.asked;
  }
}

TEST(PathLookup, RelativeNamesAndDotComponents) {
  ScopedTempDir dir;
  mkdir(dir.Path("Sub").c_str(), 0755);
  WriteFileBytes(dir.Path("Sub/a.b"), {1});
  char* cwd = getcwd(nullptr, 0);
  std::string here = cwd;
  free(cwd);
  // The working directory belongs to the whole process, so the checks up to the change back use
  // EXPECT, which lets a failure still reach it.
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  EXPECT_EQ(ResolveCase("A.B"), "A.B");
  EXPECT_EQ(ResolveCase("SUB/A.B"), "Sub/a.b");
  EXPECT_EQ(ResolveCase("./SUB/../SUB/A.B"), "./Sub/../Sub/a.b");
  ASSERT_EQ(chdir(here.c_str()), 0);
}

// LEVEL08.BMP does not exist yet its folder still becomes maps, unlike with ResolveCase; an
// unknown folder leaves the whole name alone.
TEST(PathLookup, OutputNamesKeepAVariantOrTakeTheirNameAsBuilt) {
  ScopedTempDir dir;
  mkdir(dir.Path("maps").c_str(), 0755);
  WriteFileBytes(dir.Path("maps/level07.bmp"), {1});
  EXPECT_EQ(ResolveOutputCase(dir.Path("MAPS/LEVEL07.BMP")), dir.Path("maps/level07.bmp"));
  EXPECT_EQ(ResolveOutputCase(dir.Path("MAPS/LEVEL08.BMP")), dir.Path("maps/LEVEL08.BMP"));
  EXPECT_EQ(ResolveOutputCase(dir.Path("ELSEWHERE/L.BMP")), dir.Path("ELSEWHERE/L.BMP"));
}

}  // namespace
}  // namespace lev2bmp
