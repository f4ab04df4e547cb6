// Shortcut: which shortcut, then the host's shell writes or finds its file.
#include "settings/Shortcuts.h"

#include <optional>

#include "app/App.h"
#include "app/PathRoutines.h"

namespace quillobe {
namespace {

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

bool IsFolder(const std::optional<uint32_t>& attributes) {
  return attributes && (*attributes & kFileAttributeDirectory) != 0;
}

// Why `file` could not be written or removed: what lies in its way, else
// the shell's reason, else what it usually is.
std::string WhyNotDone(App& app, const std::string& file, bool removing) {
  FileSystem& files = app.host.Files();
  const std::string quoted = "\"" + file + "\"";
  const std::optional<uint32_t> entry = files.GetAttributes(file);
  if (IsFolder(entry)) return quoted + " はフォルダです。";
  if (entry && (*entry & kFileAttributeReadOnly) != 0) return quoted + " は読み取り専用です。";
  if (!removing) {
    // The nearest folder above that is there: a file in the way of one of
    // the folders to make.
    for (size_t cut = file.rfind(app.Sep()); cut != std::string::npos && cut > 0;
         cut = file.rfind(app.Sep(), cut - 1)) {
      const std::string above = file.substr(0, cut);
      const std::optional<uint32_t> attributes = files.GetAttributes(above);
      if (!attributes) continue;
      if (!IsFolder(attributes)) {
        std::string why = "\"" + above;
        why += "\" がフォルダではなくファイルなので、";
        why += quoted;
        why += " を作れません。";
        return why;
      }
      break;
    }
  }
  if (std::string reason = app.host.Shortcuts().LastFailure(); !reason.empty()) {
    return quoted + ": " + reason + "。";
  }
  return quoted + (removing ? " を削除" : " に書き込み") +
         "できません（読み取り専用か、書き込めない場所にあるか、ディスクがいっぱいです）。";
}

}  // namespace

bool Shortcut(App& app, std::string_view target, std::string_view mode, std::string* why) {
  const std::optional<Target> chosen = TargetNamed(target);
  if (!chosen || (mode != "make" && mode != "kill" && mode != "check")) return false;
  Shell& shell = app.host.Shortcuts();
  const std::string file = shell.ShortcutFile(chosen->kind, std::string(chosen->name));
  if (file.empty()) {
    if (why != nullptr) *why = "ショートカットを置くフォルダが見つかりません。";
    return false;
  }
  FileSystem& files = app.host.Files();
  if (mode == "check") return FileExists(files, file);
  bool done = false;
  if (mode == "kill") {
    done = shell.ForgetShortcut(chosen->kind, file) &&
           (files.DeleteFile(file) || !files.GetAttributes(file).has_value());
  } else {
    const ShortcutInfo info{std::string(chosen->name), std::string(chosen->description),
                            std::string(kHotkey), shell.ProgramFile()};
    done = shell.WriteShortcut(chosen->kind, file, info);
  }
  if (!done && why != nullptr) *why = WhyNotDone(app, file, mode == "kill");
  return done;
}

}  // namespace quillobe
