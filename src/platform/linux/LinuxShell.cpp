// Desktop entries for the two shortcuts, written atomically, and documents
// opened with xdg-open.
#include "platform/linux/LinuxShell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "image/PictureFormats.h"
#include "platform/linux/OpenWithList.h"
#include "platform/linux/XdgFolders.h"

extern char** environ;

namespace quillobe {
namespace {

constexpr std::string_view kStartupEntry = "/autostart/quillobe.desktop";
constexpr std::string_view kSendToId = "quillobe-sendto.desktop";
constexpr std::string_view kSendToEntry = "/applications/quillobe-sendto.desktop";
// The programs the entry was put behind in the user's Open With list.
constexpr std::string_view kPinnedKey = "X-Quillobe-Pinned";
// The package's icon in the hicolor theme, else the theme's own for
// wallpaper settings.
constexpr std::string_view kThemeIcon = "quillobe";
constexpr std::string_view kThemeIconFile = "/share/icons/hicolor/48x48/apps/quillobe.png";

// What the SendTo entry is offered for: the pictures the program applies.
std::vector<std::string_view> SendToTypes() { return PictureMimeTypes(); }

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      more = 1;
      point = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      point = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      point = c & 0x07u;
    } else {
      return false;
    }
    if (i + more >= text.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and points past Unicode.
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (point < kLeast[more] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += more + 1;
  }
  return true;
}

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A string value of a desktop entry: its backslashes doubled. Line breaks
// cannot be written in the values we store.
std::optional<std::string> EntryValue(std::string_view text) {
  if (HasControl(text) || !IsValidUtf8(text)) return std::nullopt;
  std::string value;
  for (char c : text) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

std::string SystemErrorText(int error) {
  switch (error) {
    case 0:
      return {};
    case EACCES:
    case EPERM:
      return "書き込む権限がありません";
    case EROFS:
      return "読み取り専用のファイルシステムです";
    case ENOSPC:
    case EDQUOT:
      return "ディスクがいっぱいです";
    case ENOTDIR:
      return "途中にフォルダではないものがあります";
    case EISDIR:
      return "同じ名前のフォルダがあります";
    case ENAMETOOLONG:
      return "パスが長すぎます";
    case ENOENT:
      return "見つかりません";
    default:
      return std::string("システムのエラー: ") + std::strerror(error);
  }
}

std::optional<std::string> QuoteExecArgument(std::string_view argument) {
  if (HasControl(argument) || !IsValidUtf8(argument)) return std::nullopt;
  // Inside double quotes, '"', '`', '$' and '\' take a backslash; '%' is
  // doubled everywhere so that no field code is read.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
    } else if (c == '%') {
      quoted += '%';
    }
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::optional<std::string> DesktopEntryText(ShortcutKind kind, const ShortcutInfo& info,
                                            std::string_view icon, std::string_view pinned) {
  const std::optional<std::string> name = EntryValue(info.name);
  const std::optional<std::string> comment = EntryValue(info.description);
  const std::optional<std::string> program = QuoteExecArgument(info.target);
  const std::optional<std::string> iconValue = EntryValue(icon);
  const std::optional<std::string> pinnedValue = EntryValue(pinned);
  if (!name || !comment || !program || !iconValue || !pinnedValue || info.target.empty() ||
      icon.empty()) {
    return std::nullopt;
  }
  // The quoted program is then a string value: its backslashes double again.
  std::string exec = *EntryValue(*program);
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + *name + "\n";
  text += "Comment=" + *comment + "\n";
  text += "Icon=" + *iconValue + "\n";
  if (kind == ShortcutKind::SendTo) {
    // The file manager puts the chosen files' paths where %F stands, all in
    // one start: the first is applied and the others are named in a message
    // (%f would start the program once per file, the applies racing). The
    // entry is for "Open With" only, not for the applications menu; its
    // types are in the user's Open With list, not here (see OpenWithList.h).
    exec += " %F";
    text += "Exec=" + exec + "\n";
    text += "NoDisplay=true\n";
    if (!pinned.empty()) text += std::string(kPinnedKey) + "=" + *pinnedValue + "\n";
  } else {
    text += "Exec=" + exec + "\n";
  }
  text += "Terminal=false\n";
  return text;
}

std::string OpenerFailureText(const std::string& opener, int status) {
  if (WIFSIGNALED(status)) {
    return opener + " がシグナル " + std::to_string(WTERMSIG(status)) + " で終わりました";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return {};
  const int code = WEXITSTATUS(status);
  std::string why;
  switch (code) {
    case 1:
      why = "指定が正しくありません";
      break;
    case 2:
      why = "ファイルがありません";
      break;
    case 3:
      why = "このファイルを開くアプリケーション（ブラウザー）が見つかりません";
      break;
    case 4:
      why = "開こうとしましたが、うまくいきませんでした";
      break;
    default:
      why = "失敗しました";
      break;
  }
  return opener + ": " + why + "（終了コード " + std::to_string(code) + "）";
}

namespace {
// The watch looks often while an opener usually runs (xdg-open ends once
// the browser has the page), then seldom: some browsers keep it waiting
// until they close.
constexpr uint32_t kWatchMs = 100;
constexpr uint32_t kSlowWatchMs = 2000;
constexpr int kFastWatchTicks = 50;
constexpr std::string_view kMessageCaption = "クイロブ";
}  // namespace

LinuxShell::LinuxShell(FileSystem& files, std::string opener, UserInterface* ui)
    : files_(files), opener_(std::move(opener)), ui_(ui) {}

LinuxShell::~LinuxShell() {
  StopWatching();
  // Those still running are left to init once we are gone; the ended ones
  // are collected.
  for (const Opener& o : openers_) {
    int status = 0;
    (void)waitpid(o.pid, &status, WNOHANG);
  }
}

std::string LinuxShell::ShortcutFile(ShortcutKind kind, const std::string& /*name*/) {
  if (kind == ShortcutKind::Startup) {
    return XdgBaseFolder("XDG_CONFIG_HOME", ".config") + std::string(kStartupEntry);
  }
  return XdgBaseFolder("XDG_DATA_HOME", ".local/share") + std::string(kSendToEntry);
}

std::string EntryIcon(const std::string& program) {
  // <prefix>/bin/quillobe finds its icon in <prefix>/share.
  std::string prefix = program.substr(0, program.rfind('/'));
  prefix.resize(prefix.rfind('/') == std::string::npos ? 0 : prefix.rfind('/'));
  struct stat info {};
  if (!prefix.empty() && stat((prefix + std::string(kThemeIconFile)).c_str(), &info) == 0) {
    return std::string(kThemeIcon);
  }
  return std::string(kFallbackIcon);
}

std::string LinuxShell::PinnedRecord(const std::string& file) {
  std::string text;
  if (ReadConfigFile(file, 1u << 16, text) != ConfigRead::Read) return {};
  const std::string key = "\n" + std::string(kPinnedKey) + "=";
  const size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size();
  return text.substr(start, text.find('\n', start) - start);
}

bool LinuxShell::WriteShortcut(ShortcutKind kind, const std::string& file,
                               const ShortcutInfo& info) {
  lastFailure_.clear();
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string icon = EntryIcon(info.target);
  if (!DesktopEntryText(kind, info, icon)) {
    lastFailure_ = "プログラムの名前かパスをデスクトップエントリーに書けません";
    return false;
  }
  // Listed first, so that an entry is never there without its listing.
  std::string pinned;
  errno = 0;
  if (kind == ShortcutKind::SendTo) {
    const std::optional<std::string> record =
        AddToOpenWith(files_, kSendToId, SendToTypes(), PinnedRecord(file));
    if (!record) {
      lastFailure_ = SystemErrorText(errno);
      return false;
    }
    pinned = *record;
  }
  const std::optional<std::string> text = DesktopEntryText(kind, info, icon, pinned);
  std::unique_ptr<OutputFile> out;
  errno = 0;
  if (text && MakeFolders(file.substr(0, slash), 0700)) out = files_.CreateReplacing(file);
  if (out && out->Write(text->data(), text->size()) && out->Commit()) return true;
  // The reason before the listing is taken back.
  lastFailure_ = SystemErrorText(errno);
  if (kind == ShortcutKind::SendTo) RemoveFromOpenWith(files_, kSendToId, SendToTypes(), pinned);
  return false;
}

bool LinuxShell::ForgetShortcut(ShortcutKind kind, const std::string& file) {
  if (kind != ShortcutKind::SendTo) return true;
  return RemoveFromOpenWith(files_, kSendToId, SendToTypes(), PinnedRecord(file));
}

bool LinuxShell::OpenDocument(const std::string& path) {
  lastFailure_.clear();
  WatchOpeners();
  if (path.empty()) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // Nothing to read; a session of its own, so that the browser it starts
  // outlives us and our signals.
  // Nor does it keep our output open: whoever reads that would wait for the
  // browser to end.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  std::string program = opener_;
  std::string argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    lastFailure_ = error == ENOENT
                       ? "\"" + opener_ + "\" が見つかりません（xdg-utils を入れてください）"
                       : "\"" + opener_ + "\" を起動できません: " + SystemErrorText(error);
    return false;
  }
  openers_.push_back({pid, path});
  Watch();
  return true;
}

void LinuxShell::Watch() {
  if (ui_ == nullptr || watchTimer_ != 0) return;
  watchTicks_ = 0;
  watchTimer_ = ui_->SetTimer(kWatchMs, [this] {
    WatchOpeners();
    if (watchTimer_ != 0 && ++watchTicks_ == kFastWatchTicks) {
      ui_->KillTimer(watchTimer_);
      watchTimer_ = ui_->SetTimer(kSlowWatchMs, [this] { WatchOpeners(); });
    }
  });
}

void LinuxShell::StopWatching() {
  if (watchTimer_ != 0) ui_->KillTimer(watchTimer_);
  watchTimer_ = 0;
}

void LinuxShell::WatchOpeners() {
  std::vector<std::string> failures;
  std::erase_if(openers_, [&](const Opener& o) {
    int status = 0;
    const pid_t got = waitpid(o.pid, &status, WNOHANG);
    if (got == 0) return false;
    if (got == o.pid) {
      if (std::string why = OpenerFailureText(opener_, status); !why.empty()) {
        failures.push_back("\"" + o.path + "\" を開けませんでした。\n" + why + "。");
      }
    }
    return true;
  });
  if (openers_.empty()) StopWatching();
  // After the list is settled: a message box runs the event loop, timers too.
  if (ui_ == nullptr) return;
  for (const std::string& text : failures) {
    ui_->MessageBox(text, std::string(kMessageCaption), kMbOk | kMbIconExclamation);
  }
}

std::string LinuxShell::ProgramFile() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() >= 65536) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace quillobe
