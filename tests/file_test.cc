#include "platform/file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "base/run_failure.h"
#include "test_support.h"
#ifdef _WIN32
#include "platform/win32/error_number.h"
#endif

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::MakeDirectory;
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
  MakeDirectory(dir.Path("folder"));
  EXPECT_FALSE(OpenIfPresent(dir.Path("absent"), "absent").IsOpen());
  EXPECT_FALSE(OpenIfPresent(dir.Path("full/below"), "x").IsOpen());
  EXPECT_FALSE(OpenIfPresent(dir.Path("empty"), "empty").IsOpen());
  File full = OpenIfPresent(dir.Path("full"), "full");
  ASSERT_TRUE(full.IsOpen());
  EXPECT_EQ(full.Source().size, 2);
  EXPECT_EQ(full.Source().data[1], 2);
  EXPECT_THROW(OpenIfPresent(dir.Path("folder"), "folder"), RunError);
}

// The work file is a new file under the name: what the name held before is
// replaced, never opened or changed, and the run reads back only its own file.
TEST(File, WorkFileReplacesTheNameAndReadsBackItsOwnBytes) {
  ScopedTempDir dir;
  const std::string name = dir.Path("TEMP.000");
  WriteFileBytes(dir.Path("victim"), {7, 7, 7});
  ASSERT_TRUE(testing::MakeHardLink(dir.Path("victim"), name));  // a leftover hard link
  AppendFile work = CreateWorkFile(name, {});
  uint8_t bytes[] = {1, 2};
  Append(work, bytes, 2);
  const FileIdentity own = work.file.identity;
  File read = FinishWriting(std::move(work));
  EXPECT_EQ(*ReadFileBytes(dir.Path("victim")), (Bytes{7, 7, 7}));
  EXPECT_EQ(*ReadFileBytes(name), (Bytes{1, 2}));

  // Another run puts its work file under the name: this one still reads its own,
  // and leaves the other's in place at the end.
  AppendFile other = CreateWorkFile(name, {});
  uint8_t otherBytes[] = {9, 9, 9, 9};
  Append(other, otherBytes, 4);
  File otherRead = FinishWriting(std::move(other));
  EXPECT_EQ(Bytes(read.Source().data, read.Source().data + read.Source().size), (Bytes{1, 2}));
#ifdef _WIN32
  if (!SameFile(IdentityOf(name), otherRead.identity)) {
    // Windows without POSIX-style renames (before Windows 10, and Wine) cannot
    // replace a file held open: the other work file is its own alone, gone
    // once it is closed, and the name keeps this one's.
    EXPECT_EQ(*ReadFileBytes(name), (Bytes{1, 2}));
    RemoveIfStill(name, otherRead.identity);
    EXPECT_EQ(*ReadFileBytes(name), (Bytes{1, 2}));
    Close(otherRead);
    Close(read);
    RemoveIfStill(name, own);
    EXPECT_EQ(testing::Names(testing::Snapshot(dir.path)), (std::set<std::string>{"victim"}));
    return;
  }
#endif
  RemoveIfStill(name, own);
  EXPECT_EQ(*ReadFileBytes(name), (Bytes{9, 9, 9, 9}));
  RemoveIfStill(name, otherRead.identity);
  EXPECT_FALSE(ReadFileBytes(name));

  // No file but the two work files was ever left in the folder.
  auto left = testing::Snapshot(dir.path);
  EXPECT_EQ(testing::Names(left), (std::set<std::string>{"victim"}));
}

TEST(File, WorkFileRefusals) {
  ScopedTempDir dir;
  WriteFileBytes(dir.Path("input"), {5, 5});
  // The name the input is opened by: in one case a link through W.
  const std::string inputName = dir.Path("name");
  const KnownFile known[] = {{IdentityOf(dir.Path("input")), "the level file", inputName}};
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string message;
  } cases[] = {
      {"a hard link to an input",
       [&](const std::string& at) { ASSERT_TRUE(testing::MakeHardLink(dir.Path("input"), at)); },
       "refusing to write W: it is the level file"},
      {"a directory", [](const std::string& at) { MakeDirectory(at); },
       "cannot create W: it is a directory"},
// Symbolic links and FIFOs are left out of the Windows build: Wine cannot make
// the first (its CreateSymbolicLinkW leaves an empty file), Windows has no second.
#ifndef _WIN32
      {"a symbolic link that the input's name leads through",
       [&](const std::string& at) {
         ASSERT_EQ(symlink(dir.Path("input").c_str(), at.c_str()), 0);
         ASSERT_EQ(symlink(at.c_str(), inputName.c_str()), 0);
       },
       "refusing to write W: it is the level file"},
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
       "cannot create W: not a regular file"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir here;
    const std::string name = here.Path("W");
    c.make(name);
    try {
      // The message names the file as the caller does.
      AppendFile work = CreateWorkFile(name, known);
      ADD_FAILURE() << "not refused";
    } catch (const RunError& error) {
      std::string message = error.message;
      size_t at = message.find(name);
      if (at != std::string::npos) message.replace(at, name.size(), "W");
      EXPECT_EQ(message, c.message);
    }
    auto entries = std::filesystem::directory_iterator(here.path);
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1) << "nothing else made";
  }
  EXPECT_EQ(*ReadFileBytes(dir.Path("input")), (Bytes{5, 5}));
}

// An input is read whole when it is opened: whatever another program does to
// the file afterwards (its bytes rewritten, its length changed, its times,
// mode or names) leaves the bytes the run works from as they were read. The
// file is dated a day back first, so that a rewrite changes its time whatever
// the tick of the file system's clock.
TEST(File, AnInputKeepsTheBytesReadWhenItWasOpened) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"untouched", [](const std::string&) {}},
      {"other bytes written in place",
       [](const std::string& path) {
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.write("\x09\x09\x09\x09", 4);
       }},
      {"grown",
       [](const std::string& path) {
         std::ofstream file(path, std::ios::app | std::ios::binary);
         file.write("\x05", 1);
       }},
      {"cut short", [](const std::string& path) { std::filesystem::resize_file(path, 1); }},
      {"only its time set",
       [](const std::string& path) {
         std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now());
       }},
      {"its mode changed",
       [](const std::string& path) {
         std::filesystem::permissions(path, std::filesystem::perms::owner_read);
       }},
      {"renamed and replaced",
       [](const std::string& path) {
         std::filesystem::rename(path, path + ".old");
         WriteFileBytes(path, {8, 8});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    const std::string path = dir.Path("input");
    WriteFileBytes(path, {1, 2, 3, 4});
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    File input = OpenInput(path, "INPUT.AB1");
    c.change(path);
    const ByteSource source = input.Source();
    EXPECT_EQ(Bytes(source.data, source.data + source.size), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(source.name, "INPUT.AB1");
    Close(input);
    EXPECT_FALSE(input.IsOpen());
    EXPECT_EQ(input.Source().size, 0);
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
}

#ifdef __linux__
// A file whose length changes while it is read gives bytes of no one version:
// the system's own files under /proc give a length of 0 and then bytes.
TEST(File, AnInputThatChangesWhileItIsReadIsReported) {
  try {
    File input = OpenInput("/proc/self/stat", "STAT.AB1");
    ADD_FAILURE() << "not reported";
  } catch (const RunError& error) {
    EXPECT_EQ(error.message, "STAT.AB1 changed while it was read");
  }
}
#endif

TEST(File, WorkFileWritesLargeContentInOrder) {
  ScopedTempDir dir;
  Bytes expected;
  AppendFile work = CreateWorkFile(dir.Path("W"), {});
  for (int i = 0; i < 3000; ++i) {
    Bytes piece(1000, static_cast<uint8_t>(i));
    expected.insert(expected.end(), piece.begin(), piece.end());
    Append(work, piece.data(), static_cast<int64_t>(piece.size()));
  }
  File read = FinishWriting(std::move(work));
  ASSERT_EQ(read.Source().size, static_cast<int64_t>(expected.size()));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), read.Source().data));
  EXPECT_TRUE(*ReadFileBytes(dir.Path("W")) == expected);
}

TEST(File, OutputIsChangedOnlyWhenReservedAndKeepsWhatIsWritten) {
  ScopedTempDir dir;
  WriteFileBytes(dir.Path("out"), Bytes(100, 0xEE));
  {
    File out = OpenOutput(dir.Path("out"), "out");
    EXPECT_TRUE(SameFile(out.identity, IdentityOf(dir.Path("out"))));
    EXPECT_EQ(*ReadFileBytes(dir.Path("out")), Bytes(100, 0xEE));
    ASSERT_TRUE(LockOutput(out, false));
    ReserveOutput(out, 10);
    EXPECT_EQ(*ReadFileBytes(dir.Path("out")), Bytes(10, 0));
    const uint8_t written[] = {0x41, 0x42};
    WriteOutputAt(out, 8, written, 2);
    EXPECT_NO_THROW(FailIfCutShort(out, 10));
  }
  Bytes file = *ReadFileBytes(dir.Path("out"));
  ASSERT_EQ(file.size(), 10u);
  EXPECT_EQ(file[7], 0);
  {
    // Cut short by another program between two writes: later writes would
    // make the length whole again, with the bytes before the cut lost.
    File out = OpenOutput(dir.Path("out"), "out");
    std::filesystem::resize_file(dir.Path("out"), 4);
    try {
      FailIfCutShort(out, 10);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.message.rfind("out was cut short", 0), 0u) << error.message;
      EXPECT_NE(error.message.find("while it was drawn"), std::string::npos) << error.message;
    }
  }
  EXPECT_EQ(file[8], 0x41);
  EXPECT_EQ(file[9], 0x42);
  EXPECT_THROW(OpenOutput(dir.Path("missing/out"), "missing/out"), RunError);
#ifdef _WIN32
  const char* const NullDevice = "NUL";
#else
  const char* const NullDevice = "/dev/null";
#endif
  EXPECT_THROW(OpenOutput(NullDevice, NullDevice), RunError);
}

TEST(File, OneOutputLockAtATime) {
  ScopedTempDir dir;
  File first = OpenOutput(dir.Path("out"), "out");
  File second = OpenOutput(dir.Path("out"), "out");
  ASSERT_TRUE(LockOutput(first, false));
  EXPECT_FALSE(LockOutput(second, false));
  Close(first);
  EXPECT_TRUE(LockOutput(second, false));
}

#ifdef _WIN32
// A Windows error with an error number of its own reads as on every system;
// one with none keeps its code, which says more than "Input/output error".
TEST(File, AWindowsErrorWithNoNumberKeepsItsCode) {
  struct Case {
    unsigned long code;
    const char* message;
  } cases[] = {
      {2, "cannot read X.AB1: No such file or directory"},
      {112, "cannot read X.AB1: No space left on device"},
      {1117, "cannot read X.AB1: Windows error 1117"},
  };
  for (const Case& c : cases) {
    try {
      FailWin32("cannot read", "X.AB1", c.code);
    } catch (const RunError& error) {
      EXPECT_EQ(error.message, c.message);
    }
  }
}
#endif

}  // namespace
}  // namespace lev2bmp
