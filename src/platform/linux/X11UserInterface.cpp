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

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace quillobe {

namespace {

int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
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

X11UserInterface::X11UserInterface(Display* display) : display_(display) { InstallStopSignals(); }

X11UserInterface::~X11UserInterface() { CloseMainForm(); }

void X11UserInterface::ShowMessage(const std::string& text, const std::string& caption) {
  // Nothing is left to tell when stderr itself fails.
  (void)std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  (void)std::fflush(stderr);
}

bool X11UserInterface::CreateMainForm() {
  if (mainForm_ != None) return true;
  const Window root = DefaultRootWindow(display_);
  mainForm_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
  if (mainForm_ == None) return false;
  XStoreName(display_, mainForm_, "MainForm");
  XClassHint hint{};
  char name[] = "quillobe";
  char className[] = "Quillobe";
  hint.res_name = name;
  hint.res_class = className;
  XSetClassHint(display_, mainForm_, &hint);
  // Lets tools and tests find the window of a given process.
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(display_, mainForm_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XFlush(display_);
  return true;
}

void X11UserInterface::CloseMainForm() {
  if (mainForm_ == None) return;
  XDestroyWindow(display_, mainForm_);
  XFlush(display_);
  mainForm_ = None;
}

void X11UserInterface::RunMessageLoop() {
  pollfd waits[2] = {{ConnectionNumber(display_), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
  while (mainForm_ != None) {
    while (mainForm_ != None && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      // MainForm is never mapped and selects no input yet: nothing to handle.
    }
    if (mainForm_ == None) break;
    XFlush(display_);
    if (poll(waits, signalPipe[0] >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
    if (signalPipe[0] >= 0 && TakeStopSignal()) {
      CloseMainForm();
      break;
    }
    // A lost connection makes the next XPending call Xlib's fatal I/O error.
  }
}

}  // namespace quillobe
