// The runner of the desktops' tools: argument vectors reach the program as
// they are (no shell), output and exit status come back, a missing tool is
// told apart, and the deadline ends the tool and what it started without
// waiting for helpers that keep its output open.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "desktops/DesktopFixtures.h"
#include "platform/linux/desktops/ProcessRunner.h"

namespace {

using quillobe::ProcessResult;
using quillobe::RunProcess;

// Running, not merely waiting to be reaped by whoever inherited it.
bool Alive(const std::string& pidText) {
  const std::string stat =
      desktops::ReadFile("/proc/" + std::to_string(std::stoi(pidText)) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(DesktopProcessRunner, OutputErrorsAndExitStatusComeBack) {
  const ProcessResult result =
      RunProcess({"sh", "-c", "printf 'out\\nmore'; printf 'oops\\n' >&2; exit 3"});
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.out, "out\nmore");
  EXPECT_EQ(result.err, "oops\n");
  EXPECT_FALSE(result.Succeeded());
  EXPECT_EQ(quillobe::DescribeFailure({"sh"}, result), "sh: oops");
}

TEST(DesktopProcessRunner, ArgumentsReachTheProgramUnchanged) {
  const std::vector<std::string> tricky = {"a b", "$(touch nowhere)", ";", "'\"", "`x`", "*", ""};
  std::vector<std::string> argv = {"printf", "[%s]"};
  argv.insert(argv.end(), tricky.begin(), tricky.end());
  const ProcessResult result = RunProcess(argv);
  ASSERT_TRUE(result.Succeeded());
  EXPECT_EQ(result.out, "[a b][$(touch nowhere)][;]['\"][`x`][*][]");
}

TEST(DesktopProcessRunner, TheToolGetsNoInput) {
  const ProcessResult result = RunProcess({"cat"});
  EXPECT_TRUE(result.Succeeded());
  EXPECT_EQ(result.out, "");
}

TEST(DesktopProcessRunner, AMissingToolIsToldApart) {
  const ProcessResult result = RunProcess({"quillobe-no-such-tool", "x"});
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.Succeeded());
  EXPECT_EQ(quillobe::DescribeFailure({"quillobe-no-such-tool"}, result),
            "quillobe-no-such-tool is not installed or cannot be run");
}

TEST(DesktopProcessRunner, TheDeadlineEndsTheToolAndWhatItStarted) {
  const ProcessResult result =
      // Long enough for the shell to print both numbers on a busy machine.
      RunProcess({"sh", "-c", "sleep 60 & echo $!; echo $$; wait"}, std::chrono::seconds(2));
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.Succeeded());
  const size_t newline = result.out.find('\n');
  ASSERT_NE(newline, std::string::npos) << result.out;
  // SIGKILL takes effect when the process next runs: a moment later.
  const std::string child = result.out.substr(0, newline), tool = result.out.substr(newline + 1);
  EXPECT_TRUE(desktops::WaitUntil([&] { return !Alive(child); })) << "the tool's child";
  EXPECT_TRUE(desktops::WaitUntil([&] { return !Alive(tool); })) << "the tool";
}

TEST(DesktopProcessRunner, AHelperThatKeepsTheOutputOpenIsNotWaitedFor) {
  // As a tool that starts a daemon does: the daemon inherits the pipes.
  const ProcessResult result =
      RunProcess({"sh", "-c", "sleep 60 & echo $!"}, std::chrono::seconds(30));
  EXPECT_TRUE(result.Succeeded());
  EXPECT_FALSE(result.timedOut);
  ASSERT_FALSE(result.out.empty());
  const int helper = std::stoi(result.out);
  if (helper > 0) kill(helper, SIGKILL);
}

}  // namespace
