#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace lev2bmp {
namespace {

// Every size, on either side of the point where large pages are asked for
// and past one large page, gives memory that holds every byte written to it;
// a buffer in large pages starts on a large page's boundary, or none can
// hold it.
TEST(Memory, WorkMemoryHoldsEveryByte) {
  for (size_t size :
       {size_t{0}, size_t{1}, LargePageWorth - 1, LargePageWorth, size_t{3} * 1024 * 1024 + 5}) {
    SCOPED_TRACE(size);
    WorkMemory memory = AllocateWorkMemory(size);
    ASSERT_TRUE(size == 0 || memory != nullptr);
    for (size_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>(i * 7);
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += memory[i] != static_cast<uint8_t>(i * 7);
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(WorkMemorySpan(size), size);
    if (memory.get_deleter().mappedSize != 0) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.get()) % (2 * 1024 * 1024), 0u);
      EXPECT_EQ(memory.get_deleter().mappedSize, WorkMemorySpan(size));
    }
  }
}

// Large pages given back serve the next buffer that they hold, cut to its
// span, and the start of a buffer larger than them: each holds every byte
// written to it.
TEST(Memory, GivenBackPagesServeTheNextBuffer) {
  const size_t large = size_t{5} * 1024 * 1024;
  const size_t small = size_t{1} * 1024 * 1024;
  uint8_t* first = nullptr;
  {
    WorkMemory memory = AllocateWorkMemory(large);
    for (size_t i = 0; i < large; ++i) memory[i] = static_cast<uint8_t>(i);
    first = memory.get();
  }
  for (size_t size : {small, large + small}) {
    SCOPED_TRACE(size);
    WorkMemory memory = AllocateWorkMemory(size);
    for (size_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>(i * 3);
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += memory[i] != static_cast<uint8_t>(i * 3);
    EXPECT_EQ(wrong, 0u);
    if (memory.get_deleter().mappedSize != 0) {
      EXPECT_EQ(memory.get_deleter().mappedSize, WorkMemorySpan(size));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.get()) % (2 * 1024 * 1024), 0u);
      if (size == small) {
        EXPECT_EQ(memory.get(), first);
      }
    }
  }
}

// Bytes given back leave every byte outside them as it was, in small pages
// or large, and a buffer in large pages, kept for the next one, whole.
TEST(Memory, GivingBackBytesLeavesTheRest) {
  for (size_t size : {size_t{3} * 1024 * 1024 + 5, size_t{9} * 1024 * 1024 + 5}) {
    SCOPED_TRACE(size);
    WorkMemory memory = AllocateWorkMemory(size);
    for (size_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>(i * 11 + 3);
    const size_t begin = 5000;
    const size_t end = size / 2 + 123;
    GiveBack(memory, begin, end);
    const bool whole = memory.get_deleter().mappedSize != 0;
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) {
      if (whole || i < begin || i >= end) wrong += memory[i] != static_cast<uint8_t>(i * 11 + 3);
    }
    EXPECT_EQ(wrong, 0u);
    // The bytes given back may be written again.
    for (size_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < size; ++i) wrong += memory[i] != static_cast<uint8_t>(i);
    EXPECT_EQ(wrong, 0u);
  }
}

// Memory whose pages are provided on other threads while it is filled from
// the start holds every byte written, whether the provision ends before the
// bytes are read or after, at sizes on either side of where threads provide
// them, and in large pages or small.
TEST(Memory, MemoryFilledWhileItsPagesAreProvidedHoldsEveryByte) {
  for (size_t size : {size_t{0}, size_t{1}, LargePageWorth, size_t{9} * 1024 * 1024 + 5,
                      size_t{20} * 1024 * 1024 + 4097}) {
    for (bool endedFirst : {true, false}) {
      SCOPED_TRACE(testing::Message() << size << (endedFirst ? " ended first" : " ended last"));
      PagesInProvision provision;
      WorkMemory memory = AllocateWorkMemoryMeanwhile(size, provision);
      ASSERT_TRUE(size == 0 || memory != nullptr);
      for (size_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>(i * 5 + 1);
      if (endedFirst) provision.reset();
      size_t wrong = 0;
      for (size_t i = 0; i < size; ++i) wrong += memory[i] != static_cast<uint8_t>(i * 5 + 1);
      EXPECT_EQ(wrong, 0u);
      EXPECT_GE(WorkMemorySpan(size), size);
      provision.reset();
    }
  }
}

}  // namespace
}  // namespace lev2bmp
