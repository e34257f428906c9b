// The part of the file layer that is the same on every system: the work
// file's buffer, the check of the bitmap's length, and the table of mapped
// ranges. The system calls are behind file_system.h.
#include "platform/file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "base/run_failure.h"
#include "platform/file_system.h"

namespace lev2bmp {

using namespace file_system;

namespace {

// The work file of even a large level is a few hundred kilobytes: one buffer
// of this size writes it with a single system call.
constexpr size_t AppendBufferSize = 1 << 20;

// A mapped range and the line that ends the run when a fault lies in it.
struct MappedRange {
  std::atomic<uintptr_t> begin{0};
  uintptr_t end = 0;
  std::array<char, 4400> line{};
  size_t lineLength = 0;
};
// A run maps at most the level file, the work file, the graphics header and
// the latch or sprite file at once; a mapping that finds no free slot is
// refused (RegisterMapping), never left unguarded.
MappedRange Mapped[8];

void WriteBuffer(AppendFile& file) {
  WriteOut(file.file, file.buffer.data(), static_cast<int64_t>(file.buffer.size()));
  file.written += static_cast<int64_t>(file.buffer.size());
  file.buffer.clear();
}

}  // namespace

namespace file_system {

void RegisterMapping(void* data, int64_t size, const std::string& name, const char* doing) {
  InstallMappingGuard();
  for (MappedRange& range : Mapped) {
    if (range.begin.load(std::memory_order_relaxed) != 0) continue;
    std::string line = "lev2bmp: " + name + " " + CutShortWords + " while it was " + doing + "\n";
    range.lineLength = std::min(line.size(), range.line.size());
    std::memcpy(range.line.data(), line.data(), range.lineLength);
    range.end = reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(size);
    range.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
    return;
  }
  Unmap(data, size);
  Fail("cannot map " + name + ": more files are mapped at once than the run can guard");
}

void UnregisterMapping(const void* data) {
  for (MappedRange& range : Mapped) {
    if (range.begin.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(data)) {
      range.begin.store(0, std::memory_order_release);
    }
  }
}

const char* CutShortLine(uintptr_t address, size_t& length) {
  for (const MappedRange& range : Mapped) {
    const uintptr_t begin = range.begin.load(std::memory_order_acquire);
    if (begin != 0 && address >= begin && address < range.end) {
      length = range.lineLength;
      return range.line.data();
    }
  }
  return nullptr;
}

}  // namespace file_system

void Close(File& file) { file.system.reset(); }

void Append(AppendFile& file, const uint8_t* bytes, int64_t n) {
  if (file.buffer.capacity() < AppendBufferSize) file.buffer.reserve(AppendBufferSize);
  while (n > 0) {
    size_t room = AppendBufferSize - file.buffer.size();
    size_t take = std::min(room, static_cast<size_t>(n));
    file.buffer.insert(file.buffer.end(), bytes, bytes + take);
    bytes += take;
    n -= static_cast<int64_t>(take);
    if (file.buffer.size() == AppendBufferSize) WriteBuffer(file);
  }
}

File FinishForReading(AppendFile&& file) {
  WriteBuffer(file);
  file.buffer = std::vector<uint8_t>();
  // The length is what the run wrote: the file is its own.
  if (file.written > 0) MapWhole(file.file, file.written);
  return std::move(file.file);
}

void FailIfCutShort(const File& file, int64_t length) {
  if (LengthOf(file) < length) Fail(file.name + " " + CutShortWords + " while it was drawn");
}

}  // namespace lev2bmp
