// OpsForm, the settings dialog: its declaration (five pages behind a tab
// strip, OK, Cancel and Apply below) and its handlers. The controls are the
// only copy of the user's edits until Apply or OK takes them all, in a
// fixed order; the history's clear button and the individual page act at
// once.
#include "settings/SettingsDialog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/PathRoutines.h"
#include "individual_entries/IndividualPage.h"
#include "settings/FolderPicker.h"
#include "settings/OpsFormPages.h"
#include "settings/Shortcuts.h"
#include "sources/FavoritesPage.h"
#include "sources/FolderMenus.h"
#include "sources/RecentHistory.h"
#include "sources/TimedRotation.h"
#include "ui/FormView.h"
#include "ui/WordedDeclaration.h"
#include "wallpaper/FitToScreen.h"

namespace quillobe {
namespace {

using ui::ControlKind;
using ui::EventType;
using ui::Twips;

// Must equal the number of tab captions in MakeOpsFormSpec: Load goes through the pages by this
// count, while ShowSelectedPage goes by the tab strip's own.
constexpr int32_t kPageCount = 5;
constexpr int32_t kShownPageLeft = 210;
// Far enough left that nothing of a page shows: one 4245 wide placed here ends at -15755. Pages
// are switched by moving them between this place and kShownPageLeft.
constexpr int32_t kHiddenPageLeft = -20000;
constexpr int32_t kPageTop = 480;
constexpr int32_t kTabKey = 9;
constexpr int32_t kCtrlOnly = 2;
constexpr int32_t kMinSeconds = 10;
constexpr int32_t kMaxSeconds = 1800;
constexpr int32_t kMsPerSecond = 1000;

// The intervals longer than the slider reaches, in their list's order
// after its first line, which leaves the interval to the slider.
struct LongInterval {
  const char* caption;
  int32_t seconds;
};
constexpr const char* kSliderInterval = "スライダー";
constexpr LongInterval kLongIntervals[] = {
    {"1 時間", 3600}, {"6 時間", 6 * 3600}, {"1 日", 24 * 3600}};
static_assert(24 * 3600 * int64_t{kMsPerSecond} <= INT32_MAX, "Timers_Interval is 32 bits");
constexpr const char* kOrders[] = {"名前順", "シャッフル"};

// The display styles, in the drop-down list's order, with their values.
struct StyleRow {
  const char* caption;
  const char* pos;
  const char* style;
};
// StyleLine returns indexes into this table, so its order must not change without that function.
// Apply goes the other way and finds a row by its caption, so the captions must stay distinct.
constexpr StyleRow kStyles[] = {
    {"中央に表示", "0", "0"}, {"並べて表示", "1", "0"}, {"拡大して表示", "0", "2"}};

constexpr std::string_view kNotStoredText =
    "設定を保存できませんでした。次に起動したときには元の設定に戻ります。";
constexpr std::string_view kStartupText = "スタートアップ";
// This text and the next continue a sentence that ApplyShortcut begins with the shortcut's name,
// so neither stands alone.
constexpr std::string_view kNotMadeText = "のショートカットを作成できませんでした。";
constexpr std::string_view kNotKilledText = "のショートカットを削除できませんでした。";

ui::FormSpec MakeOpsFormSpec(const PlatformWords& words) {
  ui::FormSpec spec;
  spec.name = std::string(kOpsFormName);
  spec.caption = std::string(kOpsFormCaption);
  spec.width = 4695;
  spec.height = 5865;
  // The places below fill the client area to its edges.
  spec.clientSize = true;
  spec.border = ui::BorderStyle::FixedDialog;
  spec.showInTaskbar = false;
  spec.keyPreview = true;
  spec.startPosition = ui::StartPosition::CenterScreen;
  std::vector<ui::ControlSpec>& c = spec.controls;
  const In form{};
  ui::ControlSpec tabs =
      Declare(ControlKind::TabStrip, "tbsOptions", -1, "", Twips{120, 120, 4455, 5205}, form);
  tabs.items = {"全般", "タイマー設定", "お気に入り", "その他", "特殊"};
  c.push_back(std::move(tabs));
  // The pages outside the window are disabled from the start, as the tab
  // strip leaves them, so Tab never moves the focus onto a page not shown.
  for (int16_t i = 0; i < kPageCount; ++i) {
    c.push_back(Declare(
        ControlKind::PictureBox, "picOptions", i, "",
        Twips{i == 0 ? kShownPageLeft : kHiddenPageLeft, kPageTop, i == 0 ? 4275 : 4245, 4740},
        form, i == 0 ? 0u : uint32_t{ui::kDisabled}));
  }

  // The general page.
  const In general{"picOptions", 0};
  const In folderFrame{"fraSample1", 0};
  const In styleFrame{"fraSample1", 1};
  const In specialFrame{"fraSample1", 2};
  c.push_back(Declare(ControlKind::Frame, "fraSample1", 0, "ユーザー指定フォルダ",
                      Twips{0, 120, 4215, 1065}, general));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 0,
                      " 指定したフォルダに含まれる画像ファイルの一覧が壁紙として利用でします。",
                      Twips{120, 240, 3975, 375}, folderFrame));
  c.push_back(Declare(ControlKind::Label, "Label1", -1, "", Twips{120, 720, 3255, 255}, folderFrame,
                      ui::kBorder | ui::kElideMiddle));
  c.push_back(Declare(ControlKind::TextBox, "Text1", -1, "", Twips{}, folderFrame, ui::kHidden));
  // The shell's name for the folder, stored as displayname; the label shows
  // the folder itself, the one the menu lists.
  c.push_back(
      Declare(ControlKind::TextBox, "Text1_name", -1, "", Twips{}, folderFrame, ui::kHidden));
  c.push_back(Declare(ControlKind::Button, "Btn_01", -1, "参照...", Twips{3480, 720, 615, 255},
                      folderFrame));
  c.push_back(Declare(ControlKind::Frame, "fraSample1", 1, "表示スタイルと設定の保存",
                      Twips{0, 1320, 4215, 1665}, general));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 1, " 壁紙の表示スタイルを選択します。",
                      Twips{120, 240, 3735, 255}, styleFrame));
  ui::ControlSpec styles =
      Declare(ControlKind::ComboList, "Cmb_Style", -1, "", Twips{360, 480, 3615, 300}, styleFrame);
  for (const StyleRow& row : kStyles) styles.items.emplace_back(row.caption);
  c.push_back(std::move(styles));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 2, std::string(words.keptWallpaperLabel),
                      Twips{120, 960, 3975, 375}, styleFrame));
  c.push_back(Declare(ControlKind::CheckBox, "Chk_01", -1, "設定を保存",
                      Twips{360, 1320, 2295, 255}, styleFrame));
  c.push_back(Declare(ControlKind::Frame, "fraSample1", 2, "特殊設定", Twips{0, 3120, 4215, 1545},
                      general));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 3,
                      " アスペクト比（縦横の比率）を保存して拡大することが出来ます。"
                      "この機能を使用すると上記表示スタイルの設定は無視されます。",
                      Twips{120, 240, 3975, 735}, specialFrame));
  c.push_back(Declare(ControlKind::CheckBox, "Chk_02", -1, "アスペクト比を維持して拡大",
                      Twips{360, 840, 2895, 255}, specialFrame));
  c.push_back(Declare(ControlKind::CheckBox, "Chk_03", -1, "余白を作らない",
                      Twips{840, 1200, 2415, 255}, specialFrame));

  // The timer page.
  const In timer{"picOptions", 1};
  const In timerFolder{"fraSample2", 0};
  const In interval{"fraSample2", 1};
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 5, " タイマーによって壁紙を変更します。",
                      Twips{0, 120, 3975, 255}, timer));
  c.push_back(Declare(ControlKind::Frame, "fraSample2", 0, "フォルダ指定",
                      Twips{0, 360, 4215, 1065}, timer));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 4,
                      " 壁紙にする画像があるフォルダを指定してください。",
                      Twips{120, 240, 3975, 255}, timerFolder));
  c.push_back(Declare(ControlKind::Label, "Label2", -1, "", Twips{120, 600, 3135, 255}, timerFolder,
                      ui::kBorder | ui::kElideMiddle));
  c.push_back(Declare(ControlKind::TextBox, "Text2", -1, "", Twips{}, timerFolder, ui::kHidden));
  c.push_back(Declare(ControlKind::Button, "Btn_02", -1, "参照...", Twips{3360, 600, 735, 255},
                      timerFolder));
  c.push_back(Declare(ControlKind::Frame, "fraSample2", 1, "タイマーの間隔",
                      Twips{0, 1560, 4215, 1185}, timer));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 6,
                      " 壁紙を切り替える間隔を指定してください。", Twips{120, 240, 3975, 255},
                      interval));
  ui::ControlSpec slider =
      Declare(ControlKind::HScrollBar, "Scl_01", -1, "", Twips{240, 480, 3735, 255}, interval);
  slider.min = kMinSeconds;
  slider.max = kMaxSeconds;
  slider.largeChange = 10;
  slider.smallChange = 1;
  slider.value = kMinSeconds;
  c.push_back(std::move(slider));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 7, " 現在の設定値",
                      Twips{1680, 840, 1215, 255}, interval));
  c.push_back(Declare(ControlKind::Label, "Lbl_Time", -1, std::to_string(kMinSeconds),
                      Twips{2880, 840, 495, 255}, interval, ui::kAlignRight));
  c.push_back(
      Declare(ControlKind::Label, "Lbl_exam", 8, "秒", Twips{3480, 840, 375, 255}, interval));
  // Beside the slider, in the room its frame leaves at the left.
  ui::ControlSpec longer =
      Declare(ControlKind::ComboList, "Cmb_Interval", -1, "", Twips{120, 810, 1455, 300}, interval);
  longer.items.emplace_back(kSliderInterval);
  for (const LongInterval& row : kLongIntervals) longer.items.emplace_back(row.caption);
  c.push_back(std::move(longer));
  c.push_back(Declare(ControlKind::CheckBox, "Chk_04", -1, "タイマーを有効にする",
                      Twips{120, 3000, 3375, 255}, timer));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 9,
                      "注：タイマーを有効にしていても、ほかの壁紙を指定すると、"
                      "タイマーは自動的に無効になります。",
                      Twips{120, 3480, 3975, 375}, timer));
  // The rotation's own choices, in the room below the note.
  c.push_back(
      Declare(ControlKind::Label, "Lbl_exam", 18, "順番", Twips{120, 3990, 495, 255}, timer));
  ui::ControlSpec order =
      Declare(ControlKind::ComboList, "Cmb_Order", -1, "", Twips{600, 3945, 1455, 300}, timer);
  for (const char* caption : kOrders) order.items.emplace_back(caption);
  c.push_back(std::move(order));
  c.push_back(Declare(ControlKind::CheckBox, "Chk_sub", -1, "サブフォルダも含める",
                      Twips{2160, 3975, 2055, 255}, timer));
  c.push_back(Declare(ControlKind::CheckBox, "Chk_resume", -1, "起動時に再開する",
                      Twips{120, 4380, 1935, 255}, timer));
  c.push_back(Declare(ControlKind::CheckBox, "Chk_each", -1, "画面ごとに別の画像",
                      Twips{2160, 4380, 2055, 255}, timer));

  DeclareFavoritesPage(c);

  // The shortcuts page.
  const In other{"picOptions", 3};
  const In startup{"fraSample3", 0};
  const In sendTo{"fraSample3", 1};
  const In history{"fraSample3", 2};
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 14, "各種ショートカットの設定",
                      Twips{0, 120, 2415, 255}, other));
  c.push_back(Declare(ControlKind::Frame, "fraSample3", 0, "スタートアップ",
                      Twips{0, 360, 4215, 1095}, other));
  c.push_back(Declare(ControlKind::CheckBox, "Chk_start", -1, "スタートアップに登録する。",
                      Twips{120, 240, 3975, 255}, startup));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 10,
                      "　スタートアップに登録すると、コンピューターの起動時に自動的に"
                      "このプログラムが起動します。",
                      Twips{120, 600, 3975, 375}, startup));
  c.push_back(Declare(ControlKind::Frame, "fraSample3", 1, std::string(words.sendToName),
                      Twips{0, 1560, 4215, 1935}, other));
  c.push_back(Declare(ControlKind::CheckBox, "Chk_send", -1, std::string(words.sendToCheck),
                      Twips{120, 240, 3855, 255}, sendTo));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 11, std::string(words.sendToLabel),
                      Twips{120, 600, 3975, 615}, sendTo));
  c.push_back(Declare(ControlKind::Label, "Lbl_exam", 12,
                      "　ファイルの種類が、「bmp」、「jpg」のファイルを選択して、壁紙にすることが"
                      "出来ます。そのほかの種類のファイルを選択しても、何も起こりません。",
                      Twips{120, 1200, 3975, 615}, sendTo));
  c.push_back(Declare(ControlKind::Frame, "fraSample3", 2, "壁紙の履歴", Twips{0, 3600, 4215, 1095},
                      other));
  c.push_back(Declare(ControlKind::CheckBox, "Chk_recent", -1, "壁紙の履歴を表示する（10件まで）",
                      Twips{120, 360, 3855, 255}, history));
  c.push_back(Declare(ControlKind::Button, "Btn_clear", -1, "履歴のクリア",
                      Twips{2280, 720, 1815, 255}, history));

  DeclareIndividualPage(c);

  c.push_back(Declare(ControlKind::Button, "cmdOK", -1, "OK", Twips{1050, 5415, 1095, 360}, form,
                      ui::kDefaultButton));
  c.push_back(Declare(ControlKind::Button, "cmdCancel", -1, "ｷｬﾝｾﾙ", Twips{2280, 5415, 1095, 375},
                      form, ui::kCancelButton));
  c.push_back(
      Declare(ControlKind::Button, "cmdApply", -1, "適用", Twips{3480, 5415, 1095, 375}, form));
  return spec;
}

