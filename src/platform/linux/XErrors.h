// X protocol errors without ending the process: Xlib's default handler exits
// on any error, but a wallpaper that cannot be set must only make that call
// fail. Errors of a connection under an XErrorTrap are recorded for it;
// others are written to stderr and otherwise ignored.
// Include it after the portable headers: Xlib defines None as a macro.
#pragma once

#include <X11/Xlib.h>

namespace quillobe {

// Makes the handler above the process's X error handler.
void InstallXErrorHandler();

// A round trip, unless the server has answered the last request sent:
// every request before it (and its error, if any) has then been handled.
void SyncUnlessAnswered(Display* display);

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits until the server has handled every request sent so far; true when
  // none of them failed since the trap was set.
  bool Sync();

 private:
  friend int HandleXError(Display*, XErrorEvent*);
  Display* display_;
  XErrorTrap* outer_;
  unsigned char firstError_ = Success;
};

}  // namespace quillobe
