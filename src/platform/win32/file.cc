#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/run_failure.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/win32/error_number.h"
#include "platform/win32/wide_text.h"

// Names are UTF-8 and reach the wide calls as UTF-16. Every file is opened
// shared for reading, writing and deletion, as a POSIX file is open to others.
namespace lev2bmp {

// The handle.
struct SystemFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

void SystemFileCloser::operator()(SystemFile* file) const {
  if (file->handle != INVALID_HANDLE_VALUE) CloseHandle(file->handle);
  delete file;
}

using namespace file_system;

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(const File& file) { return file.system->handle; }

FileIdentity IdentityOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

int64_t SizeOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
  return static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
}

// The handle gives no change time: the length and the last-write time (in
// 100-nanosecond steps) show a file written in place.
FileStamp StampOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
  const FILETIME& written = info.ftLastWriteTime;
  return FileStamp{
      SizeOfInformation(info),
      static_cast<int64_t>((uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime), 0};
}

// The identity of the file at path; with noFollow, of a link there itself.
// exists is false when there is none.
FileIdentity IdentityAt(const std::wstring& path, bool noFollow) {
  // No access asked for: only the identity is read, which even a file that
  // cannot be read gives.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = CreateFileW(path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FileIdentity{};
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known ? IdentityOfInformation(info) : FileIdentity{};
}

bool IsDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Ends the run for a failed open of path for writing: a directory is named as
// POSIX names it, where Windows only says that access is denied.
[[noreturn]] void FailOpenForWriting(const std::string& what, const std::string& name,
                                     const std::wstring& path, DWORD error) {
  if (error == ERROR_ACCESS_DENIED && IsDirectory(path)) FailSystem(what, name, EISDIR);
  FailWin32(what, name, error);
}

// The errors that say there is no file of that name, whatever the reason: a
// name too long, or one that Windows cannot hold, names no file either.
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

// Whether a component of path ends in a blank or a point. Windows drops those
// when it opens a name, and would reach another file than the one named
// ("LEVEL01.XYZ " opens LEVEL01.XYZ); no file of such a name can exist there.
bool EndsInWhatWindowsDrops(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string_view component(path.data() + start, end - start);
    if (!component.empty() && component != "." && component != ".." &&
        (component.back() == ' ' || component.back() == '.')) {
      return true;
    }
    start = end + 1;
  }
  return false;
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

// The classes of Windows 10's POSIX-style rename and delete, by number: some
// SDK headers (MinGW-w64's among them) hide their names behind a wrong version test.
constexpr auto DispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The absolute form of path; path itself when it has none.
std::wstring FullPath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}

// Gives the open file at handle the name path, replacing what is there.
// Windows 10 replaces even a file that another run holds open (the POSIX
// way); older systems, and Wine, take the classic rename. The name is given
// in full: a bare name would be taken from the current directory by some.
bool RenameOpenFile(HANDLE handle, const std::wstring& path) {
  const std::wstring name = FullPath(path);
  const DWORD nameBytes = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = nameBytes;
  std::memcpy(info->FileName, name.data(), nameBytes);
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  const auto size = static_cast<DWORD>(buffer.size());
  if (SetFileInformationByHandle(handle, RenameInfoEx, info, size)) return true;
  info->Flags = 0;
  info->ReplaceIfExists = TRUE;
  return SetFileInformationByHandle(handle, FileRenameInfo, info, size) != 0;
}

// Deletes the file open at handle, whatever name it has now: POSIX-style where
// Windows 10 can (the name goes at once), else when the handle closes.
bool DeleteOpenFile(HANDLE handle) {
  FILE_DISPOSITION_INFO_EX now = {FILE_DISPOSITION_FLAG_DELETE |
                                  FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
  if (SetFileInformationByHandle(handle, DispositionInfoEx, &now, sizeof now)) return true;
  FILE_DISPOSITION_INFO atClose = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &atClose, sizeof atClose) != 0;
}

}  // namespace

namespace file_system {

SystemFile* NewSystemFile() { return new SystemFile; }

void WriteOut(File& file, const uint8_t* bytes, int64_t n) {
  if (!WriteAll(HandleOf(file), bytes, n)) {
    FailWin32("cannot write", file.name, GetLastError());
  }
}

int64_t LengthOf(const File& file) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(HandleOf(file), &length)) {
    FailWin32("cannot read", file.name, GetLastError());
  }
  return length.QuadPart;
}

int64_t ReadIn(File& file, uint8_t* bytes, int64_t n) {
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(n, int64_t{1} << 30));
  if (!ReadFile(HandleOf(file), bytes, chunk, &got, nullptr)) {
    FailWin32("cannot read", file.name, GetLastError());
  }
  return got;
}