bool Ticked(const ui::Form& form, std::string_view name) { return form.Ctl(name).Value() != 0; }

void Tick(ui::Form& form, std::string_view name, bool ticked) {
  form.Ctl(name).SetValue(ticked ? 1 : 0);
}

// The flags are kept as text, and Load compares them with exactly "true", so the spelling and the
// lower case matter.
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// The list's line for Pos and Style; -1 (blank) for a tile with the
// stretched style, which none of the three stands for.
int32_t StyleLine(const Settings& s) {
  if (s.Pos == "0") return s.Style == "2" ? 2 : 0;
  return s.Style == "2" ? -1 : 1;
}

// The shortest decimal text of a number of seconds: 60 for 60000 ms.
std::string SecondsText(double seconds) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough. to_chars writes
  // no closing NUL, so the string is built from the range up to end.
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, seconds);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

// The label's seconds as the whole number Apply stores; the slider's
// minimum when the label holds no number.
int32_t LabelSeconds(const std::string& text) {
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The number must use up the whole text: "60" passes, but "60s" stops early and gives the
  // minimum. from_chars also accepts "inf" and "nan", which is why the value must be finite as
  // well.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) {
    return kMinSeconds;
  }
  // Clamped before rounding, so a huge number in the label never reaches the conversion to an
  // integer: 5000 becomes 1800 first. It also keeps Apply's multiplication by 1000 far below the
  // int32_t limit.
  return RoundHalfEven(std::clamp(seconds, double{kMinSeconds}, double{kMaxSeconds}));
}

