// The resident's socket for later starts: binding it, sending to it, and
// reading what came, checked datagram by datagram.
#include "platform/linux/LaterStarts.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillobe {
namespace {

// False when the path does not fit a socket address.
bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// A socket, and this user's: what a resident of ours made.
bool IsOwnSocket(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
         status.st_uid == geteuid();
}

// The one received datagram as this user's line, or the empty text for
// anything else. Closes any descriptor that came with it.
std::string_view RequestLine(msghdr& message, ssize_t length) {
  bool fromThisUser = false;
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
       part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET) continue;
    if (part->cmsg_type == SCM_CREDENTIALS && part->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred credentials{};
      std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
      fromThisUser = credentials.uid == geteuid();
    } else if (part->cmsg_type == SCM_RIGHTS) {
      const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int passed = -1;
        std::memcpy(&passed, CMSG_DATA(part) + i * sizeof(int), sizeof passed);
        if (passed >= 0) close(passed);
      }
    }
  }
  // A longer datagram was cut to the buffer: it is not the line.
  if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || !fromThisUser) return {};
  const auto* text = static_cast<const char*>(message.msg_iov[0].iov_base);
  return {text, static_cast<size_t>(length)};
}

bool SendLine(const std::string& socketPath, std::string_view line) {
  sockaddr_un address{};
  if (!FillAddress(socketPath, address) || !IsOwnSocket(socketPath)) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Never waits: a resident too busy to read loses nothing but this.
  const ssize_t sent = sendto(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
  close(fd);
  return sent == static_cast<ssize_t>(line.size());
}

}  // namespace

std::string LaterStartsSocketPath(const std::string& lockPath) {
  constexpr std::string_view kLockEnd = ".lock";
  std::string path = lockPath;
  if (path.ends_with(kLockEnd)) path.resize(path.size() - kLockEnd.size());
  return path + ".sock";
}

bool SendStopRotation(const std::string& socketPath) {
  return SendLine(socketPath, kStopRotationLine);
}

bool SendNextWallpaper(const std::string& socketPath) {
  return SendLine(socketPath, kNextWallpaperLine);
}

int BindLaterStartsSocket(const std::string& socketPath) {
  sockaddr_un address{};
  if (!FillAddress(socketPath, address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // The socket file takes the socket's mode at bind: owner only, from the start.
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 || fchmod(fd, 0600) != 0) {
    close(fd);
    return -1;
  }
  // The caller holds the instance lock: a socket there is a dead resident's.
  // Anything else there is left alone, and the bind fails.
  if (IsOwnSocket(socketPath)) unlink(socketPath.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int TakeStopRequests(int fd) { return TakeLaterStartRequests(fd).stopRotation; }

LaterStartRequests TakeLaterStartRequests(int fd) {
  // Enough for a few stale requests queued at once; the rest wait for the
  // next turn of the loop.
  constexpr int kMostPerCall = 64;
  constexpr size_t kLongestLine = std::max(kStopRotationLine.size(), kNextWallpaperLine.size());
  LaterStartRequests requests;
  for (int i = 0; i < kMostPerCall; ++i) {
    // One byte more than the longest line, so that a longer datagram shows as cut.
    char text[kLongestLine + 1];
    iovec part{text, sizeof text};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (length < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: nothing more waits
    }
    const std::string_view line = RequestLine(message, length);
    if (line == kStopRotationLine) ++requests.stopRotation;
    if (line == kNextWallpaperLine) ++requests.nextWallpaper;
  }
  return requests;
}

}  // namespace quillobe
