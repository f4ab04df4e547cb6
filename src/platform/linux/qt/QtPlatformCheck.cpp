// The platform check before QApplication: the plugins are found by their
// metadata (read from the files, none is loaded), the displays by
// connecting to them.
#include "platform/linux/qt/QtPlatformCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

#include "platform/linux/qt/QtPlatformChoice.h"

// After Qt: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

namespace quillobe {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The keys of every platform plugin Qt would find.
std::set<std::string> PlatformPlugins() {
  QStringList folders;
  if (const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty()) {
    folders << own;
  }
  for (const QString& path : QCoreApplication::libraryPaths()) {
    folders << path + QStringLiteral("/platforms");
  }
  std::set<std::string> keys;
  for (const QString& folder : folders) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
      const QJsonObject meta = QPluginLoader(dir.filePath(name)).metaData();
      if (!meta.value(QStringLiteral("IID")).toString().contains(QStringLiteral("QPA"))) continue;
      const QJsonArray found =
          meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
      for (const auto& key : found) keys.insert(Lower(key.toString().toStdString()));
    }
  }
  return keys;
}

// Why Wayland's display cannot be reached; empty when a compositor answers.
std::string WhyNoWayland() {
  if (WaylandAnswers()) return {};
  std::string name = Environment("WAYLAND_DISPLAY");
  if (name.empty()) name = "wayland-0";
  return "Wayland の表示サーバー \"" + name + "\" に接続できません";
}

std::string WhyNoX() {
  Display* display = XOpenDisplay(nullptr);
  if (display != nullptr) {
    XCloseDisplay(display);
    return {};
  }
  return "X ディスプレイ \"" + Environment("DISPLAY") + "\" を開けません";
}

}  // namespace

std::vector<std::string> QtPlatformsToTry(std::string_view requested, bool waylandSession) {
  std::vector<std::string> names;
  if (requested.empty()) {
    // Qt's own order on Linux: the Wayland session's platform first, then X.
    if (waylandSession) names.emplace_back("wayland");
    names.emplace_back("xcb");
    return names;
  }
  size_t start = 0;
  while (start <= requested.size()) {
    size_t end = requested.find(';', start);
    if (end == std::string_view::npos) end = requested.size();
    std::string_view entry = requested.substr(start, end - start);
    entry = entry.substr(0, entry.find(':'));
    if (!entry.empty()) names.push_back(Lower(std::string(entry)));
    start = end + 1;
  }
  return names;
}

std::string WhyQtCannotStart(const std::string& chosen) {
  const std::string requested = chosen.empty() ? Environment("QT_QPA_PLATFORM") : std::string();
  const bool waylandSession =
      !Environment("WAYLAND_DISPLAY").empty() || Environment("XDG_SESSION_TYPE") == "wayland";
  const std::vector<std::string> names =
      QtPlatformsToTry(chosen.empty() ? requested : chosen, waylandSession);
  // Reading every plugin's metadata takes milliseconds: not done for Qt's
  // default, xcb, which comes with Qt's own GUI library.
  std::optional<std::set<std::string>> found;
  const auto plugins = [&]() -> const std::set<std::string>& {
    if (!found) found = PlatformPlugins();
    return *found;
  };
  std::vector<std::string> reasons;
  for (const std::string& name : names) {
    std::string why;
    if (!(requested.empty() && name == "xcb") && plugins().count(name) == 0) {
      why = "Qt の画面の方式 \"" + name + "\" がありません";
    } else if (name == "xcb") {
      why = WhyNoX();
    } else if (name.starts_with("wayland")) {
      why = WhyNoWayland();
    }
    if (why.empty()) return {};
    if (std::find(reasons.begin(), reasons.end(), why) == reasons.end()) reasons.push_back(why);
  }
  // Left to X: say what the resident program needs.
  if (requested.empty() && names.size() == 1 && names.front() == "xcb") {
    return reasons.front() + "。常駐するクイロブには動作中の X11 デスクトップが必要です。";
  }
  std::string line = "クイロブの画面を開けません";
  if (!requested.empty()) line += "（QT_QPA_PLATFORM=\"" + requested + "\"）";
  line += ": ";
  for (size_t i = 0; i < reasons.size(); ++i) line += (i == 0 ? "" : "、") + reasons[i];
  line += "。";
  if (!plugins().empty()) {
    line += "この計算機で使える方式: ";
    bool first = true;
    for (const std::string& key : plugins()) {
      line += (first ? "" : ", ") + key;
      first = false;
    }
    line += "。";
  }
  return line;
}

}  // namespace quillobe