// The interval in the slider and its label. An interval the slider cannot
// take (the start-up default of 1 s among them) shows clamped to its range;
// the record keeps it until Apply.
void ShowInterval(ui::Form& form, int32_t intervalMs) {
  // Divided as a double to keep the fraction: 10400 ms is 10.4 s, not 10.
  const double seconds = intervalMs / double{kMsPerSecond};
  const int32_t whole = RoundHalfEven(seconds);
  const bool fits = whole >= kMinSeconds && whole <= kMaxSeconds;
  const int32_t shown = std::clamp(whole, kMinSeconds, kMaxSeconds);
  // The label is written before the slider, since a Change raised by the slider replaces it. For
  // 10400 ms the label gets "10.4" and the slider 10, where a new form's slider already stands, so
  // the fraction stays visible. For 1000 ms the value does not fit and both show 10.
  form.Ctl("Lbl_Time").SetCaption(fits ? SecondsText(seconds) : std::to_string(shown));
  // A different value raises Change, which writes the whole number.
  form.Ctl("Scl_01").SetValue(shown);
}

// The long interval's line for `intervalMs`, or 0: the slider's.
int32_t LongIntervalLine(int32_t intervalMs) {
  for (size_t i = 0; i < std::size(kLongIntervals); ++i) {
    if (int64_t{kLongIntervals[i].seconds} * kMsPerSecond == intervalMs) {
      return static_cast<int32_t>(i) + 1;
    }
  }
  return 0;
}

