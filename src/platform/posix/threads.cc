#include "platform/threads.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace lev2bmp {

void KeepOffStartersCore(std::thread& thread) {
#if defined(__linux__)
  // The thread keeps these cores for its whole life: should the starter move
  // later, the thread may still use every core but the one it left.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return;
  const int cpu = sched_getcpu();
  if (cpu < 0 || cpu >= CPU_SETSIZE) return;
  const auto here = static_cast<size_t>(cpu);
  if (!CPU_ISSET(here, &cores)) return;
  CPU_CLR(here, &cores);
  if (CPU_COUNT(&cores) == 0) return;
  pthread_setaffinity_np(thread.native_handle(), sizeof cores, &cores);
#else
  static_cast<void>(thread);
#endif
}

}  // namespace lev2bmp
