// The test support's POSIX part.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "test_support.h"
#include "test_support_system.h"

namespace lev2bmp::testing {
namespace {

void RemoveTree(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

namespace native {

std::filesystem::path StreamPath(const std::string& path) { return std::filesystem::path(path); }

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
      files[child] = ReadFileBytes(root + "/" + child).value_or(Bytes{});
    } else {
      files[child + " (not a regular file)"] = {};
    }
  }
  closedir(dir);
}

}  // namespace native

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lev2bmp-test-XXXXXX";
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
    std::ofstream in(inPath, std::ios::binary);
    if (input) in << *input;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(input ? inPath.c_str() : "/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    if (options.closeInput) close(0);
    if (options.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(126);
    }
    if (options.fileSizeLimit >= 0) {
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
  std::vector<char*> argv = {name.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(name.c_str(), argv.data());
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
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(1);
    _exit(access(Lev2bmpPath().c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + path);
}

void RemovePath(const std::string& path) { unlink(path.c_str()); }

long long DiskSize(const std::string& path) {
  struct statvfs disk;
  if (statvfs(path.c_str(), &disk) != 0) return -1;
  return static_cast<long long>(disk.f_blocks) * static_cast<long long>(disk.f_frsize);
}

bool MakeHardLink(const std::string& existing, const std::string& path) {
  return link(existing.c_str(), path.c_str()) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace lev2bmp::testing
