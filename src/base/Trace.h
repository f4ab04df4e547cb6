// Where a start's time goes: with QUILLOBE_TRACE set in the environment,
// each step of a start and an apply is one line on stderr with the wall
// clock in microseconds (to set beside a system-call trace) and the thread;
// without it a step costs one test of a flag read once.
#pragma once

namespace quillobe {

bool TraceOn();
void TraceStepAlways(const char* step);

inline void TraceStep(const char* step) {
  if (TraceOn()) TraceStepAlways(step);
}

}  // namespace quillobe
