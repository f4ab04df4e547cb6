// Work split into parts done at once.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "image/PlannedFaults.h"

namespace quillobe {

// Starts `thread` on `work`; false, nothing started, where the system
// (or a test's plan) gives no thread: the caller does the work itself.
template <class Work>
bool StartPartThread(std::thread& thread, Work&& work) {
  if (threadStartFault.Fails()) return false;
  try {
    thread = std::thread(std::forward<Work>(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Runs work(k) for every k below `count`, each on a thread of its own where
// one starts and on the caller's thread where none does (part 0 always
// there when `callerTakesFirst`); returns once every part is done.
template <class Work>
void RunParts(size_t count, bool callerTakesFirst, const Work& work) {
  std::vector<std::thread> threads;
  threads.reserve(count);  // a started thread is never dropped for want of room
  size_t k = callerTakesFirst ? 1 : 0;
  for (; k < count; ++k) {
    std::thread thread;
    if (!StartPartThread(thread, [&work, k] { work(k); })) break;
    threads.push_back(std::move(thread));
  }
  if (callerTakesFirst && count > 0) work(0);
  for (; k < count; ++k) work(k);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace quillobe
