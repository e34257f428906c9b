#include "level/level_unpacker.h"

#include <algorithm>
#include <vector>

#include "level/work_file.h"

namespace lev2bmp {

void UnpackLevel(const ByteSource& packed,
                 const std::function<void(std::span<const uint8_t>)>& flush) {
  std::vector<uint8_t> buffer;
  buffer.reserve(FlushLimit + 2);
  auto flushIfFull = [&] {
    if (static_cast<int64_t>(buffer.size()) > FlushLimit) {
      flush(buffer);
      buffer.clear();
    }
  };
  int64_t offset = PackedDataStart;
  // The end test follows each step, so one word is read even from a file of
  // fewer than six bytes.
  do {
    flushIfFull();
    // Literals that lie inside the file are taken together, as many as the
    // buffer takes before the next flush: the same bytes, in the same pieces.
    const int64_t room = (FlushLimit - static_cast<int64_t>(buffer.size())) / 2 + 1;
    int64_t literals = 0;
    while (literals < room && offset + 2 * literals + 2 <= packed.size &&
           LoadUnsignedWord(packed.data + offset + 2 * literals) != RunMarker) {
      ++literals;
    }
    if (literals > 0) {
      buffer.insert(buffer.end(), packed.data + offset, packed.data + offset + 2 * literals);
      offset += 2 * literals;
      continue;
    }
    uint8_t word[2];
    ReadAt(packed, offset, word, 2);
    offset += 2;
    if (LoadUnsignedWord(word) == RunMarker) {
      uint8_t countAndValue[4];
      ReadAt(packed, offset, countAndValue, 4);
      offset += 4;
      int32_t count = LoadWord(countAndValue);
      for (int32_t i = 0; i < count; ++i) {
        buffer.push_back(countAndValue[2]);
        buffer.push_back(countAndValue[3]);
        flushIfFull();
      }
    } else {
      buffer.push_back(word[0]);
      buffer.push_back(word[1]);
    }
  } while (offset + 2 <= packed.size);
  flush(buffer);
}

void LevelUnpacker(const File& level, AppendFile& work) {
  bool expected = false;
  UnpackLevel(level.Source(), [&](std::span<const uint8_t> bytes) {
    // The header in the first piece tells the length the planes should
    // have; a bitmap of at most 2 GiB bounds it at 64 MiB, and a header no
    // level can have is refused once the level is unpacked.
    if (!expected && bytes.size() >= 4) {
      expected = true;
      const int64_t width = LoadWord(bytes.data());
      const int64_t height = LoadWord(bytes.data() + 2);
      if (width > 0 && height > 0) {
        ExpectLength(work, MapDataOffset + std::min<int64_t>(4 * width * height, 64 << 20));
      }
    }
    Append(work, bytes.data(), static_cast<int64_t>(bytes.size()));
  });
}

}  // namespace lev2bmp
