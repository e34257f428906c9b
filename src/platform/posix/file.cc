#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/run_failure.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace lev2bmp {

// The descriptor.
struct SystemFile {
  int fd = -1;
};

void SystemFileCloser::operator()(SystemFile* file) const {
  if (file->fd >= 0) close(file->fd);
  delete file;
}

using namespace file_system;

namespace {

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

}  // namespace

namespace file_system {

SystemFile* NewSystemFile() { return new SystemFile; }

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

int64_t ReadIn(File& file, uint8_t* bytes, int64_t n) {
  for (;;) {
    const ssize_t got = read(Fd(file), bytes, static_cast<size_t>(n));
    if (got >= 0) return got;
    if (errno != EINTR) FailSystem("cannot read", file.name, errno);
  }
}

int64_t ReadInAt(const File& file, int64_t offset, uint8_t* bytes, int64_t n) {
  for (;;) {
    const ssize_t got = pread(Fd(file), bytes, static_cast<size_t>(n), static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) FailSystem("cannot read", file.name, errno);
  }
}

FileStamp StampOf(const File& file) {
  struct stat status;
  if (fstat(Fd(file), &status) != 0) FailSystem("cannot read", file.name, errno);
  return StampOfStat(status);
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
  // Only a regular file has a length to read; anything else reads as empty.
  if (S_ISREG(status.st_mode)) ReadWhole(file);
  return file;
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
  if (Fd(file) < 0) {
    const int error = errno;
    // A bitmap that is there but may not be written: "cannot create" would
    // send the reader looking at the folder.
    struct stat status;
    if ((error == EACCES || error == EPERM || error == EROFS) && stat(path.c_str(), &status) == 0 &&
        S_ISREG(status.st_mode)) {
      Fail(displayName + " is read-only");
    }
    FailSystem("cannot create", displayName, error);
  }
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
  const int64_t found = LengthOf(file);
  if (size <= 0 || found != size) {
    if (ftruncate(Fd(file), 0) != 0) FailSystem("cannot write", file.name, errno);
  }
  if (size <= 0) return;
  // A reservation that fails may have taken some of the disk and the length
  // with it: the file goes back to the length it had, or to empty when it
  // was emptied for the reservation.
  auto failed = [&](int error) {
    const int64_t back = found == size ? found : 0;
    if (ftruncate(Fd(file), static_cast<off_t>(back)) != 0) {
      FailSystem("cannot write", file.name, errno);
    }
    FailSystem("cannot write", file.name, error);
  };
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
  if (error != EOPNOTSUPP && error != EINVAL) failed(error);
#endif
  if (ftruncate(Fd(file), static_cast<off_t>(size)) != 0) failed(errno);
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
