#include "level/level_unpacker.h"

#include <algorithm>
#include <bit>
#include <vector>

#ifndef LEV2BMP_NO_THREADS
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#endif

#include "level/work_file.h"
#include "platform/memory.h"
#ifndef LEV2BMP_NO_THREADS
#include "platform/threads.h"
#endif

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
                 const std::function<void(std::span<const uint8_t>)>& flush,
                 const std::function<void(int64_t)>& readUpTo) {
  std::vector<uint8_t> buffer;
  buffer.reserve(FlushLimit + 2);
  int64_t offset = PackedDataStart;
  auto flushIfFull = [&] {
    if (static_cast<int64_t>(buffer.size()) > FlushLimit) {
      flush(buffer);
      buffer.clear();
      if (readUpTo) readUpTo(offset);
    }
  };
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

// The length the planes should have, from the header at the start of the
// unpacked bytes, or 0 when they are too few to tell or the header tells
// none: a bitmap of at most 2 GiB bounds it at 64 MiB, and a header no level
// can have is refused once the level is unpacked.
int64_t ExpectedLength(std::span<const uint8_t> start) {
  if (start.size() < 4) return 0;
  const int64_t width = LoadWord(start.data());
  const int64_t height = LoadWord(start.data() + 2);
  if (width <= 0 || height <= 0) return 0;
  return MapDataOffset + std::min<int64_t>(4 * width * height, 64 << 20);
}

// Hands the unpacked bytes to the work file, in order.
struct WorkFileWriter {
  AppendFile& work;
  bool expected = false;

  void operator()(std::span<const uint8_t> bytes) {
    if (!expected && bytes.size() >= 4) {
      expected = true;
      if (const int64_t length = ExpectedLength(bytes); length > 0) ExpectLength(work, length);
    }
    Append(work, bytes.data(), static_cast<int64_t>(bytes.size()));
  }
};

#ifndef LEV2BMP_NO_THREADS
// A level file this long or longer is unpacked beside the work file's
// writing: the system's copying of its bytes and finding its blocks take
// longer than the unpacking, and a thread costs more than a small level takes.
constexpr int64_t WrittenBesideFrom = 1 << 20;

// The unpacking hands the held bytes on to the writing thread whenever this
// many more are held.
constexpr int64_t HandedOnBytes = 1 << 20;

// What the unpacking thread and the writing one share. The unpacking holds
// the bytes in the work file's memory and tells how many may be written; the
// writing writes them from there, and the held bytes move to larger memory
// only while no write is under way.
struct HeldForWriting {
  std::mutex mutex;
  std::condition_variable changed;
  int64_t ready = 0;     // held bytes that may be written
  int64_t written = 0;   // of them, those the writing has written
  bool writing = false;  // a write is under way
  bool ended = false;    // no bytes come after those ready
  std::exception_ptr failure;
};

// What the writing thread does until the bytes end or a write fails.
void WriteHeld(HeldForWriting& shared, AppendFile& work) {
  for (;;) {
    int64_t end = 0;
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.changed.wait(lock, [&] { return shared.ready > shared.written || shared.ended; });
      if (shared.ready == shared.written) return;
      end = shared.ready;
      shared.writing = true;
    }
    try {
      WriteHeldUpTo(work, end);
    } catch (...) {
      {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.failure = std::current_exception();
        shared.writing = false;
      }
      shared.changed.notify_all();
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      shared.written = end;
      shared.writing = false;
    }
    shared.changed.notify_all();
  }
}

// Thrown through the unpacking when the writing has failed, which is what
// the run reports.
struct WritingFailed {};

// The writing thread, told that no more bytes come and joined however the
// unpacking ends.
struct WritingThread {
  /// Starts the thread; throws std::system_error when there is none to be had.
  WritingThread(HeldForWriting& held, AppendFile& work)
      : shared(held), thread(StartThread(WriteHeld, std::ref(held), std::ref(work))) {}
  WritingThread(const WritingThread&) = delete;
  WritingThread& operator=(const WritingThread&) = delete;

