// The hidden main window and its message loop: poll() waits on the X
// connection and on a self-pipe that the signal handler writes to, so a
// signal ends the wait without racing the check of a flag.
#include "platform/linux/X11UserInterface.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

#include "ui/Form.h"

namespace quillobe {

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t loopRunning = 0;

void OnStopSignal(int signal) {
  // Before the loop runs nobody reads the pipe: start-up ends at once, as
  // without a handler (every file is written beside its name and renamed).
  if (loopRunning == 0) {
    (void)std::signal(signal, SIG_DFL);
    (void)std::raise(signal);
    return;
  }
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
  errno = saved;
}

void InstallStopSignals() {
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// Empties the pipe; true when a signal had arrived.
bool TakeStopSignal() {
  char buffer[64];
  bool any = false;
  while (read(signalPipe[0], buffer, sizeof buffer) > 0) any = true;
  return any;
}

}  // namespace

// An X window named after its form, never mapped yet.
class X11FormView final : public ui::FormView {
 public:
  X11FormView(X11UserInterface& ui, ui::Form& form, unsigned long window)
      : form_(form), ui_(ui), window_(window) {
    ui_.views_.push_back(this);
  }
  ~X11FormView() override {
    std::erase(ui_.views_, this);
    XDestroyWindow(ui_.display_, window_);
    XFlush(ui_.display_);
  }
  ui::WindowHandle Handle() const override { return static_cast<ui::WindowHandle>(window_); }
  void ShowForm(bool) override {}
  bool SetForeground() override { return false; }
  void ControlChanged(const ui::Control&, ui::Property) override {}
  std::optional<ui::MenuChoice> TrackPopupMenu(const ui::MenuItem&) override {
    return std::nullopt;
  }
  bool AddNotifyIcon(const ui::NotifyIconRecord&) override { return false; }
  bool DeleteNotifyIcon(const ui::NotifyIconRecord&) override { return false; }

  ui::Form& form_;

 private:
  X11UserInterface& ui_;
  unsigned long window_;
};

X11UserInterface::X11UserInterface(Display* display) : display_(display) { InstallStopSignals(); }

X11UserInterface::~X11UserInterface() = default;

int32_t X11UserInterface::MessageBox(const std::string& text, const std::string& caption,
                                     uint32_t style) {
  // Nothing is left to tell when stderr itself fails.
  (void)std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  (void)std::fflush(stderr);
  // Nobody can answer: a question counts as declined.
  const uint32_t buttons = style & 0xFu;
  if (buttons == kMbYesNo) return kIdNo;
  if (buttons == kMbOkCancel) return kIdCancel;
  return kIdOk;
}

std::string X11UserInterface::InputBox(const std::string&, const std::string&, const std::string&) {
  return {};
}

std::unique_ptr<ui::FormView> X11UserInterface::CreateView(ui::Form& form) {
  const Window root = DefaultRootWindow(display_);
  const Window window = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
  if (window == None) return nullptr;
  XStoreName(display_, window, form.Name().c_str());
  XClassHint hint{};
  char name[] = "quillobe";
  char className[] = "Quillobe";
  hint.res_name = name;
  hint.res_class = className;
  XSetClassHint(display_, window, &hint);
  // Lets tools and tests find the window of a given process.
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XFlush(display_);
  return std::make_unique<X11FormView>(*this, form, window);
}

bool X11UserInterface::GetOpenFileName(OpenFileRecord&) { return false; }

std::optional<FolderChoice> X11UserInterface::BrowseForFolder(const std::string&,
                                                              const std::string&) {
  return std::nullopt;
}

unsigned long X11UserInterface::MainFormWindow() const {
  return views_.empty() ? 0 : static_cast<unsigned long>(views_.front()->Handle());
}

uint32_t X11UserInterface::SetTimer(uint32_t periodMs, std::function<void()> tick) {
  const std::chrono::milliseconds period(periodMs == 0 ? 1 : periodMs);
  const uint32_t id = nextTimer_++;
  timers_[id] = Timer{period, std::chrono::steady_clock::now() + period, std::move(tick)};
  return id;
}

void X11UserInterface::KillTimer(uint32_t id) { timers_.erase(id); }

int X11UserInterface::RunDueTimers() {
  using Clock = std::chrono::steady_clock;
  // Ids in order: a callback may kill or add timers while we walk them.
  for (uint32_t id = 1; id < nextTimer_ && !quit_; ++id) {
    auto found = timers_.find(id);
    if (found == timers_.end() || found->second.due > Clock::now()) continue;
    // Missed periods are not made up, as with a system timer.
    found->second.due = Clock::now() + found->second.period;
    std::function<void()> tick = found->second.tick;
    tick();
  }
  if (timers_.empty()) return -1;
  auto next = Clock::time_point::max();
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, 1 << 30));
}

void X11UserInterface::RunMessageLoop() {
  pollfd waits[2] = {{ConnectionNumber(display_), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
  loopRunning = 1;
  while (!quit_) {
    while (!quit_ && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      // The windows are never mapped and select no input yet: nothing to handle.
    }
    if (quit_) break;
    XFlush(display_);
    const int wait = RunDueTimers();
    if (quit_) break;
    if (poll(waits, signalPipe[0] >= 0 ? 2 : 1, wait) < 0 && errno != EINTR) break;
    if (signalPipe[0] >= 0 && TakeStopSignal()) {
      // Leave as Exit does: the main window's Unload ends the loop.
      if (!views_.empty()) views_.front()->form_.UserClose();
      break;
    }
    // A lost connection makes the next XPending call Xlib's fatal I/O error.
  }
}

}  // namespace quillobe
