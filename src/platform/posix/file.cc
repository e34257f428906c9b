#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino), true};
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
  if (file.map != nullptr) munmap(file.map, static_cast<size_t>(file.size));
  file.map = nullptr;
  file.size = 0;
  CloseFd(file.fd);
}

InputFile OpenInput(const std::string& path, const std::string& displayName) {
  InputFile file;
  file.name = displayName;
  file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) FailSystem("cannot open", displayName, errno);
  struct stat status;
  if (fstat(file.fd, &status) != 0) FailSystem("cannot read", displayName, errno);
  if (S_ISDIR(status.st_mode)) Fail("cannot read " + displayName + ": it is a directory");
  file.identity = IdentityOfStat(status);
  // Only a regular file has a length to map; anything else reads as empty.
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    void* map = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ,
                     MAP_PRIVATE, file.fd, 0);
    if (map == MAP_FAILED) FailSystem("cannot read", displayName, errno);
    file.map = map;
    file.size = status.st_size;
  }
  return file;
}

InputFile OpenIfPresent(const std::string& path, const std::string& displayName) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return InputFile{};
    FailSystem("cannot read", displayName, errno);
  }
  if (S_ISDIR(status.st_mode)) Fail("cannot read " + displayName + ": it is a directory");
  if (status.st_size == 0) return InputFile{};
  return OpenInput(path, displayName);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : name(std::move(other.name)),
      fd(std::exchange(other.fd, -1)),
      buffer(std::move(other.buffer)) {}

AppendFile::~AppendFile() { CloseFd(fd); }

AppendFile CreateAppendFile(const std::string& path,
                            std::span<const FileIdentity> protectedFiles) {
  AppendFile file;
  file.name = path;
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    if (unlink(path.c_str()) != 0) FailSystem("cannot replace", path, errno);
  }
  // Opened without truncation first, so that a file that turns out to be one
  // of the run's inputs is refused before a byte of it is lost.
  file.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file.fd < 0) FailSystem("cannot create", path, errno);
  if (fstat(file.fd, &status) != 0) FailSystem("cannot create", path, errno);
  for (const FileIdentity& input : protectedFiles) {
    if (SameFile(IdentityOfStat(status), input)) {
      Fail("refusing to write " + path + ": it is an input file of this run");
    }
  }
  if (!S_ISREG(status.st_mode)) Fail("cannot create " + path + ": not a regular file");
  // Only a leftover file is truncated: truncating an empty one would make the
  // file system flush it at close and then discard its blocks at deletion,
  // about a millisecond for a file that lives a fraction of one.
  if (status.st_size > 0 && ftruncate(file.fd, 0) != 0) {
    FailSystem("cannot create", path, errno);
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

void Finish(AppendFile& file) {
  WriteBuffer(file);
  int fd = std::exchange(file.fd, -1);
  if (close(fd) != 0) FailSystem("cannot write", file.name, errno);
}

MappedOutput::MappedOutput(MappedOutput&& other) noexcept { *this = std::move(other); }

MappedOutput& MappedOutput::operator=(MappedOutput&& other) noexcept {
  if (this != &other) {
    Close(*this);
    name = std::move(other.name);
    fd = std::exchange(other.fd, -1);
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
  }
  return *this;
}

MappedOutput::~MappedOutput() { Close(*this); }

void Close(MappedOutput& file) {
  if (file.data != nullptr) munmap(file.data, static_cast<size_t>(file.size));
  file.data = nullptr;
  file.size = 0;
  CloseFd(file.fd);
}

MappedOutput CreateMappedOutput(const std::string& path,
                                const std::string& displayName, int64_t size) {
  MappedOutput file;
  file.name = displayName;
  file.fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file.fd < 0) FailSystem("cannot create", displayName, errno);
  struct stat status;
  if (fstat(file.fd, &status) != 0) FailSystem("cannot create", displayName, errno);
  if (!S_ISREG(status.st_mode)) {
    // A device or a pipe cannot hold a picture that is drawn in place.
    Fail("cannot write " + displayName + ": not a regular file");
  }
  if (size <= 0) return file;
  int error = posix_fallocate(file.fd, 0, size);
  if (error != 0) FailSystem("cannot write", displayName, error);
  void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                   MAP_SHARED, file.fd, 0);
  if (map == MAP_FAILED) FailSystem("cannot write", displayName, errno);
  file.data = static_cast<uint8_t*>(map);
  file.size = size;
#ifdef MADV_POPULATE_WRITE
  // One call makes every page writable now, instead of a fault at the first
  // write to each; kernels without it just take the faults.
  madvise(map, static_cast<size_t>(size), MADV_POPULATE_WRITE);
#endif
  return file;
}

void RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    FailSystem("cannot delete", path, errno);
  }
}

}  // namespace lev2bmp
