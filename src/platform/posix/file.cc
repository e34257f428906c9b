#include "platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/run_failure.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace lev2bmp {

// The descriptor, and an input's mapping.
struct SystemFile {
  int fd = -1;
  void* map = nullptr;
  int64_t size = 0;
};

void SystemFileCloser::operator()(SystemFile* file) const {
  if (file->map != nullptr) {
    file_system::UnregisterMapping(file->map);
    munmap(file->map, static_cast<size_t>(file->size));
  }
  if (file->fd >= 0) close(file->fd);
  delete file;
}

ByteSource File::Source() const {
  if (system == nullptr) return ByteSource{name};
  return ByteSource{name, static_cast<const uint8_t*>(system->map), system->size};
}

using namespace file_system;

namespace {

// A file of this name, not open yet.
File NamedFile(const std::string& name) {
  File file;
  file.name = name;
  file.system.reset(new SystemFile);
  return file;
}

int Fd(const File& file) { return file.system->fd; }

FileIdentity IdentityOfStat(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                      true};
}

int64_t Nanoseconds(const struct timespec& time) {
  return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

FileStamp StampOfStat(const struct stat& status) {
#ifdef __APPLE__
  return FileStamp{status.st_size, Nanoseconds(status.st_mtimespec),
                   Nanoseconds(status.st_ctimespec)};
#else
  return FileStamp{status.st_size, Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
#endif
}

// Whether path reaches its file through the link of identity link: path is
// that link, or a chain of links from path passes through it.
bool LeadsThrough(std::string path, const FileIdentity& link) {
  // As many links as the system itself follows in one name.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return false;
    if (SameFile(IdentityOfStat(status), link)) return true;
    if (!S_ISLNK(status.st_mode)) return false;
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) == sizeof target) return false;
    std::string next(target, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (next.front() != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = std::move(next);
  }
  return false;
}

// The link at name is replaced, never followed, so what it leads to is never
// touched. Only an input reached through it would go wrong: once the work
// file has the name, the run would read that input from the work file.
void RefuseIfLedThrough(const std::string& name, const FileIdentity& link,
                        std::span<const KnownFile> known) {
  for (const KnownFile& file : known) {
    if (!file.path.empty() && LeadsThrough(file.path, link)) {
      Fail("refusing to write " + name + ": it is " + file.role);
    }
  }
}

// Whether the bus error is a fault of the system's own at info's address;
// one sent by another process (kill -BUS) has an address of no meaning.
bool IsFault(const siginfo_t* info) {
  return info->si_code == BUS_ADRERR || info->si_code == BUS_OBJERR ||
         info->si_code == BUS_ADRALN;
}

// A read or write of a page past the new end of a mapped file that another
// program has cut short raises SIGBUS. The handler ends the run with the line
// of the mapped range the address lies in, with async-signal-safe calls only.
void OnBusError(int, siginfo_t* info, void*) {
  size_t length = 0;
  const char* line =
      IsFault(info) ? CutShortLine(reinterpret_cast<uintptr_t>(info->si_addr), length) : nullptr;
  if (line != nullptr) {
    ssize_t ignored = write(STDERR_FILENO, line, length);
    (void)ignored;
    _exit(1);
  }
  // Not one of ours: the default action ends the process. A signal sent by
  // kill comes only once, so it is raised again here; it arrives as this
  // handler returns, before a faulting instruction could run again.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGBUS, &byDefault, nullptr);
  raise(SIGBUS);
}

}  // namespace

namespace file_system {

const char* const CutShortWords = "was cut short by another program";

void WriteOut(File& file, const uint8_t* bytes, int64_t n) {
  while (n > 0) {
    ssize_t written = write(Fd(file), bytes, static_cast<size_t>(n));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) FailSystem("cannot write", file.name, errno);
    if (written == 0) FailSystem("cannot write", file.name, ENOSPC);
    bytes += written;
    n -= written;
  }
}

int64_t LengthOf(const File& file) {
  struct stat status;
  if (fstat(Fd(file), &status) != 0) FailSystem("cannot read", file.name, errno);
  return status.st_size;
}

void MapWhole(File& file, int64_t size) {
  // Where the system can, every page is mapped at once: a run reads most of
  // each input, and one fault a page would cost more than the reading.
#ifdef MAP_POPULATE
  constexpr int Populate = MAP_POPULATE;
#else
  constexpr int Populate = 0;
#endif
  void* map =
      mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | Populate, Fd(file), 0);
  if (map == MAP_FAILED) FailSystem("cannot read", file.name, errno);
  RegisterMapping(map, size, file.name, "read");
  file.system->map = map;
  file.system->size = size;
}

void Unmap(void* data, int64_t size) { munmap(data, static_cast<size_t>(size)); }

void InstallMappingGuard() {
  static bool installed = false;
  if (installed) return;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
  installed = true;
}

}  // namespace file_system

FileIdentity IdentityOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return FileIdentity{};
  return IdentityOfStat(status);
}

File OpenInput(const std::string& path, const std::string& displayName) {
  File file = NamedFile(displayName);
  // Non-blocking, so that a FIFO put in the file's place cannot hold the run.
  file.system->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd(file) < 0) FailSystem("cannot open", displayName, errno);
  struct stat status;
  if (fstat(Fd(file), &status) != 0) FailSystem("cannot read", displayName, errno);
  if (S_ISDIR(status.st_mode)) Fail("cannot read " + displayName + ": it is a directory");
  file.identity = IdentityOfStat(status);
  file.stamp = StampOfStat(status);
  // Only a regular file has a length to map; anything else reads as empty.
  if (S_ISREG(status.st_mode) && status.st_size > 0) MapWhole(file, status.st_size);
  return file;
}

