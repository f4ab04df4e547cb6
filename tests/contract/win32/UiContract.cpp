// The Win32 renderer against the real window system: native controls made
// from a declaration, the program's changes and the user's actions in both
// directions, the dialog keys, the notification icon, the popup menu and
// the standard dialogs. Menus and dialogs are driven from inside their own
// modal loops by a thread timer, as the user would drive them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "UiDeclarations.h"
#include "Win32TestSupport.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/FormWindow.h"
#include "platform/win32/Win32Ui.h"
#include "settings/FileDialog.h"
#include "settings/FolderPicker.h"
#include "ui/Declaration.h"
#include "ui/Form.h"

// After windows.h:
#include <commctrl.h>
#include <dlgs.h>
#include <shellapi.h>

namespace quillobe::win32 {
namespace {

using contract::EveryKindSpec;
using contract::HiddenFormSpec;
using contract::PagesSpec;
using ui::ControlKind;
using ui::EventType;

// ---- helpers -------------------------------------------------------------------------

std::wstring ClassOf(HWND window) {
  // The buffer starts zeroed, so a call that fails, for instance on a window already gone, gives
  // an empty string. Names beyond 63 characters would be cut.
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  // For a window of this process the call sends WM_GETTEXT, so it reads what an edit holds as well
  // as a caption. Texts beyond 511 characters are cut.
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// The mask picks the bits that are looked at and `bits` is the value they must have. Zero bits
// with a mask therefore ask for absence: (0, WS_VISIBLE) holds for a hidden control. A zero mask
// with zero bits holds for anything.
bool HasStyle(HWND window, LONG_PTR bits, LONG_PTR mask) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & mask) == bits;
}

// The place in the parent's client area, in pixels.
RECT PlaceOf(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  // A count of 2 converts the rectangle's two corners in one call. Without a parent the result
  // stays in screen coordinates.
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Finds this thread's visible top-level windows of one class, compared by exact spelling. Child
// windows are not enumerated, and a hidden dialog or menu counts as not there.
std::vector<HWND> ThreadWindows(const wchar_t* windowClass) {
  std::vector<HWND> found;
  // The callback gets a single LPARAM, so the class wanted and the result list travel together in
  // this struct. It may live on the stack because the enumeration ends before the function
  // returns.
  struct Search {
    const wchar_t* windowClass;
    std::vector<HWND>* found;
  } search{windowClass, &found};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (IsWindowVisible(window) && ClassOf(window) == s->windowClass)
          s->found->push_back(window);
        // TRUE keeps the enumeration going after a match, so all matching windows are collected.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return found;
}

// L"#32770" is the system's class for dialogs. Null means no such dialog is visible yet, which the
// driver steps take as "try again at the next tick".
HWND FindDialog(const std::wstring& title) {
  for (HWND dialog : ThreadWindows(L"#32770")) {
    if (TextOf(dialog) == title) return dialog;
  }
  return nullptr;
}

// L"#32768" is the system's class for the window of an open menu. Null means that none is showing,
// either not yet or no longer.
HWND OpenMenuWindow() {
  const std::vector<HWND> menus = ThreadWindows(L"#32768");
  return menus.empty() ? nullptr : menus.back();
}

// The native position of a scroll bar's model value (the native range
// starts at 0 and runs towards the model's max).
int ScrollInfoPosition(const ui::Control& c) {
  // A model range may run downwards, so the distance is counted from Min in either direction. With
  // 10..200 a value of 50 is at 40; with 100..0 a value of 25 is at 75.
  return c.Max() >= c.Min() ? c.Value() - c.Min() : c.Min() - c.Value();
}

// The command is posted, not sent: the step that calls this returns first, and the dialog's own
// modal loop then handles the button. Ending the dialog from inside a sent message would nest its
// closing in the step.
void PressDialogButton(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Calls `step` every few milliseconds on this thread, also inside the modal
// loop of a menu or a dialog, until it returns true. Past its deadline it
// ends the menu and cancels the thread's dialogs, so a test fails instead
// of hanging.
class ModalDriver {
 public:
  // Construct it before the call that blocks, because the steps run from that call's message loop.
  // The 20 seconds count from here and cover all the steps together.
  explicit ModalDriver(std::function<bool()> step, std::function<void()> onTimeout = {})
      : step_(std::move(step)),
        onTimeout_(std::move(onTimeout)),
        deadline_(GetTickCount64() + 20000) {
    // A timer procedure gets no user data, so the driver it serves is found through this static. A
    // driver constructed later takes over the ticks of an earlier one that is still in scope.
    current_ = this;
    // With no window given, WM_TIMER goes to the thread's queue, and whichever loop dispatches it
    // calls Tick, be it a menu's, a dialog's or the program's own.
    timer_ = SetTimer(nullptr, 0, 20, Tick);
  }
  // A timer message still queued after this finds `current_` null and does nothing, instead of
  // reaching a destroyed driver.
  ~ModalDriver() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  // True when the step itself reported success; running into the deadline also sets `done_`, but
  // does not count.
  bool Finished() const { return done_ && !timedOut_; }
  bool TimedOut() const { return timedOut_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    ModalDriver* self = current_;
    // A step may pump messages itself, for instance by opening a browser, and a tick arriving then
    // must not enter the step again. The deadline is not looked at while a step runs either. Once
    // done, the step is not called again, though the timer goes on until destruction.
    if (!self || self->done_ || self->inStep_) return;
    if (GetTickCount64() > self->deadline_) {
      // Both flags are set before anything is closed, so ticks that arrive during the closing do
      // nothing.
      self->timedOut_ = self->done_ = true;
      EndMenu();
      for (HWND dialog : ThreadWindows(L"#32770")) {
        PressDialogButton(dialog, IDCANCEL);
        PressDialogButton(dialog, IDNO);  // a Yes/No box has no Cancel
      }
      // A plain message loop has neither a menu nor a dialog to end, so such tests pass a callback
      // that quits the loop.
      if (self->onTimeout_) self->onTimeout_();
      return;
    }
    self->inStep_ = true;
    // The step's answer is kept as the finished state: false asks for another call at a later
    // tick.
    self->done_ = self->step_();
    self->inStep_ = false;
  }

  static inline ModalDriver* current_ = nullptr;
  std::function<bool()> step_;
  std::function<void()> onTimeout_;
  ULONGLONG deadline_;
  UINT_PTR timer_ = 0;
  bool done_ = false, timedOut_ = false, inStep_ = false;
};

// The control's font: the declared 9 points, proportional (the font mapper
// would otherwise take a fixed-width face for a missing one), with the
// glyphs of the captions, Japanese and Latin.
void ExpectReadableFont(HWND control, UINT dpi) {
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  LOGFONTW logFont = {};
  // A control that was given no font answers WM_GETFONT with null, and GetObjectW then fails here.
  // The assertion leaves this helper alone; the calling test goes on.
  ASSERT_TRUE(GetObjectW(font, sizeof logFont, &logFont));
  // A negative height asks for the character height without internal leading. At 96 dpi 9 points
  // give -MulDiv(9, 96, 72) = -12, at 144 dpi -18.
  EXPECT_EQ(logFont.lfHeight, -MulDiv(9, static_cast<int>(dpi), 72));
  const HDC dc = GetDC(control);
  const HGDIOBJ old = SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  // This names the face the font mapper really selected, which can differ from the one in the
  // LOGFONT. It serves the failure messages below.
  GetTextFaceW(dc, LF_FACESIZE, face);
  const std::wstring caption = L"壁紙の表示方法アスペクト比を維持して拡大キャンセルSendTo OK 10";
  std::vector<WORD> glyphs(caption.size());
  // With this flag a character the face lacks comes back as 0xFFFF, so counting that value counts
  // the missing glyphs.
  GetGlyphIndicesW(dc, caption.c_str(), static_cast<int>(caption.size()), glyphs.data(),
                   GGI_MARK_NONEXISTING_GLYPHS);
  SIZE narrow = {}, wide = {};
  // Four narrow letters against four wide ones: a fixed-width face gives both strings the same
  // width, a proportional one does not.
  GetTextExtentPoint32W(dc, L"iiii", 4, &narrow);
  GetTextExtentPoint32W(dc, L"WWWW", 4, &wide);
  // The control's font must be out of the device context before that is released, so the earlier
  // object goes back in first.
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), WORD{0xFFFF}), 0)
      << "font used: " << testing::Utf8(face);
  EXPECT_LT(narrow.cx, wide.cx) << "font used: " << testing::Utf8(face);
}

