// The process's X error handler and the traps it serves.
#include "platform/linux/XErrors.h"

#include <cstdio>

namespace quillobe {

namespace {

XErrorTrap* innermostTrap = nullptr;

}  // namespace

void SyncUnlessAnswered(Display* display) {
  if (XNextRequest(display) - 1 != LastKnownRequestProcessed(display)) XSync(display, False);
}

int HandleXError(Display* display, XErrorEvent* event) {
  for (XErrorTrap* trap = innermostTrap; trap != nullptr; trap = trap->outer_) {
    if (trap->display_ == display) {
      if (trap->firstError_ == Success) trap->firstError_ = event->error_code;
      return 0;
    }
  }
  char text[256] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  (void)std::fprintf(stderr, "quillobe: X error: %s (request %d)\n", text, event->request_code);
  return 0;
}

void InstallXErrorHandler() { XSetErrorHandler(HandleXError); }

XErrorTrap::XErrorTrap(Display* display) : display_(display), outer_(innermostTrap) {
  InstallXErrorHandler();
  // Errors of requests sent before the trap belong to nobody here.
  SyncUnlessAnswered(display_);
  firstError_ = Success;
  innermostTrap = this;
}

XErrorTrap::~XErrorTrap() {
  SyncUnlessAnswered(display_);
  innermostTrap = outer_;
}

bool XErrorTrap::Sync() {
  SyncUnlessAnswered(display_);
  return firstError_ == Success;
}

}  // namespace quillobe
