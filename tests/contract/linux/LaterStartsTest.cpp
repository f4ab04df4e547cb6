// The resident's socket for later starts: owner-only, taken over from a
// resident that died, and deaf to everything but this user's one line.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "linux/LinuxContract.h"
#include "platform/linux/LaterStarts.h"

namespace {

using quillobe::kStopRotationLine;

// Sends `text` to the socket at `path`, with `passed` as a descriptor when
// it is not -1. False when it could not be sent.
bool SendDatagram(const std::string& path, const std::string& text, int passed = -1) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  iovec part{const_cast<char*>(text.data()), text.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (passed >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passed, sizeof passed);
  }
  const bool sent = sendmsg(fd, &message, MSG_DONTWAIT) == static_cast<ssize_t>(text.size());
  close(fd);
  return sent;
}

int OpenDescriptors() {
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count;
}

TEST(LaterStarts, TheSocketLiesBesideTheLock) {
  EXPECT_EQ(quillobe::LaterStartsSocketPath("/run/user/1000/quillobe.lock"),
            "/run/user/1000/quillobe.sock");
  EXPECT_EQ(quillobe::LaterStartsSocketPath("/tmp/quillobe-1000.lock"), "/tmp/quillobe-1000.sock");
}

TEST(LaterStarts, OnlyThisUsersOneLineCounts) {
  contract::ScopedXdgEnvironment env;
  const std::string path = env.RuntimeDir() + "/quillobe.sock";
  // A resident that died left its socket: the next one takes the name over.
  {
    const int dead = quillobe::BindLaterStartsSocket(path);
    ASSERT_GE(dead, 0);
    close(dead);
  }
  EXPECT_FALSE(quillobe::SendStopRotation(path)) << "nobody reads a dead resident's socket";
  const int fd = quillobe::BindLaterStartsSocket(path);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  struct stat status {};
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(quillobe::TakeStopRequests(fd), 0) << "nothing waits";

  const std::string line(kStopRotationLine);
  const int before = OpenDescriptors();
  const int passed = open("/dev/null", O_RDONLY | O_CLOEXEC);
  struct Case {
    const char* name;
    std::string text;
    int passed;
    int counts;
  } cases[] = {
      {"the line", line, -1, 1},
      {"empty", "", -1, 0},
      {"without its line break", line.substr(0, line.size() - 1), -1, 0},
      {"one character more", line + "x", -1, 0},
      {"twice in one datagram", line + line, -1, 0},
      {"another command", "quillobe stop-everything\n", -1, 0},
      {"the line with a NUL after it", line + '\0', -1, 0},
      {"60 kB of noise", std::string(60000, '\xff'), -1, 0},
      {"the line with a descriptor along", line, passed, 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SendDatagram(path, c.text, c.passed)) << c.name;
    EXPECT_EQ(quillobe::TakeStopRequests(fd), c.counts) << c.name;
  }
  close(passed);
  EXPECT_EQ(OpenDescriptors(), before) << "a passed descriptor is closed, not kept";
  // Requests queued while the resident was busy are all read at its next turn.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(quillobe::SendStopRotation(path));
  EXPECT_EQ(quillobe::TakeStopRequests(fd), 3);
  // "Next" is its own line, told apart from the stop, and as strictly read.
  const std::string next(quillobe::kNextWallpaperLine);
  for (const std::string& text : {next + "x", next.substr(0, next.size() - 1), next + next}) {
    ASSERT_TRUE(SendDatagram(path, text, -1));
  }
  ASSERT_TRUE(quillobe::SendNextWallpaper(path));
  ASSERT_TRUE(quillobe::SendNextWallpaper(path));
  ASSERT_TRUE(quillobe::SendStopRotation(path));
  const quillobe::LaterStartRequests asked = quillobe::TakeLaterStartRequests(fd);
  EXPECT_EQ(asked.nextWallpaper, 2);
  EXPECT_EQ(asked.stopRotation, 1);
  close(fd);
}

// What is not a socket of ours at the name is neither sent to nor removed.
TEST(LaterStarts, SomethingElseAtTheNameIsLeftAlone) {
  contract::ScopedXdgEnvironment env;
  const std::string path = env.RuntimeDir() + "/quillobe.sock";
  std::ofstream(path) << "kept";
  EXPECT_FALSE(quillobe::SendStopRotation(path));
  EXPECT_LT(quillobe::BindLaterStartsSocket(path), 0);
  std::ifstream kept(path);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
  // A name too long for a socket address: no socket, no crash.
  const std::string longPath = env.RuntimeDir() + "/" + std::string(200, 'x') + ".sock";
  EXPECT_LT(quillobe::BindLaterStartsSocket(longPath), 0);
  EXPECT_FALSE(quillobe::SendStopRotation(longPath));
}

}  // namespace
