#include "base/Trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace quillobe {

bool TraceOn() {
  static const bool on = std::getenv("QUILLOBE_TRACE") != nullptr;
  return on;
}

void TraceStepAlways(const char* step) {
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000;
  (void)std::fprintf(stderr, "quillobe-trace %lld.%06lld t%03zu %s\n",
                     static_cast<long long>(now / 1000000), static_cast<long long>(now % 1000000),
                     thread, step);
}

}  // namespace quillobe
