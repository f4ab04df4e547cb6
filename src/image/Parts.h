// Work split into parts done at once.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace quillobe {

// Runs work(k) for every k below `count`, each on a thread of its own where
// one starts and on the caller's thread where none does (part 0 always
// there when `callerTakesFirst`); returns once every part is done.
template <class Work>
void RunParts(size_t count, bool callerTakesFirst, const Work& work) {
  std::vector<std::thread> threads;
  size_t k = callerTakesFirst ? 1 : 0;
  for (; k < count; ++k) {
    try {
      threads.emplace_back([&work, k] { work(k); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (callerTakesFirst && count > 0) work(0);
  for (; k < count; ++k) work(k);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace quillobe
