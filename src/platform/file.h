// The file layer. Input files are mapped whole and read by position, and a read
// past the end yields zeros here and nowhere else; the work file is written by
// appending through a large buffer; the bitmap is a mapped file drawn in place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace lev2bmp {

/// Which file a name leads to, for telling whether two names are one file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool exists = false;
};

/// The identity of the file at path, following links; exists is false when
/// there is none.
FileIdentity IdentityOf(const std::string& path);

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

/// An input file, open and mapped for reading until it is destroyed.
struct InputFile {
  std::string name;  // as messages show it
  int fd = -1;
  void* map = nullptr;
  int64_t size = 0;
  FileIdentity identity;

  InputFile() = default;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  bool IsOpen() const { return fd >= 0; }
  ByteSource Source() const;
};

/// Closes the file; nothing happens when it is not open.
void Close(InputFile& file);

/// Opens path for reading and maps it. The file may be empty.
/// Throws RunError naming displayName when it cannot be opened or mapped.
InputFile OpenInput(const std::string& path, const std::string& displayName);

/// The existence test: opens path like OpenInput, but returns a closed
/// InputFile when there is no such file or its length is 0. Throws RunError
/// when it is present but cannot be read (a directory, no permission).
InputFile OpenIfPresent(const std::string& path, const std::string& displayName);

/// A file written from start to end through a buffer.
struct AppendFile {
  std::string name;
  int fd = -1;
  std::vector<uint8_t> buffer;

  AppendFile() = default;
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&&) = delete;
  AppendFile(const AppendFile&) = delete;
  ~AppendFile();
};

/// Creates path empty for writing. A symbolic link at path is removed, never
/// followed. Throws RunError when path is one of the protected files (before
/// anything is written) or when it cannot be created.
AppendFile CreateAppendFile(const std::string& path,
                            std::span<const FileIdentity> protectedFiles);

/// Appends bytes; throws RunError naming the file when a write fails.
void Append(AppendFile& file, const uint8_t* bytes, int64_t n);

/// Writes what is buffered and closes the file; throws RunError on failure.
void Finish(AppendFile& file);

/// A file of fixed length, mapped for reading and writing in place.
struct MappedOutput {
  std::string name;
  int fd = -1;
  uint8_t* data = nullptr;
  int64_t size = 0;

  MappedOutput() = default;
  MappedOutput(MappedOutput&& other) noexcept;
  MappedOutput& operator=(MappedOutput&& other) noexcept;
  MappedOutput(const MappedOutput&) = delete;
  MappedOutput& operator=(const MappedOutput&) = delete;
  ~MappedOutput();

  std::span<uint8_t> Bytes() { return {data, static_cast<size_t>(size)}; }
};

/// Creates path (truncating an existing file) at exactly size bytes, all zero,
/// with its disk blocks reserved so that a full disk is an error here and not
/// at a later write. Throws RunError naming displayName on failure.
MappedOutput CreateMappedOutput(const std::string& path,
                                const std::string& displayName, int64_t size);

/// Unmaps and closes the file; nothing happens when it is not open.
void Close(MappedOutput& file);

/// Removes the file at path; a file already gone is no error.
/// Throws RunError on any other failure.
void RemoveFile(const std::string& path);

}  // namespace lev2bmp
