#include "platform/memory.h"

namespace lev2bmp {

// Large pages on Windows need a privilege that a user's account lacks: the
// memory comes from new[] whatever its size.
void WorkMemoryFree::operator()(uint8_t* bytes) const { delete[] bytes; }

size_t WorkMemorySpan(size_t size) { return size; }

WorkMemory AllocateWorkMemory(size_t size) {
  return WorkMemory(new uint8_t[size], WorkMemoryFree{});
}

// The pages stay until the memory goes: a heap's memory is not given back
// a part at a time.
void GiveBack(const WorkMemory&, size_t, size_t) {}

// Pages are provided as they are first written: there is never a provision.
struct PageProvision {};

void PageProvisionEnd::operator()(PageProvision* provision) const { delete provision; }

WorkMemory AllocateWorkMemoryMeanwhile(size_t size, PagesInProvision& provision) {
  provision.reset();
  return AllocateWorkMemory(size);
}

}  // namespace lev2bmp
