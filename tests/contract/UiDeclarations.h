// The windows both renderers' contract suites open: a form with every kind
// of control (a frame and a picture box holding controls, a reversed scroll
// range, a default and a cancel button), and a hidden form with a popup
// menu (a submenu with a menu item array, a hidden, a separator and a
// disabled item), and a settings-dialog shape (pages over a tab strip);
// and the line changes both renderers must make one line at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/Declaration.h"
#include "ui/Form.h"

namespace contract {

namespace ui = quillobe::ui;
using ui::ControlKind;

inline ui::ControlSpec Ctl(ControlKind kind, const char* name, const char* caption, ui::Twips place,
                           uint32_t flags = 0) {
  ui::ControlSpec spec;
  spec.kind = kind;
  spec.name = name;
  spec.caption = caption;
  spec.place = place;
  spec.flags = flags;
  return spec;
}

inline const ui::FormSpec& EveryKindSpec() {
  static const ui::FormSpec spec = [] {
    ui::FormSpec s;
    s.name = "UiContract";
    s.caption = "クイロブ　設定";
    s.width = 9000;
    s.height = 7200;
    s.left = 1440;
    s.top = 720;
    s.border = ui::BorderStyle::FixedDialog;
    s.controls = {
        Ctl(ControlKind::Label, "Lbl_01", "壁紙の表示方法", {120, 120, 2400, 255}),
        Ctl(ControlKind::Button, "cmdOK", "OK", {120, 480, 1095, 360}, ui::kDefaultButton),
        Ctl(ControlKind::Button, "cmdCancel", "キャンセル", {1320, 480, 1095, 360},
            ui::kCancelButton),
        Ctl(ControlKind::CheckBox, "Chk_02", "アスペクト比を維持して拡大", {120, 960, 2895, 255}),
        Ctl(ControlKind::TextBox, "Txt_Main", "初期値", {120, 1320, 2400, 285}),
        Ctl(ControlKind::ListBox, "ListFav", "", {120, 1680, 2400, 900}),
        Ctl(ControlKind::ComboList, "Cmb_01", "", {120, 2700, 2400, 300}),
        Ctl(ControlKind::HScrollBar, "Scr_Mag", "", {120, 3120, 2400, 255}),
        Ctl(ControlKind::VScrollBar, "Scl_01", "", {2640, 120, 255, 2400}),
        Ctl(ControlKind::Frame, "fraSample1", "サンプル", {3000, 120, 2800, 1500}),
        Ctl(ControlKind::CheckBox, "Chk_03", "余白なし", {120, 300, 2000, 255}, ui::kDisabled),
        Ctl(ControlKind::PictureBox, "Pics_01", "", {3000, 1800, 2800, 1500}, ui::kBorder),
        Ctl(ControlKind::Label, "Lbl_Time", "分", {120, 120, 600, 255}),
        Ctl(ControlKind::Image, "Img_01", "", {3000, 3420, 960, 720}, ui::kStretch),
        Ctl(ControlKind::TabStrip, "tbsOptions", "", {120, 3600, 5600, 1200}),
        Ctl(ControlKind::Button, "cmdHidden", "隠し", {120, 4900, 1095, 360}, ui::kHidden),
        // Last in the tab order, so Tab from the tab strip would reach it.
        Ctl(ControlKind::TextBox, "Txt_filename", "no1.bmp", {3000, 4900, 1095, 285}, ui::kNoFocus),
    };
    auto& c = s.controls;
    c[5].items = {"一", "二", "三"};
    c[6].items = {"中央", "並べて表示", "拡大"};
    c[7].min = 10, c[7].max = 200, c[7].smallChange = 1, c[7].largeChange = 10, c[7].value = 100;
    // A reversed range: the top is the maximum.
    c[8].min = 100, c[8].max = 0, c[8].value = 25;
    c[10].index = 0, c[10].container = "fraSample1";
    c[11].index = 1;
    c[12].container = "Pics_01", c[12].containerIndex = 1;
    c[14].items = {"全般", "タイマー"};
    return s;
  }();
  return spec;
}

inline const ui::FormSpec& HiddenFormSpec() {
  static const ui::FormSpec spec = [] {
    ui::FormSpec s;
    s.name = "TrayContract";
    s.caption = "クイロブ";
    s.border = ui::BorderStyle::None;
    s.showInTaskbar = false;
    s.controlBox = false;
    auto item = [](const char* name, const char* caption, bool enabled = true, bool visible = true,
                   std::vector<ui::MenuSpec> children = {}) {
      return ui::MenuSpec{name, -1, caption, enabled, visible, std::move(children)};
    };
    ui::MenuSpec root =
        item("mnu_00", "mnu_00", true, false,
             {item("mnu_01", "壁紙", true, true, {{"mnu_11", 0, "a.jpg", true, true, {}}}),
              item("mnu_hidden", "隠れた", true, false), item("mnu_03", "-"),
              item("mnu_off", "無効", false), item("mnu_end", "終了")});
    s.menus.push_back(std::move(root));
    return s;
  }();
  return spec;
}

// A settings-dialog shape: a client-sized form with key preview, a page laid
// over a tab strip, a frame on the page whose label runs under a check box.
inline const ui::FormSpec& PagesSpec() {
  static const ui::FormSpec spec = [] {
    ui::FormSpec s;
    s.name = "PagesContract";
    s.caption = "ページ";
    s.width = 4695;
    s.height = 5865;
    s.clientSize = true;
    s.keyPreview = true;
    s.border = ui::BorderStyle::FixedDialog;
    s.controls = {
        Ctl(ControlKind::TabStrip, "tbsOptions", "", {120, 120, 4455, 5205}),
        Ctl(ControlKind::PictureBox, "picOptions", "", {210, 480, 4275, 4740}),
        Ctl(ControlKind::Frame, "fraSample1", "特殊設定", {0, 120, 4215, 1545}),
        Ctl(ControlKind::Label, "Lbl_exam", "三行の説明", {120, 240, 3975, 735}),
        Ctl(ControlKind::CheckBox, "Chk_02", "拡大", {360, 840, 2895, 255}),
    };
    auto& c = s.controls;
    c[0].items = {"全般", "タイマー設定", "お気に入り", "その他", "特殊"};
    c[1].index = 0;
    c[2].container = "picOptions", c[2].containerIndex = 0;
    c[3].container = "fraSample1";
    c[4].container = "fraSample1";
    return s;
  }();
  return spec;
}

// Changes of a control's lines, each after the one before, on a control of
// three lines or more: in the middle, at both ends, of the chosen line and
// on either side of it.
struct LineStep {
  const char* what;
  std::function<void(ui::Control&)> change;
};

inline const std::vector<LineStep>& LineSteps() {
  static const std::vector<LineStep> steps = {
      {"added at the end", [](ui::Control& c) { c.AddItem("末尾"); }},
      {"added before the chosen line",
       [](ui::Control& c) {
         c.SetListIndex(1);
         c.AddItem("挿入", 1);
       }},
      {"retitled", [](ui::Control& c) { c.SetLineText(2, "改名"); }},
      {"the chosen line retitled", [](ui::Control& c) { c.SetLineText(c.ListIndex(), "選択中"); }},
      {"removed after the chosen line", [](ui::Control& c) { c.RemoveItem(c.ListCount() - 1); }},
      {"added at the front", [](ui::Control& c) { c.AddItem("先頭", 0); }},
      {"removed before the chosen line", [](ui::Control& c) { c.RemoveItem(0); }},
  };
  return steps;
}

}  // namespace contract
