#include "platform/memory.h"

#include <sys/mman.h>

#include <mutex>
#include <new>

namespace lev2bmp {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr bool LargePagesAsked = true;
#else
constexpr bool LargePagesAsked = false;
#endif

constexpr size_t LargePage = 2 * 1024 * 1024;

bool InLargePages(size_t size) { return LargePagesAsked && size >= LargePageWorth; }

size_t RoundUpToLargePage(size_t n) { return (n + LargePage - 1) / LargePage * LargePage; }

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

// The kept buffer cut to mapped bytes when it holds that many, or null. What
// lies past them is given back, so that the memory held stays what was asked.
uint8_t* TakeKept(size_t mapped) {
  KeptPages& kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  if (kept.bytes == nullptr) return nullptr;
  uint8_t* bytes = kept.bytes;
  const size_t size = kept.size;
  kept.bytes = nullptr;
  kept.size = 0;
  if (size < mapped) {
    // Of no use to a larger buffer, and it would only add to the memory held.
    munmap(bytes, size);
    return nullptr;
  }
  if (size > mapped) munmap(bytes + mapped, size - mapped);
  return bytes;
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
// boundary: the mapping is made a large page longer and trimmed to one.
WorkMemory MapLarge(size_t size) {
  const size_t mapped = RoundUpToLargePage(size);
  if (uint8_t* bytes = TakeKept(mapped)) return WorkMemory(bytes, WorkMemoryFree{mapped});
  void* start = mmap(nullptr, mapped + LargePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t at = reinterpret_cast<uintptr_t>(start);
  const uintptr_t aligned = RoundUpToLargePage(at);
  if (aligned > at) munmap(start, aligned - at);
  munmap(reinterpret_cast<void*>(aligned + mapped), at + LargePage - aligned);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only advice: without large pages the memory is the same, in small ones.
  madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
#endif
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

WorkMemory AllocateWorkMemory(size_t size) {
  if (InLargePages(size)) return MapLarge(size);
  return WorkMemory(new uint8_t[size], WorkMemoryFree{});
}

}  // namespace lev2bmp
