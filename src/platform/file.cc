// The part of the file layer that is the same on every system: the files'
// bytes in memory, an input read whole and checked, the work file's buffer,
// and the checks of the bitmap. The system calls are behind file_system.h.
#include "platform/file.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/run_failure.h"
#include "platform/file_system.h"

namespace lev2bmp {

using namespace file_system;

namespace {

// The work file of even a large level is a few megabytes: pieces of this size
// write it in few system calls.
constexpr int64_t AppendBufferSize = 1 << 20;

const char* const CutShortWords = "was cut short by another program";

void WriteBuffered(AppendFile& file) {
  const int64_t size = static_cast<int64_t>(file.held->bytes.size());
  WriteOut(file.file, file.held->bytes.data() + file.written, size - file.written);
  file.written = size;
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
  auto held = std::make_unique<HeldBytes>();
  held->name = file.name;
  std::vector<uint8_t>& bytes = held->bytes;
  // One byte more than the length, so that a file grown since is seen at
  // once, without a second read that would take the first bytes of a page.
  bytes.resize(static_cast<size_t>(file.stamp.size) + 1);
  int64_t got = 0;
  for (;;) {
    if (got == static_cast<int64_t>(bytes.size())) bytes.resize(bytes.size() * 2);
    const int64_t n = ReadIn(file, bytes.data() + got, static_cast<int64_t>(bytes.size()) - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(static_cast<size_t>(got));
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
  if (file.held == nullptr) {
    file.held = std::make_unique<HeldBytes>();
    file.held->name = file.file.name;
  }
  file.held->bytes.insert(file.held->bytes.end(), bytes, bytes + n);
  if (static_cast<int64_t>(file.held->bytes.size()) - file.written >= AppendBufferSize) {
    WriteBuffered(file);
  }
}

File FinishWriting(AppendFile&& file) {
  if (file.held == nullptr) {
    file.held = std::make_unique<HeldBytes>();
    file.held->name = file.file.name;
  }
  WriteBuffered(file);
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
    const int64_t n = ReadInAt(file, got, found.data() + got,
                               static_cast<int64_t>(found.size()) - got);
    if (n == 0) break;
    got += n;
  }
  if (got != static_cast<int64_t>(found.size()) || !std::equal(found.begin(), found.end(), start.begin())) {
    Fail(file.name + " " + CutShortWords + " while it was drawn");
  }
}

}  // namespace lev2bmp
