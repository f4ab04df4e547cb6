// Faults a test plants where nothing else can make them happen: a thread
// that cannot start, a stretch that finds no memory for its rows. Each
// site counts its calls and the planned one fails (with `onward`, every one
// after it too). Unplanned, a site costs one relaxed load.
#pragma once

#include <atomic>

namespace quillobe {

class PlannedFault {
 public:
  // Call number `at` (1 the first; 0: none) of those from now on fails.
  void Plan(int at, bool onward = false) {
    at_.store(0);
    calls_.store(0);
    onward_.store(onward);
    at_.store(at);
  }
  // Counts one call; true where it is to fail.
  bool Fails() {
    const int at = at_.load(std::memory_order_relaxed);
    if (at == 0) return false;
    const int call = calls_.fetch_add(1) + 1;
    return call == at || (call > at && onward_.load());
  }

 private:
  std::atomic<int> at_{0};
  std::atomic<int> calls_{0};
  std::atomic<bool> onward_{false};
};

// Every thread started for parts of a job (StartPartThread).
inline PlannedFault threadStartFault;
// Every stretcher made, and every mirrored band reader: a failure throws
// std::bad_alloc as the memory running out would.
inline PlannedFault stretchMemoryFault;

}  // namespace quillobe
