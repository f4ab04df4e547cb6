// What the desktop tests run the real desktop components in: processes of
// their own (a private D-Bus session bus, a headless sway as an unprivileged
// user, a stand-in plasmashell), ended when the fixture ends, and polling
// with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/Picture.h"

namespace desktops {

// How long a component may take to come up or to react.
inline constexpr std::chrono::seconds kComponentDeadline{20};

// Polls `done` every few milliseconds until it holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = kComponentDeadline);

// A process of its own group, with `environment` ("NAME=value", replacing
// those names) added to ours; its standard output is kept for ReadLine and
// its error output goes to `errorLog` (or nowhere). Stopped and waited for
// when it ends.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& errorLog = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The next line of its output, or nothing at the deadline or its end.
  std::optional<std::string> ReadLine();
  // SIGTERM to its group, then SIGKILL if it has not ended by the deadline.
  void Stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

// A D-Bus session bus of its own (services activated as on a desktop, in our
// environment of the moment); DBUS_SESSION_BUS_ADDRESS names it while it lives.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& Address() const { return address_; }

 private:
  ChildProcess daemon_;
  std::string address_;
  std::optional<std::string> oldAddress_;
};

// A headless sway (pixman renderer, one output of kSwayWidth x kSwayHeight)
// run as the unprivileged user "nobody" when we are root, since sway
// refuses root. Its runtime folder, home and config are in `folder`, which
// must be world-readable. With `secondOutput`, HEADLESS-2 of
// kSwaySecondWidth x kSwaySecondHeight lies right of HEADLESS-1.
inline constexpr int kSwayWidth = 320;
inline constexpr int kSwayHeight = 240;
inline constexpr int kSwaySecondWidth = 200;
inline constexpr int kSwaySecondHeight = 160;

class HeadlessSway {
 public:
  explicit HeadlessSway(const std::string& folder, bool secondOutput = false);
  ~HeadlessSway();
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  bool Ready() const { return !ipcSocket_.empty(); }
  const std::string& IpcSocket() const { return ipcSocket_; }
  // Its Wayland display's socket, by its full path.
  std::string WaylandSocket() const { return runtime_ + "/wayland-1"; }
  // The arguments of each swaybg that sway has started.
  std::vector<std::vector<std::string>> SwaybgArguments() const;
  // The output as grim captures it, or an empty picture.
  quillobe::Picture Screenshot() const;
  std::string Log() const;

 private:
  std::string folder_, runtime_;
  std::optional<ChildProcess> sway_;
  std::string ipcSocket_;
};

// A stand-in for plasmashell on the session bus: it owns org.kde.plasmashell
// and answers /PlasmaShell org.kde.PlasmaShell.evaluateScript, recording each
// script, replying with the text of `folder`/reply (empty when absent) and
// with a D-Bus error while `folder`/refuse exists.
class FakePlasmaShell {
 public:
  explicit FakePlasmaShell(const std::string& folder);
  bool Ready() const { return ready_; }
  // The scripts received so far, oldest first.
  std::vector<std::string> Scripts() const;

 private:
  std::string folder_;
  ChildProcess service_;
  bool ready_ = false;
};

// Runs a tool to read something back; its standard output without the last
// line end, or nothing when it failed.
std::optional<std::string> ReadTool(const std::vector<std::string>& argv);

// Makes a fresh folder under $TMPDIR (or /tmp) readable by everyone; removed
// with everything in it when it ends.
class PublicFolder {
 public:
  PublicFolder();
  ~PublicFolder();
  PublicFolder(const PublicFolder&) = delete;
  PublicFolder& operator=(const PublicFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);

}  // namespace desktops
