// A form's notification icon and popup menu under Qt. On an XEmbed tray
// the icon's clicks reach the form as the mouse messages Windows numbers,
// and the form opens the menu itself, as on Windows. Where Qt's icon is a
// StatusNotifierItem the host draws the menu, read over dbusmenu from a
// QMenu that Qt exports: it is rebuilt from the form's menu model whenever
// the host opens it and the model has changed, and a choice made there is
// checked by the form as a popup menu's choice is. There a left click opens
// the program's own popup, and a middle click does a double click's job,
// which such hosts cannot send.
#pragma once

#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

// Shows the submenu of `root` at the pointer and waits; nullopt when it was
// dismissed or `alive` went meanwhile.
std::optional<ui::MenuChoice> ExecPopupMenu(const ui::MenuItem& root, const QFont& font,
                                            const std::weak_ptr<bool>& alive);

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
  QSystemTrayIcon* Icon() const { return icon_; }
  // Gives the icon the menu a StatusNotifierItem host draws (done by Show
  // where Qt's icon is one).
  void ExportMenu();
  // That menu; null until then.
  QMenu* ExportedMenu() const { return exported_; }
  // The exported menu, made again when the model differs from what it shows.
  void SyncExportedMenu();

 private:
  const ui::Form& form_;
  Calls calls_;
  QPointer<QSystemTrayIcon> icon_;
  QPointer<QMenu> exported_;
  bool statusNotifier_ = false;
  // What the exported menu was made from, so an unchanged model keeps the
  // item ids a host holds.
  QString exportedFrom_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillobe
