#include "platform/memory.h"

#include <sys/mman.h>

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

// Where a large page can hold the memory, it must start on a large page's
// boundary: the mapping is made a large page longer and trimmed to one.
WorkMemory MapLarge(size_t size) {
  const size_t mapped = RoundUpToLargePage(size);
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
    munmap(bytes, mappedSize);
  }
}

size_t WorkMemorySpan(size_t size) { return InLargePages(size) ? RoundUpToLargePage(size) : size; }

WorkMemory AllocateWorkMemory(size_t size) {
  if (InLargePages(size)) return MapLarge(size);
  return WorkMemory(new uint8_t[size], WorkMemoryFree{});
}

}  // namespace lev2bmp
