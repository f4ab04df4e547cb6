// Shortcut: which shortcut, then the host's shell writes or finds its file.
#include "settings/Shortcuts.h"

#include <optional>

#include "app/App.h"
#include "app/PathRoutines.h"

namespace quillobe {
namespace {

// Turns a target word and a mode word into one shell or file operation on a shortcut. Both words
// are checked before the host is touched, and the path the shell gives for the target is what each
// mode then works on. No state is kept between calls.
struct Target {
  ShortcutKind kind;
  std::string_view name;
  std::string_view description;
};

constexpr std::string_view kHotkey = "CTRL+SHIFT+W";

std::optional<Target> TargetNamed(std::string_view target) {
  if (target == "startup") return Target{ShortcutKind::Startup, "クイロブ", "壁紙ユーティリティー"};
  if (target == "send") {
    return Target{ShortcutKind::SendTo, "壁紙にする(画像のみ)",
                  "bmp,jpgファイルを壁紙に設定します。"};
  }
  return std::nullopt;
}

}  // namespace

bool Shortcut(App& app, std::string_view target, std::string_view mode) {
  const std::optional<Target> chosen = TargetNamed(target);
  if (!chosen || (mode != "make" && mode != "kill" && mode != "check")) return false;
  Shell& shell = app.host.Shortcuts();
  const std::string file = shell.ShortcutFile(chosen->kind, std::string(chosen->name));
  if (file.empty()) return false;
  FileSystem& files = app.host.Files();
  if (mode == "check") return FileExists(files, file);
  if (mode == "kill") {
    // When ForgetShortcut fails, the file is left untouched. A failed delete still counts as
    // success if the path has no attributes, so killing a shortcut whose file is already gone can
    // return true.
    return shell.ForgetShortcut(chosen->kind, file) &&
           (files.DeleteFile(file) || !files.GetAttributes(file).has_value());
  }
  const ShortcutInfo info{std::string(chosen->name), std::string(chosen->description),
                          std::string(kHotkey), shell.ProgramFile()};
  return shell.WriteShortcut(chosen->kind, file, info);
}

}  // namespace quillobe
