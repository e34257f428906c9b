#include "platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/run_failure.h"

namespace lev2bmp {
namespace {

// The work file of even a large level is a few hundred kilobytes: one buffer
// of this size writes it with a single system call.
constexpr size_t AppendBufferSize = 1 << 20;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

FileIdentity IdentityOfStat(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                      true};
}

// Mapped files that another program cuts short. A read or write of a page
// past the new end raises SIGBUS; the handler finds the mapping the address
// lies in and ends the run with the line kept here for it. Only
// async-signal-safe calls happen in the handler, and it reads only what
// RegisterMapping wrote before the mapping was used.
struct MappedRange {
  std::atomic<uintptr_t> begin{0};
  uintptr_t end = 0;
  std::array<char, 4400> line{};
  size_t lineLength = 0;
};
// A run maps at most the level file, the work file, the graphics header, the
// latch or sprite file and the bitmap at once.
MappedRange Mapped[8];

void OnBusError(int, siginfo_t* info, void*) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (MappedRange& range : Mapped) {
    const uintptr_t begin = range.begin.load(std::memory_order_acquire);
    if (begin != 0 && address >= begin && address < range.end) {
      ssize_t ignored = write(STDERR_FILENO, range.line.data(), range.lineLength);
      (void)ignored;
      _exit(1);
    }
  }
  // Not one of ours: the fault repeats with the default action.
  signal(SIGBUS, SIG_DFL);
}

void InstallBusErrorHandler() {
  static bool installed = false;
  if (installed) return;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
  installed = true;
}

void RegisterMapping(const void* data, int64_t size, const std::string& name, const char* doing) {
  InstallBusErrorHandler();
  for (MappedRange& range : Mapped) {
    if (range.begin.load(std::memory_order_relaxed) != 0) continue;
    std::string line = "lev2bmp: " + name + " was cut short by another program while it was " +
                       doing + "\n";
    range.lineLength = std::min(line.size(), range.line.size());
    std::memcpy(range.line.data(), line.data(), range.lineLength);
    range.end = reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(size);
    range.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
    return;
  }
}

void UnregisterMapping(const void* data) {
  for (MappedRange& range : Mapped) {
    if (range.begin.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(data)) {
      range.begin.store(0, std::memory_order_release);
    }
  }
}

void* MapForReading(int fd, int64_t size, const std::string& name) {
  void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) FailSystem("cannot read", name, errno);
  RegisterMapping(map, size, name, "read");
  return map;
}

}  // namespace

FileIdentity IdentityOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return FileIdentity{};
  return IdentityOfStat(status);
}

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close(*this);
    name = std::move(other.name);
    fd = std::exchange(other.fd, -1);
    map = std::exchange(other.map, nullptr);
    size = std::exchange(other.size, 0);
    identity = other.identity;
  }
  return *this;
}

InputFile::~InputFile() { Close(*this); }

ByteSource InputFile::Source() const {
  return ByteSource{name, static_cast<const uint8_t*>(map), size};
}

void Close(InputFile& file) {
  if (file.map != nullptr) {
    UnregisterMapping(file.map);
    munmap(file.map, static_cast<size_t>(file.size));
  }
  file.map = nullptr;
  file.size = 0;
  CloseFd(file.fd);
}

InputFile OpenInput(const std::string& path, const std::string& displayName) {
  InputFile file;
  file.name = displayName;
  // Non-blocking, so that a FIFO put in the file's place cannot hold the run.
  file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) FailSystem("cannot open", displayName, errno);
  struct stat status;
  if (fstat(file.fd, &status) != 0) FailSystem("cannot read", displayName, errno);
  if (S_ISDIR(status.st_mode)) Fail("cannot read " + displayName + ": it is a directory");
  file.identity = IdentityOfStat(status);
  // Only a regular file has a length to map; anything else reads as empty.
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    file.map = MapForReading(file.fd, status.st_size, displayName);
    file.size = status.st_size;
  }
  return file;
}

InputFile OpenIfPresent(const std::string& path, const std::string& displayName) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    // A name too long for the file system names no file that could exist.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return InputFile{};
    FailSystem("cannot read", displayName, errno);
  }
  if (S_ISDIR(status.st_mode)) Fail("cannot read " + displayName + ": it is a directory");
  if (status.st_size == 0) return InputFile{};
  return OpenInput(path, displayName);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : name(std::move(other.name)),
      fd(std::exchange(other.fd, -1)),
      identity(other.identity),
      buffer(std::move(other.buffer)),
      written(other.written) {}

AppendFile::~AppendFile() { CloseFd(fd); }

AppendFile CreateWorkFile(const std::string& name, std::span<const KnownFile> known) {
  struct stat status;
  if (lstat(name.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) Fail("cannot create " + name + ": it is a directory");
    // A FIFO or a device is never opened: it could hold the run or be changed by it.
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
      Fail("cannot create " + name + ": not a regular file");
    }
    RefuseIfKnown(name, IdentityOfStat(status), known);
    struct stat target;
    if (S_ISLNK(status.st_mode) && stat(name.c_str(), &target) == 0) {
      RefuseIfKnown(name, IdentityOfStat(target), known);
    }
  } else if (errno != ENOENT) {
    FailSystem("cannot create", name, errno);
  }

  AppendFile file;
  file.name = name;
  // A name no other process uses: another run's work file may be under name
  // now, and it must stay whole until that run has read it.
  std::string unique;
  for (int attempt = 0;; ++attempt) {
    unique = name + "." + std::to_string(getpid()) + "-" + std::to_string(attempt);
    file.fd = open(unique.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file.fd >= 0) break;
    if (errno != EEXIST || attempt == 100) FailSystem("cannot create", name, errno);
  }
  // Asked before the rename: some systems (Emscripten's in-memory one) lose
  // track of an open file's status once its name has changed.
  if (fstat(file.fd, &status) != 0) FailSystem("cannot create", name, errno);
  file.identity = IdentityOfStat(status);
  if (rename(unique.c_str(), name.c_str()) != 0) {
    int error = errno;
    unlink(unique.c_str());
    FailSystem("cannot create", name, error);
  }
  file.buffer.reserve(AppendBufferSize);
  return file;
}

