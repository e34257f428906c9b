// The file layer. Input files are mapped whole and read by position, and a read
// past the end yields zeros here and nowhere else; the work file is written by
// appending through a large buffer; the bitmap is a mapped file drawn in place.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lev2bmp {

/// The bytes of one input file (or of a test's buffer), and its name for messages.
struct ByteSource {
  std::string_view name;
  const uint8_t* data = nullptr;
  int64_t size = 0;
};

/// A source over bytes held by the caller.
inline ByteSource SourceOf(std::string_view name, std::span<const uint8_t> bytes) {
  return ByteSource{name, bytes.data(), static_cast<int64_t>(bytes.size())};
}

/// Copies n bytes from offset into out; the bytes past the end read as zero.
/// Throws RunError naming the file when offset is negative and n is above 0.
void ReadAt(const ByteSource& source, int64_t offset, uint8_t* out, int64_t n);

/// Points at n bytes from offset: into the source when they lie inside it,
/// otherwise into scratch (at least n bytes), filled as ReadAt fills it.
inline const uint8_t* ViewAt(const ByteSource& source, int64_t offset, int64_t n,
                             uint8_t* scratch) {
  if (offset >= 0 && n <= source.size - offset) return source.data + offset;
  ReadAt(source, offset, scratch, n);
  return scratch;
}

// Little-endian fields, assembled byte by byte so that host order never matters.
inline int32_t LoadWord(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline uint32_t LoadUnsignedWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}
inline int64_t LoadLong(const uint8_t* p) {
  uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(u);
}
inline void StoreWord(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
inline void StoreLong(uint8_t* p, uint32_t value) {
  StoreWord(p, value);
  StoreWord(p + 2, value >> 16);
}

/// The signed word at offset; bytes past the end read as zero.
int32_t ReadWord(const ByteSource& source, int64_t offset);
/// The signed long at offset; bytes past the end read as zero.
int64_t ReadLong(const ByteSource& source, int64_t offset);

/// Which file a name leads to, for telling whether two names are one file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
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
