// Memory for the run's large working buffers: the cache of decoded tiles and
// the band being drawn, each filled once and read over and over. The system
// hands out fresh memory a page at a time at a cost for every page, and a
// cache of tens of thousands of tiles takes hundreds of small pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lev2bmp {

/// Gives back the memory of a WorkMemory.
struct WorkMemoryFree {
  size_t mappedSize = 0;  // 0: from new[]
  void operator()(uint8_t* bytes) const;
};
using WorkMemory = std::unique_ptr<uint8_t[], WorkMemoryFree>;

/// A buffer this large or larger is worth the system's large pages, where it
/// has them: a large page of 2 MiB costs about what a few dozen small ones of
/// 4 KiB cost to provide, and the buffer would take 64 or more.
constexpr size_t LargePageWorth = 256 * 1024;

/// The bytes that a WorkMemory of size bytes takes from the system: more than
/// size where it comes in large pages, and the rest costs nothing more.
size_t WorkMemorySpan(size_t size);

/// size bytes, not cleared. Where the system offers large pages (Linux), a
/// buffer of LargePageWorth or more is asked to use them; elsewhere, and for
/// a smaller one, it comes from new[]. Throws std::bad_alloc when the memory
/// cannot be had.
WorkMemory AllocateWorkMemory(size_t size);

/// Lets the system take back the whole small pages within bytes begin to end
/// of memory, which its owner reads no more: a level file's bytes once they
/// are unpacked, so that the unpacking's own output and writes find those
/// pages in place of fresh ones. The bytes there are undefined after. Memory
/// in large pages (kept for the next buffer) and memory on a system without
/// such a call are left as they are. Cannot fail.
void GiveBack(const WorkMemory& memory, size_t begin, size_t end);

/// The threads that provide a buffer's pages while its owner fills it; each
/// system's memory layer alone knows what they share.
struct PageProvision;
/// Waits for the threads of a provision to end.
struct PageProvisionEnd {
  void operator()(PageProvision* provision) const;
};
/// Ended (joined) when it is destroyed or reset: before the memory it provides
/// may be given back.
using PagesInProvision = std::unique_ptr<PageProvision, PageProvisionEnd>;

/// As AllocateWorkMemory, but where the system provides small pages on
/// threads, the threads go on providing them after it returns, from the
/// buffer's end back, so that they meet the caller filling it from its start
/// instead of holding it up; provision keeps them, and must end before the
/// memory goes. Elsewhere provision is left empty.
WorkMemory AllocateWorkMemoryMeanwhile(size_t size, PagesInProvision& provision);

}  // namespace lev2bmp