  HeldForWriting& shared;
  std::thread thread;

  ~WritingThread() {
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      shared.ended = true;
    }
    shared.changed.notify_all();
    thread.join();
  }
};

// Holds bytes for the writing thread, and hands them on once enough are
// held. Throws WritingFailed once a write has failed.
void HoldForWriting(HeldForWriting& shared, AppendFile& work, std::span<const uint8_t> bytes) {
  const auto n = static_cast<int64_t>(bytes.size());
  if (HeldInPlace(work, n)) {
    // Past the bytes ready, which are all the writing reads.
    Hold(work, bytes.data(), n);
  } else {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] { return !shared.writing || shared.failure; });
    if (shared.failure) throw WritingFailed{};
    Hold(work, bytes.data(), n);
  }
  if (work.held->size - shared.ready < HandedOnBytes) return;
  {
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.failure) throw WritingFailed{};
    shared.ready = work.held->size;
  }
  shared.changed.notify_all();
}

// Unpacks on this thread while another writes: the same bytes, written in
// the same order, held in the memory that they are written from, whose pages
// are provided on further threads meanwhile. Returns false, having done
// nothing, when no thread can be had.
bool UnpackedBesideTheWriting(const ByteSource& packed, AppendFile& work,
                              const std::function<void(int64_t)>& readUpTo) {
  HeldForWriting shared;
  {
    std::optional<WritingThread> writing;
    try {
      writing.emplace(shared, work);
    } catch (const std::system_error&) {
      return false;
    }
    try {
      bool expected = false;
      UnpackLevel(
          packed,
          [&](std::span<const uint8_t> bytes) {
            if (!expected && bytes.size() >= 4) {
              expected = true;
              // Before any byte is ready, so no write reads the memory yet.
              if (const int64_t length = ExpectedLength(bytes); length > 0) {
                ExpectLengthMeanwhile(work, length);
              }
            }
            HoldForWriting(shared, work, bytes);
          },
          readUpTo);
      // The last bytes, however few.
      if (work.held != nullptr) {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.ready = work.held->size;
      }
      shared.changed.notify_all();
    } catch (const WritingFailed&) {
      // The writing's own failure follows, once the thread has ended.
    }
  }
  if (shared.failure) std::rethrow_exception(shared.failure);
  return true;
}
#endif

}  // namespace

namespace {

// The level's bytes are given back this many at a time at least: each time
// costs the system a flush of every core's cache of the run's page tables.
constexpr int64_t GivenBackPiece = 2 << 20;

// Gives the level's bytes back to the system as the unpacking leaves them
// behind.
struct GivingBack {
  const WorkMemory& memory;
  int64_t givenBack = 0;

  void operator()(int64_t readUpTo) {
    if (readUpTo - givenBack < GivenBackPiece) return;
    GiveBack(memory, static_cast<size_t>(givenBack), static_cast<size_t>(readUpTo));
    givenBack = readUpTo;
  }
};

// Lets go of the level's bytes however the unpacking ends: some of them may
// be given back already.
struct LettingGo {
  File& level;
  ~LettingGo() { level.bytes.reset(); }
};

}  // namespace

void LevelUnpacker(File& level, AppendFile& work) {
  const LettingGo lettingGo{level};
  const ByteSource packed = level.Source();
  std::function<void(int64_t)> readUpTo;
  if (level.bytes != nullptr) readUpTo = GivingBack{level.bytes->data};
#ifndef LEV2BMP_NO_THREADS
  if (packed.size >= WrittenBesideFrom && UnpackedBesideTheWriting(packed, work, readUpTo)) return;
#endif
  WorkFileWriter writer{work};
  UnpackLevel(packed, writer, readUpTo);
}

}  // namespace lev2bmp
