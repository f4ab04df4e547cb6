// The choice and the look for the Wayland plugin: only the plugin files
// named for Wayland have their metadata read, none is loaded.
#include "platform/linux/qt/QtPlatformChoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>
#include <cstdlib>

namespace quillobe {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool HasWaylandPlugin() {
  QStringList folders;
  if (const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty()) {
    folders << own;
  }
  for (const QString& path : QCoreApplication::libraryPaths()) {
    folders << path + QStringLiteral("/platforms");
  }
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  for (const QString& folder : folders) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*wayland*")}, QDir::Files)) {
      const QJsonObject meta = QPluginLoader(dir.filePath(name)).metaData();
      const QJsonArray keys =
          meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
      for (const auto& key : keys) {
        if (key.toString().compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0) {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

std::string ChooseQtPlatform(const PlatformFacts& facts) {
  if (!facts.requested.empty() || facts.waylandDisplay.empty()) return {};
  if (!facts.waylandPlugin) return "xcb";
  // XWayland, where it runs, still serves when the compositor refuses us.
  return facts.display.empty() ? "wayland" : "wayland;xcb";
}

PlatformFacts ReadPlatformFacts() {
  PlatformFacts facts;
  facts.requested = Environment("QT_QPA_PLATFORM");
  facts.waylandDisplay = Environment("WAYLAND_DISPLAY");
  facts.display = Environment("DISPLAY");
  // Only a Wayland session asks.
  if (facts.requested.empty() && !facts.waylandDisplay.empty()) {
    facts.waylandPlugin = HasWaylandPlugin();
  }
  return facts;
}

}  // namespace quillobe