// One UI per test: Quit is for good.
class Win32UiContract : public ::testing::Test {
 protected:
  // The form is built and its handlers are set, but it is not opened: a test can add handlers of
  // its own before it calls Open.
  void SetUp() override {
    form_ = std::make_unique<ui::Form>(EveryKindSpec());
    for (const auto& control : form_->Controls()) {
      // A click focuses its control: only the text box's focus is of interest.
      for (EventType type :
           {EventType::Click, EventType::Change, EventType::Scroll, EventType::KeyDown}) {
        // `type` is captured by value because the loop variable changes, while the handler runs
        // long after the loop.
        form_->On(type, control->Name(), [this, type](ui::Form&, const ui::Event& e) {
          log_.push_back(Describe(type, e));
        });
      }
    }
    form_->On(EventType::GotFocus, "Txt_Main", [this](ui::Form&, const ui::Event& e) {
      log_.push_back(Describe(EventType::GotFocus, e));
    });
    form_->On(EventType::Unload, "UiContract",
              [this](ui::Form&, const ui::Event&) { log_.push_back("Unload"); });
  }
  void Open() {
    ASSERT_TRUE(form_->Open(ui_.CreateView(*form_)));
    // The cast holds because the view came from `ui_`, the Win32 interface. It gives access to the
    // native windows, which the tests compare with the model.
    view_ = static_cast<Win32FormView*>(form_->View());
    view_->ShowForm(true);
    // Events raised while the form opens and is shown are dropped, so each test's log starts with
    // its own first action.
    log_.clear();
  }
  // Writes an event as the tests expect it: a click on element 0 of Chk_03 is "Click Chk_03(0)",
  // the key A in Txt_Main is "KeyDown Txt_Main 65". A negative index stands for a control outside
  // an array and is left out.
  static std::string Describe(EventType type, const ui::Event& e) {
    // The names are looked up by the enum's number, so they must stay in the order of EventType.
    static const char* const kNames[] = {"Load",   "Unload",  "Click",    "Change",
                                         "Scroll", "KeyDown", "GotFocus", "MouseMove"};
    std::string text = std::string(kNames[static_cast<int>(type)]) + " " + e.name;
    if (e.index >= 0) text += "(" + std::to_string(e.index) + ")";
    if (type == EventType::KeyDown) text += " " + std::to_string(e.keyCode);
    return text;
  }
  HWND Native(const char* name, int16_t index = -1) {
    return view_->ControlWindow(form_->Ctl(name, index));
  }
  // A twip is 1/1440 inch: at 96 dpi 1440 twips are 96 pixels, 15 twips to the pixel. The expected
  // places go through the view's dpi, so the checks hold at other resolutions as well.
  int Pixels(int32_t twips) const { return TwipsToPixels(twips, view_->Dpi()); }
  // The notification a control sends its parent, as the control would.
  void Notify(const char* name, int16_t index, UINT code) {
    // The message goes to the direct parent, as with a real control; for a control in a frame that
    // is the frame, not the form's window.
    const HWND control = Native(name, index);
    SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                 reinterpret_cast<LPARAM>(control));
  }

  // Declared before the form and so destroyed after it: the form goes while the interface that
  // made its view still exists.
  Win32UserInterface ui_;
  std::unique_ptr<ui::Form> form_;
  Win32FormView* view_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(Win32UiContract, RendersEveryKindWithItsClassCaptionAndPixelPlace) {
  Open();
  const HWND window = view_->Window();
  EXPECT_EQ(ClassOf(window), L"QuillobeUiContract");
  EXPECT_EQ(TextOf(window), L"クイロブ　設定");
  // GetParent would also give an owner, so null says that the window is top-level and unowned.
  EXPECT_EQ(GetParent(window), nullptr);
  RECT outer = {};
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.left, Pixels(1440));
  EXPECT_EQ(outer.right - outer.left, Pixels(9000));
  EXPECT_EQ(outer.bottom - outer.top, Pixels(7200));
  // Its middle, for what opens on its monitor.
  EXPECT_EQ(view_->WindowCentre(), (ui::ScreenPoint{outer.left + (outer.right - outer.left) / 2,
                                                    outer.top + (outer.bottom - outer.top) / 2}));

  struct Case {
    const char* name;
    int16_t index;
    const wchar_t* windowClass;
    const wchar_t* text;
    LONG_PTR style, styleMask;
  };
  // A zero style with a bit in the mask asserts that the bit is missing: Img_01 has no border and
  // cmdHidden is not visible. The tab strip's zero mask leaves its style unchecked. The 3 for
  // Cmb_01 covers the bits that tell the combo box types apart, and the row for Chk_03 wants its
  // type and its disabled state together.
  const Case cases[] = {
      {"Lbl_01", -1, L"Static", L"壁紙の表示方法", SS_LEFT, SS_TYPEMASK},
      {"cmdOK", -1, L"Button", L"OK", BS_DEFPUSHBUTTON, BS_TYPEMASK},
      {"cmdCancel", -1, L"Button", L"キャンセル", BS_PUSHBUTTON, BS_TYPEMASK},
      {"Chk_02", -1, L"Button", L"アスペクト比を維持して拡大", BS_CHECKBOX, BS_TYPEMASK},
      {"Txt_Main", -1, L"Edit", L"初期値", 0, ES_MULTILINE},
      {"ListFav", -1, L"ListBox", L"", LBS_NOTIFY, LBS_NOTIFY},
      {"Cmb_01", -1, L"ComboBox", L"", CBS_DROPDOWNLIST, 3},
      {"Scr_Mag", -1, L"ScrollBar", L"", SBS_HORZ, SBS_VERT},
      {"Scl_01", -1, L"ScrollBar", L"", SBS_VERT, SBS_VERT},
      {"fraSample1", -1, L"Button", L"サンプル", BS_GROUPBOX, BS_TYPEMASK},
      {"Chk_03", 0, L"Button", L"余白なし", BS_CHECKBOX | WS_DISABLED, BS_TYPEMASK | WS_DISABLED},
      {"Pics_01", 1, L"QuillobePicture", L"", WS_BORDER, WS_BORDER},
      {"Lbl_Time", -1, L"Static", L"分", SS_LEFT, SS_TYPEMASK},
      {"Img_01", -1, L"QuillobePicture", L"", 0, WS_BORDER},
      {"tbsOptions", -1, L"SysTabControl32", L"", 0, 0},
      {"cmdHidden", -1, L"Button", L"隠し", 0, WS_VISIBLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HWND control = Native(c.name, c.index);
    ASSERT_NE(control, nullptr);
    // Windows compares class names without regard to case, and the spelling GetClassNameW returns
    // can differ from the one used to create the control.
    EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), c.windowClass), 0)
        << testing::Utf8(ClassOf(control));
    EXPECT_EQ(TextOf(control), c.text);
    EXPECT_TRUE(HasStyle(control, c.style, c.styleMask));
    // The model's place is relative to the container, as is PlaceOf, so controls inside a frame or
    // a picture need no special case.
    const ui::Twips& twips = form_->Ctl(c.name, c.index).Place();
    const RECT place = PlaceOf(control);
    EXPECT_EQ(place.left, Pixels(twips.left));
    EXPECT_EQ(place.top, Pixels(twips.top));
    // The width is converted by itself. Taking the difference of two converted edges could be a
    // pixel off through rounding.
    EXPECT_EQ(place.right - place.left, Pixels(twips.width));
    // A drop-down list's height is its font's.
    if (std::string(c.name) != "Cmb_01") {
      EXPECT_EQ(place.bottom - place.top, Pixels(twips.height));
    }
  }

  // Containers hold their controls.
  EXPECT_EQ(GetParent(Native("Chk_03", 0)), Native("fraSample1"));
  EXPECT_EQ(GetParent(Native("Lbl_Time")), Native("Pics_01", 1));
  EXPECT_EQ(GetParent(Native("Lbl_01")), window);

  // Lines, tabs, ranges and the form's font.
  EXPECT_EQ(SendMessageW(Native("ListFav"), LB_GETCOUNT, 0, 0), 3);
  // LB_GETTEXT takes no buffer size, so the buffer has to be larger than the longest line that may
  // be read.
  wchar_t line[32] = {};
  SendMessageW(Native("ListFav"), LB_GETTEXT, 2, reinterpret_cast<LPARAM>(line));
  EXPECT_STREQ(line, L"三");
  // LB_ERR, which is -1, says that no line is chosen: filling the list must not select one.
  EXPECT_EQ(SendMessageW(Native("ListFav"), LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(Native("Cmb_01"), CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(Native("tbsOptions"), TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(Native("tbsOptions"), TCM_GETCURSEL, 0, 0), 0);
  SCROLLINFO scroll = {sizeof scroll, SIF_ALL};
  GetScrollInfo(Native("Scr_Mag"), SB_CTL, &scroll);
  // Distances are compared, not raw positions. The model runs from 10 to 200 with the value at
  // 100, which makes a range of 190 and a position of 90.
  EXPECT_EQ(scroll.nMax - scroll.nMin, 190);
  EXPECT_EQ(scroll.nPos - scroll.nMin, 90);
  GetScrollInfo(Native("Scl_01"), SB_CTL, &scroll);
  EXPECT_EQ(scroll.nPos - scroll.nMin, 75);  // 25 of 100..0, from the top

  ExpectReadableFont(Native("Lbl_01"), view_->Dpi());
}

TEST(Win32UiFontContract, AFaceTheSystemLacksFallsBackToAProportionalOneAtTheDeclaredSize) {
  ui::FormSpec spec;
  spec.name = "FontContract";
  spec.caption = "書体";
  spec.width = 4800;
  spec.height = 1800;
  // The size counts tenths of a point: 90 is the 9 points ExpectReadableFont asks for. No
  // installed face is expected to have this name.
  spec.font = ui::Font{"Quillobe No Such Face", 90, false};
  spec.controls = {
      contract::Ctl(ControlKind::Label, "Lbl_01", "壁紙の表示方法", {120, 120, 2400, 255})};
  Win32UserInterface ui;
  ui::Form form(spec);
  ASSERT_TRUE(form.Open(ui.CreateView(form)));
  auto* view = static_cast<Win32FormView*>(form.View());
  const HWND label = view->ControlWindow(form.Ctl("Lbl_01"));
  LOGFONTW logFont = {};
  ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)),
                         sizeof logFont, &logFont));
  // A LOGFONT keeps the name that was asked for, whatever the mapper selects. A different name
  // here means the renderer chose another face itself and did not leave the choice to the mapper.
  EXPECT_STRNE(logFont.lfFaceName, L"Quillobe No Such Face");
  ExpectReadableFont(label, view->Dpi());
}

