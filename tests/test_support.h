// What the tests share: a scoped temporary directory, running the real
// lev2bmp binary in it (on POSIX also on a pseudo-terminal, as a job a test
// can move between the foreground and the background), and reading back what
// a run left on disk.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace lev2bmp::testing {

using Bytes = std::vector<uint8_t>;

/// A fresh directory, removed with everything in it when the object goes.
struct ScopedTempDir {
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  std::string path;
  std::string Path(const std::string& name) const { return path + "/" + name; }
};

struct ProgramResult {
  std::string out;
  std::string err;
  int exitStatus = -1;     // -1 when it did not exit by itself
  long peakKilobytes = 0;  // the run's largest resident set
};

struct RunOptions {
  std::optional<std::string> input;  // standard input; nullopt: /dev/null
  bool closeInput = false;           // no standard input at all
  long long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes, -1: none
  bool unprivileged = false;         // when run as root, run the program as nobody
};

/// The user and group "nobody", whom file modes bind even where tests run as root.
constexpr unsigned NobodyId = 65534;

/// Whether an unprivileged run can start the binary (its folders may be closed
/// to other users); always true when the tests do not run as root.
bool UnprivilegedRunsWork();

/// Runs lev2bmp with args in directory dir.
ProgramResult RunLev2bmpWith(const std::string& dir, const std::vector<std::string>& args,
                             const RunOptions& options);

/// Runs lev2bmp with args in directory dir, stdin fed from input (or /dev/null
/// when input is nullopt).
ProgramResult RunLev2bmp(const std::string& dir, const std::vector<std::string>& args,
                         const std::optional<std::string>& input = std::nullopt);

/// The path of the lev2bmp binary under test.
std::string Lev2bmpPath();

#ifndef _WIN32
/// Waits until the process is blocked writing to its standard output, as the
/// system shows it (the call and its descriptor in /proc). False when it
/// cannot be seen within 10 seconds.
bool WaitUntilBlockedWriting(pid_t pid);

/// In a forked child, replaces the child with binary run with args; exits
/// with status 127 when it cannot be started.
[[noreturn]] void ExecProgram(const std::string& binary, const std::vector<std::string>& args);

/// Where a run on a pseudo-terminal sends its standard output; its standard
/// input and error are always the terminal.
enum class TerminalOutput { Terminal, Null, Pipe, OtherTerminal };

/// Which process group a run on a pseudo-terminal is in. Foreground: it is
/// the terminal's session leader itself. Background: a job of its own, never
/// the terminal's foreground. The last two start as a job in the one and are
/// moved to the other while held mid-run, blocked writing its progress to
/// the terminal, which the test reads only after the move.
enum class TerminalJob {
  Foreground,
  Background,
  ForegroundThenBackground,
  BackgroundThenForeground
};

/// How a run on a pseudo-terminal is set up and answered.
struct TerminalOptions {
  unsigned short columns = 0, rows = 0;  // as the terminal tells the program; 0 x 0: no size
  std::string before;  // shown on the terminal before the program starts: the lines above it
  std::string typed;   // typed once "File to open:? " is on the screen
  TerminalOutput output = TerminalOutput::Terminal;
  TerminalJob job = TerminalJob::Foreground;
  bool answerStop = false;  // Enter typed at "? " once the run is seen to wait there
};

struct TerminalRun {
  std::string screen;   // every byte the terminal showed, the echo of typed input included
  std::string output;   // standard output that went to a pipe or another terminal
  int exitStatus = -1;  // -1: ended by a signal; 99: stopped for reading the terminal
  bool waited = false;  // still running well after "? " was shown, when answerStop is set
  bool held = false;    // for a job moved mid-run: it was seen held before the move
};

/// Runs lev2bmp with args in dir on a pseudo-terminal of its own, in the
/// terminal's usual mode: it echoes what is typed and shows a line end as a
/// carriage return and a line feed. A run that never ends is killed after
/// 10 seconds without output, and reported as a test failure.
TerminalRun RunOnTerminal(const std::string& dir, const std::vector<std::string>& args,
                          const TerminalOptions& options);
#endif

/// Runs another program of the build (a tool such as sample_levels) with args
/// in the current directory. Returns its exit status, -1 when it did not exit
/// by itself or could not be started.
int RunTool(const std::string& binary, const std::vector<std::string>& args);

std::optional<Bytes> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

/// Creates the directory at path; throws std::runtime_error when it cannot.
void MakeDirectory(const std::string& path);
/// Removes the file at path; nothing happens when there is none.
void RemovePath(const std::string& path);
/// Whether path is a directory.
bool IsDirectory(const std::string& path);
/// The size in bytes of the disk (the file system) that holds path; -1 when
/// it cannot be known.
long long DiskSize(const std::string& path);
/// Makes path a second name (a hard link) of the file at existing; returns
/// whether it could.
bool MakeHardLink(const std::string& existing, const std::string& path);

/// Every regular file below dir (names relative to it) with its bytes.
std::map<std::string, Bytes> Snapshot(const std::string& dir);

/// The names of a snapshot's files.
std::set<std::string> Names(const std::map<std::string, Bytes>& files);

/// A complete level set for levelName (the level file and its three graphics
/// files, by the name's last 3 characters), width x height cells drawing tile
/// numbers 0 to tileCount and a few sprites. The map and the tiles depend on
/// seed, so that two seeds never give one picture.
std::map<std::string, Bytes> SeededLevelFiles(const std::string& levelName, int seed, int width,
                                              int height, int tileCount);

}  // namespace lev2bmp::testing
