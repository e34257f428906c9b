#include "level/level_unpacker.h"

#include <algorithm>
#include <bit>
#include <vector>

#ifndef LEV2BMP_NO_THREADS
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#endif

#include "level/work_file.h"

namespace lev2bmp {
namespace {

// How many of the first most words from words on come before the first run
// marker. Four words are looked at in one step: each lane of the eight bytes
// that holds the marker becomes zero, and the lowest lane that is zero is
// the only one whose top bit the subtraction sets without a borrow.
int64_t LiteralsBefore(const uint8_t* words, int64_t most) {
  constexpr uint64_t Markers = 0xFEFEFEFEFEFEFEFEu;
  constexpr uint64_t LowBits = 0x0001000100010001u;
  constexpr uint64_t TopBits = 0x8000800080008000u;
  int64_t n = 0;
  for (; n + 4 <= most; n += 4) {
    const uint64_t x = LoadLongLong(words + 2 * n) ^ Markers;
    const uint64_t zeroLanes = (x - LowBits) & ~x & TopBits;
    if (zeroLanes != 0) return n + std::countr_zero(zeroLanes) / 16;
  }
  while (n < most && LoadUnsignedWord(words + 2 * n) != RunMarker) ++n;
  return n;
}

}  // namespace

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
    const int64_t inFile = std::max<int64_t>(0, (packed.size - offset) / 2);
    const int64_t literals =
        inFile > 0 ? LiteralsBefore(packed.data + offset, std::min(room, inFile)) : 0;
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
      // A run is laid down as many words at a time as the buffer takes before
      // its next flush, which then comes after the same word as it would
      // word by word.
      for (int64_t left = LoadWord(countAndValue); left > 0;) {
        const int64_t space = (FlushLimit - static_cast<int64_t>(buffer.size())) / 2 + 1;
        const int64_t words = std::min(left, space);
        const size_t at = buffer.size();
        buffer.resize(at + 2 * static_cast<size_t>(words));
        uint8_t* out = buffer.data() + at;
        for (int64_t i = 0; i < words; ++i) {
          out[2 * i] = countAndValue[2];
          out[2 * i + 1] = countAndValue[3];
        }
        left -= words;
        flushIfFull();
      }
    } else {
      buffer.push_back(word[0]);
      buffer.push_back(word[1]);
    }
  } while (offset + 2 <= packed.size);
  flush(buffer);
}

namespace {

// Hands the unpacked bytes to the work file, in order.
struct WorkFileWriter {
  AppendFile& work;
  bool expected = false;

  void operator()(std::span<const uint8_t> bytes) {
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
  }
};

#ifndef LEV2BMP_NO_THREADS
// A level file this long or longer is unpacked beside the work file's
// writing: the system's copying of its bytes and finding its blocks take
// longer than the unpacking, and a thread costs more than a small level takes.
constexpr int64_t WrittenBesideFrom = 1 << 20;

// The unpacked bytes go to the writing thread in pieces of about this many.
constexpr size_t HandedOnBytes = 256 * 1024;

// The pieces between the unpacking thread and the writing one: at most two
// wait to be written, so the memory held stays a few pieces.
struct PieceQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> waiting;
  std::vector<std::vector<uint8_t>> spare;
  bool ended = false;  // no piece comes after those waiting
  std::exception_ptr failure;
};

// What the writing thread does until the pieces end or a write fails.
void WritePieces(PieceQueue& queue, WorkFileWriter& writer) {
  for (;;) {
    std::vector<uint8_t> piece;
    {
      std::unique_lock<std::mutex> lock(queue.mutex);
      queue.changed.wait(lock, [&] { return !queue.waiting.empty() || queue.ended; });
      if (queue.waiting.empty()) return;
      piece = std::move(queue.waiting.front());
      queue.waiting.pop_front();
    }
    queue.changed.notify_all();
    try {
      writer(piece);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(queue.mutex);
      queue.failure = std::current_exception();
      queue.waiting.clear();
      queue.changed.notify_all();
      return;
    }
    piece.clear();
    const std::lock_guard<std::mutex> lock(queue.mutex);
    queue.spare.push_back(std::move(piece));
  }
}

// Thrown through the unpacking when the writing has failed, which is what
// the run reports.
struct WritingFailed {};

// Puts piece in line for writing and gives back an empty one; waits while
// two are in line. Throws WritingFailed once a write has failed.
std::vector<uint8_t> HandOn(PieceQueue& queue, std::vector<uint8_t>&& piece) {
  std::unique_lock<std::mutex> lock(queue.mutex);
  queue.changed.wait(lock, [&] { return queue.waiting.size() < 2 || queue.failure; });
  if (queue.failure) throw WritingFailed{};
  queue.waiting.push_back(std::move(piece));
  std::vector<uint8_t> next;
  if (!queue.spare.empty()) {
    next = std::move(queue.spare.back());
    queue.spare.pop_back();
  }
  lock.unlock();
  queue.changed.notify_all();
  return next;
}

// The writing thread, told that no more pieces come and joined however the
// unpacking ends.
struct WritingThread {
  /// Starts the thread; throws std::system_error when there is none to be had.
  WritingThread(PieceQueue& pieces, WorkFileWriter& writer)
      : queue(pieces), thread(WritePieces, std::ref(pieces), std::ref(writer)) {}
  WritingThread(const WritingThread&) = delete;
  WritingThread& operator=(const WritingThread&) = delete;

  PieceQueue& queue;
  std::thread thread;

  ~WritingThread() {
    {
      const std::lock_guard<std::mutex> lock(queue.mutex);
      queue.ended = true;
    }
    queue.changed.notify_all();
    thread.join();
  }
};

// Unpacks on this thread while another writes: the same bytes, written in
// the same order. Returns false, having done nothing, when no thread can be
// had.
bool UnpackedBesideTheWriting(const ByteSource& packed, WorkFileWriter& writer) {
  PieceQueue queue;
  {
    std::optional<WritingThread> writing;
    try {
      writing.emplace(queue, writer);
    } catch (const std::system_error&) {
      return false;
    }
    try {
      std::vector<uint8_t> piece;
      piece.reserve(HandedOnBytes + FlushLimit + 2);
      UnpackLevel(packed, [&](std::span<const uint8_t> bytes) {
        piece.insert(piece.end(), bytes.begin(), bytes.end());
        if (piece.size() >= HandedOnBytes) {
          piece = HandOn(queue, std::move(piece));
          piece.reserve(HandedOnBytes + FlushLimit + 2);
        }
      });
      // The last piece, empty or not, as the unpacking's last flush.
      HandOn(queue, std::move(piece));
    } catch (const WritingFailed&) {
      // The writing's own failure follows, once the thread has ended.
    }
  }
  if (queue.failure) std::rethrow_exception(queue.failure);
  return true;
}
#endif

}  // namespace

void LevelUnpacker(const File& level, AppendFile& work) {
  WorkFileWriter writer{work};
  const ByteSource packed = level.Source();
#ifndef LEV2BMP_NO_THREADS
  if (packed.size >= WrittenBesideFrom && UnpackedBesideTheWriting(packed, writer)) return;
#endif
  UnpackLevel(packed, writer);
}

}  // namespace lev2bmp