void FailIfChanged(const File& file) {
  if (!file.IsOpen()) return;
  struct stat status;
  if (fstat(Fd(file), &status) != 0) FailSystem("cannot read", file.name, errno);
  if (!(StampOfStat(status) == file.stamp)) Fail(file.name + " changed while it was read");
}

File OpenIfPresent(const std::string& path, const std::string& displayName) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    // A name too long for the file system names no file that could exist.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return File{};
    FailSystem("cannot read", displayName, errno);
  }
  if (S_ISDIR(status.st_mode)) Fail("cannot read " + displayName + ": it is a directory");
  if (status.st_size == 0) return File{};
  return OpenInput(path, displayName);
}

AppendFile CreateWorkFile(const std::string& name, std::span<const KnownFile> known) {
  struct stat status;
  if (lstat(name.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) Fail("cannot create " + name + ": it is a directory");
    // A FIFO or a device is never opened: it could hold the run or be changed by it.
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
      Fail("cannot create " + name + ": not a regular file");
    }
    RefuseIfKnown(name, IdentityOfStat(status), known);
    if (S_ISLNK(status.st_mode)) RefuseIfLedThrough(name, IdentityOfStat(status), known);
  } else if (errno != ENOENT) {
    FailSystem("cannot create", name, errno);
  }

  AppendFile work;
  File& file = work.file;
  file = NamedFile(name);
  // A name no other process uses: another run's work file may be under name
  // now, and it must stay whole until that run has read it.
  // Nothing would delete it under that name, so no interrupt may come
  // before it has the name it is given.
  InterruptsHeld held;
  std::string unique;
  for (int attempt = 0;; ++attempt) {
    unique = name + "." + std::to_string(getpid()) + "-" + std::to_string(attempt);
    file.system->fd = open(unique.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (Fd(file) >= 0) break;
    if (errno != EEXIST || attempt == 100) FailSystem("cannot create", name, errno);
  }
  // Asked before the rename: some systems (Emscripten's in-memory one) lose
  // track of an open file's status once its name has changed.
  int error = fstat(Fd(file), &status) == 0 ? 0 : errno;
  if (error == 0 && rename(unique.c_str(), name.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(unique.c_str());
    FailSystem("cannot create", name, error);
  }
  file.identity = IdentityOfStat(status);
  return work;
}

void RemoveIfStill(const std::string& name, const FileIdentity& identity) {
  struct stat status;
  if (lstat(name.c_str(), &status) != 0) return;
  if (!SameFile(IdentityOfStat(status), identity)) return;
  if (unlink(name.c_str()) != 0 && errno != ENOENT) FailSystem("cannot delete", name, errno);
}

File OpenOutput(const std::string& path, const std::string& displayName) {
  File file = NamedFile(displayName);
  // Not truncated here: the file may yet turn out to be one the run must not
  // change. Non-blocking, so that a FIFO in its place cannot hold the run.
  file.system->fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (Fd(file) < 0) FailSystem("cannot create", displayName, errno);
  struct stat status;
  if (fstat(Fd(file), &status) != 0) FailSystem("cannot create", displayName, errno);
  if (!S_ISREG(status.st_mode)) {
    // A device or a pipe cannot hold a picture that is written by position.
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

bool LockOutput(File& file, bool wait) {
  for (;;) {
    if (flock(Fd(file), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
    if (errno == EINTR) continue;
    if (!wait && errno == EWOULDBLOCK) return false;
    if (LocksUnsupported(errno)) return true;
    FailSystem("cannot lock", file.name, errno);
  }
}

void ReserveOutput(File& file, int64_t size) {
  if (size <= 0 || LengthOf(file) != size) {
    if (ftruncate(Fd(file), 0) != 0) FailSystem("cannot write", file.name, errno);
  }
  if (size <= 0) return;
#if LEV2BMP_HAVE_POSIX_FALLOCATE
  // The blocks are taken now, so that a full disk is an error before anything
  // is drawn; unlike zeros written out, this costs no second write of a page.
  // Where the file kept its length, only a hole in it takes any.
  int error;
  do {
    error = posix_fallocate(Fd(file), 0, static_cast<off_t>(size));
  } while (error == EINTR);
  if (error == 0) return;
  // A file system that cannot reserve space gets a plain length; a full disk
  // there is still a clean error, at the write that finds it.
  if (error != EOPNOTSUPP && error != EINVAL) FailSystem("cannot write", file.name, error);
#endif
  if (ftruncate(Fd(file), static_cast<off_t>(size)) != 0) {
    FailSystem("cannot write", file.name, errno);
  }
}

void WriteOutputAt(File& file, int64_t offset, const uint8_t* bytes, int64_t n) {
  while (n > 0) {
    ssize_t written = pwrite(Fd(file), bytes, static_cast<size_t>(n), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) FailSystem("cannot write", file.name, errno);
    if (written == 0) FailSystem("cannot write", file.name, ENOSPC);
    bytes += written;
    offset += written;
    n -= written;
  }
}

}  // namespace lev2bmp