TEST_F(Win32UiContract, TheProgramsChangesReachTheNativeControls) {
  Open();
  form_->Ctl("Lbl_01").SetCaption("変更後");
  EXPECT_EQ(TextOf(Native("Lbl_01")), L"変更後");

  form_->Ctl("Txt_Main").SetText("新しい値");
  EXPECT_EQ(TextOf(Native("Txt_Main")), L"新しい値");
  // The model raised Change once; the edit's own EN_CHANGE is not the user's.
  EXPECT_EQ(log_, std::vector<std::string>{"Change Txt_Main"});

  form_->Ctl("cmdOK").SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(Native("cmdOK")));
  form_->Ctl("Chk_02").SetValue(1);
  EXPECT_EQ(SendMessageW(Native("Chk_02"), BM_GETCHECK, 0, 0), BST_CHECKED);

  form_->Ctl("ListFav").AddItem("四");
  form_->Ctl("ListFav").SetListIndex(2);
  form_->Ctl("ListFav").RemoveItem(0);
  EXPECT_EQ(SendMessageW(Native("ListFav"), LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(Native("ListFav"), LB_GETCURSEL, 0, 0), 1);
  wchar_t line[32] = {};
  SendMessageW(Native("ListFav"), LB_GETTEXT, 2, reinterpret_cast<LPARAM>(line));
  EXPECT_STREQ(line, L"四");
  form_->Ctl("Cmb_01").SetListIndex(1);
  EXPECT_EQ(SendMessageW(Native("Cmb_01"), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(TextOf(Native("Cmb_01")), L"並べて表示");
  // The model counts tabs from 1 and the native strip from 0, so tab 2 is native index 1.
  form_->Ctl("tbsOptions").SelectTab(2);
  EXPECT_EQ(SendMessageW(Native("tbsOptions"), TCM_GETCURSEL, 0, 0), 1);

  // 150 fits the old range but not 0..50, so narrowing the range has to bring the value to 50 and
  // move the native thumb with it.
  form_->Ctl("Scr_Mag").SetValue(150);
  form_->Ctl("Scr_Mag").SetRange(0, 50);  // the value follows into the range
  SCROLLINFO scroll = {sizeof scroll, SIF_ALL};
  GetScrollInfo(Native("Scr_Mag"), SB_CTL, &scroll);
  EXPECT_EQ(scroll.nMax - scroll.nMin, 50);
  EXPECT_EQ(scroll.nPos - scroll.nMin, 50);

  // A page moved out of sight takes what it holds along, and is hidden, not
  // drawn into the page shown; moved back, it shows again; hidden, it hides
  // what it holds.
  const HWND label = Native("Lbl_Time");
  RECT before = {};
  GetWindowRect(label, &before);
  // The place is copied before the move, so that the later move back restores exactly what was
  // declared.
  const ui::Twips home = form_->Ctl("Pics_01", 1).Place();
  ui::Twips away = home;
  away.left = -20000;
  form_->Ctl("Pics_01", 1).Move(away);
  EXPECT_EQ(PlaceOf(Native("Pics_01", 1)).left, Pixels(-20000));
  RECT after = {};
  GetWindowRect(label, &after);
  // The label's own place in its page has not changed; its screen position shifts by the page's
  // distance. The page started at 3000 twips, so at 96 dpi the shift is about -1333 - 200 = -1533
  // pixels.
  EXPECT_EQ(after.left - before.left, Pixels(-20000) - Pixels(3000));
  EXPECT_FALSE(IsWindowVisible(Native("Pics_01", 1)));
  // IsWindowVisible needs every ancestor to be visible too, so hiding the page is enough to make
  // the label count as hidden.
  EXPECT_FALSE(IsWindowVisible(label));
  form_->Ctl("Pics_01", 1).Move(home);
  EXPECT_TRUE(IsWindowVisible(label));
  form_->Ctl("Pics_01", 1).SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(label));
  form_->Ctl("cmdHidden").SetVisible(true);
  EXPECT_TRUE(IsWindowVisible(Native("cmdHidden")));

  // A picture shows in its control, stretched to it.
  auto picture = std::make_shared<Picture>(4, 3, Bgr{30, 200, 10});
  // The colour is given as blue 30, green 200, red 10, which is RGB(10, 200, 30) in the check
  // below.
  form_->Ctl("Img_01").SetPicture(picture);
  // Paints at once. Otherwise the WM_PAINT would still be waiting, and GetPixel would read what
  // was on the control before.
  UpdateWindow(Native("Img_01"));
  const HDC dc = GetDC(Native("Img_01"));
  // At 96 dpi this is pixel (32, 24), far outside a 4 by 3 picture drawn unstretched in the
  // corner, so the colour is found here only if the picture was stretched.
  const COLORREF middle = GetPixel(dc, Pixels(960) / 2, Pixels(720) / 2);
  ReleaseDC(Native("Img_01"), dc);
  EXPECT_EQ(middle, RGB(10, 200, 30));
}

// The lines a list, a drop-down or a tab strip shows, its choice and the
// native item data of each line (a rebuilt line loses what was set on it).
struct ShownLines {
  std::vector<std::wstring> texts;
  // -1 is "nothing chosen" on both sides: it is what the native controls answer, and what the
  // model's index must be to compare equal.
  LRESULT chosen = -1;
  bool operator==(const ShownLines&) const = default;
};

// Reads the lines back from the native control, picking the message family by its class: tab
// strip, list box, or otherwise combo box. A failed count is -1 and gives no lines.
ShownLines LinesOf(HWND window) {
  ShownLines shown;
  const std::wstring kind = ClassOf(window);
  const bool list = kind == L"ListBox";
  const bool tabs = kind == WC_TABCONTROLW;
  const LRESULT count = SendMessageW(window,
                                     tabs   ? TCM_GETITEMCOUNT
                                     : list ? LB_GETCOUNT
                                            : CB_GETCOUNT,
                                     0, 0);
  for (LRESULT n = 0; n < count; ++n) {
    wchar_t text[64] = {};
    // A tab strip fills a structure that names the caller's buffer and its size; the two list
    // controls write straight into the buffer.
    if (tabs) {
      TCITEMW item = {};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = 64;
      SendMessageW(window, TCM_GETITEMW, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&item));
    } else {
      SendMessageW(window, list ? LB_GETTEXT : CB_GETLBTEXT, static_cast<WPARAM>(n),
                   reinterpret_cast<LPARAM>(text));
    }
    shown.texts.emplace_back(text);
  }
  shown.chosen = SendMessageW(window,
                              tabs   ? TCM_GETCURSEL
                              : list ? LB_GETCURSEL
                                     : CB_GETCURSEL,
                              0, 0);
  return shown;
}