namespace {

void WriteBuffer(AppendFile& file) {
  const uint8_t* p = file.buffer.data();
  size_t left = file.buffer.size();
  while (left > 0) {
    ssize_t written = write(file.fd, p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) FailSystem("cannot write", file.name, errno);
    if (written == 0) FailSystem("cannot write", file.name, ENOSPC);
    p += written;
    left -= static_cast<size_t>(written);
    file.written += written;
  }
  file.buffer.clear();
}

}  // namespace

void Append(AppendFile& file, const uint8_t* bytes, int64_t n) {
  while (n > 0) {
    size_t room = AppendBufferSize - file.buffer.size();
    size_t take = std::min(room, static_cast<size_t>(n));
    file.buffer.insert(file.buffer.end(), bytes, bytes + take);
    bytes += take;
    n -= static_cast<int64_t>(take);
    if (file.buffer.size() == AppendBufferSize) WriteBuffer(file);
  }
}

InputFile FinishForReading(AppendFile&& file) {
  WriteBuffer(file);
  file.buffer = std::vector<uint8_t>();
  InputFile read;
  read.name = file.name;
  read.identity = file.identity;
  read.fd = std::exchange(file.fd, -1);
  // The length is what the run wrote: the file is its own.
  if (file.written > 0) {
    read.map = MapForReading(read.fd, file.written, read.name);
    read.size = file.written;
  }
  return read;
}

void RemoveIfStill(const std::string& name, const FileIdentity& identity) {
  struct stat status;
  if (lstat(name.c_str(), &status) != 0) return;
  if (!SameFile(IdentityOfStat(status), identity)) return;
  if (unlink(name.c_str()) != 0 && errno != ENOENT) FailSystem("cannot delete", name, errno);
}

MappedOutput::MappedOutput(MappedOutput&& other) noexcept { *this = std::move(other); }

MappedOutput& MappedOutput::operator=(MappedOutput&& other) noexcept {
  if (this != &other) {
    Close(*this);
    name = std::move(other.name);
    fd = std::exchange(other.fd, -1);
    identity = other.identity;
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
  }
  return *this;
}

MappedOutput::~MappedOutput() { Close(*this); }

void Close(MappedOutput& file) {
  if (file.data != nullptr) {
    UnregisterMapping(file.data);
    munmap(file.data, static_cast<size_t>(file.size));
  }
  file.data = nullptr;
  file.size = 0;
  CloseFd(file.fd);
}

MappedOutput OpenOutput(const std::string& path, const std::string& displayName) {
  MappedOutput file;
  file.name = displayName;
  // Not truncated here: the file may yet turn out to be one the run must not
  // change. Non-blocking, so that a FIFO in its place cannot hold the run.
  file.fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (file.fd < 0) FailSystem("cannot create", displayName, errno);
  struct stat status;
  if (fstat(file.fd, &status) != 0) FailSystem("cannot create", displayName, errno);
  if (!S_ISREG(status.st_mode)) {
    // A device or a pipe cannot hold a picture that is drawn in place.
    Fail("cannot write " + displayName + ": not a regular file");
  }
  file.identity = IdentityOfStat(status);
  return file;
}

namespace {

// File systems without locks (some network mounts) leave the output unlocked,
// as it was before runs took locks.
bool LocksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

}  // namespace

bool TryLockOutput(MappedOutput& file) {
  for (;;) {
    if (flock(file.fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    if (LocksUnsupported(errno)) return true;
    FailSystem("cannot lock", file.name, errno);
  }
}

void LockOutput(MappedOutput& file) {
  for (;;) {
    if (flock(file.fd, LOCK_EX) == 0) return;
    if (errno == EINTR) continue;
    if (LocksUnsupported(errno)) return;
    FailSystem("cannot lock", file.name, errno);
  }
}

void SizeAndMapOutput(MappedOutput& file, int64_t size) {
  if (ftruncate(file.fd, 0) != 0) FailSystem("cannot write", file.name, errno);
  // Zeros written out, not a sparse length: the file system takes its blocks
  // now, so that a full disk is an error here and never a fault in a later
  // write through the mapping. It is also quicker than reserving the blocks
  // and then faulting every page in.
  static const uint8_t Zeros[1 << 16] = {};
  for (int64_t at = 0; at < size;) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(size - at, sizeof Zeros));
    ssize_t written = pwrite(file.fd, Zeros, piece, at);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) FailSystem("cannot write", file.name, errno);
    if (written == 0) FailSystem("cannot write", file.name, ENOSPC);
    at += written;
  }
  if (size <= 0) return;
  void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED,
                   file.fd, 0);
  if (map == MAP_FAILED) FailSystem("cannot write", file.name, errno);
  file.data = static_cast<uint8_t*>(map);
  file.size = size;
  RegisterMapping(map, size, file.name, "drawn");
}

}  // namespace lev2bmp