// With a long interval chosen the slider and its value rest, greyed: the
// list says what Apply stores. Its first line gives them back.
void ShowLongInterval(ui::Form& form) {
  const bool bySlider = form.Ctl("Cmb_Interval").ListIndex() <= 0;
  form.Ctl("Scl_01").SetEnabled(bySlider);
  form.Ctl("Lbl_exam", 7).SetEnabled(bySlider);
  form.Ctl("Lbl_Time").SetEnabled(bySlider);
  form.Ctl("Lbl_exam", 8).SetEnabled(bySlider);
}

void Load(App& app, ui::Form& form) {
  const Settings& s = app.settings;
  SettingsStore& store = app.host.Store();
  std::string folder = store.Get(kAppName, kSettingsSection, "foldername");
  std::string name = store.Get(kAppName, kSettingsSection, "displayname");
  if (folder.empty()) folder = app.ProgramFolderWithSep();
  if (name.empty()) name = app.ProgramFolderWithSep();
  form.Ctl("Text1").SetText(folder);
  form.Ctl("Label1").SetCaption(folder);
  form.Ctl("Text1_name").SetText(name);
  form.Ctl("Cmb_Style").SetListIndex(StyleLine(s));
  Tick(form, "Chk_01", s.Save != 0);
  Tick(form, "Chk_02", s.Magnify == "true");
  form.Ctl("Chk_03").SetEnabled(s.Magnify == "true");
  Tick(form, "Chk_03", s.NoMargin == "true");
  Tick(form, "Chk_04", app.TimerEnabled == "true");
  Tick(form, "Chk_recent", s.ShowRecent == "true");
  form.Ctl("Label2").SetCaption(s.Timers_FolderName);
  form.Ctl("Text2").SetText(s.Timers_Folder);
  ShowInterval(form, s.Timers_Interval);
  form.Ctl("Cmb_Interval").SetListIndex(LongIntervalLine(s.Timers_Interval));
  form.Ctl("Cmb_Order").SetListIndex(s.Timers_Order == "1" ? 1 : 0);
  Tick(form, "Chk_sub", s.Timers_Subfolders == "true");
  Tick(form, "Chk_resume", s.Timers_Resume == "true");
  Tick(form, "Chk_each", s.Timers_EachMonitor == "true");
  if (Shortcut(app, "startup", "check")) Tick(form, "Chk_start", true);
  if (Shortcut(app, "send", "check")) Tick(form, "Chk_send", true);
  LoadFavoritesPage(app, form);
  LoadIndividualPage(app, form);
  // The window centres itself (its start position) when it is made.
  for (int16_t i = 0; i < kPageCount; ++i) {
    ui::Control& page = form.Ctl("picOptions", i);
    Twips place = page.Place();
    place.left = kHiddenPageLeft;
    place.top = kPageTop;
    page.Move(place);
  }
  ui::Control& shown =
      form.Ctl("picOptions", static_cast<int16_t>(form.Ctl("tbsOptions").SelectedTab() - 1));
  Twips place = shown.Place();
  place.left = kShownPageLeft;
  shown.Move(place);
}