// The model's side in the same form, so the two compare directly. Its UTF-8 texts are widened, and
// its index counts from 0 for tabs as well, unlike SelectedTab.
ShownLines LinesOf(const ui::Control& c) {
  ShownLines shown;
  for (int32_t n = 0; n < c.ListCount(); ++n) shown.texts.push_back(Widen(c.Line(n).text));
  shown.chosen = c.ListIndex();
  return shown;
}

// It has to differ from 0, which is what a line inserted without item data holds; a line made anew
// can then be told from the marked one.
constexpr LPARAM kMark = 0x4D41524B;

void Mark(HWND window) {
  const std::wstring kind = ClassOf(window);
  if (kind == WC_TABCONTROLW) {
    TCITEMW item = {};
    // With this mask alone only the item's data is set; its text and picture stay as they were.
    item.mask = TCIF_PARAM;
    item.lParam = kMark;
    SendMessageW(window, TCM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  } else {
    SendMessageW(window, kind == L"ListBox" ? LB_SETITEMDATA : CB_SETITEMDATA, 0, kMark);
  }
}

bool Marked(HWND window) {
  const std::wstring kind = ClassOf(window);
  if (kind == WC_TABCONTROLW) {
    // The structure starts zeroed, so if the strip has no first tab the data reads as 0 and does
    // not match the mark.
    TCITEMW item = {};
    item.mask = TCIF_PARAM;
    SendMessageW(window, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.lParam == kMark;
  }
  return SendMessageW(window, kind == L"ListBox" ? LB_GETITEMDATA : CB_GETITEMDATA, 0, 0) == kMark;
}

// Each line the program adds, removes or retitles changes that line alone
// (a list of thousands is not made again at every line), and the control
// keeps showing exactly the model's lines and choice.
TEST_F(Win32UiContract, EachLineChangeChangesThatLineAlone) {
  Open();
  for (const char* name : {"ListFav", "Cmb_01", "tbsOptions"}) {
    SCOPED_TRACE(name);
    ui::Control& control = form_->Ctl(name);
    const HWND window = Native(name);
    // Both sides must agree before the first step, or the comparisons after the steps would report
    // a difference the steps did not make.
    ASSERT_EQ(LinesOf(window), LinesOf(control));
    // The mark goes on after the lines exist and before the steps: a control refilled during any
    // step would lose it even if the texts came out the same.
    Mark(window);
    for (const contract::LineStep& step : contract::LineSteps()) {
      SCOPED_TRACE(step.what);
      step.change(control);
      EXPECT_EQ(LinesOf(window), LinesOf(control));
    }
    // The first line was never touched: still the control's own line.
    EXPECT_TRUE(Marked(window));
    // Clearing comes after the mark is checked, because it removes the marked line as well. Both
    // sides must then be empty with nothing chosen.
    control.ClearLines();
    EXPECT_EQ(LinesOf(window), LinesOf(control));
  }
}

// A box declared to take no focus is reached neither by Tab, nor by a click,
// nor by a call that would give it the focus.
TEST_F(Win32UiContract, ABoxThatTakesNoFocusIsPassedOverByTabAndClicks) {
  Open();
  const HWND box = Native("Txt_filename");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(HasStyle(box, WS_TABSTOP, WS_TABSTOP));
  // The focus starts in a known place, so that "unchanged" can be checked after the click.
  SetFocus(Native("Txt_Main"));
  // Sent straight to the box, since an edit control takes the focus in its own handling of the
  // button press. The point (2, 2) lies in its client area.
  SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  EXPECT_EQ(GetFocus(), Native("Txt_Main"));
  // The walk is made both ways, as Tab and as Shift+Tab. GetNextDlgTabItem wraps round at the
  // ends, so 20 steps need no test for the last control.
  for (const BOOL back : {FALSE, TRUE}) {
    HWND at = Native("Txt_Main");
    for (int n = 0; n < 20; ++n) {
      at = GetNextDlgTabItem(view_->Window(), at, back);
      EXPECT_NE(at, box);
    }
  }
  // A direct call bypasses tab stops and mouse handling, so the box has to give the focus away
  // itself.
  SetFocus(box);
  EXPECT_NE(GetFocus(), box);
  EXPECT_EQ(TextOf(box), L"no1.bmp");
}

TEST_F(Win32UiContract, AControlDisabledWithTheFocusHandsTheFocusOn) {
  Open();
  const HWND ok = Native("cmdOK");
  SetFocus(ok);
  ASSERT_EQ(GetFocus(), ok);
  // Windows does not pass the focus to another control when its holder is disabled; without help
  // from the renderer the keyboard would have nowhere useful to go.
  form_->Ctl("cmdOK").SetEnabled(false);
  const HWND focus = GetFocus();
  ASSERT_NE(focus, nullptr);
  EXPECT_NE(focus, ok);
  EXPECT_TRUE(IsWindowEnabled(focus));
}

TEST_F(Win32UiContract, NativeNotificationsReachTheHandlersWithTheModelUpdated) {
  // Chk_02 governs Chk_03 and refuses to be cleared while Txt_Main says so.
  form_->On(EventType::Click, "Chk_02", [](ui::Form& f, const ui::Event&) {
    // This handler joins the one from SetUp for the same event; the log below still shows Chk_02's
    // clicks, so both run. With the text set to 固定 a cleared box is ticked again from inside its
    // own click.
    if (f.Ctl("Chk_02").Value() == 0 && f.Ctl("Txt_Main").Text() == "固定") {
      f.Ctl("Chk_02").SetValue(1);
    }
    f.Ctl("Chk_03", 0).SetEnabled(f.Ctl("Chk_02").Value() == 1);
  });
  Open();

  SendMessageW(Native("cmdOK"), BM_CLICK, 0, 0);
  EXPECT_EQ(log_, std::vector<std::string>{"Click cmdOK"});

  log_.clear();
  // The box has the style BS_CHECKBOX, which does not toggle itself. The tick read below was
  // therefore put there by the renderer from the model's value.
  SendMessageW(Native("Chk_02"), BM_CLICK, 0, 0);
  EXPECT_EQ(form_->Ctl("Chk_02").Value(), 1);
  EXPECT_EQ(SendMessageW(Native("Chk_02"), BM_GETCHECK, 0, 0), BST_CHECKED);
  // Chk_03 was declared disabled and has been enabled by the handler. That has to come before its
  // click, which a disabled button would ignore.
  EXPECT_TRUE(IsWindowEnabled(Native("Chk_03", 0)));
  // Inside the frame: its notification still reaches the form.
  SendMessageW(Native("Chk_03", 0), BM_CLICK, 0, 0);
  EXPECT_EQ(form_->Ctl("Chk_03", 0).Value(), 1);
  EXPECT_EQ(SendMessageW(Native("Chk_03", 0), BM_GETCHECK, 0, 0), BST_CHECKED);

  // A single-line edit sends EN_CHANGE on WM_SETTEXT, so to the renderer this looks like the
  // user's typing.
  SendMessageW(Native("Txt_Main"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"固定"));
  EXPECT_EQ(form_->Ctl("Txt_Main").Text(), "固定");
  // The handler puts the tick back: the native box shows the model's answer.
  SendMessageW(Native("Chk_02"), BM_CLICK, 0, 0);
  EXPECT_EQ(form_->Ctl("Chk_02").Value(), 1);
  EXPECT_EQ(SendMessageW(Native("Chk_02"), BM_GETCHECK, 0, 0), BST_CHECKED);
  // The last user click leaves two entries: one for the click itself, when the value went from 1
  // to 0, and one for the handler's SetValue(1), which raises Click again.
  EXPECT_EQ(log_, (std::vector<std::string>{"Click Chk_02", "Click Chk_03(0)", "Change Txt_Main",
                                            "Click Chk_02", "Click Chk_02"}));

  log_.clear();
  // LB_SETCURSEL moves the selection without telling the parent, so the notification a user's
  // click would cause is sent by hand. The same holds for the combo box and the tab strip below.
  SendMessageW(Native("ListFav"), LB_SETCURSEL, 1, 0);
  Notify("ListFav", -1, LBN_SELCHANGE);
  EXPECT_EQ(form_->Ctl("ListFav").ListIndex(), 1);
  SendMessageW(Native("Cmb_01"), CB_SETCURSEL, 2, 0);
  Notify("Cmb_01", -1, CBN_SELCHANGE);
  EXPECT_EQ(form_->Ctl("Cmb_01").Caption(), "拡大");
  SendMessageW(Native("tbsOptions"), TCM_SETCURSEL, 1, 0);
  // A tab strip reports through WM_NOTIFY with a header in place of WM_COMMAND; the header says
  // which control is speaking and what happened.
  NMHDR header = {Native("tbsOptions"), static_cast<UINT_PTR>(GetDlgCtrlID(Native("tbsOptions"))),
                  static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(view_->Window(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
  EXPECT_EQ(form_->Ctl("tbsOptions").SelectedTab(), 2);
  EXPECT_EQ(log_, (std::vector<std::string>{"Click ListFav", "Click Cmb_01", "Click tbsOptions"}));

  // Scroll messages: steps and releases are Change, dragging is Scroll.
  struct Scroll {
    const char* name;
    UINT message;
    WPARAM wParam;
    int32_t value;
    const char* event;
  };
  // The rows build on each other, starting from 100 in the range 10..200: a line down gives 101, a
  // page up takes 10 and gives 91. Native thumb positions count from 0, so 40 means 50 and 60
  // means 70. The high word of wParam carries that position. Reordering the rows changes the
  // expected values.
  const Scroll scrolls[] = {
      {"Scr_Mag", WM_HSCROLL, SB_LINEDOWN, 101, "Change Scr_Mag"},
      {"Scr_Mag", WM_HSCROLL, SB_PAGEUP, 91, "Change Scr_Mag"},
      {"Scr_Mag", WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40), 50, "Scroll Scr_Mag"},
      {"Scr_Mag", WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 60), 70, "Change Scr_Mag"},
      {"Scr_Mag", WM_HSCROLL, SB_BOTTOM, 200, "Change Scr_Mag"},
      {"Scl_01", WM_VSCROLL, SB_LINEDOWN, 24, "Change Scl_01"},  // down is towards 0
  };
  for (const Scroll& s : scrolls) {
    SCOPED_TRACE(s.event + std::to_string(s.value));
    log_.clear();
    // A scroll bar control reports to its parent, with its own handle in lParam to tell the bars
    // apart.
    SendMessageW(view_->Window(), s.message, s.wParam, reinterpret_cast<LPARAM>(Native(s.name)));
    EXPECT_EQ(form_->Ctl(s.name).Value(), s.value);
    EXPECT_EQ(log_, std::vector<std::string>{s.event});
    // A native bar does not move its thumb on these messages. The position has to be written back,
    // and after the last row 24 in 100..0 must read as 76.
    SCROLLINFO info = {sizeof info, SIF_POS};
    GetScrollInfo(Native(s.name), SB_CTL, &info);
    EXPECT_EQ(info.nPos, ScrollInfoPosition(form_->Ctl(s.name)));
  }

  // The focus is first taken elsewhere: setting it to a control that already has it would raise no
  // GotFocus.
  SetFocus(Native("cmdCancel"));
  log_.clear();
  SetFocus(Native("Txt_Main"));
  SendMessageW(Native("Txt_Main"), WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"GotFocus Txt_Main", "KeyDown Txt_Main 65"}));

  log_.clear();
  // The handle is kept before the close, because the last check needs it when the form is no
  // longer open.
  const HWND window = view_->Window();
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(log_, std::vector<std::string>{"Unload"});
  EXPECT_FALSE(form_->IsOpen());
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(Win32UiContract, BarsChangedDuringAThumbDragAreDrawnWhenItEnds) {
  // A dragged bar that changes another's range, as the magnification
  // changes the position bars'.
  form_->On(EventType::Scroll, "Scr_Mag", [](ui::Form& f, const ui::Event&) {
    f.Ctl("Scl_01").SetRange(0, f.Ctl("Scr_Mag").Value());
  });
  Open();
  const HWND other = Native("Scl_01");
  // A non-empty update region means a WM_PAINT is still to come. The FALSE leaves the background
  // alone, so asking does not change the state.
  auto drawingPending = [other] { return GetUpdateRect(other, nullptr, FALSE) != FALSE; };
  auto send = [this](WPARAM wParam) {
    SendMessageW(view_->Window(), WM_HSCROLL, wParam, reinterpret_cast<LPARAM>(Native("Scr_Mag")));
  };
  UpdateWindow(view_->Window());
  // UpdateWindow paints the form's window by itself; this call reaches the children too. After it,
  // any pending drawing comes from what the test does.
  RedrawWindow(view_->Window(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  ASSERT_FALSE(drawingPending());
  // The dragged bar starts at 10, so these thumbs give the values 40, 70 and 100, each of which
  // becomes the other bar's new maximum.
  for (const int thumb : {30, 60, 90}) {
    send(MAKEWPARAM(SB_THUMBTRACK, thumb));
    SCROLLINFO info = {sizeof info, SIF_RANGE};
    GetScrollInfo(other, SB_CTL, &info);
    // The new range at once, the drawing later.
    EXPECT_EQ(info.nMax, form_->Ctl("Scr_Mag").Value()) << thumb;
    EXPECT_FALSE(drawingPending()) << thumb;
  }
  // SB_ENDSCROLL marks the end of the drag, and the drawing held back until now becomes due.
  send(SB_ENDSCROLL);
  EXPECT_TRUE(drawingPending());
  // Without a drag a change is drawn with the next paint as well.
  UpdateWindow(other);
  ASSERT_FALSE(drawingPending());
  form_->Ctl("Scl_01").SetRange(0, 5);
  EXPECT_TRUE(drawingPending());
}

TEST(Win32UiDialogKeysContract, EnterAndEscapeInTheLoopPressTheDefaultAndCancelButtons) {
  struct Case {
    WPARAM key;
    const char* pressed;
  };
  const Case cases[] = {{VK_RETURN, "cmdOK"}, {VK_ESCAPE, "cmdCancel"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressed);
    // Each case gets a fresh interface, because one that has quit cannot run its loop again.
    Win32UserInterface ui;
    ui::Form form(EveryKindSpec());
    std::vector<std::string> clicks;
    for (const char* button : {"cmdOK", "cmdCancel"}) {
      form.On(EventType::Click, button, [&ui, &clicks, button](ui::Form&, const ui::Event&) {
        clicks.emplace_back(button);
        ui.Quit();
      });
    }
    ASSERT_TRUE(form.Open(ui.CreateView(form)));
    auto* view = static_cast<Win32FormView*>(form.View());
    view->ShowForm(true);
    // The key is given to the text box, so that neither button has the focus and a press can come
    // from the dialog keys alone.
    const HWND edit = view->ControlWindow(form.Ctl("Txt_Main"));
    SetFocus(edit);
    // Posted, because the translation into button presses happens to messages the loop fetches; a
    // sent message would go past it.
    PostMessageW(edit, WM_KEYDOWN, c.key, 0);
    // This step never finishes. The driver is there for its deadline, which quits the loop if the
    // key presses no button; the list of clicks is then empty and the check fails.
    const ModalDriver guard([] { return false; }, [&ui] { ui.Quit(); });
    ui.RunMessageLoop();
    EXPECT_EQ(clicks, std::vector<std::string>{c.pressed});
  }
}

TEST(Win32UiPagesContract, PagesStandOverTheTabStripAndLabelsUnderOtherControls) {
  Win32UserInterface ui;
  ui::Form form(PagesSpec());
  ASSERT_TRUE(form.Open(ui.CreateView(form)));
  auto* view = static_cast<Win32FormView*>(form.View());
  view->ShowForm(true);
  const auto native = [&](const char* name, int16_t index = -1) {
    return view->ControlWindow(form.Ctl(name, index));
  };
  const auto pixels = [&](int32_t twips) { return TwipsToPixels(twips, view->Dpi()); };
  RECT client = {};
  GetClientRect(view->Window(), &client);
  EXPECT_EQ(client.right, pixels(4695));
  EXPECT_EQ(client.bottom, pixels(5865));
  // The point under the page's centre and the check box's left end.
  POINT inPage = {pixels(210 + 4275 / 2), pixels(480 + 4740 / 2)};
  // The call answers with the topmost visible direct child at the point, so getting the page shows
  // that it lies above the tab strip.
  EXPECT_EQ(ChildWindowFromPointEx(view->Window(), inPage, CWP_SKIPINVISIBLE),
            native("picOptions", 0));
  // Measured from the client area of the frame, since the check box is the frame's child: 60 twips
  // in from its left and top edges.
  POINT onCheck = {pixels(360 + 60), pixels(840 + 60)};
  EXPECT_EQ(ChildWindowFromPointEx(native("fraSample1"), onCheck, CWP_SKIPINVISIBLE),
            native("Chk_02"));
  // Five short tabs fit the strip's width in one row.
  RECT last = {};
  // Tabs count from 0 here, so 4 is the fifth and last one. Its right edge must stay within the
  // strip's 4455 twips.
  SendMessageW(native("tbsOptions"), TCM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&last));
  EXPECT_LE(last.right, pixels(4455));
  EXPECT_EQ(SendMessageW(native("tbsOptions"), TCM_GETROWCOUNT, 0, 0), 1);
}

TEST(Win32UiPagesContract, CtrlTabReachesAFormWithKeyPreviewInsteadOfMovingTheFocus) {
  Win32UserInterface ui;
  ui::Form form(PagesSpec());
  std::vector<std::string> keys;
  form.On(EventType::KeyDown, "PagesContract", [&](ui::Form&, const ui::Event& e) {
    keys.push_back(std::to_string(e.keyCode) + " " + std::to_string(e.shift));
    ui.Quit();
  });
  ASSERT_TRUE(form.Open(ui.CreateView(form)));
  auto* view = static_cast<Win32FormView*>(form.View());
  view->ShowForm(true);
  const HWND check = view->ControlWindow(form.Ctl("Chk_02"));
  SetFocus(check);
  BYTE state[256] = {};
  GetKeyboardState(state);
  // A posted key message does not change the keyboard state, so Ctrl is put into the thread's
  // table by hand; the high bit means "down".
  state[VK_CONTROL] = 0x80;
  SetKeyboardState(state);
  PostMessageW(check, WM_KEYDOWN, VK_TAB, 0);
  const ModalDriver guard([] { return false; }, [&ui] { ui.Quit(); });
  ui.RunMessageLoop();
  // The table belongs to the thread and outlives the test. Left down, Ctrl would change the keys
  // of whatever runs next.
  state[VK_CONTROL] = 0;
  SetKeyboardState(state);
  // 9 is the key code of Tab and 2 is what Ctrl alone gives as the shift state. A single entry
  // also says that the key was delivered once.
  EXPECT_EQ(keys, std::vector<std::string>{"9 2"});
}

// ---- the notification icon ----------------------------------------------------------

// NIM_MODIFY succeeds only for an icon the notification area has.
bool IconShown(HWND window) {
  // No flags are set, so asking changes nothing about the icon. Window and id together name it,
  // and the id must be the one the icon was added with.
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(Win32NotifyIconContract, ReportsItsMessagesAndComesBackForANewNotificationArea) {
  Win32UserInterface ui;
  ui::Form form(HiddenFormSpec());
  std::vector<int32_t> moves;
  form.On(EventType::MouseMove, "TrayContract",
          [&moves](ui::Form&, const ui::Event& e) { moves.push_back(e.x); });
  ASSERT_TRUE(form.Open(ui.CreateView(form)));
  const auto window = reinterpret_cast<HWND>(form.View()->Handle());
  EXPECT_EQ(ClassOf(window), L"QuillobeTrayContract");
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(GetParent(window), nullptr);
  // The announcement of a new taskbar is broadcast to top-level windows, so the form has to be one
  // even though it is not shown.
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);

  ui::NotifyIconRecord record;
  record.tip = "クイロブ";
  ASSERT_TRUE(form.View()->AddNotifyIcon(record));
  EXPECT_TRUE(IconShown(window));
  // The icon reports as the notification area does: its id in wParam and the mouse message in
  // lParam.
  SendMessageW(window, record.uCallbackMessage, record.uID, WM_RBUTTONDOWN);
  SendMessageW(window, record.uCallbackMessage, record.uID, WM_LBUTTONDBLCLK);
  // The mouse message arrives as the event's x, without conversion to twips: 516 is WM_RBUTTONDOWN
  // and 515 is WM_LBUTTONDBLCLK.
  EXPECT_EQ(moves, (std::vector<int32_t>{516, 515}));

  // A restarted Explorer has none of the old icons and announces itself.
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  // Taken away without the view's knowledge: it still counts the icon as added, which is the
  // situation after Explorer restarts.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(IconShown(window));
  SendMessageW(window, taskbarCreated, 0, 0);
  EXPECT_TRUE(IconShown(window));

  // Deleted on purpose, it stays away.
  EXPECT_TRUE(form.View()->DeleteNotifyIcon(record));
  EXPECT_FALSE(IconShown(window));
  // The same announcement as before, now after a deletion through the view. The view must have
  // forgotten the icon, or it would come back here.
  SendMessageW(window, taskbarCreated, 0, 0);
  EXPECT_FALSE(IconShown(window));
}

// ---- the popup menu ------------------------------------------------------------------

struct MenuSeen {
  // The three lists describe one reading of a menu: the first two run in step, one entry per item,
  // and the last has the entries below the first item.
  std::vector<std::wstring> items;  // "-" for a separator
  std::vector<bool> grayed;
  std::vector<std::wstring> submenu;
};

std::vector<std::wstring> MenuStrings(HMENU menu) {
  std::vector<std::wstring> strings;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = {};
    // By position, because separators and items with a submenu have no useful command id to look
    // them up by.
    GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    strings.emplace_back(text);
  }
  return strings;
}

MenuSeen ReadMenu(HMENU menu) {
  MenuSeen seen;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    const bool separator = (state & MF_SEPARATOR) != 0;
    seen.items.emplace_back(separator ? L"-" : text);
    // Wine reports separators as grayed too.
    seen.grayed.push_back(!separator && (state & MF_GRAYED) != 0);
  }
  // Null when the first item has no submenu. `submenu` then stays empty, just as for one that has
  // not been filled.
  if (const HMENU sub = GetSubMenu(menu, 0)) seen.submenu = MenuStrings(sub);
  return seen;
}

// Keys for the open menu, posted as the keyboard would deliver them.
void PostKeys(HWND menuWindow, std::initializer_list<WPARAM> keys) {
  for (WPARAM key : keys) {
    PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
    PostMessageW(menuWindow, WM_KEYUP, key, 0xC0000000);
  }
}

class Win32PopupMenuContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // Element 1 joins the declared one before the form opens; its caption has an "&" to be treated
    // as text.
    ASSERT_TRUE(form_.Array("mnu_11").Create(1));
    form_.Array("mnu_11").Item(1).SetCaption("b&c.jpg");
    for (const char* name : {"mnu_11", "mnu_off", "mnu_end"}) {
      form_.On(EventType::Click, name, [this](ui::Form&, const ui::Event& e) {
        clicks_.push_back(e.name + "(" + std::to_string(e.index) + ")");
      });
    }
    ASSERT_TRUE(form_.Open(ui_.CreateView(form_)));
  }
  // The form is declared after the interface and so destroyed before it.
  Win32UserInterface ui_;
  ui::Form form_{HiddenFormSpec()};
  std::vector<std::string> clicks_;
};

