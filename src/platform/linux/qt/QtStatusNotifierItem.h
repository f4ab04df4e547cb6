// The program's org.kde.StatusNotifierItem on the session bus, with its menu
// exported over dbusmenu beside it. It registers with the session's
// StatusNotifierWatcher whenever one appears, so a panel started after the
// program, or started again, gets the item; it says whether a host is there
// to draw it, so that a tray of another kind can stand in meanwhile.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/qt/QtDBusMenu.h"

namespace quillobe {

class StatusNotifierItem : public QDBusVirtualObject {
 public:
  struct Calls {
    // A click, as Qt names a tray icon's, and where the host asked a menu
    // to open (in the screen's pixels; none when it did not say). Called
    // from the event loop once the host's call is answered.
    std::function<void(QSystemTrayIcon::ActivationReason, std::optional<QPoint>)> activated;
    // Whether a host now draws the item.
    std::function<void(bool)> shown;
    DBusMenuExporter::Calls menu;
  };
  // Owns `menu`'s exporter; nothing is on the bus before Publish.
  StatusNotifierItem(QDBusConnection bus, Calls calls);
  ~StatusNotifierItem() override;
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Puts the item and its menu on the bus and registers with the watcher
  // now and whenever one appears; false when the bus refused the objects.
  bool Publish();
  // Takes the item off the bus at once (the object itself may outlive it).
  void Withdraw();
  bool Shown() const { return shown_; }
  void SetToolTip(const QString& tip);
  const QString& ServiceName() const { return service_; }
  DBusMenuExporter& Menu() const { return *menu_; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QVariant Property(const QString& name) const;
  void Register();
  void AskWhetherHosted();
  void SetShown(bool shown);
  void Emit(const char* signal);

  QDBusConnection bus_;
  Calls calls_;
  QString service_;
  QString tip_;
  std::unique_ptr<DBusMenuExporter> menu_;
  QDBusServiceWatcher watcher_;
  // Started by the watcher's host signals: QtDBus hands a bus signal only
  // to a slot, and a timer's start() is one.
  QTimer hostChanged_;
  // Clicks a host sent, handed on once its call is answered.
  std::vector<std::pair<QSystemTrayIcon::ActivationReason, std::optional<QPoint>>> clicks_;
  QTimer handOn_;
  bool published_ = false;
  bool shown_ = false;
  // The item's icon at the sizes hosts ask for, and its name in the icon
  // theme where the package installed it (empty where it did not).
  QList<QImage> icons_;
  QString iconName_;
  QString iconThemePath_;
};

// The session's watcher: where an item registers.
extern const char* const kStatusNotifierWatcher;

}  // namespace quillobe
