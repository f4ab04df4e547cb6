// MainForm's declaration and handlers: the notification icon's Load and
// Unload, its mouse notifications, and every Click of the popup menu; and
// the helpers its menu item arrays are filled with.
#include "app/MainForm.h"

#include <string>

#include "app/App.h"
#include "settings/FileDialog.h"
#include "settings/Help.h"
#include "settings/SettingsDialog.h"
#include "sources/TimedRotation.h"
#include "ui/FormView.h"
#include "ui/WordedDeclaration.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {
namespace {

using ui::EventType;
using ui::MenuSpec;

// Item 0 of each array is replaced or hidden by the feature that fills it
// before the menu is first shown.
constexpr const char* kArrayPlaceholder = "（なし）";

MenuSpec Item(const char* name, std::string_view caption, std::vector<MenuSpec> children = {}) {
  return MenuSpec{name, -1, std::string(caption), true, true, std::move(children)};
}

MenuSpec ArrayItem0(const char* name) {
  return MenuSpec{name, 0, kArrayPlaceholder, true, true, {}};
}

MenuSpec Hidden(MenuSpec item) {
  item.visible = false;
  return item;
}

ui::FormSpec MakeMainFormSpec(const PlatformWords& words) {
  ui::FormSpec spec;
  spec.name = "MainForm";
  spec.caption = std::string(kDisplayName);
  spec.border = ui::BorderStyle::None;
  spec.showInTaskbar = false;
  spec.controlBox = false;
  // The root is never shown as a menu bar; only its submenu pops up.
  MenuSpec root =
      Item("mnu_00", "mnu_00",
           {Item("mnu_01", "壁紙",
                 {Item("mnu_011", "ユーザー指定フォルダ", {ArrayItem0("mnu_11")}),
                  Item("mnu_012", "標準設定",
                       {Item("mnu_013", words.picturesMenu, {ArrayItem0("mnu_12")}),
                        Item("mnu_014", words.systemFolderMenu, {ArrayItem0("mnu_13")}),
                        Item("mnu_015", words.wallpaperFolderMenu, {ArrayItem0("mnu_14")})}),
                  Item("menu_fav", "お気に入り", {ArrayItem0("mnu_16")}),
                  Item("menu_indi", "個別設定壁紙", {ArrayItem0("mnu_17")}),
                  Item("menu_recent", "最近の壁紙", {ArrayItem0("mnu_15")}),
                  Item("mnu_30", "設定を復元"),
                  // Last, so every other item keeps its place; shown while
                  // the rotation runs.
                  Hidden(Item("mnu_next", "次の壁紙"))}),
            Item("mnu_20", "参照..."), Item("mnu_03", "-"), Item("mnu_setting", "設定"),
            Item("mnu_help", "ヘルプ"), Item("mnu_end", "終了")});
  root.visible = false;
  spec.menus.push_back(std::move(root));
  return spec;
}

ui::NotifyIconRecord MakeNotifyIconRecord() {
  ui::NotifyIconRecord record;
  record.uID = 1;
  record.uFlags = 7;  // NIF_MESSAGE | NIF_ICON | NIF_TIP
  record.uCallbackMessage = kNotifyCallbackMessage;
  record.tip = std::string(kDisplayName);
  return record;
}

void Browse(App& app, ui::Form& form) {
  // A fresh dialog object for the one call.
  const std::string path = cDialog(app.host.Ui())
                               .StartIn(app.settings.foldername)
                               .ShowOpen(form.View() ? form.View()->Handle() : 0, kOfnHideReadOnly,
                                         kImageFilter, 0, kBrowseTitle, "");
  if (!path.empty()) ApplyWallpaper(app, "15", path);
}

void BindMainForm(App& app, ui::Form& form) {
  form.On(EventType::Load, "MainForm", [](ui::Form& f, const ui::Event&) {
    // The result is not examined: without an icon the program stays resident.
    if (f.View()) f.View()->AddNotifyIcon(MakeNotifyIconRecord());
  });
  form.On(EventType::MouseMove, "MainForm", [&app](ui::Form& f, const ui::Event& e) {
    if (e.x == kWmLButtonDblClk) {
      ApplyWallpaper(app, "30", "");
    } else if (e.x == kWmRButtonDown) {
      if (f.View()) f.View()->SetForeground();
      f.PopupMenu("mnu_00");
    }
  });
  form.On(EventType::Unload, "MainForm", [&app](ui::Form& f, const ui::Event&) {
    if (f.View()) f.View()->DeleteNotifyIcon(MakeNotifyIconRecord());
    StopTimer(app);
    app.host.Ui().Quit();
  });
  // The folder menus hand over the caption, a bare file name.
  for (const auto& source : {std::pair{"mnu_11", "11"}, std::pair{"mnu_12", "12"},
                             std::pair{"mnu_13", "13"}, std::pair{"mnu_14", "14"}}) {
    const char* kind = source.second;
    form.On(EventType::Click, source.first, [&app, kind](ui::Form& f, const ui::Event& e) {
      ApplyWallpaper(app, kind, f.Menu(e.name, e.index).Caption());
    });
  }
  // The lists hand over the item's index, which is its slot.
  for (const auto& source : {std::pair{"mnu_15", "Recent"}, std::pair{"mnu_16", "Favorite"},
                             std::pair{"mnu_17", "Individual"}}) {
    const char* kind = source.second;
    form.On(EventType::Click, source.first, [&app, kind](ui::Form&, const ui::Event& e) {
      ApplyWallpaper(app, kind, std::to_string(e.index));
    });
  }
  form.On(EventType::Click, "mnu_30",
          [&app](ui::Form&, const ui::Event&) { ApplyWallpaper(app, "30", ""); });
  form.On(EventType::Click, "mnu_next",
          [&app](ui::Form&, const ui::Event&) { NextWallpaper(app); });
  form.On(EventType::Click, "mnu_20", [&app](ui::Form& f, const ui::Event&) { Browse(app, f); });
  form.On(EventType::Click, "mnu_setting",
          [&app](ui::Form&, const ui::Event&) { ShowSettingsDialog(app); });
  form.On(EventType::Click, "mnu_help", [&app](ui::Form&, const ui::Event&) { ShowHelp(app); });
  form.On(EventType::Click, "mnu_end",
          [&app](ui::Form&, const ui::Event&) { UnloadMainForm(app); });
}

}  // namespace

const ui::FormSpec& MainFormSpec(const PlatformWords& words) {
  return WordedDeclaration(words, MakeMainFormSpec);
}

App::App(Host& h) : host(h), mainForm(std::make_unique<ui::Form>(MainFormSpec(h.Words()))) {}

bool LoadMainForm(App& app) {
  ui::Form& form = *app.mainForm;
  BindMainForm(app, form);
  return form.Open(app.host.Ui().CreateView(form));
}

void UnloadMainForm(App& app) { app.mainForm->Close(); }

}  // namespace quillobe
