// Bytes by position, with no system call: a file's bytes seen as a ByteSource,
// reads past the end that yield zeros (here and nowhere else), and the
// little-endian field helpers that every file format of the program uses.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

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
// Eight bytes at once, for the tile codec. On a little-endian host this is a
// plain copy, which compilers make one load or store; they do not reliably
// merge the byte-by-byte form that other hosts need.
inline uint64_t LoadLongLong(const uint8_t* p) {
  uint64_t u = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&u, p, 8);
  } else {
    for (int k = 7; k >= 0; --k) u = u << 8 | p[k];
  }
  return u;
}
inline void StoreWord(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
inline void StoreLong(uint8_t* p, uint32_t value) {
  StoreWord(p, value);
  StoreWord(p + 2, value >> 16);
}

inline void StoreLongLong(uint8_t* p, uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, 8);
  } else {
    for (int k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(value >> (8 * k));
  }
}

/// The signed word at offset; bytes past the end read as zero.
int32_t ReadWord(const ByteSource& source, int64_t offset);
/// The signed long at offset; bytes past the end read as zero.
int64_t ReadLong(const ByteSource& source, int64_t offset);

}  // namespace lev2bmp
