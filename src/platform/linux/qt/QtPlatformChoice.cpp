// The choice and the look for the Wayland plugin: only the plugin files
// named for Wayland have their metadata read, none is loaded.
#include "platform/linux/qt/QtPlatformChoice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>
#include <cstdlib>
#include <cstring>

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

// Whether a compositor answers on the session's Wayland socket.
bool WaylandAnswers() {
  if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) return true;
  QByteArray path = qgetenv("WAYLAND_DISPLAY");
  if (path.isEmpty()) path = "wayland-0";
  if (!path.startsWith('/')) path = qgetenv("XDG_RUNTIME_DIR") + '/' + path;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (static_cast<size_t>(path.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool answered =
      fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return answered;
}

std::string ChooseQtPlatform(const PlatformFacts& facts) {
  if (!facts.requested.empty() || facts.waylandDisplay.empty()) return {};
  // X, where there is one, serves without Qt's complaints about the plugin.
  if (!facts.waylandPlugin) return "xcb";
  if (facts.display.empty()) return "wayland";
  // XWayland serves where the compositor does not answer.
  if (!facts.compositorAnswers) return "xcb";
  // And should the compositor refuse us after all.
  return "wayland;xcb";
}

PlatformFacts ReadPlatformFacts() {
  PlatformFacts facts;
  facts.requested = Environment("QT_QPA_PLATFORM");
  facts.waylandDisplay = Environment("WAYLAND_DISPLAY");
  facts.display = Environment("DISPLAY");
  // Only a Wayland session asks.
  if (facts.requested.empty() && !facts.waylandDisplay.empty()) {
    facts.waylandPlugin = HasWaylandPlugin();
    facts.compositorAnswers = WaylandAnswers();
  }
  return facts;
}

}  // namespace quillobe
