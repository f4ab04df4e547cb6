// Runs a desktop's command-line tool: the program found on PATH, started
// with an argument vector and never through a shell, its standard input
// empty, its output captured, and killed when it outlives a deadline.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quillobe {

// How long one call of a desktop's tool may take before it counts as failed.
inline constexpr std::chrono::milliseconds kToolDeadline{5000};

struct ProcessResult {
  bool started = false;   // the program was found and began to run
  bool timedOut = false;  // killed at the deadline
  int exitStatus = -1;    // its exit code; -1 when it ended by a signal or never ran
  std::string out, err;   // what it wrote, each cut at kMaxProcessOutput bytes

  bool Succeeded() const { return started && !timedOut && exitStatus == 0; }
};

inline constexpr size_t kMaxProcessOutput = size_t{1} << 20;

// Runs argv[0] (looked up on PATH) with `argv` and the current environment.
// Returns when it has ended, or at the deadline, when it and the processes
// of its group are killed.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds deadline = kToolDeadline);

// One line for a message: "gsettings: No such schema ..." from the first line
// of its error output, else what became of it.
std::string DescribeFailure(const std::vector<std::string>& argv, const ProcessResult& result);

}  // namespace quillobe
