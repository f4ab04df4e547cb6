// A form's notification icon and popup menu under Qt; see QtTrayMenu.h.
#include "platform/linux/qt/QtTrayMenu.h"

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QVariant>

#include "ui/Form.h"

namespace quillobe {
namespace {

constexpr int32_t kWmLButtonDown = 0x201;
constexpr int32_t kWmLButtonDblClk = 0x203;
constexpr int32_t kWmRButtonDown = 0x204;
constexpr int32_t kWmMButtonDown = 0x207;

// File names may hold "&": doubled, "a&b.jpg" shows as it is.
QString MenuText(const std::string& caption) {
  return QString::fromStdString(caption).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// What a shown menu depends on, item by item.
void DescribeMenu(const ui::MenuItem& parent, QString& out) {
  for (const auto& item : parent.Children()) {
    if (!item->Visible()) continue;
    out += QString::fromStdString(item->Name()) + QLatin1Char('(') +
           QString::number(item->Index()) + QLatin1Char(')') +
           (item->Enabled() ? QLatin1Char('+') : QLatin1Char('-')) +
           QString::fromStdString(item->Caption()) + QLatin1Char('\0');
    if (!item->Children().empty()) {
      out += QLatin1Char('{');
      DescribeMenu(*item, out);
      out += QLatin1Char('}');
    }
  }
}

// Qt makes its icon a StatusNotifierItem when the session's watcher has a
// host the first time a tray icon is made, and keeps that choice for the
// whole run; the same question, asked just before, gives the same answer.
bool StatusNotifierHostRegistered() {
  static const bool registered = [] {
    const QDBusInterface watcher(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus());
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
  }();
  return registered;
}

}  // namespace

int32_t TrayMouseMessage(QSystemTrayIcon::ActivationReason reason, bool statusNotifier) {
  switch (reason) {
    case QSystemTrayIcon::Context:
      return kWmRButtonDown;
    case QSystemTrayIcon::DoubleClick:
      return kWmLButtonDblClk;
    case QSystemTrayIcon::Trigger:
      return statusNotifier ? kWmRButtonDown : kWmLButtonDown;
    case QSystemTrayIcon::MiddleClick:
      return statusNotifier ? kWmLButtonDblClk : kWmMButtonDown;
    default:
      return 0;
  }
}

void AppendMenuItems(QMenu& menu, const ui::MenuItem& root, std::vector<ui::MenuChoice>& choices) {
  for (const auto& item : root.Children()) {
    if (!item->Visible()) continue;
    if (item->IsSeparator()) {
      menu.addSeparator();
      continue;
    }
    if (!item->Children().empty()) {
      QMenu* submenu = menu.addMenu(MenuText(item->Caption()));
      submenu->setEnabled(item->Enabled());
      // What an exported menu shows of it.
      submenu->menuAction()->setEnabled(item->Enabled());
      AppendMenuItems(*submenu, *item, choices);
      continue;
    }
    QAction* action = menu.addAction(MenuText(item->Caption()));
    action->setEnabled(item->Enabled());
    action->setData(static_cast<qulonglong>(choices.size()));
    choices.push_back({item->Name(), item->Index()});
  }
}

std::optional<ui::MenuChoice> ExecPopupMenu(const ui::MenuItem& root, const QFont& font,
                                            const std::weak_ptr<bool>& alive) {
  QMenu menu;
  menu.setObjectName(QStringLiteral("PopupMenu"));
  menu.setFont(font);
  std::vector<ui::MenuChoice> choices;
  AppendMenuItems(menu, root, choices);
  // The menu's loop runs other handlers (timer ticks), which may close the form.
  const QAction* chosen = menu.exec(QCursor::pos());
  if (alive.expired() || chosen == nullptr || !chosen->data().isValid()) return std::nullopt;
  const auto at = static_cast<size_t>(chosen->data().toULongLong());
  if (at >= choices.size()) return std::nullopt;
  return choices[at];
}

QtTrayMenu::QtTrayMenu(const ui::Form& form, Calls calls) : form_(form), calls_(std::move(calls)) {}

QtTrayMenu::~QtTrayMenu() {
  // Later: this may go while one of their signals is handled (終了 chosen).
  if (icon_ != nullptr) {
    icon_->hide();
    icon_->deleteLater();
  }
  if (exported_ != nullptr) exported_->deleteLater();
}

void QtTrayMenu::Show(const ui::NotifyIconRecord& record) {
  if (icon_ == nullptr) {
    statusNotifier_ = StatusNotifierHostRegistered();
    icon_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/quillobe/quillobe.png")));
    // Queued: Qt's own handler of the click, or of the host's call, returns
    // before a menu or a dialog opens.
    QObject::connect(
        icon_, &QSystemTrayIcon::activated, icon_,
        [this, alive = std::weak_ptr<bool>(alive_)](QSystemTrayIcon::ActivationReason reason) {
          if (alive.expired()) return;
          if (const int32_t number = TrayMouseMessage(reason, statusNotifier_)) {
            calls_.mouseMessage(number);
          }
        },
        Qt::QueuedConnection);
    // Only for a StatusNotifierItem: on an XEmbed tray Qt would open a
    // context menu itself beside the one the form opens.
    if (statusNotifier_) ExportMenu();
  }
  icon_->setToolTip(QString::fromStdString(record.tip));
  icon_->show();
}

void QtTrayMenu::ExportMenu() {
  if (icon_ == nullptr || exported_ != nullptr) return;
  exported_ = new QMenu;
  exported_->setObjectName(QStringLiteral("ExportedMenu"));
  QObject::connect(exported_, &QMenu::aboutToShow, exported_,
                   [this, alive = std::weak_ptr<bool>(alive_)] {
                     if (!alive.expired()) SyncExportedMenu();
                   });
  SyncExportedMenu();
  icon_->setContextMenu(exported_);
}

void QtTrayMenu::SyncExportedMenu() {
  if (exported_ == nullptr || form_.Menus().empty()) return;
  const ui::MenuItem& root = *form_.Menus().front();
  QString from;
  DescribeMenu(root, from);
  if (from == exportedFrom_ && !exported_->isEmpty()) return;
  // Made anew: an id a host still holds from the old menu then names
  // nothing instead of the item that took its place.
  // Never called from a signal of the items it removes.
  exported_->clear();
  qDeleteAll(exported_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
  std::vector<ui::MenuChoice> choices;
  AppendMenuItems(*exported_, root, choices);
  for (QAction* action : exported_->findChildren<QAction*>()) {
    if (!action->data().isValid()) continue;
    const auto at = static_cast<size_t>(action->data().toULongLong());
    if (at >= choices.size()) continue;
    // Queued: handled once the host's call and the menu's own signals are
    // done with the item, which the choice may remove.
    QObject::connect(
        action, &QAction::triggered, exported_,
        [this, alive = std::weak_ptr<bool>(alive_), choice = choices[at]] {
          if (alive.expired()) return;
          calls_.chosen(choice);
          // The choice may have changed the lists.
          if (!alive.expired()) SyncExportedMenu();
        },
        Qt::QueuedConnection);
  }
  exportedFrom_ = std::move(from);
}

}  // namespace quillobe
