// A form's notification icon and popup menu under Qt; see QtTrayMenu.h.
#include "platform/linux/qt/QtTrayMenu.h"

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QScreen>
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

// Qt makes every tray icon of the run a StatusNotifierItem of its own when
// the session's watcher has a host the first time one is made; then ours is
// the only icon we may show. The same question, asked just before, gives
// the same answer.
bool QtIconsAreStatusNotifiers() {
  static const bool registered = [] {
    const QDBusInterface watcher(
        QString::fromLatin1(kStatusNotifierWatcher), QStringLiteral("/StatusNotifierWatcher"),
        QString::fromLatin1(kStatusNotifierWatcher), QDBusConnection::sessionBus());
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
  }();
  return registered;
}

// A host names the place in the screen's pixels; Qt places in its own.
QPoint LogicalPlace(const QPoint& at) {
  for (const QScreen* screen : QGuiApplication::screens()) {
    const qreal ratio = screen->devicePixelRatio();
    const QRect logical = screen->geometry();
    const QRect pixels(logical.topLeft() * ratio, logical.size() * ratio);
    if (pixels.contains(at)) return logical.topLeft() + (at - pixels.topLeft()) / ratio;
  }
  return at;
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
                                            const std::weak_ptr<bool>& alive,
                                            std::optional<QPoint> at) {
  QMenu menu;
  menu.setObjectName(QStringLiteral("PopupMenu"));
  menu.setFont(font);
  std::vector<ui::MenuChoice> choices;
  AppendMenuItems(menu, root, choices);
  // The menu's loop runs other handlers (timer ticks), which may close the form.
  // A Wayland client cannot place a window on the screen, and Qt's wayland
  // platform places a popup by the pointer.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) at.reset();
  const QAction* chosen = menu.exec(at ? LogicalPlace(*at) : QCursor::pos());
  if (alive.expired() || chosen == nullptr || !chosen->data().isValid()) return std::nullopt;
  const auto index = static_cast<size_t>(chosen->data().toULongLong());
  if (index >= choices.size()) return std::nullopt;
  return choices[index];
}

QtTrayMenu::QtTrayMenu(const ui::Form& form, Calls calls) : form_(form), calls_(std::move(calls)) {}

QtTrayMenu::~QtTrayMenu() {
  // Later: this may go while one of their calls is handled (終了 chosen);
  // the item leaves the bus at once all the same.
  if (icon_ != nullptr) {
    icon_->hide();
    icon_->deleteLater();
  }
  if (item_ != nullptr) {
    item_->Withdraw();
    item_->deleteLater();
  }
}

void QtTrayMenu::Show(const ui::NotifyIconRecord& record) {
  const bool first = !record_.has_value();
  record_ = record;
  if (first) {
    const std::weak_ptr<bool> alive = alive_;
    StatusNotifierItem::Calls calls{
        [this, alive](QSystemTrayIcon::ActivationReason reason, std::optional<QPoint> at) {
          const int32_t number = TrayMouseMessage(reason, true);
          if (alive.expired() || number == 0) return;
          popupAt_ = at;
          calls_.mouseMessage(number);
          if (!alive.expired()) popupAt_.reset();
        },
        [this, alive](bool) {
          if (!alive.expired()) ShowOneIcon();
        },
        DBusMenuExporter::Calls{[this, alive]() -> const ui::MenuItem* {
                                  if (alive.expired() || form_.Menus().empty()) return nullptr;
                                  return form_.Menus().front().get();
                                },
                                [this, alive](const ui::MenuChoice& choice) {
                                  if (alive.expired()) return;
                                  calls_.chosen(choice);
                                  // The choice may have changed the lists.
                                  if (!alive.expired() && item_ != nullptr) item_->Menu().Sync();
                                }}};
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
      auto item = std::make_unique<StatusNotifierItem>(bus, std::move(calls));
      if (item->Publish()) item_ = item.release();
    }
  }
  if (item_ != nullptr) item_->SetToolTip(QString::fromStdString(record.tip));
  ShowOneIcon();
}

void QtTrayMenu::ShowOneIcon() {
  if (!record_) return;
  if ((item_ != nullptr && item_->Shown()) || QtIconsAreStatusNotifiers()) {
    if (icon_ != nullptr) {
      icon_->hide();
      icon_->deleteLater();
      icon_ = nullptr;
    }
    return;
  }
  if (icon_ == nullptr) {
    icon_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/quillobe/quillobe.png")));
    // Queued: Qt's own handler of the click returns before a menu or a
    // dialog opens.
    QObject::connect(
        icon_, &QSystemTrayIcon::activated, icon_,
        [this, alive = std::weak_ptr<bool>(alive_)](QSystemTrayIcon::ActivationReason reason) {
          if (alive.expired()) return;
          if (const int32_t number = TrayMouseMessage(reason, false)) calls_.mouseMessage(number);
        },
        Qt::QueuedConnection);
  }
  icon_->setToolTip(QString::fromStdString(record_->tip));
  icon_->show();
}

std::optional<QPoint> QtTrayMenu::TakePopupPlace() {
  std::optional<QPoint> at = popupAt_;
  popupAt_.reset();
  return at;
}

}  // namespace quillobe
