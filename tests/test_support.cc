#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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

}  // namespace

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lev2bmp-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScopedTempDir::~ScopedTempDir() { RemoveTree(path); }

std::string Lev2bmpPath() { return LEV2BMP_BINARY; }

ProgramResult RunLev2bmp(const std::string& dir, const std::vector<std::string>& args,
                         const std::optional<std::string>& input) {
  RunOptions options;
  options.input = input;
  return RunLev2bmpWith(dir, args, options);
}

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
    std::vector<char*> argv;
    std::string binary = Lev2bmpPath();
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  ProgramResult result;
  result.peakKilobytes = usage.ru_maxrss;
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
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

std::optional<Bytes> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::map<std::string, Bytes> Snapshot(const std::string& dir) {
  std::map<std::string, Bytes> files;
  SnapshotInto(dir, "", files);
  return files;
}

std::set<std::string> Names(const std::map<std::string, Bytes>& files) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  return names;
}

}  // namespace lev2bmp::testing
