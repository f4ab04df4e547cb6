// The fixtures' processes are started with posix_spawnp and an argument
// vector, each in a group of its own so that what it starts ends with it.
#include "desktops/DesktopFixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "platform/linux/desktops/ProcessRunner.h"

// Starts the programs that the desktop tests talk to, waits until they are ready and ends them
// again. ChildProcess does the starting, reading and stopping; the bus, sway and fake shell
// fixtures each hold one and differ in how they tell readiness: a printed address, an answer over
// IPC, a file that appears. A failed start does not throw but leaves the address or socket empty,
// or the ready flag false. ChildProcess copies the environment when it is constructed, and
// PrivateSessionBus changes that environment, so the bus must exist before the children that are
// to use it.
extern char** environ;

namespace desktops {

namespace {

// Serves as both user and group id for sway when the tests run as root.
constexpr uid_t kNobody = 65534;

// The names come in no particular order and include "." and "..", so callers filter them. A folder
// that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a deadline of zero,
// and once more after the last sleep. It is not called again after it has returned true, which
// Stop needs, as its condition reaps the child.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ReadFile(const std::string& path) {
  // A file of /proc whose process ends while it is read fails to read (a
  // stream would throw): it reads as what was read so far.
  std::string text;
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer. A file that
  // cannot be opened reads as empty, the same as an empty one.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) return false;
  }
  // chmod is not narrowed by the umask, so the file ends with exactly the mode asked for, even if
  // it existed before.
  return chmod(path.c_str(), mode) == 0;
}

// Starts argv[0], which must be present, with this process's environment changed by the given
// entries: "NAME=value" sets or replaces a variable, a bare "NAME" removes it.
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::string& errorLog) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    variables[text.substr(0, text.find('='))] = text;
  }
  for (const std::string& text : environment) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
      variables.erase(text);  // a bare name: not passed on
    } else {
      variables[text.substr(0, equals)] = text;
    }
  }
  std::vector<char*> envp;
  // These pointers lead into the map's own strings, so the map must stay unchanged until the spawn
  // is done.
  for (auto& [name, text] : variables) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 does not carry close-on-exec, so the child keeps its standard output
  // while both original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                   errorLog.empty() ? "/dev/null" : errorLog.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 means a new group numbered like the child's pid; that is why Stop can signal the whole
  // group through -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With the write end still open here, ReadLine would never see the end of output when the child
  // exits.
  close(fds[1]);
  out_ = fds[0];
}

ChildProcess::~ChildProcess() {
  // Stopping comes before closing the pipe, so a child that still writes while it ends is not hit
  // by SIGPIPE.
  Stop();
  if (out_ >= 0) close(out_);
}

// The deadline covers the whole call, not each read. Text after the newline stays buffered for the
// next call: from "a\nb" this returns "a" and keeps "b". A last line without a newline is not
// returned.
std::optional<std::string> ChildProcess::ReadLine() {
  const auto end = std::chrono::steady_clock::now() + kComponentDeadline;
  while (true) {
    if (const size_t newline = buffered_.find('\n'); newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    // A timeout or an interrupting signal goes back to the top, where the time left is worked out
    // anew and ends the loop once it is used up.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    buffered_.append(buffer, static_cast<size_t>(n));
  }
}

// Asks the group to end, allows the child 5 seconds, then kills it. The child is reaped on either
// path, and pid_ = -1 makes a second call do nothing.
void ChildProcess::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  int status = 0;
  const bool ended =
      WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5));
  if (!ended) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  // What else of its group is left (a service it started) goes too.
  kill(-pid_, SIGKILL);
  pid_ = -1;
}

