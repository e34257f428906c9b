#include "platform/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <latch>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/threads.h"

// Where the system can be asked to provide a span of pages at once, a few
// threads provide them side by side.
#if defined(__linux__) && defined(MADV_POPULATE_WRITE) && !defined(LEV2BMP_NO_THREADS)
#define LEV2BMP_PAGES_PROVIDED_ON_THREADS 1
#endif

namespace lev2bmp {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr bool LargePagesAsked = true;
#else
constexpr bool LargePagesAsked = false;
#endif

constexpr size_t LargePage = 2 * 1024 * 1024;

// The system keeps only a few large pages ready; past them each one is made
// whole anew, which on a virtual machine costs many times what the same
// memory in small pages costs. A buffer larger than this (the level and work
// file of a map of millions of cells) takes small pages.
constexpr size_t LargestInLargePages = 8 * 1024 * 1024;

#ifdef LEV2BMP_PAGES_PROVIDED_ON_THREADS
// A buffer this large has its small pages provided on a few threads at once:
// the system's work for each page is the most of filling it, and that work
// runs side by side on several cores.
constexpr size_t PopulatedFrom = 8 * 1024 * 1024;
#endif

bool InLargePages(size_t size) {
  return LargePagesAsked && size >= LargePageWorth && size <= LargestInLargePages;
}

size_t RoundUpToLargePage(size_t n) { return (n + LargePage - 1) / LargePage * LargePage; }

// The whole small pages within the bytes from to to: the pages at either end
// may hold other bytes too (the allocator's own, in front of a buffer).
struct SmallPages {
  uintptr_t begin = 0;
  uintptr_t end = 0;
};

SmallPages WholePagesWithin(uintptr_t from, uintptr_t to) {
  constexpr uintptr_t SmallPage = 4096;
  return SmallPages{(from + SmallPage - 1) / SmallPage * SmallPage, to / SmallPage * SmallPage};
}

// One buffer in large pages that the run has given back, kept for the next
// that it fits: the system clears every fresh large page before handing it
// out, which costs more than drawing a band, and the level file's memory,
// given back once the level is unpacked, holds the bands that are drawn later
// without clearing any page again.
struct KeptPages {
  std::mutex mutex;
  uint8_t* bytes = nullptr;
  size_t size = 0;
};

KeptPages& Kept() {
  static KeptPages kept;
  return kept;
}

// The kept buffer, cut to mapped bytes when it holds more (what lies past
// them is given back, so that the memory held stays what was asked), or
// null; size tells its length.
uint8_t* TakeKept(size_t mapped, size_t& size) {
  KeptPages& kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  uint8_t* bytes = kept.bytes;
  size = std::min(kept.size, mapped);
  if (bytes != nullptr && kept.size > mapped) munmap(bytes + mapped, kept.size - mapped);
  kept.bytes = nullptr;
  kept.size = 0;
  return bytes;
}

// Moves the pages of kept, size bytes, to the start of the new mapping at
// (which they replace there): their tables move with them, and nothing is
// copied or cleared. Gives them back where they cannot be moved.
void MoveKeptTo(uint8_t* kept, size_t size, uintptr_t at) {
#if defined(__linux__) && defined(MREMAP_FIXED)
  if (mremap(kept, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(at)) !=
      MAP_FAILED) {
    return;
  }
#else
  static_cast<void>(at);
#endif
  munmap(kept, size);
}

// Keeps the larger of bytes and the buffer kept now; the other is given back.
void Keep(uint8_t* bytes, size_t size) {
  KeptPages& kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  if (kept.bytes != nullptr && kept.size >= size) {
    munmap(bytes, size);
    return;
  }
  if (kept.bytes != nullptr) munmap(kept.bytes, kept.size);
  kept.bytes = bytes;
  kept.size = size;
}

// Where a large page can hold the memory, it must start on a large page's
// boundary: the mapping is made a large page longer and trimmed to one. The
// pages kept serve it, and where they are too few, its start.
WorkMemory MapLarge(size_t size) {
  const size_t mapped = RoundUpToLargePage(size);
  size_t keptSize = 0;
  uint8_t* kept = TakeKept(mapped, keptSize);
  if (kept != nullptr && keptSize == mapped) return WorkMemory(kept, WorkMemoryFree{mapped});
  void* start =
      mmap(nullptr, mapped + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) {
    if (kept != nullptr) munmap(kept, keptSize);
    throw std::bad_alloc();
  }
  const uintptr_t at = reinterpret_cast<uintptr_t>(start);
  const uintptr_t aligned = RoundUpToLargePage(at);
  if (aligned > at) munmap(start, aligned - at);
  munmap(reinterpret_cast<void*>(aligned + mapped), at + LargePage - aligned);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only advice: without large pages the memory is the same, in small ones.
  madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
#endif
  if (kept != nullptr) MoveKeptTo(kept, keptSize, aligned);
  return WorkMemory(reinterpret_cast<uint8_t*>(aligned), WorkMemoryFree{mapped});
}

}  // namespace

