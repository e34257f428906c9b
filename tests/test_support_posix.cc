// The test support's POSIX part.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "test_support.h"
#include "test_support_system.h"

namespace lev2bmp::testing {
namespace {

void RemoveTree(const std::string& path) {
  struct stat status;
  // lstat looks at a link itself, so a link to a directory is unlinked and what it points to is
  // left alone.
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    // A test may have taken away the directory's permissions; without them its entries could be
    // neither listed nor removed.
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    // rmdir takes only an empty directory, so the entries go first.
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

namespace native {

std::filesystem::path StreamPath(const std::string& path) { return std::filesystem::path(path); }

// Root and relative stay apart so that the keys never contain the root: with root "/tmp/x" and
// relative "a", the entry "b" is read from "/tmp/x/a/b" and stored as "a/b".
void SnapshotInto(const std::string& root, const std::string& relative,
                  std::map<std::string, Bytes>& files) {
  std::string full = relative.empty() ? root : root + "/" + relative;
  DIR* dir = opendir(full.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string child = relative.empty() ? name : relative + "/" + name;
    struct stat status;
    if (lstat((root + "/" + child).c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      SnapshotInto(root, child, files);
    } else if (S_ISREG(status.st_mode)) {
      // A file that cannot be read is still listed, with no bytes, so its name is not lost from
      // the snapshot.
      files[child] = ReadFileBytes(root + "/" + child).value_or(Bytes{});
    } else {
      files[child + " (not a regular file)"] = {};
    }
  }
  closedir(dir);
}

}  // namespace native

bool WaitUntilBlockedWriting(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  for (int tries = 0; tries < 10000; ++tries) {
    // The file gives the call's number and then its arguments in hexadecimal, so the second field
    // is the descriptor. For a process that is not blocked it holds the word "running", which
    // fails to parse as a number, and the loop tries again.
    std::string text = native::ReadAll(path);
    std::istringstream fields(text);
    long call = -1;
    std::string fd;
    if (fields >> call >> fd && call == SYS_write && fd == "0x1") return true;
    usleep(1000);
  }
  return false;
}

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lev2bmp-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScopedTempDir::~ScopedTempDir() { RemoveTree(path); }

std::string Lev2bmpPath() { return LEV2BMP_BINARY; }

ProgramResult RunLev2bmpWith(const std::string& dir, const std::vector<std::string>& args,
                             const RunOptions& options) {
  const std::optional<std::string>& input = options.input;
  // Output goes to files beside the run's directory, so that the run's own
  // directory holds only what the program left there.
  ScopedTempDir io;
  std::string inPath = io.Path("in"), outPath = io.Path("out"), errPath = io.Path("err");
  {
    // Using files instead of pipes lets the parent just wait: the program cannot block on a full
    // pipe that nobody reads.
    std::ofstream in(inPath, std::ios::binary);
    if (input) in << *input;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(input ? inPath.c_str() : "/dev/null", O_RDONLY);
    // The files are opened before the user changes, because mode 0600 and the private directory
    // would shut out "nobody" afterwards.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    if (options.closeInput) close(0);
    if (options.unprivileged && geteuid() == 0) {
      // The groups must go before the user: after setuid the process no longer has the right to
      // change them.
      if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(126);
    }
    if (options.fileSizeLimit >= 0) {
      // The limit also binds the out and err files, which are regular files too. Going over it
      // raises SIGXFSZ, which ends a program that does not handle it and so shows as exit status
      // -1.
      struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                             static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(out, 1);
    dup2(err, 2);
    ExecProgram(Lev2bmpPath(), args);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child, whereas getrusage would give the largest of all
  // children waited for so far.
  wait4(pid, &status, 0, &usage);
  ProgramResult result;
  result.peakKilobytes = usage.ru_maxrss;
  result.out = native::ReadAll(outPath);
  result.err = native::ReadAll(errPath);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void ExecProgram(const std::string& binary, const std::vector<std::string>& args) {
  std::string name = binary;
  std::vector<std::string> copies = args;
  // argv points into name and copies, so neither may change before execv, which also needs the
  // null pointer as the end of the list.
  std::vector<char*> argv = {name.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(name.c_str(), argv.data());
  // _exit skips the exit handlers and stream buffers copied from the test process, which would
  // otherwise run or be flushed twice.
  _exit(127);
}

int RunTool(const std::string& binary, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) ExecProgram(binary, args);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool UnprivilegedRunsWork() {
  if (geteuid() != 0) return true;
  // Giving up root cannot be undone, so a child tries it and the test process keeps its rights.
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(1);
    _exit(access(Lev2bmpPath().c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// Moves the terminal's foreground to group, as a shell's fg and bg do. The
// caller may be in the background itself, where the move would stop it.
void MoveForeground(pid_t group) {
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDIN_FILENO, group);
}

// In the terminal's session leader: starts the program as a job of its own
// and reports how it ended, 99 when it was stopped for reading the terminal.
// A job that is moved mid-run sends its number on report and is moved when a
// byte comes on command, which is answered on report.
[[noreturn]] void RunAsJob(const std::string& dir, const std::vector<std::string>& args,
                           TerminalJob job, int report, int command) {
  const bool foreground = job == TerminalJob::ForegroundThenBackground;  // at the start
  // Kept so that the foreground can be handed back to the leader's group, which puts the job in
  // the background.
  const pid_t leader = getpgrp();
  pid_t child = fork();
  if (child == 0) {
    // Both the job and its leader set its group, so that neither waits on the other.
    setpgid(0, 0);
    if (foreground) MoveForeground(getpid());
    // An ignored signal stays ignored across exec, so the default is restored after the move and
    // before the program starts.
    signal(SIGTTOU, SIG_DFL);
    close(report);
    close(command);
    if (chdir(dir.c_str()) != 0) _exit(127);
    ExecProgram(Lev2bmpPath(), args);
  }
  setpgid(child, child);
  if (foreground) MoveForeground(child);
  if (job == TerminalJob::ForegroundThenBackground ||
      job == TerminalJob::BackgroundThenForeground) {
    if (write(report, &child, sizeof child) != sizeof child) _exit(98);
    char byte;
    if (read(command, &byte, 1) != 1) _exit(98);
    MoveForeground(foreground ? leader : child);
    if (write(report, &byte, 1) != 1) _exit(98);
  }
  int status = 0;
  // WUNTRACED makes the wait return for a stopped job as well. A background job that reads the
  // terminal is stopped by SIGTTIN, and without the flag this wait would not end.
  waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    kill(child, SIGKILL);
    _exit(99);
  }
  // 98 stands for a job ended by a signal, as it does for a failed exchange over the pipes above.
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 98);
}

// Reads what is ready on fd into text; false at its end (EIO on a terminal
// once its other side has closed).
bool ReadReady(int fd, std::string& text) {
  char buffer[4096];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;
  text.append(buffer, static_cast<size_t>(got));
  return true;
}

}  // namespace

TerminalRun RunOnTerminal(const std::string& dir, const std::vector<std::string>& args,
                          const TerminalOptions& options) {
  TerminalRun run;
  int piped[2] = {-1, -1};
  int other = -1, otherSide = -1;  // the other terminal: its master and its slave
  int report[2] = {-1, -1}, command[2] = {-1, -1};
  if (options.output == TerminalOutput::Pipe && pipe(piped) != 0) return run;
  if (options.output == TerminalOutput::OtherTerminal &&
      openpty(&other, &otherSide, nullptr, nullptr, nullptr) != 0) {
    return run;
  }
  const bool moved = options.job == TerminalJob::ForegroundThenBackground ||
                     options.job == TerminalJob::BackgroundThenForeground;
  if (moved && (pipe(report) != 0 || pipe(command) != 0)) return run;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    struct winsize size {};
    size.ws_col = options.columns;
    size.ws_row = options.rows;
    // The size is set and the earlier text written before the program starts, so it finds both in
    // place from its first look at the terminal.
    if (ioctl(STDOUT_FILENO, TIOCSWINSZ, &size) != 0) _exit(126);
    const std::string& before = options.before;
    if (write(STDOUT_FILENO, before.data(), before.size()) != static_cast<ssize_t>(before.size())) {
      _exit(126);
    }
    // Standard output is redirected only now, because the text above had to reach the terminal
    // through it.
    if (options.output == TerminalOutput::Null) dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
    if (options.output == TerminalOutput::Pipe) {
      dup2(piped[1], STDOUT_FILENO);
      close(piped[0]);
      close(piped[1]);
    }
    if (options.output == TerminalOutput::OtherTerminal) {
      dup2(otherSide, STDOUT_FILENO);
      close(other);
      close(otherSide);
    }
    if (moved) {
      close(report[0]);
      close(command[1]);
    }
    if (options.job != TerminalJob::Foreground) {
      // RunAsJob does not return, so only a Foreground run reaches the lines below.
      RunAsJob(dir, args, options.job, report[1], command[0]);
    }
    if (chdir(dir.c_str()) != 0) _exit(127);
    ExecProgram(Lev2bmpPath(), args);
  }
  // The parent must drop its own copy of the writing end, or the reads from the pipe at the end
  // would never see it close. The same goes for the other terminal's slave.
  if (piped[1] >= 0) close(piped[1]);
  if (otherSide >= 0) close(otherSide);
  if (moved) {
    close(report[1]);
    close(command[0]);
    // Nothing is read from the terminal until the job is moved: the job's
    // progress fills it and holds the job in a write, well into its run.
    pid_t job = -1;
    char byte = 'm';
    run.held = read(report[0], &job, sizeof job) == sizeof job && WaitUntilBlockedWriting(job);
    // The byte is sent even if the job was not seen held, since the leader waits for it. Its
    // answer shows that the move is done before any reading frees the job.
    if (write(command[1], &byte, 1) != 1 || read(report[0], &byte, 1) != 1) run.held = false;
    close(report[0]);
    close(command[1]);
  }
  bool typedYet = options.typed.empty(), answered = false, reaped = false;
  bool screenOpen = true, otherOpen = other >= 0;
  int status = 0;
  // idleMs counts quiet time in steps of 100 ms and restarts at 0 with any output, so a long run
  // that keeps writing is not cut off.
  for (int idleMs = 0; screenOpen && idleMs < 10000;) {
    struct pollfd ready[2] = {{master, POLLIN, 0}, {other, POLLIN, 0}};
    if (poll(ready, otherOpen ? 2 : 1, 100) == 0) {
      idleMs += 100;
      if (options.answerStop && !answered && run.screen.ends_with("? ") && idleMs >= 300) {
        // A child can be reaped only once, so the result is kept in reaped and the later waits are
        // skipped.
        reaped = waitpid(pid, &status, WNOHANG) == pid;
        run.waited = !reaped;
        answered = write(master, "\n", 1) == 1;
      }
      continue;
    }
    idleMs = 0;
    // The other terminal is read during the run too, so that a full buffer there does not block
    // the program.
    if (otherOpen && ready[1].revents != 0) otherOpen = ReadReady(other, run.output);
    if (ready[0].revents != 0) screenOpen = ReadReady(master, run.screen);
    if (!typedYet && run.screen.ends_with("File to open:? ")) {
      const std::string& typed = options.typed;
      typedYet = write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    }
  }
  // The terminal is closed as the program exits, a moment before it has ended.
  for (int waitedMs = 0; !reaped && waitedMs < 10000; waitedMs += 10) {
    reaped = waitpid(pid, &status, WNOHANG) == pid;
    if (!reaped) usleep(10000);
  }
  if (!reaped) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "the run did not end: " << run.screen;
    waitpid(pid, &status, 0);
  }
  // Picks up what the other terminal still holds after the loop, which ends as soon as the main
  // screen closes.
  while (otherOpen && ReadReady(other, run.output)) {
  }
  if (other >= 0) close(other);
  close(master);
  if (piped[0] >= 0) {
    // A pipe's output is read only here, after the run, so it has to fit in the pipe's buffer.
    while (ReadReady(piped[0], run.output)) {
    }
    close(piped[0]);
  }
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + path);
}

void RemovePath(const std::string& path) { unlink(path.c_str()); }

long long DiskSize(const std::string& path) {
  struct statvfs disk;
  if (statvfs(path.c_str(), &disk) != 0) return -1;
  // f_blocks counts units of f_frsize: 1000 blocks of 4096 give 4096000 bytes. Both are widened
  // before the multiplication.
  return static_cast<long long>(disk.f_blocks) * static_cast<long long>(disk.f_frsize);
}

bool MakeHardLink(const std::string& existing, const std::string& path) {
  return link(existing.c_str(), path.c_str()) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  // stat follows links, so a link to a directory counts as one here, unlike in SnapshotInto.
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace lev2bmp::testing