int64_t ReadInAt(const File& file, int64_t offset, uint8_t* bytes, int64_t n) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(n, int64_t{1} << 30));
  if (!ReadFile(HandleOf(file), bytes, chunk, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    FailWin32("cannot read", file.name, GetLastError());
  }
  return got;
}

FileStamp StampOf(const File& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(file), &info)) {
    FailWin32("cannot read", file.name, GetLastError());
  }
  return StampOfInformation(info);
}

}  // namespace file_system

FileIdentity IdentityOf(const std::string& path) {
  if (EndsInWhatWindowsDrops(path)) return FileIdentity{};
  return IdentityAt(WideText(path), false);
}

namespace {

// Opens path for reading; INVALID_HANDLE_VALUE with the system's error set
// when it cannot. Directories open too, so that they can be told apart.
HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(WideText(path).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Reads the file open at handle into file, which takes the handle over.
void ReadInput(File& file, HANDLE handle) {
  file.system->handle = handle;
  // Only a file on disk has a length to read; a device or a pipe reads as empty.
  if (GetFileType(handle) != FILE_TYPE_DISK) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    FailWin32("cannot read", file.name, GetLastError());
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Fail("cannot read " + file.name + ": it is a directory");
  }
  file.identity = IdentityOfInformation(info);
  file.stamp = StampOfInformation(info);
  ReadWhole(file);
}

}  // namespace

File OpenInput(const std::string& path, const std::string& displayName) {
  File file = NamedFile(displayName);
  if (EndsInWhatWindowsDrops(path)) FailSystem("cannot open", displayName, ENOENT);
  HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) FailWin32("cannot open", displayName, GetLastError());
  ReadInput(file, handle);
  return file;
}

File OpenIfPresent(const std::string& path, const std::string& displayName) {
  if (EndsInWhatWindowsDrops(path)) return File{};
  HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (MeansMissing(error)) return File{};
    FailWin32("cannot read", displayName, error);
  }
  File file = NamedFile(displayName);
  ReadInput(file, handle);
  if (file.Source().size == 0) return File{};
  return file;
}

AppendFile CreateWorkFile(const std::string& name, std::span<const KnownFile> known) {
  if (EndsInWhatWindowsDrops(name)) FailSystem("cannot create", name, EINVAL);
  const std::wstring wide = WideText(name);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A symbolic link or a junction is replaced, never followed; Windows has
    // no FIFOs or devices in a folder.
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
      Fail("cannot create " + name + ": it is a directory");
    }
    const FileIdentity here = IdentityAt(wide, true);
    RefuseIfKnown(name, here, known);
    // A link there is replaced, never followed, so what it leads to is never
    // touched. Only an input opened by this name (a level named TEMP.000)
    // would go wrong: it would be read from the work file.
    for (const KnownFile& file : known) {
      if (link && !file.path.empty() && SameFile(IdentityAt(WideText(file.path), true), here)) {
        Fail("refusing to write " + name + ": it is " + file.role);
      }
    }
  } else if (!MeansMissing(GetLastError())) {
    FailWin32("cannot create", name, GetLastError());
  }

  AppendFile work;
  File& file = work.file;
  file = NamedFile(name);
  // A name no other process uses, beside name: another run's work file may be
  // under name now, and it must stay whole until that run has read it.
  // Nothing would delete it under that name, so no interrupt may come before
  // it has the name it is given.
  InterruptsHeld held;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring unique;
  for (int attempt = 0;; ++attempt) {
    unique = wide + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
    handle = CreateFileW(unique.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100) {
      FailOpenForWriting("cannot create", name, unique, GetLastError());
    }
  }
  file.system->handle = handle;
  // Nothing would delete the file under its own name: a failure before it is
  // renamed deletes it (it is open to deletion by others).
  auto fail = [&](DWORD error) {
    DeleteFileW(unique.c_str());
    FailWin32("cannot create", name, error);
  };
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) fail(GetLastError());
  file.identity = IdentityOfInformation(info);
  // Renamed through a second handle, the only one with the access to delete
  // or rename, closed at once: while a handle holds that access, programs
  // that do not share it (most) cannot open the file.
  HANDLE renamer = CreateFileW(unique.c_str(), DELETE, ShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION renamed;
  bool ours = renamer != INVALID_HANDLE_VALUE && GetFileInformationByHandle(renamer, &renamed) &&
              SameFile(IdentityOfInformation(renamed), file.identity);
  if (!ours) {
    // The name no longer leads to this run's file for certain: nothing is
    // deleted by it.
    if (renamer != INVALID_HANDLE_VALUE) CloseHandle(renamer);
    FailSystem("cannot create", name, EIO);
  }
  if (!RenameOpenFile(renamer, wide)) {
    const DWORD error = GetLastError();
    // Without POSIX-style renames (before Windows 10, and under Wine) a file
    // that another program holds open cannot be replaced: another run still
    // reading its own work file, most likely. This run then keeps its work
    // file to itself, deleted when the run closes it; a stop of this run
    // leaves that other file under the name.
    const bool inUse = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!inUse || !DeleteOpenFile(renamer)) {
      DeleteOpenFile(renamer);
      CloseHandle(renamer);
      FailWin32("cannot create", name, error);
    }
  }
  CloseHandle(renamer);
  return work;
}

