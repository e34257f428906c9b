// The part of the file layer that is the same on every system: the files'
// bytes in memory, an input read whole and checked, the work file's buffer,
// and the checks of the bitmap. The system calls are behind file_system.h.
#include "platform/file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "base/run_failure.h"
#include "platform/file_system.h"

namespace lev2bmp {

using namespace file_system;

namespace {

// The work file of even a large level is a few megabytes: pieces of this size
// write it in few system calls. No write is larger: the system caches a write
// of many megabytes in its largest pages, and on one virtual machine finding
// those made a work file of 32 MiB 35 ms slower to write than in these pieces.
constexpr int64_t AppendBufferSize = 1 << 20;

const char* const CutShortWords = "was cut short by another program";

// Empty held bytes of this name, with room for capacity bytes. Given a
// provision, the memory's pages are provided on threads while the bytes are
// filled in from the start.
std::unique_ptr<HeldBytes> NewHeldBytes(const std::string& name, int64_t capacity,
                                        PagesInProvision* provision = nullptr) {
  auto held = std::make_unique<HeldBytes>();
  held->name = name;
  held->data = provision != nullptr
                   ? AllocateWorkMemoryMeanwhile(static_cast<size_t>(capacity), *provision)
                   : AllocateWorkMemory(static_cast<size_t>(capacity));
  held->capacity = static_cast<int64_t>(WorkMemorySpan(static_cast<size_t>(capacity)));
  return held;
}

// Room for at least needed bytes: twice as much as before at least, so that
// a file of any length is copied less than once over, all told. The
// provision of the memory let go ends first: its threads may be at it still.
void MakeRoom(HeldBytes& held, int64_t needed, PagesInProvision* provision = nullptr) {
  if (needed <= held.capacity) return;
  if (provision != nullptr) provision->reset();
  const int64_t capacity = std::max(needed, 2 * held.capacity);
  WorkMemory data = AllocateWorkMemory(static_cast<size_t>(capacity));
  if (held.size > 0) std::memcpy(data.get(), held.data.get(), static_cast<size_t>(held.size));
  held.data = std::move(data);
  held.capacity = static_cast<int64_t>(WorkMemorySpan(static_cast<size_t>(capacity)));
}

void WriteBuffered(AppendFile& file) {
  WriteOut(file.file, file.held->data.get() + file.written, file.held->size - file.written);
  file.written = file.held->size;
}

}  // namespace

namespace file_system {

File NamedFile(const std::string& name) {
  File file;
  file.name = name;
  file.system.reset(NewSystemFile());
  return file;
}

void ReadWhole(File& file) {
  // Room for one byte more than the length, so that a file grown since is
  // seen by the first read.
  PagesInProvision provision;
  std::unique_ptr<HeldBytes> held = NewHeldBytes(file.name, file.stamp.size + 1, &provision);
  for (;;) {
    MakeRoom(*held, held->size + 1, &provision);
    const int64_t n = ReadIn(file, held->data.get() + held->size, held->capacity - held->size);
    if (n == 0) break;
    held->size += n;
  }
  const int64_t got = held->size;
  // A file cut short, grown, or written in place while it was read: the bytes
  // may mix two versions, and nothing tells which.
  if (got != file.stamp.size || !(StampOf(file) == file.stamp)) {
    Fail(file.name + " changed while it was read");
  }
  file.bytes = std::move(held);
}

}  // namespace file_system

ByteSource File::Source() const {
  if (bytes == nullptr) return ByteSource{name};
  return SourceOf(*bytes);
}

void Close(File& file) {
  file.system.reset();
  file.bytes.reset();
}

void Append(AppendFile& file, const uint8_t* bytes, int64_t n) {
  Hold(file, bytes, n);
  if (file.held->size - file.written >= AppendBufferSize) WriteBuffered(file);
}

namespace {

void Expect(AppendFile& file, int64_t size, bool meanwhile) {
  if (file.held == nullptr) {
    file.held = NewHeldBytes(file.file.name, size, meanwhile ? &file.provision : nullptr);
  } else {
    MakeRoom(*file.held, size, &file.provision);
  }
}

}  // namespace

void ExpectLength(AppendFile& file, int64_t size) { Expect(file, size, false); }

void ExpectLengthMeanwhile(AppendFile& file, int64_t size) { Expect(file, size, true); }

bool HeldInPlace(const AppendFile& file, int64_t n) {
  return file.held != nullptr && file.held->size + n <= file.held->capacity;
}

void Hold(AppendFile& file, const uint8_t* bytes, int64_t n) {
  // A small level's bytes stay in small memory: a large page would cost more
  // to clear than the level takes to unpack.
  if (file.held == nullptr)
    file.held = NewHeldBytes(file.file.name, std::max<int64_t>(n, 64 << 10));
  MakeRoom(*file.held, file.held->size + n, &file.provision);
  if (n > 0) std::memcpy(file.held->data.get() + file.held->size, bytes, static_cast<size_t>(n));
  file.held->size += n;
}

void WriteHeldUpTo(AppendFile& file, int64_t end) {
  while (file.written < end) {
    const int64_t n = std::min(AppendBufferSize, end - file.written);
    WriteOut(file.file, file.held->data.get() + file.written, n);
    file.written += n;
  }
}

File FinishWriting(AppendFile&& file) {
  if (file.held == nullptr) file.held = NewHeldBytes(file.file.name, 0);
  WriteBuffered(file);
  file.provision.reset();
  file.file.bytes = std::move(file.held);
  return std::move(file.file);
}

void FailIfCutShort(const File& file, int64_t length) {
  if (LengthOf(file) < length) Fail(file.name + " " + CutShortWords + " while it was drawn");
}

void FailIfNotAsWritten(const File& file, int64_t length, std::span<const uint8_t> start) {
  FailIfCutShort(file, length);
  std::vector<uint8_t> found(start.size());
  int64_t got = 0;
  while (got < static_cast<int64_t>(found.size())) {
    const int64_t n =
        ReadInAt(file, got, found.data() + got, static_cast<int64_t>(found.size()) - got);
    if (n == 0) break;
    got += n;
  }
  if (got != static_cast<int64_t>(found.size()) ||
      !std::equal(found.begin(), found.end(), start.begin())) {
    Fail(file.name + " " + CutShortWords + " while it was drawn");
  }
}

}  // namespace lev2bmp
