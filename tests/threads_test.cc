#include "platform/threads.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

namespace lev2bmp {
namespace {

// The thread runs the function with its arguments; on Linux it may run on
// none but the starter's other cores: never the one the starter was on, never
// one the starter may not use.
TEST(Threads, StartedThreadRunsOffItsStartersCore) {
  int sum = 0;
  StartThread([](int a, int b, int& out) { out = a + b; }, 2, 3, std::ref(sum)).join();
  EXPECT_EQ(sum, 5);
#if defined(__linux__)
  cpu_set_t starters;
  ASSERT_EQ(sched_getaffinity(0, sizeof starters, &starters), 0);
  if (CPU_COUNT(&starters) < 2) GTEST_SKIP() << "one core: the thread stays beside its starter";
  // The starter may move while it starts the thread: tried until it stays.
  for (int attempt = 0; attempt < 100; ++attempt) {
    cpu_set_t threads;
    CPU_ZERO(&threads);
    const int before = sched_getcpu();
    std::thread thread =
        StartThread([&threads] { sched_getaffinity(0, sizeof threads, &threads); });
    const int after = sched_getcpu();
    thread.join();
    if (before != after) continue;
    EXPECT_FALSE(CPU_ISSET(before, &threads));
    EXPECT_EQ(CPU_COUNT(&threads), CPU_COUNT(&starters) - 1);
    cpu_set_t both;
    CPU_AND(&both, &threads, &starters);
    EXPECT_TRUE(CPU_EQUAL(&both, &threads));
    return;
  }
  FAIL() << "the starter never stayed on one core";
#endif
}

}  // namespace
}  // namespace lev2bmp