void RemoveIfStill(const std::string& name, const FileIdentity& identity) {
  // The file is checked and deleted through one handle, so that a work file
  // another run puts under the name in between is never the one deleted.
  HANDLE handle = CreateFileW(WideText(name).c_str(), DELETE, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (MeansMissing(GetLastError())) return;
    FailWin32("cannot delete", name, GetLastError());
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool ours =
      GetFileInformationByHandle(handle, &info) && SameFile(IdentityOfInformation(info), identity);
  bool deleted = !ours || DeleteOpenFile(handle);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!deleted) FailWin32("cannot delete", name, error);
}

File OpenOutput(const std::string& path, const std::string& displayName) {
  File file = NamedFile(displayName);
  if (EndsInWhatWindowsDrops(path)) FailSystem("cannot create", displayName, EINVAL);
  const std::wstring wide = WideText(path);
  // Not truncated here: the file may yet turn out to be one the run must not change.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A bitmap that is there but may not be written: "cannot create" would
    // send the reader looking at the folder.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      Fail(displayName + " is read-only");
    }
    FailOpenForWriting("cannot create", displayName, wide, error);
  }
  file.system->handle = handle;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    // A device or a pipe cannot hold a picture that is written by position.
    Fail("cannot write " + displayName + ": not a regular file");
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    FailWin32("cannot create", displayName, GetLastError());
  }
  file.identity = IdentityOfInformation(info);
  return file;
}

namespace {

// Windows locks are mandatory: a locked byte cannot be read through another
// handle. The lock is on one byte past the end of any bitmap (at most 2 GiB
// long), so that it keeps out other runs and never a program reading the
// picture.
constexpr DWORD LockOffsetHigh = 1;  // 4 GiB

// File systems without locks (some network shares) leave the output
// unlocked, as it was before runs took locks.
bool LocksUnsupported(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_INVALID_PARAMETER;
}

bool Lock(File& file, DWORD flags) {
  OVERLAPPED at = {};
  at.OffsetHigh = LockOffsetHigh;
  if (LockFileEx(HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at)) return true;
  DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  if (LocksUnsupported(error)) return true;
  FailWin32("cannot lock", file.name, error);
}

// A reservation that fails may have taken some of the disk and the length
// with it: the file goes back to the length it had before.
[[noreturn]] void FailedReservation(File& file, int64_t length, DWORD error) {
  HANDLE handle = HandleOf(file);
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = length;
  SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation);
  if (!MoveTo(handle, length) || !SetEndOfFile(handle)) {
    FailWin32("cannot write", file.name, GetLastError());
  }
  FailWin32("cannot write", file.name, error);
}

}  // namespace

bool LockOutput(File& file, bool wait) { return Lock(file, wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY); }

void ReserveOutput(File& file, int64_t size) {
  HANDLE handle = HandleOf(file);
  const int64_t found = LengthOf(file);
  // Emptied first, so that every byte of the new length reads as zero; a
  // file of the length already is written over as it is.
  if (size <= 0 || found != size) {
    if (!MoveTo(handle, 0) || !SetEndOfFile(handle)) {
      FailWin32("cannot write", file.name, GetLastError());
    }
  }
  if (size <= 0) return;
  // The disk space is taken now, so that a full disk is an error before
  // anything is drawn; then the length, whose new bytes read as zero.
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = size;
  if (!SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
    const DWORD error = GetLastError();
    // Some file systems (network shares, Wine's host folders) take no
    // reservation: there a full disk shows at the write that finds it.
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
      FailedReservation(file, found == size ? found : 0, error);
    }
  }
  if (!MoveTo(handle, size) || !SetEndOfFile(handle)) {
    FailedReservation(file, found == size ? found : 0, GetLastError());
  }
}

void WriteOutputAt(File& file, int64_t offset, const uint8_t* bytes, int64_t n) {
  HANDLE handle = HandleOf(file);
  if (!MoveTo(handle, offset) || !WriteAll(handle, bytes, n)) {
    FailWin32("cannot write", file.name, GetLastError());
  }
}

}  // namespace lev2bmp
