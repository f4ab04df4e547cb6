// posix_spawnp in a process group of its own, both output pipes and the
// child's end watched with poll(2) until the deadline.
#include "platform/linux/desktops/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

extern char** environ;

namespace quillobe {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
  return true;
}

// Notified when the child ends, so a grandchild that keeps the pipes open
// (a daemon the tool started) cannot hold us until the deadline. Older
// kernels have no pidfd: then the child is looked at every few milliseconds.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

constexpr int kPollSliceWithoutPidFd = 10;  // milliseconds

// Reads what is there; false at the end of the stream.
bool Drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const size_t room = kMaxProcessOutput - std::min(into.size(), kMaxProcessOutput);
      into.append(buffer, std::min(static_cast<size_t>(n), room));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void Record(int status, ProcessResult& result) {
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
  ProcessResult result;
  if (argv.empty()) return result;
  Fd outRead, outWrite, errRead, errWrite;
  if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite)) return result;
  fcntl(outRead.Get(), F_SETFL, O_NONBLOCK);
  fcntl(errRead.Get(), F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own group, so the deadline ends whatever it started too; signals as
  // a fresh process has them, whatever this one blocks or ignores.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  outWrite.Reset();
  errWrite.Reset();
  if (spawned != 0) return result;
  result.started = true;

  Fd pidFd(OpenPidFd(pid));
  const auto end = std::chrono::steady_clock::now() + deadline;
  bool outOpen = true, errOpen = true, exited = false;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      // What the child wrote is in the pipes now; whoever else holds them
      // is not waited for.
      if (outOpen) Drain(outRead.Get(), result.out);
      if (errOpen) Drain(errRead.Get(), result.err);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd fds[3];
    nfds_t count = 0;
    if (outOpen) fds[count++] = {outRead.Get(), POLLIN, 0};
    if (errOpen) fds[count++] = {errRead.Get(), POLLIN, 0};
    if (pidFd.Get() >= 0) fds[count++] = {pidFd.Get(), POLLIN, 0};
    int timeout = static_cast<int>(std::min<int64_t>(left, 1000));
    if (pidFd.Get() < 0) timeout = std::min(timeout, kPollSliceWithoutPidFd);
    if (poll(fds, count, timeout) < 0 && errno != EINTR) break;
    if (outOpen) outOpen = Drain(outRead.Get(), result.out);
    if (errOpen) errOpen = Drain(errRead.Get(), result.err);
  }
  if (!exited && waitpid(pid, &status, WNOHANG) != pid) {
    result.timedOut = true;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!result.timedOut) Record(status, result);
  return result;
}

std::string DescribeFailure(const std::vector<std::string>& argv, const ProcessResult& result) {
  const std::string tool = argv.empty() ? std::string("?") : argv[0];
  if (!result.started) return tool + " is not installed or cannot be run";
  if (result.timedOut) return tool + " did not answer in time";
  std::string line = result.err.substr(0, result.err.find('\n'));
  if (line.empty()) line = result.out.substr(0, result.out.find('\n'));
  if (line.empty()) return tool + " failed (exit status " + std::to_string(result.exitStatus) + ")";
  return tool + ": " + line;
}

}  // namespace quillobe