// Goes through every page instead of only the old and the new one, so it needs no memory of what
// was shown before and gives the same result when the selected tab is clicked again.
void ShowSelectedPage(ui::Form& form) {
  const ui::Control& tabs = form.Ctl("tbsOptions");
  for (int32_t i = 0; i < tabs.ListCount(); ++i) {
    ui::Control& page = form.Ctl("picOptions", static_cast<int16_t>(i));
    const bool selected = tabs.SelectedTab() == i + 1;
    Twips place = page.Place();
    place.left = selected ? kShownPageLeft : kHiddenPageLeft;
    page.Move(place);
    // Place and enabled state change together; a page moved into view but left disabled would not
    // take any input.
    page.SetEnabled(selected);
  }
}

// The dialog whose folder browser is open. The browser has no owner, so the
// dialog stays usable behind it, but it must not close while the browser's
// answer is still to come into it.
const ui::Form* browsingFrom = nullptr;

// The picked folder into `text`, its display name into `name`, and, when
// given, the folder also into `pathLabel`.
void BrowseInto(App& app, ui::Form& form, std::string_view text, std::string_view name,
                std::string_view pathLabel = {}) {
  const ui::Form* const outer = browsingFrom;
  browsingFrom = &form;
  const std::optional<FolderChoice> choice = BrowseForFolder(
      app.host.Ui(), form.Ctl(text).Text(), form.View() ? form.View()->Handle() : 0);
  browsingFrom = outer;
  if (!choice) return;
  form.Ctl(text).SetText(choice->path);
  form.Ctl(name).SetCaption(choice->displayName);
  if (!pathLabel.empty()) form.Ctl(pathLabel).SetCaption(choice->path);
}

// True, with the open browser brought to the front, when `form` must stay
// open for it.
bool KeptForBrowser(App& app, const ui::Form& form) {
  if (browsingFrom != &form) return false;
  // A second ask only brings the open one up.
  app.host.Ui().BrowseForFolder(std::string(kBrowseFolderTitle), {}, 0);
  return true;
}

// Makes or removes one shortcut as its box says; a problem is added to
// `problems`.
void ApplyShortcut(App& app, bool ticked, std::string_view target, std::string_view what,
                   std::string& problems) {
  std::string why;
  if (ticked) {
    if (!Shortcut(app, target, "make", &why)) {
      problems += std::string(what) + std::string(kNotMadeText) + "\n" + why + "\n";
    }
  } else if (Shortcut(app, target, "check")) {
    if (!Shortcut(app, target, "kill", &why)) {
      problems += std::string(what) + std::string(kNotKilledText) + "\n" + why + "\n";
    }
  }
}

// Takes every control into the record, stores it and rebuilds what depends
// on it. False, after telling the user, when something was not kept.
bool Apply(App& app, ui::Form& form) {
  Settings& s = app.settings;
  const std::string& styleText = form.Ctl("Cmb_Style").Text();
  for (const StyleRow& row : kStyles) {
    if (styleText == row.caption) {
      s.Pos = row.pos;
      s.Style = row.style;
    }
  }
  s.Save = Ticked(form, "Chk_01") ? 3 : 0;
  s.Magnify = TrueFalse(Ticked(form, "Chk_02"));
  s.NoMargin = TrueFalse(Ticked(form, "Chk_03"));
  s.ShowRecent = TrueFalse(Ticked(form, "Chk_recent"));
  bool stored = SaveSettings(app, form.Ctl("Text1").Text(), form.Ctl("Text1_name").Text());
  BuildUserFolderMenu(app, form.Ctl("Text1").Text());
  s.Timers_Folder = form.Ctl("Text2").Text();
  s.Timers_FolderName = form.Ctl("Label2").Caption();
  const int32_t longLine = form.Ctl("Cmb_Interval").ListIndex();
  s.Timers_Interval = longLine > 0 ? kLongIntervals[longLine - 1].seconds * kMsPerSecond
                                   : LabelSeconds(form.Ctl("Lbl_Time").Caption()) * kMsPerSecond;
  app.TimerEnabled = TrueFalse(Ticked(form, "Chk_04"));
  s.Timers_Order = form.Ctl("Cmb_Order").ListIndex() == 1 ? "1" : "0";
  s.Timers_Resume = TrueFalse(Ticked(form, "Chk_resume"));
  s.Timers_Subfolders = TrueFalse(Ticked(form, "Chk_sub"));
  s.Timers_EachMonitor = TrueFalse(Ticked(form, "Chk_each"));
  std::string problems;
  ApplyShortcut(app, Ticked(form, "Chk_send"), "send", app.host.Words().sendToName, problems);
  ApplyShortcut(app, Ticked(form, "Chk_start"), "startup", kStartupText, problems);
  stored = CommitFavoritesPage(app, form) && stored;
  stored = SaveTimerSettings(app) && stored;
  if (!stored) {
    problems += std::string(kNotStoredText) + "\n";
    if (std::string why = app.host.Store().WhyNotSaved(); !why.empty()) problems += why + "\n";
  }
  if (problems.empty()) return true;
  problems.pop_back();
  app.host.Ui().MessageBox(problems, std::string(kOpsFormCaption), kMbOk | kMbIconExclamation);
  return false;
}

void BindOpsForm(App& app, ui::Form& form) {
  form.On(EventType::Load, std::string(kOpsFormName),
          [&app](ui::Form& f, const ui::Event&) { Load(app, f); });
  form.On(EventType::Click, "tbsOptions",
          [](ui::Form& f, const ui::Event&) { ShowSelectedPage(f); });
  form.On(EventType::KeyDown, std::string(kOpsFormName), [](ui::Form& f, const ui::Event& e) {
    if (e.keyCode != kTabKey || e.shift != kCtrlOnly) return;
    ui::Control& tabs = f.Ctl("tbsOptions");
    tabs.SelectTab(tabs.SelectedTab() % tabs.ListCount() + 1);
  });
  form.On(EventType::Click, "Btn_01", [&app](ui::Form& f, const ui::Event&) {
    BrowseInto(app, f, "Text1", "Text1_name", "Label1");
  });
  form.On(EventType::Click, "Btn_02",
          [&app](ui::Form& f, const ui::Event&) { BrowseInto(app, f, "Text2", "Label2"); });
  form.On(EventType::Click, "Chk_02",
          [](ui::Form& f, const ui::Event&) { f.Ctl("Chk_03").SetEnabled(Ticked(f, "Chk_02")); });
  for (EventType type : {EventType::Change, EventType::Scroll}) {
    form.On(type, "Scl_01", [](ui::Form& f, const ui::Event&) {
      f.Ctl("Lbl_Time").SetCaption(std::to_string(f.Ctl("Scl_01").Value()));
    });
  }
  form.On(EventType::Click, "Cmb_Interval",
          [](ui::Form& f, const ui::Event&) { ShowLongInterval(f); });
  form.On(EventType::Click, "Btn_clear",
          [&app](ui::Form&, const ui::Event&) { UpdateRecent(app, 6); });
  form.On(EventType::Click, "cmdApply", [&app](ui::Form& f, const ui::Event&) { Apply(app, f); });
  // What could not be kept keeps the dialog open, so the user sees it and
  // loses no edit.
  form.On(EventType::Click, "cmdOK", [&app](ui::Form& f, const ui::Event&) {
    if (!KeptForBrowser(app, f) && Apply(app, f)) f.Close();
  });
  form.On(EventType::Click, "cmdCancel", [&app](ui::Form& f, const ui::Event&) {
    if (!KeptForBrowser(app, f)) f.Close();
  });
  form.OnCloseRequest([&app, &form] {
    if (!KeptForBrowser(app, form)) form.Close();
  });
  BindFavoritesPage(app, form);
  BindIndividualPage(app, form);
}

}  // namespace

const ui::FormSpec& OpsFormSpec(const PlatformWords& words) {
  return WordedDeclaration(words, MakeOpsFormSpec);
}

void ShowSettingsDialog(App& app) {
  if (app.opsForm && app.opsForm->IsOpen()) {
    app.opsForm->View()->ShowForm(true);
    app.opsForm->View()->SetForeground();
    return;
  }
  // A closed dialog's form is not on the stack here: this runs from the menu.
  app.opsForm = std::make_unique<ui::Form>(OpsFormSpec(app.host.Words()));
  BindOpsForm(app, *app.opsForm);
  if (!app.opsForm->Open(app.host.Ui().CreateView(*app.opsForm))) return;
  app.opsForm->View()->ShowForm(true);
  app.opsForm->View()->SetForeground();
}

}  // namespace quillobe
