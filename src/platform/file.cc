// The part of the file layer that is the same on every system: the files'
// ownership, the work file's buffer, and the table of mapped ranges. The
// system calls are behind file_system.h.
#include "platform/file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "platform/file_system.h"
#include "platform/run_failure.h"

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
  WriteOut(file.fd, file.buffer.data(), static_cast<int64_t>(file.buffer.size()), file.name);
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

void* MapGuarded(int fd, int64_t size, const std::string& name) {
  void* map = MapForReading(fd, size, name);
  RegisterMapping(map, size, name, "read");
  return map;
}

}  // namespace file_system

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close(*this);
    name = std::move(other.name);
    fd = std::exchange(other.fd, -1);
    map = std::exchange(other.map, nullptr);
    size = std::exchange(other.size, 0);
    identity = other.identity;
    stamp = other.stamp;
  }
  return *this;
}

InputFile::~InputFile() { Close(*this); }

ByteSource InputFile::Source() const {
  return ByteSource{name, static_cast<const uint8_t*>(map), size};
}

void Close(InputFile& file) {
  if (file.map != nullptr) {
    UnregisterMapping(file.map);
    Unmap(file.map, file.size);
  }
  file.map = nullptr;
  file.size = 0;
  CloseDescriptor(file.fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : name(std::move(other.name)),
      fd(std::exchange(other.fd, -1)),
      identity(other.identity),
      buffer(std::move(other.buffer)),
      written(other.written) {}

AppendFile::~AppendFile() { CloseDescriptor(fd); }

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

InputFile FinishForReading(AppendFile&& file) {
  WriteBuffer(file);
  file.buffer = std::vector<uint8_t>();
  InputFile read;
  read.name = file.name;
  read.identity = file.identity;
  read.fd = std::exchange(file.fd, -1);
  // The length is what the run wrote: the file is its own.
  if (file.written > 0) {
    read.map = MapGuarded(read.fd, file.written, read.name);
    read.size = file.written;
  }
  return read;
}

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Close(*this);
    name = std::move(other.name);
    fd = std::exchange(other.fd, -1);
    identity = other.identity;
  }
  return *this;
}

OutputFile::~OutputFile() { Close(*this); }

void FailIfCutShort(const OutputFile& file, int64_t length) {
  if (LengthOf(file.fd, file.name) < length) {
    Fail(file.name + " " + CutShortWords + " while it was drawn");
  }
}

void Close(OutputFile& file) { CloseDescriptor(file.fd); }

}  // namespace lev2bmp
