#include "platform/file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/run_failure.h"
#include "platform/win32/error_number.h"
#include "platform/win32/wide_text.h"

// The files' descriptors are the C runtime's, wrapped around the system
// handles, so that the structures of file.h hold them as on every system.
// Names are UTF-8 and reach the wide calls as UTF-16. Every file is shared for
// reading, writing and deletion with other programs, as a POSIX file is.
namespace lev2bmp {
namespace {

// The work file of even a large level is a few hundred kilobytes: one buffer
// of this size writes it with a single system call.
constexpr size_t AppendBufferSize = 1 << 20;

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

void CloseFd(int& fd) {
  if (fd >= 0) _close(fd);
  fd = -1;
}

// The descriptor that owns handle from now on. Closes the handle and throws
// RunError when the runtime has no descriptor left.
int AdoptHandle(HANDLE handle, int flags, const std::string& what, const std::string& name) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    FailSystem(what, name, EMFILE);
  }
  return fd;
}

FileIdentity IdentityOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

int64_t SizeOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
  return static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
}

bool IsDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Throws RunError for a failed open of path for writing: a directory is named
// as POSIX names it, where Windows only says that access is denied.
[[noreturn]] void FailOpenForWriting(const std::wstring& path, const std::string& name) {
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && IsDirectory(path)) FailSystem("cannot create", name, EISDIR);
  FailSystem("cannot create", name, ErrorNumberOf(error));
}

// The errors that say there is no file of that name, whatever the reason:
// a name too long or one that Windows cannot hold names no file either.
bool MeansMissing(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

bool MoveTo(HANDLE handle, int64_t offset) {
  LARGE_INTEGER position;
  position.QuadPart = offset;
  return SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) != 0;
}

// Writes all of n bytes at the file position; returns false with the system's
// error set when a write fails.
bool WriteAll(HANDLE handle, const uint8_t* bytes, int64_t n) {
  while (n > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<int64_t>(n, int64_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes += written;
    n -= written;
  }
  return true;
}

// Makes the empty file at handle size bytes long, all zero, with its disk
// space taken now. Extending a file takes its clusters on NTFS and FAT; a file
// system that makes the extension sparse instead (Wine's, on Linux) reports
// less space taken than the length, and the file is then written with zeros.
void Reserve(HANDLE handle, int64_t size, const std::string& name) {
  if (!MoveTo(handle, size) || !SetEndOfFile(handle)) {
    FailSystem("cannot write", name, LastErrorNumber());
  }
  FILE_STANDARD_INFO standard;
  if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
      standard.AllocationSize.QuadPart >= size) {
    return;
  }
  static const uint8_t Zeros[1 << 16] = {};
  if (!MoveTo(handle, 0)) FailSystem("cannot write", name, LastErrorNumber());
  for (int64_t done = 0; done < size; done += sizeof Zeros) {
    if (!WriteAll(handle, Zeros, std::min<int64_t>(size - done, sizeof Zeros))) {
      FailSystem("cannot write", name, LastErrorNumber());
    }
  }
}

}  // namespace

FileIdentity IdentityOf(const std::string& path) {
  // No access asked for: only the file's identity is read, which even a file
  // that cannot be read gives.
  HANDLE handle = CreateFileW(WideText(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FileIdentity{};
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known ? IdentityOfInformation(info) : FileIdentity{};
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
  if (file.map != nullptr) UnmapViewOfFile(file.map);
  file.map = nullptr;
  file.size = 0;
  CloseFd(file.fd);
}

namespace {

// Opens path for reading; INVALID_HANDLE_VALUE with the system's error set
// when it cannot. Directories open too, so that they can be told apart.
HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(WideText(path).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Maps the file open at handle into file, which takes the handle over.
void MapInput(InputFile& file, HANDLE handle) {
  const std::string& name = file.name;
  file.fd = AdoptHandle(handle, _O_RDONLY, "cannot open", name);
  // Only a file on disk has a length to map; a device or a pipe reads as empty.
  if (GetFileType(handle) != FILE_TYPE_DISK) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) FailSystem("cannot read", name, LastErrorNumber());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Fail("cannot read " + name + ": it is a directory");
  }
  file.identity = IdentityOfInformation(info);
  const int64_t size = SizeOfInformation(info);
  if (size == 0) return;
  // A mapping of exactly the length just read: it fails when the file has been
  // cut shorter since, and from then on Windows refuses to cut the file below
  // it, so no read of the view can fault.
  const uint64_t length = static_cast<uint64_t>(size);
  HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, static_cast<DWORD>(length >> 32),
                                      static_cast<DWORD>(length), nullptr);
  if (mapping == nullptr) FailSystem("cannot read", name, LastErrorNumber());
  // The view keeps the mapping alive.
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  DWORD error = GetLastError();
  CloseHandle(mapping);
  if (view == nullptr) FailSystem("cannot read", name, ErrorNumberOf(error));
  file.map = view;
  file.size = size;
}

}  // namespace