// A submenu is filled as it opens, so the longest lists cost nothing until
// their own submenu is shown.
TEST_F(Win32PopupMenuContract, ShowsTheModelsItemsAndReturnsTheChoice) {
  MenuSeen seen;
  std::vector<std::wstring> opened;
  HWND top = nullptr;
  // The driver works in two stages, told apart by `top`: the first tick that finds the menu reads
  // it and sends keys into the submenu, later ticks wait for a second menu window. It must exist
  // before PopupMenu, which does not return until the menu is closed.
  const ModalDriver driver([&] {
    if (!top) {
      top = OpenMenuWindow();
      if (!top) return false;
      // The menu window answers MN_GETHMENU with the menu it shows, which gives access to the
      // items without asking the view.
      seen = ReadMenu(reinterpret_cast<HMENU>(SendMessageW(top, MN_GETHMENU, 0, 0)));
      // Into the submenu.
      PostKeys(top, {VK_DOWN, VK_RIGHT});
      return false;
    }
    HWND sub = nullptr;
    // The submenu has a window of its own with the same class, so it is recognised as the one that
    // is not the first.
    for (HWND menu : ThreadWindows(L"#32768")) {
      if (menu != top) sub = menu;
    }
    if (!sub) return false;
    opened = MenuStrings(reinterpret_cast<HMENU>(SendMessageW(sub, MN_GETHMENU, 0, 0)));
    // Down to its second item, choose it.
    PostKeys(sub, {VK_DOWN, VK_RETURN});
    return true;
  });
  // A menu whose window is not in the foreground may stay open when the user clicks elsewhere, so
  // the window comes to the front first.
  form_.View()->SetForeground();
  form_.PopupMenu("mnu_00");
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(seen.items, (std::vector<std::wstring>{L"壁紙", L"-", L"無効", L"終了"}));
  EXPECT_EQ(seen.grayed, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(seen.submenu, std::vector<std::wstring>{}) << "filled before it opened";
  // A file name's "&" is doubled, so it shows instead of marking a mnemonic.
  EXPECT_EQ(opened, (std::vector<std::wstring>{L"a.jpg", L"b&&c.jpg"}));
  // The index says which element of the array was chosen: 1 is the one SetUp created.
  EXPECT_EQ(clicks_, std::vector<std::string>{"mnu_11(1)"});
}

TEST_F(Win32PopupMenuContract, EscapeOrAClickElsewhereClosesItWithoutAChoice) {
  struct Case {
    const char* rule;
    std::function<void(HWND)> dismiss;
  };
  const Case cases[] = {
      {"Escape", [](HWND menuWindow) { PostKeys(menuWindow, {VK_ESCAPE}); }},
      {"a click elsewhere",
       [](HWND) {
         SetCursorPos(5, 5);
         // SendInput enters the system's input like a real mouse, so the menu sees a click outside
         // itself. Press and release go in as one batch.
         INPUT clicks[2] = {};
         clicks[0].type = clicks[1].type = INPUT_MOUSE;
         clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
         clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
         SendInput(2, clicks, sizeof(INPUT));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The pointer starts well away from the corner where the second case clicks.
    SetCursorPos(400, 300);
    bool dismissed = false;
    const ModalDriver driver([&] {
      const HWND menuWindow = OpenMenuWindow();
      // With no menu up yet this is false and the driver waits; after the dismissal it is true and
      // the driver is done.
      if (!menuWindow || dismissed) return dismissed;
      c.dismiss(menuWindow);
      dismissed = true;
      return false;
    });
    form_.View()->SetForeground();
    form_.PopupMenu("mnu_00");
    // Finished is not asked for, because PopupMenu may return before another tick has seen the
    // dismissal.
    EXPECT_FALSE(driver.TimedOut());  // closed by the dismissal, not the deadline
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(OpenMenuWindow(), nullptr);
    EXPECT_TRUE(clicks_.empty());
  }
}

TEST(Win32PopupMenuInsideItsWindowContract, ExitChosenFromTheIconsMenuClosesTheFormSafely) {
  Win32UserInterface ui;
  ui::Form form(HiddenFormSpec());
  bool unloaded = false;
  form.On(EventType::MouseMove, "TrayContract", [](ui::Form& f, const ui::Event& e) {
    // The icon's other mouse messages arrive through the same event and must not open the menu.
    if (e.x != WM_RBUTTONDOWN) return;
    f.View()->SetForeground();
    f.PopupMenu("mnu_00");
  });
  form.On(EventType::Click, "mnu_end", [](ui::Form& f, const ui::Event&) { f.Close(); });
  form.On(EventType::Unload, "TrayContract", [&](ui::Form&, const ui::Event&) { unloaded = true; });
  ASSERT_TRUE(form.Open(ui.CreateView(form)));
  // The handle is read while the form is open, since the last check asks about the window after
  // the form has closed.
  const auto window = reinterpret_cast<HWND>(form.View()->Handle());
  const ModalDriver driver([&] {
    const HWND menuWindow = OpenMenuWindow();
    if (!menuWindow) return false;
    PostKeys(menuWindow, {VK_UP, VK_RETURN});  // up from nothing is the last item
    return true;
  });
  // The window's own procedure is on the stack while the form closes.
  SendMessageW(window, WM_MOUSEMOVE, 1, WM_RBUTTONDOWN);
  EXPECT_TRUE(driver.Finished());
  EXPECT_TRUE(unloaded);
  EXPECT_FALSE(form.IsOpen());
  EXPECT_FALSE(IsWindow(window));
}

// ---- the standard dialogs ------------------------------------------------------------

TEST(Win32DialogsContract, MessageBoxShowsTheTextAndReturnsTheButton) {
  Win32UserInterface ui;
  std::wstring text;
  const ModalDriver driver([&] {
    const HWND box = FindDialog(L"クイロブ");
    if (!box) return false;
    // In a system message box the control with the id 0xFFFF holds the message text.
    text = TextOf(GetDlgItem(box, 0xFFFF));
    PressDialogButton(box, IDNO);
    return true;
  });
  EXPECT_EQ(ui.MessageBox("削除しますか？", "クイロブ", kMbYesNo | kMbIconQuestion), kIdNo);
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(text, L"削除しますか？");
}

TEST(Win32DialogsContract, InputBoxReturnsTheTextOrNothingWhenCancelled) {
  struct Case {
    const char* rule;
    int button;
    const char* result;
  };
  const Case cases[] = {{"OK gives the text", IDOK, "新しい名前"},
                        {"Cancel gives nothing", IDCANCEL, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Win32UserInterface ui;
    std::wstring prompt, initial, cancel;
    const ModalDriver driver([&] {
      const HWND dialog = FindDialog(L"名前の入力");
      if (!dialog) return false;
      // All of this is read before the button is pressed, because the controls are destroyed with
      // the dialog.
      prompt = TextOf(GetDlgItem(dialog, kInputBoxPromptId));
      initial = TextOf(GetDlgItem(dialog, kInputBoxEditId));
      cancel = TextOf(GetDlgItem(dialog, IDCANCEL));
      const HDC screen = GetDC(nullptr);
      // This dialog has no form view to ask for a dpi, so its font is measured against the
      // screen's.
      const auto dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
      ReleaseDC(nullptr, screen);
      ExpectReadableFont(GetDlgItem(dialog, kInputBoxPromptId), dpi);
      // The new text is entered in both cases, so the empty result after Cancel shows that the
      // text was discarded.
      SetWindowTextW(GetDlgItem(dialog, kInputBoxEditId), L"新しい名前");
      PressDialogButton(dialog, c.button);
      return true;
    });
    EXPECT_EQ(ui.InputBox("表示名を入力してください", "名前の入力", "既定"), c.result);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(prompt, L"表示名を入力してください");
    EXPECT_EQ(initial, L"既定");
    EXPECT_EQ(cancel, L"キャンセル");
  }
}

// What the open-file dialog showed of the record.
struct OpenFileSeen {
  int filters = 0, chosenFilter = -1;
  std::wstring firstFilter, name;
};

// The Explorer-style dialog has a combo box for the file name, other forms of it a plain edit, so
// the edit is tried when the combo box is missing.
HWND FileNameBox(HWND dialog) {
  const HWND box = GetDlgItem(dialog, cmb13);
  return box ? box : GetDlgItem(dialog, edt1);
}

TEST(Win32DialogsContract, OpenFileDialogShowsTheRecordAndHandsBackTheWholeBuffer) {
  testing::ScratchFolder scratch;
  const std::string path = scratch.Path("写真 1.bmp");
  ASSERT_TRUE(testing::WriteRaw(path, {'B', 'M'}));
  Win32UserInterface ui;

  OpenFileRecord record;
  record.flags = kOfnHideReadOnly;
  record.filter = ConvertFilter(kImageFilter);
  record.title = "壁紙にする画像を選択";
  record.initialName = "start.bmp";
  record.maxFile = kFileBufferLength;
  OpenFileSeen seen;
  const ModalDriver driver([&] {
    const HWND dialog = FindDialog(L"壁紙にする画像を選択");
    if (!dialog) return false;
    const HWND types = GetDlgItem(dialog, cmb1);
    seen.filters = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
    seen.chosenFilter = static_cast<int>(SendMessageW(types, CB_GETCURSEL, 0, 0));
    wchar_t first[128] = {};
    SendMessageW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    seen.firstFilter = first;
    seen.name = TextOf(FileNameBox(dialog));
    // A full path makes the choice independent of the folder the dialog happens to show.
    SetWindowTextW(FileNameBox(dialog), Widen(path).c_str());
    PressDialogButton(dialog, IDOK);
    return true;
  });
  ASSERT_TRUE(ui.GetOpenFileName(record));
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(seen.filters, 3);
  EXPECT_EQ(seen.chosenFilter, 0);
  EXPECT_EQ(seen.firstFilter, L" 画像ファイル (*,bmp;*.jpg)");
  EXPECT_EQ(seen.name, L"start.bmp");
  // All of the buffer's characters come back, NULs included.
  EXPECT_EQ(Widen(record.file).size(), kFileBufferLength);
  EXPECT_EQ(ReadOpenResult(record.file, false), path);

  // A name longer than the buffer is dropped; Cancel hands back nothing.
  OpenFileRecord cancelled = record;
  // The record is a copy of the one just filled, so its result has to be emptied for the last
  // check to mean anything.
  cancelled.file.clear();
  // As many letters as the buffer has places, which leaves none for the terminating NUL.
  cancelled.initialName = std::string(kFileBufferLength, 'x');
  // The first driver is still in scope and its timer still runs, but the ticks of both timers now
  // go to this one.
  const ModalDriver cancelling([&] {
    const HWND dialog = FindDialog(L"壁紙にする画像を選択");
    if (!dialog) return false;
    seen.name = TextOf(FileNameBox(dialog));
    PressDialogButton(dialog, IDCANCEL);
    return true;
  });
  EXPECT_FALSE(ui.GetOpenFileName(cancelled));
  EXPECT_TRUE(cancelling.Finished());
  EXPECT_EQ(seen.name, L"");
  EXPECT_TRUE(cancelled.file.empty());
}

TEST(Win32DialogsContract, FolderBrowserOpensOnTheInitialFolderAndHandsBackPathAndNameApart) {
  testing::ScratchFolder scratch;
  // A comma in the name: path and display name still come apart right.
  const std::string leaf = "写真,2024 😀";
  const std::string folder = scratch.Path(leaf);
  // Fresh: its first listing moves its access time, which the browser
  // must not trip over.
  ASSERT_TRUE(CreateDirectoryW(Widen(folder).c_str(), nullptr));
  struct Case {
    const char* rule;
    std::string initial;
    int button;
    bool chosen;
  };
  // The program's folder is kept with a backslash at its end.
  const Case cases[] = {{"OK", folder, IDOK, true}, {"Cancel", folder + "\\", IDCANCEL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Win32UserInterface ui;
    std::wstring selected;
    const ModalDriver driver([&] {
      for (HWND dialog : ThreadWindows(L"#32770")) {
        // The browser is recognised by the tree view among its direct children, which needs no
        // knowledge of its title.
        const HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
        if (!tree) continue;
        wchar_t text[MAX_PATH] = {};
        TVITEMW item = {};
        item.mask = TVIF_TEXT;
        item.hItem =
            reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        // Until something is selected there is no item to ask about; the text stays empty and the
        // step waits for the next tick.
        if (item.hItem) SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        selected = text;
        // The selection arrives once the browser has initialised.
        if (selected != L"写真,2024 😀") return false;
        PressDialogButton(dialog, c.button);
        return true;
      }
      return false;
    });
    const std::optional<FolderChoice> choice = BrowseForFolder(ui, c.initial);
    // On a timeout this prints the last selection seen, which tells a browser that never opened
    // from one that stopped at another folder.
    EXPECT_TRUE(driver.Finished()) << "selected: " << testing::Utf8(selected);
    ASSERT_EQ(choice.has_value(), c.chosen);
    if (!choice) continue;
    EXPECT_EQ(choice->path, folder);
    // Windows names the folder itself, Wine gives its whole path.
    EXPECT_TRUE(choice->displayName.ends_with(leaf)) << choice->displayName;
  }
}

// Over the window that asked, which stays usable; a second ask brings the
// open browser up instead of opening another.
TEST(Win32DialogsContract, FolderBrowserOpensOverItsWindowOnceAndLeavesItUsable) {
  const HWND settings = CreateWindowExW(0, L"STATIC", L"settings", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                        90, 60, 520, 460, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(settings, nullptr);
  RECT around = {};
  GetWindowRect(settings, &around);
  Win32UserInterface ui;
  // It starts with a value, so finding it empty at the end proves that the second call was made
  // and returned nothing.
  std::optional<FolderChoice> second = FolderChoice{"not", "asked"};
  RECT place = {};
  size_t open = 0;
  bool usable = false;
  const ModalDriver driver([&] {
    for (HWND dialog : ThreadWindows(L"#32770")) {
      if (!FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr)) continue;
      GetWindowRect(dialog, &place);
      usable = IsWindowEnabled(settings) != FALSE;
      // Called from inside the first browser's loop. It must return at once; ticks are ignored
      // while this step runs, so nothing here would close a second browser.
      second = BrowseForFolder(ui, "C:\\", reinterpret_cast<ui::WindowHandle>(settings));
      // Counted after the second ask, while the first browser is still open: 1 means that no other
      // dialog has joined it.
      open = ThreadWindows(L"#32770").size();
      PressDialogButton(dialog, IDCANCEL);
      return true;
    }
    return false;
  });
  EXPECT_FALSE(BrowseForFolder(ui, "C:\\", reinterpret_cast<ui::WindowHandle>(settings)));
  EXPECT_TRUE(driver.Finished());
  // The rectangles were copied earlier, so the window can go before the checks.
  DestroyWindow(settings);
  EXPECT_FALSE(second.has_value());
  EXPECT_EQ(open, 1u);
  EXPECT_TRUE(usable);
  // The centres of the two windows are compared, since the browser's size is not known beforehand.
  // The 4 pixels allowed for both directions together leave room for halves lost in the divisions.
  const LONG dx = (place.left + place.right) / 2 - (around.left + around.right) / 2;
  const LONG dy = (place.top + place.bottom) / 2 - (around.top + around.bottom) / 2;
  EXPECT_LE(std::abs(dx) + std::abs(dy), 4) << "browser at " << place.left << "," << place.top;
}

}  // namespace
}  // namespace quillobe::win32
