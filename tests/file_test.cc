#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/run_failure.h"
#include "test_support.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ReadFileBytes;
using testing::ScopedTempDir;
using testing::WriteFileBytes;

TEST(File, ReadsPastTheEndYieldZeros) {
  Bytes bytes = {1, 2, 3};
  ByteSource source = SourceOf("F", bytes);
  uint8_t out[5] = {9, 9, 9, 9, 9};
  ReadAt(source, 1, out, 5);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{2, 3, 0, 0, 0}));
  ReadAt(source, int64_t{1} << 40, out, 5);
  EXPECT_EQ(Bytes(out, out + 5), Bytes(5, 0));
  EXPECT_EQ(ReadWord(source, 2), 3);
  EXPECT_EQ(ReadLong(SourceOf("F", Bytes{0xFF, 0xFF, 0xFF, 0xFF}), 0), -1);
  EXPECT_THROW(ReadAt(source, -1, out, 1), RunError);
  EXPECT_NO_THROW(ReadAt(source, -1, out, 0));
}

TEST(File, ExistenceTest) {
  ScopedTempDir dir;
  WriteFileBytes(dir.Path("full"), {1, 2});
  WriteFileBytes(dir.Path("empty"), {});
  mkdir(dir.Path("folder").c_str(), 0755);
  EXPECT_FALSE(OpenIfPresent(dir.Path("absent"), "absent").IsOpen());
  EXPECT_FALSE(OpenIfPresent(dir.Path("full/below"), "x").IsOpen());
  EXPECT_FALSE(OpenIfPresent(dir.Path("empty"), "empty").IsOpen());
  InputFile full = OpenIfPresent(dir.Path("full"), "full");
  ASSERT_TRUE(full.IsOpen());
  EXPECT_EQ(full.Source().size, 2);
  EXPECT_EQ(full.Source().data[1], 2);
  EXPECT_THROW(OpenIfPresent(dir.Path("folder"), "folder"), RunError);
}

TEST(File, AppendFileReplacesALinkAndNeverTruncatesAProtectedFile) {
  ScopedTempDir dir;
  WriteFileBytes(dir.Path("victim"), {7, 7, 7});
  ASSERT_EQ(symlink(dir.Path("victim").c_str(), dir.Path("TEMP.000").c_str()), 0);
  {
    AppendFile work = CreateAppendFile(dir.Path("TEMP.000"), {});
    uint8_t bytes[] = {1, 2};
    Append(work, bytes, 2);
    Finish(work);
  }
  struct stat status;
  ASSERT_EQ(lstat(dir.Path("TEMP.000").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(*ReadFileBytes(dir.Path("TEMP.000")), (Bytes{1, 2}));
  EXPECT_EQ(*ReadFileBytes(dir.Path("victim")), (Bytes{7, 7, 7}));

  const FileIdentity inputs[] = {IdentityOf(dir.Path("victim"))};
  ASSERT_EQ(link(dir.Path("victim").c_str(), dir.Path("HARD").c_str()), 0);
  EXPECT_THROW(CreateAppendFile(dir.Path("HARD"), inputs), RunError);
  EXPECT_EQ(*ReadFileBytes(dir.Path("victim")), (Bytes{7, 7, 7}));
}

TEST(File, AppendFileWritesLargeContentInOrder) {
  ScopedTempDir dir;
  Bytes expected;
  {
    AppendFile work = CreateAppendFile(dir.Path("W"), {});
    for (int i = 0; i < 3000; ++i) {
      Bytes piece(1000, static_cast<uint8_t>(i));
      expected.insert(expected.end(), piece.begin(), piece.end());
      Append(work, piece.data(), static_cast<int64_t>(piece.size()));
    }
    Finish(work);
  }
  EXPECT_TRUE(*ReadFileBytes(dir.Path("W")) == expected);
}

TEST(File, MappedOutputIsZeroedAndKeepsWhatIsDrawn) {
  ScopedTempDir dir;
  WriteFileBytes(dir.Path("out"), Bytes(100, 0xEE));
  {
    MappedOutput out = CreateMappedOutput(dir.Path("out"), "out", 10);
    ASSERT_EQ(out.size, 10);
    EXPECT_EQ(Bytes(out.data, out.data + 10), Bytes(10, 0));
    out.data[9] = 0x42;
  }
  Bytes file = *ReadFileBytes(dir.Path("out"));
  ASSERT_EQ(file.size(), 10u);
  EXPECT_EQ(file[9], 0x42);
  EXPECT_THROW(CreateMappedOutput(dir.Path("missing/out"), "missing/out", 10), RunError);
  EXPECT_THROW(CreateMappedOutput("/dev/null", "/dev/null", 10), RunError);
}

}  // namespace
}  // namespace lev2bmp
