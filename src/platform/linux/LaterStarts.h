// What a later start tells the resident instance on Linux: one datagram on
// a Unix socket beside the instance lock ($XDG_RUNTIME_DIR/quillobe.sock,
// else quillobe-<uid>.sock beside the fallback lock), mode 0600, that only the lock's holder
// binds. The datagram is the one line kStopRotationLine; the kernel's
// credentials on each say who sent it, and only this user's count.
#pragma once

#include <string>
#include <string_view>

namespace quillobe {

inline constexpr std::string_view kStopRotationLine = "quillobe stop-rotation\n";
inline constexpr std::string_view kNextWallpaperLine = "quillobe next-wallpaper\n";

// The socket beside the lock file `lockPath` (its ".lock" made ".sock").
std::string LaterStartsSocketPath(const std::string& lockPath);

// A later start: sends the stop request without waiting. False when no
// socket of this user is there or nobody reads it.
bool SendStopRotation(const std::string& socketPath);
// ... and the request for the rotation's next picture.
bool SendNextWallpaper(const std::string& socketPath);

// The resident: binds the socket at `socketPath` (a socket left there by a
// resident that ended without removing it is replaced), non-blocking.
// The descriptor, or -1 when it cannot be made.
int BindLaterStartsSocket(const std::string& socketPath);

// Reads every datagram waiting on `fd`, up to a bound per call so a flood
// cannot hold the event loop; the count of stop requests among them from
// this user. Anything else (another text, a longer one, another user's, a
// descriptor passed along) is dropped.
int TakeStopRequests(int fd);

// The same, counting both requests.
struct LaterStartRequests {
  int stopRotation = 0;
  int nextWallpaper = 0;
};
LaterStartRequests TakeLaterStartRequests(int fd);

}  // namespace quillobe