PrivateSessionBus::PrivateSessionBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}) {
  address_ = daemon_.ReadLine().value_or("");
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) oldAddress_ = old;
  if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  // A variable that was unset before is removed again, not left as an empty string. This runs
  // before daemon_ is destroyed, so the variable no longer names the bus when it ends.
  if (oldAddress_) {
    setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_->c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

// Prepares the folders and the config, starts sway and waits for its outputs. On an early return
// or a timeout ipcSocket_ is not set, so a socket there means sway has answered.
HeadlessSway::HeadlessSway(const std::string& folder, bool secondOutput)
    : folder_(folder), runtime_(folder + "/run") {
  const bool root = getuid() == 0;
  const std::string home = folder + "/home";
  mkdir(runtime_.c_str(), 0700);
  mkdir(home.c_str(), 0700);
  // Both folders have mode 0700, so sway running under kNobody could not use them while root owns
  // them.
  if (root && (chown(runtime_.c_str(), kNobody, kNobody) != 0 ||
               chown(home.c_str(), kNobody, kNobody) != 0)) {
    return;
  }
  const std::string config = folder + "/sway.config";
  std::string lines = "output HEADLESS-1 mode " + std::to_string(kSwayWidth) + "x" +
                      std::to_string(kSwayHeight) + " position 0 0\n";
  if (secondOutput) {
    // The second output starts at x = kSwayWidth, directly right of the first with no gap or
    // overlap.
    lines += "output HEADLESS-2 mode " + std::to_string(kSwaySecondWidth) + "x" +
             std::to_string(kSwaySecondHeight) + " position " + std::to_string(kSwayWidth) + " 0\n";
  }
  WriteFile(config, lines + "xwayland disable\n");
  std::vector<std::string> argv;
  if (root) {
    // setpriv changes the ids and then executes sway in the same process, so the pid and group
    // held by ChildProcess are sway's own.
    argv = {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
            "--clear-groups"};
  }
  argv.insert(argv.end(), {"sway", "-c", config});
  // Runs without screen, GPU or input devices: headless outputs, software rendering. The bare
  // names at the end take the surrounding session's display and sockets out of the environment.
  sway_.emplace(
      argv,
      std::vector<std::string>{"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime_,
                               "XDG_CONFIG_HOME=" + home + "/.config", "WLR_BACKENDS=headless",
                               "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                               "WLR_HEADLESS_OUTPUTS=" + std::string(secondOutput ? "2" : "1"),
                               "DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK"},
      folder + "/sway.log");
  if (!sway_->Running()) return;
  std::string socket;
  const bool up = WaitUntil([&] {
    for (const std::string& name : Entries(runtime_)) {
      // The socket's name contains sway's user id and pid, so it is found by its beginning and
      // end.
      if (name.starts_with("sway-ipc.") && name.ends_with(".sock")) socket = runtime_ + "/" + name;
    }
    if (socket.empty()) return false;
    // Up once it reports its output.
    const std::optional<std::string> outputs =
        ReadTool({"swaymsg", "-s", socket, "-t", "get_outputs", "-r"});
    return outputs && outputs->find("HEADLESS-1") != std::string::npos &&
           (!secondOutput || outputs->find("HEADLESS-2") != std::string::npos);
  });
  if (up) ipcSocket_ = socket;
}

// Ends sway before the members that hold its paths are destroyed.
HeadlessSway::~HeadlessSway() { sway_.reset(); }

// Gives the argument list of each running swaybg, found by process name alone, whoever started it.
std::vector<std::vector<std::string>> HeadlessSway::SwaybgArguments() const {
  std::vector<std::vector<std::string>> all;
  for (const std::string& pid : Entries("/proc")) {
    if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
    std::string comm = ReadFile("/proc/" + pid + "/comm");
    // The comm file ends in a newline, hence the "\n". A process that has ended meanwhile reads as
    // empty and is passed over here.
    if (comm != "swaybg\n") continue;
    const std::string cmdline = ReadFile("/proc/" + pid + "/cmdline");
    std::vector<std::string> args;
    std::istringstream in(cmdline);
    // Each argument ends with a NUL, so the last one leaves no empty string behind:
    // "swaybg\0-o\0*\0" gives three.
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    all.push_back(args);
  }
  return all;
}

// Returns an empty picture when grim fails or its output is not a complete 8-bit PPM.
quillobe::Picture HeadlessSway::Screenshot() const {
  const quillobe::ProcessResult shot = quillobe::RunProcess(
      {"env", "WAYLAND_DISPLAY=" + runtime_ + "/wayland-1", "grim", "-t", "ppm", "-"});
  if (!shot.Succeeded()) return {};
  // Binary PPM: "P6", width, height, maximum 255, one blank, then RGB rows.
  std::istringstream in(shot.out);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  // Takes exactly one byte. Skipping all blanks would also swallow first pixels whose values
  // happen to be those of a space or newline.
  in.get();
  if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return {};
  const auto start = static_cast<size_t>(in.tellg());
  // For 64 x 48 after a 13-byte header, at least 13 + 9216 bytes are needed; with fewer, the loop
  // below would read past the end.
  if (shot.out.size() < start + static_cast<size_t>(width) * height * 3) return {};
  quillobe::Picture picture(width, height);
  const auto* rgb = reinterpret_cast<const uint8_t*>(shot.out.data() + start);
  for (int y = 0; y < height; ++y) {
    // PPM rows have no padding, so rgb runs on from one row to the next. The channels are swapped
    // from RGB to BGR.
    for (int x = 0; x < width; ++x, rgb += 3)
      picture.Set(x, y, quillobe::Bgr{rgb[2], rgb[1], rgb[0]});
  }
  return picture;
}

std::string HeadlessSway::Log() const { return ReadFile(folder_ + "/sway.log"); }

FakePlasmaShell::FakePlasmaShell(const std::string& folder)
    : folder_(folder),
      service_({"/usr/bin/python3", std::string(QUILLOBE_DESKTOP_FIXTURES) + "/fake_plasmashell.py",
                folder},
               {}, folder + "/service.log") {
  // Running is tested first, so a service that did not start does not use up the whole wait for
  // its ready file.
  ready_ = service_.Running() &&
           WaitUntil([&] { return access((folder_ + "/ready").c_str(), F_OK) == 0; });
}

std::vector<std::string> FakePlasmaShell::Scripts() const {
  // One script a record, each ended by a NUL.
  std::vector<std::string> scripts;
  const std::string all = ReadFile(folder_ + "/scripts");
  std::istringstream in(all);
  for (std::string script; std::getline(in, script, '\0');) scripts.push_back(script);
  return scripts;
}

// An empty string means success without output; nullopt means the tool failed. Only one newline is
// taken off: "x\n\n" becomes "x\n".
std::optional<std::string> ReadTool(const std::vector<std::string>& argv) {
  const quillobe::ProcessResult result = quillobe::RunProcess(argv);
  if (!result.Succeeded()) return std::nullopt;
  std::string out = result.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

PublicFolder::PublicFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/quillobe-desktops-XXXXXX";
  // mkdtemp writes the chosen name over the X's in pattern itself. On failure path_ stays unset
  // and the destructor has nothing to remove.
  if (mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
    // mkdtemp creates the folder with mode 0700; 0755 lets other users, such as kNobody, enter and
    // read it.
    chmod(path_.c_str(), 0755);
  }
}

PublicFolder::~PublicFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The overload with an error code reports a failed removal there instead of throwing out of the
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace desktops