InputFile OpenInput(const std::string& path, const std::string& displayName) {
  InputFile file;
  file.name = displayName;
  HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) FailSystem("cannot open", displayName, LastErrorNumber());
  MapInput(file, handle);
  return file;
}

InputFile OpenIfPresent(const std::string& path, const std::string& displayName) {
  InputFile file;
  file.name = displayName;
  HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (MeansMissing(error)) return InputFile{};
    FailSystem("cannot read", displayName, ErrorNumberOf(error));
  }
  MapInput(file, handle);
  if (file.size == 0) return InputFile{};
  return file;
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
  const std::wstring wide = WideText(path);
  // A symbolic link or a junction of that name is removed, never followed.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(wide.c_str())
                                                               : DeleteFileW(wide.c_str());
    if (!removed) FailSystem("cannot replace", path, LastErrorNumber());
  }
  // Opened without truncation first, so that a file that turns out to be one
  // of the run's inputs is refused before a byte of it is lost. A link made
  // since the check above is opened as itself, and refused below.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) FailOpenForWriting(wide, path);
  file.fd = AdoptHandle(handle, _O_WRONLY, "cannot create", path);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK) Fail("cannot create " + path + ": not a regular file");
  if (!GetFileInformationByHandle(handle, &info)) FailSystem("cannot create", path, LastErrorNumber());
  for (const FileIdentity& input : protectedFiles) {
    if (SameFile(IdentityOfInformation(info), input)) {
      Fail("refusing to write " + path + ": it is an input file of this run");
    }
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    Fail("cannot create " + path + ": not a regular file");
  }
  // Only a leftover file is truncated: an empty one needs nothing.
  if (SizeOfInformation(info) > 0 && !SetEndOfFile(handle)) {
    FailSystem("cannot create", path, LastErrorNumber());
  }
  file.buffer.reserve(AppendBufferSize);
  return file;
}

namespace {

void WriteBuffer(AppendFile& file) {
  if (!WriteAll(HandleOf(file.fd), file.buffer.data(), static_cast<int64_t>(file.buffer.size()))) {
    FailSystem("cannot write", file.name, LastErrorNumber());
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
  if (_close(fd) != 0) FailSystem("cannot write", file.name, errno);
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
  if (file.data != nullptr) UnmapViewOfFile(file.data);
  file.data = nullptr;
  file.size = 0;
  CloseFd(file.fd);
}

MappedOutput CreateMappedOutput(const std::string& path,
                                const std::string& displayName, int64_t size) {
  MappedOutput file;
  file.name = displayName;
  const std::wstring wide = WideText(path);
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) FailOpenForWriting(wide, displayName);
  file.fd = AdoptHandle(handle, _O_RDWR, "cannot create", displayName);
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    // A device or a pipe cannot hold a picture that is drawn in place.
    Fail("cannot write " + displayName + ": not a regular file");
  }
  // Emptied first, so that every byte of the new length reads as zero.
  if (!SetEndOfFile(handle)) FailSystem("cannot create", displayName, LastErrorNumber());
  if (size <= 0) return file;
  Reserve(handle, size, displayName);
  const uint64_t length = static_cast<uint64_t>(size);
  HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READWRITE, static_cast<DWORD>(length >> 32),
                                      static_cast<DWORD>(length), nullptr);
  if (mapping == nullptr) FailSystem("cannot write", displayName, LastErrorNumber());
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
  DWORD error = GetLastError();
  CloseHandle(mapping);
  if (view == nullptr) FailSystem("cannot write", displayName, ErrorNumberOf(error));
  file.data = static_cast<uint8_t*>(view);
  file.size = size;
  return file;
}

void RemoveFile(const std::string& path) {
  if (!DeleteFileW(WideText(path).c_str())) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      FailSystem("cannot delete", path, ErrorNumberOf(error));
    }
  }
}

}  // namespace lev2bmp
