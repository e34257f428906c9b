// Threads that a run starts beside its own. A scheduler may queue a new
// thread on the busy core of the thread that starts it while other cores
// stand idle (a virtual machine's often does), and the new one then waits
// for that core; these are started elsewhere.
#pragma once

#include <thread>
#include <utility>

namespace lev2bmp {

/// Lets thread, just started, run on any core its starter may use but the
/// one the starter runs on now. Does nothing where the starter has one core
/// or the system cannot say; cannot fail.
void KeepOffStartersCore(std::thread& thread);

/// A thread that runs f(args...), kept off the core of the thread that
/// starts it. Throws std::system_error, as std::thread does, when the
/// system has no thread to give.
template <typename F, typename... Args>
std::thread StartThread(F&& f, Args&&... args) {
  std::thread thread(std::forward<F>(f), std::forward<Args>(args)...);
  KeepOffStartersCore(thread);
  return thread;
}

}  // namespace lev2bmp