void WorkMemoryFree::operator()(uint8_t* bytes) const {
  if (mappedSize == 0) {
    delete[] bytes;
  } else {
    Keep(bytes, mappedSize);
  }
}

size_t WorkMemorySpan(size_t size) { return InLargePages(size) ? RoundUpToLargePage(size) : size; }

void GiveBack(const WorkMemory& memory, size_t begin, size_t end) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  // Large pages are kept when the memory goes, to hold a later buffer
  // without being cleared again: giving them back would cost that buffer
  // fresh ones.
  if (memory == nullptr || memory.get_deleter().mappedSize != 0 || end <= begin) return;
  const auto at = reinterpret_cast<uintptr_t>(memory.get());
  const SmallPages pages = WholePagesWithin(at + begin, at + end);
  if (pages.end > pages.begin) {
    madvise(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin, MADV_DONTNEED);
  }
#else
  static_cast<void>(memory);
  static_cast<void>(begin);
  static_cast<void>(end);
#endif
}

struct PageProvision {
  uintptr_t begin = 0;              // the first whole small page
  uintptr_t end = 0;                // past the last one
  std::atomic<uintptr_t> taken{0};  // pieces taken so far, counted from the end
  std::latch made{1};               // counted down once every thread is made
  std::vector<std::thread> threads;
};

void PageProvisionEnd::operator()(PageProvision* provision) const {
  for (std::thread& thread : provision->threads) thread.join();
  delete provision;
}

namespace {

#ifdef LEV2BMP_PAGES_PROVIDED_ON_THREADS
// Each thread of a provision takes the next piece back from the buffer's end
// until it reaches the start. The pieces are the spans of one table of small
// pages each, which the system locks while it fills it in: two threads in
// one table would take turns. Pages the filling has already reached cost a
// look each.
constexpr uintptr_t ProvidedPiece = LargePage;

void ProvideFromTheEnd(PageProvision& provision) {
  const uintptr_t lastPiece = (provision.end - 1) / ProvidedPiece;
  for (;;) {
    const uintptr_t k = provision.taken.fetch_add(1);
    if (k > lastPiece || lastPiece - k < provision.begin / ProvidedPiece) return;
    const uintptr_t from = std::max(provision.begin, (lastPiece - k) * ProvidedPiece);
    const uintptr_t to = std::min(provision.end, (lastPiece - k + 1) * ProvidedPiece);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  }
}
#endif

// size bytes in small pages, whose provision on threads is started where the
// system offers it and the buffer is PopulatedFrom or larger. Only a head
// start: a page the threads do not provide is provided when it is first
// written, as it would have been.
WorkMemory InSmallPages(size_t size, PagesInProvision& provision) {
  WorkMemory memory(new uint8_t[size], WorkMemoryFree{});
#ifdef LEV2BMP_PAGES_PROVIDED_ON_THREADS
  if (size < PopulatedFrom) return memory;
  // The most threads that provide one buffer's pages, its filling included.
  constexpr unsigned MostPopulatingThreads = 4;
  provision.reset(new PageProvision);
  const auto at = reinterpret_cast<uintptr_t>(memory.get());
  const SmallPages pages = WholePagesWithin(at, at + size);
  provision->begin = pages.begin;
  provision->end = pages.end;
  // The caller, filling from the start or providing with them, is one of
  // the threads that provide.
  const unsigned helpers =
      std::clamp(std::thread::hardware_concurrency(), 2u, MostPopulatingThreads) - 1;
  // The threads start once all are made: making one waits for the memory's
  // map, which a thread providing pages holds for a while at a time.
  provision->threads.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) {
    try {
      provision->threads.push_back(StartThread([&provided = *provision] {
        provided.made.wait();
        ProvideFromTheEnd(provided);
      }));
    } catch (const std::system_error&) {
      // Out of threads: the pages not provided are provided as they are filled.
      break;
    }
  }
  provision->made.count_down();
#else
  static_cast<void>(provision);
#endif
  return memory;
}

}  // namespace

WorkMemory AllocateWorkMemory(size_t size) {
  if (InLargePages(size)) return MapLarge(size);
  PagesInProvision provision;
  WorkMemory memory = InSmallPages(size, provision);
#ifdef LEV2BMP_PAGES_PROVIDED_ON_THREADS
  // Provided before it is returned: this thread provides beside the others.
  if (provision != nullptr) ProvideFromTheEnd(*provision);
#endif
  return memory;
}

WorkMemory AllocateWorkMemoryMeanwhile(size_t size, PagesInProvision& provision) {
  provision.reset();
  if (InLargePages(size)) return MapLarge(size);
  return InSmallPages(size, provision);
}

}  // namespace lev2bmp
