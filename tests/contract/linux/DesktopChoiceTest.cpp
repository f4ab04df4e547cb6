// Which setters the Linux host tries, from the session's variables and the
// desktop processes on our display: one table for the choice, and the look
// at the running processes with a real process of a desktop's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "desktops/DesktopFixtures.h"
#include "linux/LinuxContract.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/desktops/DesktopChoice.h"
#include "platform/linux/desktops/LinuxDesktop.h"

namespace {

using quillobe::DesktopFacts;
using quillobe::DesktopKind;

constexpr DesktopKind kGnome = DesktopKind::Gnome, kCinnamon = DesktopKind::Cinnamon,
                      kMate = DesktopKind::Mate, kPlasma = DesktopKind::Plasma,
                      kXfce = DesktopKind::Xfce, kSway = DesktopKind::Sway,
                      kRoot = DesktopKind::X11Root;

struct ChoiceCase {
  const char* rule;
  DesktopFacts facts;
  std::vector<DesktopKind> expected;
};

DesktopFacts Facts(std::string current, std::string session = {}, std::string display = ":0",
                   std::string sway = {}, std::vector<std::string> running = {}) {
  DesktopFacts facts;
  facts.currentDesktop = std::move(current);
  facts.session = std::move(session);
  facts.display = std::move(display);
  facts.swaySocket = std::move(sway);
  facts.running = std::move(running);
  return facts;
}

TEST(DesktopChoice, TheEnvironmentChoosesTheSettersInOrder) {
  const ChoiceCase kCases[] = {
      {"GNOME by its name", Facts("GNOME"), {kGnome, kRoot}},
      {"the first known name of a list wins", Facts("ubuntu:GNOME"), {kGnome, kRoot}},
      {"Budgie runs on GNOME's settings", Facts("Budgie:GNOME"), {kGnome, kRoot}},
      {"Unity runs on GNOME's settings", Facts("Unity:Unity7:ubuntu"), {kGnome, kRoot}},
      {"GNOME Flashback", Facts("GNOME-Flashback:GNOME"), {kGnome, kRoot}},
      {"Cinnamon names itself X-Cinnamon", Facts("X-Cinnamon"), {kCinnamon, kRoot}},
      {"MATE", Facts("MATE"), {kMate, kRoot}},
      {"KDE Plasma", Facts("KDE"), {kPlasma, kRoot}},
      {"XFCE", Facts("XFCE"), {kXfce, kRoot}},
      {"letter case is ignored", Facts("xfce"), {kXfce, kRoot}},
      {"sway by its name", Facts("sway", "", ":0", "/run/user/1000/sway-ipc.sock"), {kSway, kRoot}},
      {"an unknown name is passed over", Facts("LXQt:KDE"), {kPlasma, kRoot}},
      {"a named desktop wins over a sway socket",
       Facts("GNOME", "", ":0", "/tmp/s.sock"),
       {kGnome, kRoot}},
      {"a sway socket without a desktop name", Facts("", "", ":1", "/tmp/s.sock"), {kSway, kRoot}},
      {"the sway socket wins over the session",
       Facts("", "gnome", ":1", "/tmp/s.sock"),
       {kSway, kRoot}},
      {"DESKTOP_SESSION when the name is missing", Facts("", "plasmawayland"), {kPlasma, kRoot}},
      {"DESKTOP_SESSION of Xubuntu", Facts("", "xubuntu"), {kXfce, kRoot}},
      {"DESKTOP_SESSION as a session file's path",
       Facts("", "/usr/share/xsessions/mate"),
       {kMate, kRoot}},
      {"DESKTOP_SESSION of Cinnamon", Facts("", "cinnamon2d"), {kCinnamon, kRoot}},
      {"an unknown name falls to the session", Facts("i3", "gnome-xorg"), {kGnome, kRoot}},
      {"a running desktop when nothing is named",
       Facts("", "", ":0", "", {"bash", "xfdesktop"}),
       {kXfce, kRoot}},
      {"plasmashell running", Facts("", "", ":0", "", {"plasmashell"}), {kPlasma, kRoot}},
      {"the variables win over what runs",
       Facts("MATE", "", ":0", "", {"gnome-shell"}),
       {kMate, kRoot}},
      {"a plain window manager: the root window only", Facts("i3", "i3"), {kRoot}},
      {"nothing known: the root window only", Facts(""), {kRoot}},
      {"no X display: no root window", Facts("GNOME", "", ""), {kGnome}},
      {"nothing at all", Facts("", "", ""), {}},
  };
  for (const ChoiceCase& row : kCases) {
    SCOPED_TRACE(row.rule);
    EXPECT_EQ(quillobe::ChooseDesktops(row.facts), row.expected);
  }
}

// A process named as a desktop's, on our display or another one.
class DesktopProcesses : public testing::Test {
 protected:
  std::string MakeNamedProgram(const std::string& name) {
    const std::string path = folder_.Path() + "/" + name;
    std::filesystem::copy_file("/bin/sleep", path);
    chmod(path.c_str(), 0755);
    return path;
  }
  desktops::PublicFolder folder_;
};

TEST_F(DesktopProcesses, OnlyTheUsersDesktopProcessesOnOurDisplayCount) {
  // Names of this run's own, so the processes of suites run side by side
  // are on other displays.
  const std::string number = std::to_string(10000 + getpid() % 50000);
  const std::string ourDisplay = ":" + number, wayland = "quillobe-test-wayland-" + number;
  contract::ScopedVariable display("DISPLAY", ourDisplay);
  contract::ScopedVariable waylandVariable("WAYLAND_DISPLAY", wayland);
  contract::ScopedVariable current("XDG_CURRENT_DESKTOP", "");
  contract::ScopedVariable session("DESKTOP_SESSION", "");
  contract::ScopedVariable sway("SWAYSOCK", "");
  const std::string xfdesktop = MakeNamedProgram("xfdesktop");
  const std::string plasmashell = MakeNamedProgram("plasmashell");
  const std::string caja = MakeNamedProgram("caja");
  desktops::ChildProcess ours({xfdesktop, "30"},
                              {"DISPLAY=" + ourDisplay + ".0", "WAYLAND_DISPLAY"});
  desktops::ChildProcess elsewhere({plasmashell, "30"},
                                   {"DISPLAY=" + ourDisplay + "1", "WAYLAND_DISPLAY"});
  desktops::ChildProcess onWayland({caja, "30"}, {"DISPLAY", "WAYLAND_DISPLAY=" + wayland});
  ASSERT_TRUE(ours.Running() && elsewhere.Running() && onWayland.Running());

  std::vector<std::string> running;
  ASSERT_TRUE(desktops::WaitUntil([&] {
    running = quillobe::ReadDesktopFacts().running;
    return running.size() >= 2;
  }));
  std::sort(running.begin(), running.end());
  EXPECT_EQ(running, (std::vector<std::string>{"caja", "xfdesktop"}))
      << "the screen number is no other display; another display's desktop does not count";

  // Where the variables name a desktop, the processes would not count:
  // they are not looked for.
  for (const auto& [name, value] :
       {std::pair{"XDG_CURRENT_DESKTOP", "MATE"}, std::pair{"DESKTOP_SESSION", "gnome"},
        std::pair{"SWAYSOCK", "/tmp/sway.sock"}}) {
    contract::ScopedVariable named(name, value);
    EXPECT_TRUE(quillobe::ReadDesktopFacts().running.empty()) << name;
  }
}

// A start with a picture reads the facts beside its start: the desktop
// chooses from those, not from a second look at the environment.
TEST(DesktopChoice, FactsReadBesideTheStartChooseTheSetters) {
  contract::ScopedXdgEnvironment env;
  contract::ScopedVariable current("XDG_CURRENT_DESKTOP", "GNOME");
  std::promise<DesktopFacts> read;
  DesktopFacts facts;
  facts.currentDesktop = "XFCE";
  read.set_value(facts);
  quillobe::PosixFileSystem files;
  quillobe::IniSettingsStore store(env.ConfigHome() + "/settings.ini");
  quillobe::LinuxDesktop desktop(nullptr, store, files, env.DataHome(), read.get_future());
  ASSERT_EQ(desktop.Setters().size(), 1u);
  EXPECT_EQ(desktop.Setters().front()->Name(), "XFCE (xfconf-query)");

  // And the thread that reads them reads this environment's.
  EXPECT_EQ(quillobe::ReadDesktopFactsBeside().get().currentDesktop, "GNOME");
}

// A process that ends while we look: its files under /proc fail to open
// (ENOENT, here links into the /proc folder of a child that has ended) or to
// read (ESRCH; a folder in their place fails the same way, EISDIR). It is
// skipped, and the look goes on.
TEST(DesktopChoice, AProcessThatVanishesWhileWeLookIsSkipped) {
  const std::filesystem::path proc =
      std::filesystem::temp_directory_path() / ("quillobe-proc-" + std::to_string(getpid()));
  std::filesystem::remove_all(proc);
  auto process = [&](const std::string& pid, const char* comm, const std::string& environ) {
    std::filesystem::create_directories(proc / pid);
    if (comm == nullptr) {
      std::filesystem::create_directory(proc / pid / "comm");
    } else {
      std::ofstream(proc / pid / "comm") << comm << "\n";
    }
    if (environ.empty()) {
      std::filesystem::create_directory(proc / pid / "environ");
    } else {
      std::ofstream(proc / pid / "environ", std::ios::binary) << environ;
    }
  };
  process("100", nullptr, std::string("DISPLAY=:5\0", 11));
  process("101", "xfdesktop", "");
  process("102", "caja", std::string("HOME=/x\0DISPLAY=:5\0", 19));
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string gone = "/proc/" + std::to_string(ended);
  std::filesystem::create_directories(proc / "103");
  std::filesystem::create_symlink(gone + "/comm", proc / "103" / "comm");
  std::filesystem::create_symlink(gone + "/environ", proc / "103" / "environ");
  std::vector<std::string> running;
  EXPECT_NO_THROW(running = quillobe::RunningDesktopProcesses(proc.string(), ":5", ""));
  EXPECT_EQ(running, (std::vector<std::string>{"caja"}));
  std::filesystem::remove_all(proc);
}

}  // namespace
