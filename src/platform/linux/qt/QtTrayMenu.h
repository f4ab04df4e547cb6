// A form's notification icon and popup menu under Qt. Where the session has
// a StatusNotifierItem host the icon is our own item on the session bus
// (QtStatusNotifierItem), whose menu the host draws from the form's menu
// model, read over dbusmenu; a left click (Activate) and the host's
// ContextMenu open the program's own popup at the place the host names, and
// a middle click does a double click's job, which such hosts cannot send.
// Elsewhere it is Qt's icon on an XEmbed tray, whose clicks reach the form
// as the mouse messages Windows numbers, and the form opens the menu itself,
// as on Windows. A host that appears later takes the icon over; only one is
// shown.
#pragma once

#include <QFont>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/qt/QtStatusNotifierItem.h"
#include "ui/FormView.h"

namespace quillobe {

// The mouse message, as Windows numbers them, that an icon's click reaches
// the form as, by the way Qt reported it: a StatusNotifierItem host sends
// Activate for a left click, which opens the menu there, and
// SecondaryActivate for a middle one. Zero: none.
int32_t TrayMouseMessage(QSystemTrayIcon::ActivationReason reason, bool statusNotifier);

// The visible items under `root` as a menu; a chosen action's data is its
// place in `choices`. No caption of ours marks a mnemonic.
void AppendMenuItems(QMenu& menu, const ui::MenuItem& root, std::vector<ui::MenuChoice>& choices);

// Shows the submenu of `root` at `at` (in the screen's pixels), else at the
// pointer, and waits; nullopt when it was dismissed or `alive` went
// meanwhile.
std::optional<ui::MenuChoice> ExecPopupMenu(const ui::MenuItem& root, const QFont& font,
                                            const std::weak_ptr<bool>& alive,
                                            std::optional<QPoint> at = std::nullopt);

class QtTrayMenu {
 public:
  struct Calls {
    // Each is called from the event loop, never inside Qt's handling of the
    // click, and only while the form can take it.
    std::function<void(int32_t)> mouseMessage;
    std::function<void(const ui::MenuChoice&)> chosen;
  };
  // `form`'s first menu root is the menu the icon carries.
  QtTrayMenu(const ui::Form& form, Calls calls);
  ~QtTrayMenu();
  QtTrayMenu(const QtTrayMenu&) = delete;
  QtTrayMenu& operator=(const QtTrayMenu&) = delete;

  // Makes or updates the icon; needs the toolkit.
  void Show(const ui::NotifyIconRecord& record);
  // Qt's icon on an XEmbed tray; null while a StatusNotifierItem host shows
  // ours.
  QSystemTrayIcon* Icon() const { return icon_; }
  // Our item on the session bus; null without one.
  StatusNotifierItem* Item() const { return item_; }
  // Where the popup the form opens next should be, when a host said; taken
  // once.
  std::optional<QPoint> TakePopupPlace();

 private:
  void ShowOneIcon();

  const ui::Form& form_;
  Calls calls_;
  std::optional<ui::NotifyIconRecord> record_;
  QPointer<QSystemTrayIcon> icon_;
  QPointer<StatusNotifierItem> item_;
  std::optional<QPoint> popupAt_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillobe
