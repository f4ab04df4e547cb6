// The Qt renderer against Qt itself (offscreen): widgets made from the same
// declarations the Win32 renderer is checked with, the program's changes and
// the user's actions (through QTest input) in both directions, the dialog
// keys, the notification icon, the popup menu, the standard dialogs and the
// timers. Menus and dialogs are driven from inside their own loops by a
// timer, as the user would drive them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ContractHost.h"
#include "UiDeclarations.h"
#include "individual_entries/EditorWindows.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/qt/QtDBusMenu.h"
#include "platform/linux/qt/QtFormView.h"
#include "platform/linux/qt/QtTrayMenu.h"
#include "platform/linux/qt/QtUserInterface.h"
#include "settings/FileDialog.h"
#include "settings/FolderPicker.h"
#include "settings/SettingsDialog.h"
#include "ui/Form.h"
#include "ui/ScrollMapping.h"

namespace quillobe {
namespace {

using contract::EveryKindSpec;
using contract::HiddenFormSpec;
using contract::PagesSpec;
using ui::EventType;

// Calls `step` every few milliseconds, also inside the loop of a menu or a
// dialog, until it returns true. Past its deadline it closes every popup and
// dialog, so a test fails instead of hanging.
class ModalDriver {
 public:
  // Make the driver before the call that blocks: the timer started here ticks inside that call's
  // own event loop, which is the only place the step gets a chance to run. The step usually
  // captures the test's locals by reference, so they have to be declared before the driver.
  explicit ModalDriver(std::function<bool()> step) : step_(std::move(step)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick(); });
    timer_.start();
    deadline_.start();
  }
  // A timeout sets done_ as well, to stop the step, so done_ alone would report a closed-by-force
  // dialog as success.
  bool Finished() const { return done_ && !timedOut_; }
  bool TimedOut() const { return timedOut_; }

 private:
  void Tick() {
    // A step may run an event loop of its own, for instance by opening a second dialog, and the
    // timer ticks in there too. inStep_ keeps such a tick from entering the step again before its
    // first run has returned.
    if (timedOut_ || inStep_) return;
    // Past the deadline, whatever is still open goes: also a box that the
    // step's action raised after it was done.
    if (deadline_.elapsed() > 20000) {
      // A driver can outlive its dialog, since it lasts until its scope ends. If the step is done
      // and nothing is open, passing the deadline is no failure and Finished() stays true.
      if (done_ && QApplication::activeModalWidget() == nullptr &&
          QApplication::activePopupWidget() == nullptr) {
        return;
      }
      // Set before anything is closed: closing can run handlers and loops in which the timer ticks
      // again, and that tick then returns at the first line of Tick().
      timedOut_ = done_ = true;
      while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      // Popups have gone first, then the modal dialogs from the innermost outwards: done() ends
      // the loop of the active one, and the next turn finds the one below it. The loop stops at a
      // modal widget that is no QDialog, which would have no done() to call.
      while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        dialog->done(QDialog::Rejected);
      }
      return;
    }
    if (done_) return;
    inStep_ = true;
    done_ = step_();
    inStep_ = false;
  }
  std::function<bool()> step_;
  QTimer timer_;
  // Started once in the constructor and not restarted by a tick, so the 20000 ms cover the whole
  // wait for the dialog plus the step's work.
  QElapsedTimer deadline_;
  bool done_ = false, timedOut_ = false, inStep_ = false;
};

// Null stands both for no modal window and for one of another type. Steps take either as "not
// yet", return false and are asked again at the next tick 20 ms later.
template <typename T>
T* OpenModal() {
  return qobject_cast<T*>(QApplication::activeModalWidget());
}

// SetUp declares the form and its logging handlers but does not open it, so a test can add
// handlers of its own before it calls Open(). The expected logs show that a second On() for the
// same event and name adds a handler and leaves the logging one in place.
class QtUiContract : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui_.StartToolkit());
    form_ = std::make_unique<ui::Form>(EveryKindSpec());
    for (const auto& control : form_->Controls()) {
      for (EventType type :
           {EventType::Click, EventType::Change, EventType::Scroll, EventType::KeyDown}) {
        form_->On(type, control->Name(), [this, type](ui::Form&, const ui::Event& e) {
          log_.push_back(Describe(type, e));
        });
      }
    }
    // Focus is logged for this one box, so moving it among the other controls leaves the exact log
    // comparisons alone.
    form_->On(EventType::GotFocus, "Txt_Main", [this](ui::Form&, const ui::Event& e) {
      log_.push_back(Describe(EventType::GotFocus, e));
    });
    // The form's own events are registered under the form's name, in the same way as a control's
    // are under its own.
    form_->On(EventType::Unload, "UiContract",
              [this](ui::Form&, const ui::Event&) { log_.push_back("Unload"); });
  }
  // Has to run before Native() and Pixels(), which both go through view_. Waiting for the window
  // to become active matters to the keyboard and focus tests. The log is emptied last, so events
  // raised by opening and activating are not counted as the test's.
  void Open() {
    ASSERT_TRUE(form_->Open(ui_.CreateView(*form_)));
    view_ = static_cast<QtFormView*>(form_->View());
    view_->ShowForm(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_->Window()));
    log_.clear();
  }
  // The event's number indexes kNames, so the names must stand in the order of the EventType
  // enumerators. A control outside an array has index -1 and gets no brackets: "Click cmdOK", but
  // "Click Chk_03(0)" for an array's element and "KeyDown Cmb_01 35" with a key code.
  static std::string Describe(EventType type, const ui::Event& e) {
    static const char* const kNames[] = {"Load",   "Unload",  "Click",    "Change",
                                         "Scroll", "KeyDown", "GotFocus", "MouseMove"};
    std::string text = std::string(kNames[static_cast<int>(type)]) + " " + e.name;
    if (e.index >= 0) text += "(" + std::to_string(e.index) + ")";
    if (type == EventType::KeyDown) text += " " + std::to_string(e.keyCode);
    return text;
  }
  // The result is null if the control's widget is not a T, so a wrong widget class shows up as a
  // null pointer. Array elements need their index; -1 asks for a control that stands alone.
  template <typename T = QWidget>
  T* Native(const char* name, int16_t index = -1) {
    return qobject_cast<T*>(view_->ControlWidget(form_->Ctl(name, index)));
  }
  // Expected places go through the view's own DPI, so the tests hold at other scales too. With
  // 1440 twips to the inch, 9000 twips are 600 pixels at 96 DPI and 900 at 144.
  int Pixels(int32_t twips) const { return TwipsToPixels(twips, view_->Dpi()); }

  // Members are destroyed in reverse order, so the form goes before the interface that made its
  // view.
  QtUserInterface ui_;
  std::unique_ptr<ui::Form> form_;
  QtFormView* view_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(QtUiContract, RendersEveryKindWithItsWidgetCaptionAndPixelPlace) {
  Open();
  QWidget* window = view_->Window();
  EXPECT_EQ(window->windowTitle().toStdString(), "クイロブ　設定");
  EXPECT_TRUE(window->isWindow());
  EXPECT_EQ(window->width(), Pixels(9000));
  EXPECT_EQ(window->height(), Pixels(7200));
  EXPECT_NE(view_->Handle(), 0);

  struct Case {
    const char* name;
    int16_t index;
    const char* widgetClass;
    const char* text;
  };
  // An empty class name leaves the widget's class open; the widget must still exist, stand in its
  // place and show no text of its own.
  const Case cases[] = {
      {"Lbl_01", -1, "QLabel", "壁紙の表示方法"},
      {"cmdOK", -1, "QPushButton", "OK"},
      {"cmdCancel", -1, "QPushButton", "キャンセル"},
      {"Chk_02", -1, "QCheckBox", "アスペクト比を維持して拡大"},
      {"Txt_Main", -1, "QLineEdit", "初期値"},
      {"ListFav", -1, "QListWidget", ""},
      {"Cmb_01", -1, "QComboBox", ""},
      {"Scr_Mag", -1, "QScrollBar", ""},
      {"Scl_01", -1, "QScrollBar", ""},
      {"fraSample1", -1, "QGroupBox", "サンプル"},
      {"Chk_03", 0, "QCheckBox", "余白なし"},
      {"Pics_01", 1, "", ""},
      {"Lbl_Time", -1, "QLabel", "分"},
      {"Img_01", -1, "", ""},
      {"tbsOptions", -1, "QTabBar", ""},
      {"cmdHidden", -1, "QPushButton", "隠し"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Native(c.name, c.index);
    ASSERT_NE(widget, nullptr);
    if (c.widgetClass[0] != '\0') {
      // inherits() also accepts a subclass, so the renderer may derive its own widgets from Qt's.
      EXPECT_TRUE(widget->inherits(c.widgetClass));
    }
    // Stays empty for kinds that have no caption, such as lists and scroll bars, which is what
    // their rows in the table expect. QAbstractButton covers push buttons and check boxes alike.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) text = frame->title();
    EXPECT_EQ(text.toStdString(), c.text);
    // The tab strip's tabs stand at the top of its placed panel.
    const QWidget* placed = qobject_cast<QTabBar*>(widget) ? widget->parentWidget() : widget;
    const ui::Twips& twips = form_->Ctl(c.name, c.index).Place();
    // Left, top, width and height are converted one by one, because rounding the right edge
    // instead could differ by a pixel. Both sides count from the container: Place() within the
    // control's container, geometry() within the parent widget.
    EXPECT_EQ(placed->geometry(), QRect(Pixels(twips.left), Pixels(twips.top), Pixels(twips.width),
                                        Pixels(twips.height)));
  }
  EXPECT_TRUE(Native<QPushButton>("cmdOK")->isDefault());
  EXPECT_FALSE(Native<QPushButton>("cmdCancel")->isDefault());
  EXPECT_FALSE(Native("Chk_03", 0)->isEnabled());
  EXPECT_FALSE(Native("cmdHidden")->isVisible());

  // Containers hold their controls.
  EXPECT_EQ(Native("Chk_03", 0)->parentWidget(), Native("fraSample1"));
  EXPECT_EQ(Native("Lbl_Time")->parentWidget(), Native("Pics_01", 1));
  EXPECT_EQ(Native("Lbl_01")->parentWidget(), window);

  // Lines, tabs and ranges.
  EXPECT_EQ(Native<QListWidget>("ListFav")->count(), 3);
  EXPECT_EQ(Native<QListWidget>("ListFav")->item(2)->text().toStdString(), "三");
  EXPECT_EQ(Native<QListWidget>("ListFav")->currentRow(), -1);
  EXPECT_EQ(Native<QComboBox>("Cmb_01")->count(), 3);
  EXPECT_EQ(Native<QTabBar>("tbsOptions")->count(), 2);
  EXPECT_EQ(Native<QTabBar>("tbsOptions")->currentIndex(), 0);
  auto* hbar = Native<QScrollBar>("Scr_Mag");
  EXPECT_EQ(hbar->orientation(), Qt::Horizontal);
  // The model runs from 10 to 200 and stands at 100, so the bar spans 190 and stands 90 above its
  // start. Differences are compared, which leaves open where the native range begins.
  EXPECT_EQ(hbar->maximum() - hbar->minimum(), 190);
  EXPECT_EQ(hbar->value() - hbar->minimum(), 90);
  auto* vbar = Native<QScrollBar>("Scl_01");
  EXPECT_EQ(vbar->orientation(), Qt::Vertical);
  EXPECT_EQ(vbar->value(), 75);  // 25 of 100..0, from the top

  // The form's 9-point font, in a face that has the captions' glyphs: the
  // Japanese texts render as text, not as boxes.
  const QFont font = Native("Lbl_01")->font();
  EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.0);
  // A QRawFont is one physical face, picked here for the Japanese writing system, so each
  // character below is asked of that face's own glyphs.
  const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::Japanese);
  const QString caption = QStringLiteral("壁紙の表示方法アスペクト比を維持して拡大キャンセル");
  for (QChar c : caption) {
    EXPECT_TRUE(raw.supportsCharacter(c)) << raw.familyName().toStdString();
  }
}

TEST_F(QtUiContract, TheProgramsChangesReachTheWidgets) {
  Open();
  form_->Ctl("Lbl_01").SetCaption("変更後");
  EXPECT_EQ(Native<QLabel>("Lbl_01")->text().toStdString(), "変更後");

  form_->Ctl("Txt_Main").SetText("新しい値");
  EXPECT_EQ(Native<QLineEdit>("Txt_Main")->text().toStdString(), "新しい値");
  // The model raised Change once; the widget's own signal is not the user's.
  EXPECT_EQ(log_, std::vector<std::string>{"Change Txt_Main"});

  form_->Ctl("cmdOK").SetEnabled(false);
  EXPECT_FALSE(Native("cmdOK")->isEnabled());
  form_->Ctl("Chk_02").SetValue(1);
  EXPECT_TRUE(Native<QCheckBox>("Chk_02")->isChecked());

  // Three lines become four, the third is chosen, then the first is removed. The choice stays on
  // the same line of text, so its row drops from 2 to 1, and the added line ends up at row 2.
  form_->Ctl("ListFav").AddItem("四");
  form_->Ctl("ListFav").SetListIndex(2);
  form_->Ctl("ListFav").RemoveItem(0);
  auto* list = Native<QListWidget>("ListFav");
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(list->item(2)->text().toStdString(), "四");
  form_->Ctl("Cmb_01").SetListIndex(1);
  EXPECT_EQ(Native<QComboBox>("Cmb_01")->currentText().toStdString(), "並べて表示");
  // The model counts tabs from 1 and Qt from 0, so tab 2 is index 1.
  form_->Ctl("tbsOptions").SelectTab(2);
  EXPECT_EQ(Native<QTabBar>("tbsOptions")->currentIndex(), 1);

  form_->Ctl("Scr_Mag").SetValue(150);
  // 150 lies outside 0..50 and is pulled to 50, the nearer end. The widget has to take over the
  // new range and the new value together.
  form_->Ctl("Scr_Mag").SetRange(0, 50);  // the value follows into the range
  auto* bar = Native<QScrollBar>("Scr_Mag");
  EXPECT_EQ(bar->maximum() - bar->minimum(), 50);
  EXPECT_EQ(bar->value(), 50);

  // A page moved out of sight takes what it holds along; hidden, it hides it.
  QWidget* label = Native("Lbl_Time");
  // Taken before the move, as the label's own coordinates within its page do not change; only its
  // place on the screen shows that it went along.
  const QPoint before = label->mapToGlobal(QPoint(0, 0));
  ui::Twips away = form_->Ctl("Pics_01", 1).Place();
  away.left = -20000;
  form_->Ctl("Pics_01", 1).Move(away);
  EXPECT_EQ(Native("Pics_01", 1)->x(), Pixels(-20000));
  // The page starts at 3000 twips. Both ends are converted separately, as the renderer places
  // them, since converting the difference of -23000 in one go could round to another pixel.
  EXPECT_EQ(label->mapToGlobal(QPoint(0, 0)).x() - before.x(), Pixels(-20000) - Pixels(3000));
  // isVisible() tells whether a widget is shown, not whether it lies within sight, so moving the
  // page away leaves it true and only hiding the page makes it false.
  EXPECT_TRUE(label->isVisible());
  form_->Ctl("Pics_01", 1).SetVisible(false);
  EXPECT_FALSE(label->isVisible());
  form_->Ctl("cmdHidden").SetVisible(true);
  EXPECT_TRUE(Native("cmdHidden")->isVisible());

  // A picture shows in its control, stretched to it.
  auto picture = std::make_shared<Picture>(4, 3, Bgr{30, 200, 10});
  form_->Ctl("Img_01").SetPicture(picture);
  const QImage shown = Native("Img_01")->grab().toImage();
  // Bgr lists blue first and QColor red first, so Bgr{30, 200, 10} has to come back as QColor(10,
  // 200, 30). Swapped channels would give 30 for red.
  EXPECT_EQ(shown.pixelColor(Pixels(960) / 2, Pixels(720) / 2), QColor(10, 200, 30));
}

// The lines a list, a drop-down or a tab strip shows, and its choice.
struct ShownLines {
  std::vector<std::string> texts;
  // -1 is no choice, the value Qt's currentRow() and currentIndex() give for it as well, so the
  // widget's and the model's answers compare without conversion.
  int chosen = -1;
  bool operator==(const ShownLines&) const = default;
};

// The three widget classes share no interface for their lines, hence one branch for each. Another
// kind of widget yields no lines and no choice.
ShownLines LinesOf(QWidget* widget) {
  ShownLines shown;
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    for (int n = 0; n < list->count(); ++n)
      shown.texts.push_back(list->item(n)->text().toStdString());
    shown.chosen = list->currentRow();
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    for (int n = 0; n < combo->count(); ++n)
      shown.texts.push_back(combo->itemText(n).toStdString());
    shown.chosen = combo->currentIndex();
  } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
    for (int n = 0; n < tabs->count(); ++n) shown.texts.push_back(tabs->tabText(n).toStdString());
    shown.chosen = tabs->currentIndex();
  }
  return shown;
}

// Uses ListIndex(), which counts from 0, for the tab strip too. SelectedTab() counts from 1 and
// would not match the widget's index.
ShownLines LinesOf(const ui::Control& c) {
  ShownLines shown;
  for (int32_t n = 0; n < c.ListCount(); ++n) shown.texts.push_back(c.Line(n).text);
  shown.chosen = c.ListIndex();
  return shown;
}

// A mark on the widget's line `n` that a rebuilt line would not carry.
void Mark(QWidget* widget, int n) {
  // The mark is stored as the line's own data, so it goes when the line is destroyed. A line made
  // again with the same text looks alike but has no such data.
  const QVariant mark(QStringLiteral("mark"));
  if (auto* list = qobject_cast<QListWidget*>(widget)) list->item(n)->setData(Qt::UserRole, mark);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->setItemData(n, mark);
  if (auto* tabs = qobject_cast<QTabBar*>(widget)) tabs->setTabData(n, mark);
}

bool Marked(QWidget* widget, int n) {
  // Data that was not set comes back as an invalid QVariant, whose text is empty, so an unmarked
  // line gives false without a check of its own.
  QVariant mark;
  if (auto* list = qobject_cast<QListWidget*>(widget)) mark = list->item(n)->data(Qt::UserRole);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) mark = combo->itemData(n);
  if (auto* tabs = qobject_cast<QTabBar*>(widget)) mark = tabs->tabData(n);
  return mark.toString() == QStringLiteral("mark");
}

// Each line the program adds, removes or retitles changes that line alone
// (a list of thousands is not made again at every line), and the widget
// keeps showing exactly the model's lines and choice.
TEST_F(QtUiContract, EachLineChangeChangesThatLineAlone) {
  Open();
  for (const char* name : {"ListFav", "Cmb_01", "tbsOptions"}) {
    SCOPED_TRACE(name);
    ui::Control& control = form_->Ctl(name);
    QWidget* widget = Native(name);
    // Checked before the first step, so a difference that was there from the start is not blamed
    // on a step.
    ASSERT_EQ(LinesOf(widget), LinesOf(control));
    Mark(widget, 0);
    for (const contract::LineStep& step : contract::LineSteps()) {
      SCOPED_TRACE(step.what);
      // The steps build on each other: each one changes the control as the last one left it, and
      // the whole of the lines and the choice is compared after it.
      step.change(control);
      EXPECT_EQ(LinesOf(widget), LinesOf(control));
    }
    // The first line was never touched: still the widget's own line.
    ASSERT_EQ(control.Line(0).text, LinesOf(widget).texts[0]);
    EXPECT_TRUE(Marked(widget, 0));
    // Comes last, since emptying the control takes the marked line with it.
    control.ClearLines();
    EXPECT_EQ(LinesOf(widget), LinesOf(control));
  }
}

// A box declared to take no focus is reached neither by Tab nor by a click.
TEST_F(QtUiContract, ABoxThatTakesNoFocusIsPassedOverByTabAndClicks) {
  Open();
  QWidget* box = Native("Txt_filename");
  ASSERT_NE(box, nullptr);
  // Gives the focus a known place first, so that the click on the box can be seen to leave it
  // there.
  Native("Txt_Main")->setFocus();
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), Native("Txt_Main"));
  for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    for (int n = 0; n < 20; ++n) {
      // The key goes to whatever has the focus at that moment, so the twenty presses walk along
      // the chain of controls, forwards with Tab and backwards with Backtab.
      QTest::keyClick(QApplication::focusWidget(), key);
      EXPECT_NE(QApplication::focusWidget(), box);
    }
  }
  EXPECT_EQ(Native<QLineEdit>("Txt_filename")->text().toStdString(), "no1.bmp");
}

TEST_F(QtUiContract, TheUsersActionsReachTheHandlersWithTheModelUpdated) {
  // Chk_02 governs Chk_03 and refuses to be cleared while Txt_Main says so.
  form_->On(EventType::Click, "Chk_02", [](ui::Form& f, const ui::Event&) {
    // Setting the value back raises Click again and enters this handler a second time. The value
    // is 1 by then, so the condition fails and it goes no deeper.
    if (f.Ctl("Chk_02").Value() == 0 && f.Ctl("Txt_Main").Text() == "固定") {
      f.Ctl("Chk_02").SetValue(1);
    }
    f.Ctl("Chk_03", 0).SetEnabled(f.Ctl("Chk_02").Value() == 1);
  });
  Open();

  QTest::mouseClick(Native("cmdOK"), Qt::LeftButton);
  EXPECT_EQ(log_, std::vector<std::string>{"Click cmdOK"});

  log_.clear();
  // Must come before the click on Chk_03, which is declared disabled: the handler enables it once
  // Chk_02 is ticked, and a disabled widget takes no clicks.
  QTest::mouseClick(Native("Chk_02"), Qt::LeftButton);
  EXPECT_EQ(form_->Ctl("Chk_02").Value(), 1);
  EXPECT_TRUE(Native<QCheckBox>("Chk_02")->isChecked());
  EXPECT_TRUE(Native("Chk_03", 0)->isEnabled());
  // Inside the frame: its click still reaches the form.
  QTest::mouseClick(Native("Chk_03", 0), Qt::LeftButton);
  EXPECT_EQ(form_->Ctl("Chk_03", 0).Value(), 1);

  auto* edit = Native<QLineEdit>("Txt_Main");
  form_->Ctl("Txt_Main").SetText("");
  // The focus is moved away and the log emptied before edit->setFocus(), so that the call really
  // changes the focus and logs one GotFocus. Emptying the text has logged a Change by then, which
  // is dropped with the rest.
  Native("cmdCancel")->setFocus();
  log_.clear();
  edit->setFocus();
  // Japanese text has no key of its own: each character comes as typed text.
  for (const QString& c : {QStringLiteral("固"), QStringLiteral("定")}) {
    // Two characters make two Change events. With Key_unknown there is no key code to report, so
    // the log expected below has no KeyDown for them.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, c, Qt::NoModifier);
  }
  EXPECT_EQ(form_->Ctl("Txt_Main").Text(), "固定");
  // The handler puts the tick back: the box shows the model's answer.
  QTest::mouseClick(Native("Chk_02"), Qt::LeftButton);
  EXPECT_EQ(form_->Ctl("Chk_02").Value(), 1);
  EXPECT_TRUE(Native<QCheckBox>("Chk_02")->isChecked());
  // The first Click is the user's, clearing the box; the second comes from the handler setting the
  // value back to 1.
  EXPECT_EQ(log_, (std::vector<std::string>{"GotFocus Txt_Main", "Change Txt_Main",
                                            "Change Txt_Main", "Click Chk_02", "Click Chk_02"}));

  log_.clear();
  auto* list = Native<QListWidget>("ListFav");
  // A list takes its mouse input on its viewport, and visualItemRect() is in the viewport's
  // coordinates, so the click is sent there and not to the list.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(1)).center());
  EXPECT_EQ(form_->Ctl("ListFav").ListIndex(), 1);
  auto* combo = Native<QComboBox>("Cmb_01");
  combo->setFocus();
  // End goes to the last line of the closed drop-down. The form hears of the key first, with the
  // Windows code 35 for End, and then of the new choice as a Click.
  QTest::keyClick(combo, Qt::Key_End);
  EXPECT_EQ(form_->Ctl("Cmb_01").Caption(), "拡大");
  auto* tabs = Native<QTabBar>("tbsOptions");
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  EXPECT_EQ(form_->Ctl("tbsOptions").SelectedTab(), 2);
  EXPECT_EQ(log_, (std::vector<std::string>{"Click ListFav", "KeyDown Cmb_01 35", "Click Cmb_01",
                                            "Click tbsOptions"}));

  // Steps and releases are Change, dragging is Scroll.
  struct Scroll {
    const char* name;
    std::function<void(QScrollBar*)> act;
    int32_t value;
    const char* event;
  };
  // The rows run in order on the same bars, each from where the last one stopped. Scr_Mag goes
  // 100, 101, 91, then dragging to native 40 gives 50 and to 60 gives 70, as its model starts at
  // 10. The drag begins in the third row and is let go in the fourth, which adds the Change.
  const Scroll scrolls[] = {
      {"Scr_Mag", [](QScrollBar* b) { b->triggerAction(QAbstractSlider::SliderSingleStepAdd); },
       101, "Change Scr_Mag"},
      {"Scr_Mag", [](QScrollBar* b) { b->triggerAction(QAbstractSlider::SliderPageStepSub); }, 91,
       "Change Scr_Mag"},
      {"Scr_Mag",
       [](QScrollBar* b) {
         b->setSliderDown(true);
         b->setSliderPosition(40);
       },
       50, "Scroll Scr_Mag"},
      {"Scr_Mag",
       [](QScrollBar* b) {
         b->setSliderPosition(60);
         b->setSliderDown(false);
       },
       70, "Scroll Scr_Mag|Change Scr_Mag"},
      {"Scr_Mag", [](QScrollBar* b) { b->triggerAction(QAbstractSlider::SliderToMaximum); }, 200,
       "Change Scr_Mag"},
      {"Scl_01", [](QScrollBar* b) { b->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 24,
       "Change Scl_01"},  // down is towards 0
  };
  for (const Scroll& s : scrolls) {
    SCOPED_TRACE(s.event + std::to_string(s.value));
    log_.clear();
    auto* bar = Native<QScrollBar>(s.name);
    s.act(bar);
    EXPECT_EQ(form_->Ctl(s.name).Value(), s.value);
    std::string events;
    for (const std::string& line : log_) events += (events.empty() ? "" : "|") + line;
    EXPECT_EQ(events, s.event);
    // Checks that the widget stands where the mapping puts the model's value. For Scl_01, which
    // runs from 100 down to 0, the value 24 is native 76.
    EXPECT_EQ(bar->value(), ui::ScrollMapping(form_->Ctl(s.name)).ToNative(s.value));
  }

  edit->setFocus();
  log_.clear();
  QTest::keyClick(edit, Qt::Key_A);
  // Only the first entry is compared: the key is reported before the text it types, whose Change
  // follows in the log.
  EXPECT_EQ(log_.front(), "KeyDown Txt_Main 65");

  log_.clear();
  view_->Window()->close();
  EXPECT_EQ(log_, std::vector<std::string>{"Unload"});
  EXPECT_FALSE(form_->IsOpen());
}

TEST_F(QtUiContract, EnterAndEscapePressTheDefaultAndCancelButtons) {
  Open();
  auto* edit = Native<QLineEdit>("Txt_Main");
  edit->setFocus();
  log_.clear();
  // The focus stays in the text box, yet both keys press buttons. The exact log also shows that
  // neither key reaches Txt_Main as a KeyDown, since the dialog keys are taken before the
  // control's handlers.
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(log_, (std::vector<std::string>{"Click cmdOK", "Click cmdCancel"}));
}

TEST(QtUiPagesContract, PagesStandOverTheTabStripLabelsUnderOtherControlsFramesClearOfThem) {
  QtUserInterface ui;
  ASSERT_TRUE(ui.StartToolkit());
  ui::Form form(PagesSpec());
  ASSERT_TRUE(form.Open(ui.CreateView(form)));
  auto* view = static_cast<QtFormView*>(form.View());
  view->ShowForm(true);
  const auto native = [&](const char* name, int16_t index = -1) {
    return view->ControlWidget(form.Ctl(name, index));
  };
  const auto pixels = [&](int32_t twips) { return TwipsToPixels(twips, view->Dpi()); };
  EXPECT_EQ(view->Window()->size(), QSize(pixels(4695), pixels(5865)));
  // What is under the page's centre and the check box's left end.
  const QPoint inPage(pixels(210 + 4275 / 2), pixels(480 + 4740 / 2));
  // childAt() gives the topmost, innermost widget at a point. The tab strip's area covers this
  // point too, so getting the page means it is stacked above the strip.
  EXPECT_EQ(view->Window()->childAt(inPage), native("picOptions", 0));
  const QPoint onCheck(pixels(360 + 60), pixels(840 + 60));
  QWidget* atCheck = native("fraSample1")->childAt(onCheck);
  // The hit may be a widget inside the check box, so its parent is accepted as well. What must not
  // come back is a label that lies over the box.
  EXPECT_TRUE(atCheck == native("Chk_02") || atCheck->parentWidget() == native("Chk_02"));
  // Five short tabs fit the strip's width in one row.
  auto* tabs = qobject_cast<QTabBar*>(native("tbsOptions"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_LE(tabs->tabRect(4).right(), pixels(4455));
  // Tab 4 is the fifth. Its right edge within the strip and the same top as the first tab together
  // mean that nothing wrapped into a second row.
  EXPECT_EQ(tabs->tabRect(4).top(), tabs->tabRect(0).top());
  // The frame alone, over its own background: nothing of it (line or title)
  // may fall where the first line of its content stands.
  QWidget* frame = native("fraSample1");
  const QRect label = native("Lbl_exam")->geometry();
  const QColor background = frame->palette().color(QPalette::Window);
  QImage image(frame->size(), QImage::Format_RGB32);
  image.fill(background);
  // With no render flags neither the children nor the window background are drawn. The image is
  // already filled with the background colour, so a pixel that differs was painted by the frame
  // itself.
  frame->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  int drawn = 0;
  // Looks at the upper half of the first line's height and its full width, which is where a frame
  // line or title set too low would cross the text.
  for (int y = label.top(); y < label.top() + label.height() / 2; ++y) {
    for (int x = label.left(); x <= label.right(); ++x) {
      if (image.pixelColor(x, y) != background) ++drawn;
    }
  }
  EXPECT_EQ(drawn, 0) << "frame pixels in the content's first line";
  // The title is drawn, and above the content.
  int title = 0;
  for (int y = 0; y < label.top(); ++y) {
    for (int x = 0; x < frame->width(); ++x) {
      if (image.pixelColor(x, y) != background) ++title;
    }
  }
  // Guards the check above: a frame that painted nothing at all would also leave the content
  // clear.
  EXPECT_GT(title, 0);
}

// Run again with QT_SCALE_FACTOR=1.5: a canvas declared in the screen's
// pixels covers as many of them, and draws its picture one to one.
TEST(QtScaledContract, APixelUnitFormIsPlacedAndDrawnInTheScreensOwnPixels) {
  QtUserInterface ui;
  ASSERT_TRUE(ui.StartToolkit());
  ui::FormSpec spec;
  spec.name = "Canvas";
  spec.border = ui::BorderStyle::None;
  // The sizes below are then pixels of the screen and not twips, so no DPI conversion applies to
  // them.
  spec.pixelUnits = true;
  spec.left = 40;
  spec.top = 60;
  spec.width = 300;
  spec.height = 210;
  spec.controls = {contract::Ctl(ui::ControlKind::PictureBox, "Pic", "", {0, 0, 300, 210})};
  ui::Form form(spec);
  ASSERT_TRUE(form.Open(ui.CreateView(form)));
  auto* view = static_cast<QtFormView*>(form.View());
  view->ShowForm(true);
  form.Ctl("Pic").SetPicture(std::make_shared<Picture>(60, 30, Bgr{0, 0, 255}));
  QWidget* window = view->Window();
  const qreal ratio = window->devicePixelRatioF();
  SCOPED_TRACE(ratio);
  // Qt gives a widget's size in its own units, which are multiplied by the ratio to get screen
  // pixels. At 1.5 the window is 200 by 140 units, which is 300 by 210 pixels.
  EXPECT_EQ(std::lround(window->width() * ratio), 300);
  EXPECT_EQ(std::lround(window->height() * ratio), 210);
  // Where its middle is, in the same pixels, for what opens on its monitor.
  const std::optional<ui::ScreenPoint> centre = view->WindowCentre();
  ASSERT_TRUE(centre.has_value());
  // Left plus half the width is 190, and top plus half the height is 165. One pixel of tolerance
  // allows for the rounding between Qt's units and the screen's pixels.
  EXPECT_NEAR(centre->x, 40 + 150, 1);
  EXPECT_NEAR(centre->y, 60 + 105, 1);
  const QImage shot = window->grab().toImage();
  // grab() renders at the window's pixel ratio, so the picture is 300 pixels wide at a scale of 1
  // and of 1.5.
  ASSERT_EQ(shot.width(), 300);
  int red = 0;
  for (int x = 0; x < shot.width(); ++x) red += shot.pixelColor(x, 10) == QColor(255, 0, 0) ? 1 : 0;
  // The picture is 60 pixels wide in a control of 300. Enlarged by a scale of 1.5 it would cover
  // 90 pixels of the row, and stretched to the control 300.
  EXPECT_EQ(red, 60);
}

TEST(QtUiPagesContract, CtrlTabReachesAFormWithKeyPreviewInsteadOfMovingTheFocus) {
  QtUserInterface ui;
  ASSERT_TRUE(ui.StartToolkit());
  ui::Form form(PagesSpec());
  std::vector<std::string> keys;
  // Registered under the form's name, so it receives keys pressed while a control has the focus,
  // as the form previews them.
  form.On(EventType::KeyDown, "PagesContract", [&](ui::Form&, const ui::Event& e) {
    keys.push_back(std::to_string(e.keyCode) + " " + std::to_string(e.shift));
  });
  ASSERT_TRUE(form.Open(ui.CreateView(form)));
  auto* view = static_cast<QtFormView*>(form.View());
  view->ShowForm(true);
  ASSERT_TRUE(QTest::qWaitForWindowActive(view->Window()));
  QWidget* check = view->ControlWidget(form.Ctl("Chk_02"));
  check->setFocus();
  QTest::keyClick(check, Qt::Key_Tab, Qt::ControlModifier);
  // Pressing Ctrl itself is a KeyDown too (17), as on Windows.
  ASSERT_FALSE(keys.empty());
  // 9 is the code of Tab and 2 the shift state for Ctrl. The last entry is compared because
  // pressing Ctrl comes first with an entry of its own.
  EXPECT_EQ(keys.back(), "9 2");
  EXPECT_TRUE(check->hasFocus());
  // A key the check box leaves unused is the form's once, not again on its
  // way up; with no control focused the form sees it itself.
  keys.clear();
  QTest::keyClick(check, Qt::Key_A);
  EXPECT_EQ(keys, std::vector<std::string>{"65 0"});
  keys.clear();
  view->Window()->setFocus();
  QTest::keyClick(view->Window(), Qt::Key_B);
  EXPECT_EQ(keys, std::vector<std::string>{"66 0"});
}

TEST(QtUiOwnerContract, AnOwnedWindowStaysOverItsOwnerAndAFormNothingFocusesHasTheFocus) {
  QtUserInterface ui;
  ASSERT_TRUE(ui.StartToolkit());
  ui::Form owner(EveryKindSpec());
  ASSERT_TRUE(owner.Open(ui.CreateView(owner)));
  owner.View()->ShowForm(true);
  QWidget* ownerWindow = static_cast<QtFormView*>(owner.View())->Window();

  ui::FormSpec spec;
  spec.name = "Owned";
  spec.caption = "道具";
  spec.width = 1440;
  spec.height = 720;
  spec.border = ui::BorderStyle::FixedToolWindow;
  spec.startPosition = ui::StartPosition::CenterOwner;
  spec.controls = {contract::Ctl(ui::ControlKind::Label, "Lbl_01", "説明", {0, 0, 1440, 255})};
  ui::Form owned(spec);
  // The owner is set before Open(), because opening already places the window and ties it to its
  // owner; both are checked below before the form is shown.
  owned.SetOwner(&owner);
  std::vector<std::string> focus;
  owned.On(EventType::GotFocus, "Owned",
           [&](ui::Form&, const ui::Event& e) { focus.push_back(e.name); });
  ASSERT_TRUE(owned.Open(ui.CreateView(owned)));
  auto* view = static_cast<QtFormView*>(owned.View());
  EXPECT_EQ(view->Window()->windowHandle()->transientParent(), ownerWindow->windowHandle());
  const QPoint offset = view->Window()->geometry().center() - ownerWindow->frameGeometry().center();
  // The two centres are rounded to whole pixels, and one is of a rectangle with its frame and one
  // without, so up to two pixels of difference pass.
  EXPECT_LE(offset.manhattanLength(), 2);
  view->ShowForm(true);
  ASSERT_TRUE(QTest::qWaitForWindowActive(view->Window()));
  // Only a label: nothing takes the focus, so the form has it.
  EXPECT_EQ(focus, std::vector<std::string>{"Owned"});
}

// ---- the notification icon and the popup menu --------------------------------------

class QtTrayContract : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui_.StartToolkit());
    // Adds element 1 beside the declared element 0, giving the submenu two files. The "&" in its
    // caption is there to see how each kind of menu treats it.
    ASSERT_TRUE(form_.Array("mnu_11").Create(1));
    form_.Array("mnu_11").Item(1).SetCaption("b&c.jpg");
    for (const char* name : {"mnu_11", "mnu_off", "mnu_end"}) {
      form_.On(EventType::Click, name, [this](ui::Form&, const ui::Event& e) {
        // An item outside an array is logged with -1, so a choice of mnu_end would read
        // "mnu_end(-1)".
        clicks_.push_back(e.name + "(" + std::to_string(e.index) + ")");
      });
    }
    form_.On(EventType::MouseMove, "TrayContract",
             [this](ui::Form&, const ui::Event& e) { moves_.push_back(e.x); });
    ASSERT_TRUE(form_.Open(ui_.CreateView(form_)));
    view_ = static_cast<QtFormView*>(form_.View());
  }
  QtUserInterface ui_;
  ui::Form form_{HiddenFormSpec()};
  QtFormView* view_ = nullptr;
  std::vector<std::string> clicks_;
  std::vector<int32_t> moves_;
};

TEST_F(QtTrayContract, TheIconReportsItsMouseMessagesAsWindowsNumbersThem) {
  EXPECT_FALSE(view_->Window()->isVisible());
  ui::NotifyIconRecord record;
  record.tip = "クイロブ";
  view_->AddNotifyIcon(record);
  QSystemTrayIcon* tray = view_->TrayIcon();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip().toStdString(), "クイロブ");
  EXPECT_FALSE(tray->icon().isNull());
  for (auto reason :
       {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Trigger}) {
    // Emitting the signal by hand stands in for the desktop's tray, which the offscreen platform
    // does not have.
    emit tray->activated(reason);
  }
  EXPECT_TRUE(moves_.empty()) << "queued: the icon's own handler returns first";
  QCoreApplication::processEvents();
  // These are the Windows numbers for right button down, left double click and left button down,
  // in the order the signals were emitted. One round of the event loop delivers the three of them.
  EXPECT_EQ(moves_, (std::vector<int32_t>{516, 515, 513}));
  EXPECT_TRUE(view_->DeleteNotifyIcon(record));
  EXPECT_EQ(view_->TrayIcon(), nullptr);
}

struct MenuSeen {
  std::vector<std::string> items;  // "-" for a separator
  std::vector<bool> enabled;
  std::vector<std::string> submenu;
};

// Reads the first submenu it finds and leaves later ones aside. Texts are taken as stored, so a
// doubled "&" is still doubled here.
MenuSeen ReadMenu(const QMenu& menu) {
  MenuSeen seen;
  for (const QAction* action : menu.actions()) {
    seen.items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    seen.enabled.push_back(action->isEnabled());
    if (action->menu() != nullptr && seen.submenu.empty()) {
      for (const QAction* sub : action->menu()->actions()) {
        seen.submenu.push_back(sub->text().toStdString());
      }
    }
  }
  return seen;
}

void Key(Qt::Key key) {
  // Asks for the active popup at every key: once Right has opened the submenu, the next key must
  // go to that one and not to the menu it started from.
  if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, key);
}

TEST_F(QtTrayContract, ThePopupMenuShowsTheModelsItemsAndReturnsTheChoice) {
  MenuSeen seen;
  const ModalDriver driver([&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return false;
    // Read before the keys are sent, because choosing an item closes the menu. Down takes the
    // first item, Right opens its submenu on the first file, Down moves to the second and Return
    // chooses it.
    seen = ReadMenu(*menu);
    // Into the submenu, down to its second item, choose it.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}) Key(key);
    return true;
  });
  form_.View()->SetForeground();
  form_.PopupMenu("mnu_00");
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(seen.items, (std::vector<std::string>{"壁紙", "-", "無効", "終了"}));
  EXPECT_EQ(seen.enabled, (std::vector<bool>{true, true, false, true}));
  // A file name's "&" is doubled, so it shows instead of marking a mnemonic.
  EXPECT_EQ(seen.submenu, (std::vector<std::string>{"a.jpg", "b&&c.jpg"}));
  // Checked straight after PopupMenu() with no event loop in between, so the Click has to be
  // raised before that call returns.
  EXPECT_EQ(clicks_, std::vector<std::string>{"mnu_11(1)"});
}

TEST_F(QtTrayContract, EscapeClosesThePopupMenuWithoutAChoice) {
  const ModalDriver driver([&] {
    if (QApplication::activePopupWidget() == nullptr) return false;
    Key(Qt::Key_Escape);
    return true;
  });
  form_.PopupMenu("mnu_00");
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(QtTrayContract, ExitChosenFromTheIconsMenuClosesTheFormSafely) {
  form_.On(EventType::MouseMove, "TrayContract", [](ui::Form& f, const ui::Event& e) {
    // 516 is the right button's message. Other messages from the icon must not open the menu.
    if (e.x != 516) return;
    f.View()->SetForeground();
    f.PopupMenu("mnu_00");
  });
  form_.On(EventType::Click, "mnu_end", [this](ui::Form& f, const ui::Event&) {
    // Runs while PopupMenu() and the MouseMove handler that called it are still on the stack, so
    // the form closes beneath both, and they have to return without relying on an open form.
    f.Close();
    ui_.Quit();
  });
  ui::NotifyIconRecord record;
  view_->AddNotifyIcon(record);
  const ModalDriver driver([&] {
    if (QApplication::activePopupWidget() == nullptr) return false;
    Key(Qt::Key_Up);  // up from nothing is the last item
    Key(Qt::Key_Return);
    return true;
  });
  // The signal is queued, so nothing opens yet. The message loop started next delivers it, the
  // menu opens inside that loop, and Quit() from the chosen item lets the loop return.
  emit view_->TrayIcon()->activated(QSystemTrayIcon::Context);
  ui_.RunMessageLoop();
  EXPECT_TRUE(driver.Finished());
  EXPECT_FALSE(form_.IsOpen());
}

TEST(QtTrayMouseMessages, AStatusNotifierHostsClicksReachTheFormAsTheWindowsClicksTheyStandFor) {
  // The two numbers are the messages expected with TrayMouseMessage's second argument false and
  // true; 0 means the form is told nothing.
  struct Case {
    const char* rule;
    QSystemTrayIcon::ActivationReason reason;
    int32_t xembed, statusNotifier;
  } cases[] = {
      {"the right button (ContextMenu) opens the menu", QSystemTrayIcon::Context, 516, 516},
      {"a left click (Activate) opens the menu only where the host draws none",
       QSystemTrayIcon::Trigger, 513, 516},
      {"the middle button (SecondaryActivate) restores where no double click comes",
       QSystemTrayIcon::MiddleClick, 519, 515},
      {"a double click restores", QSystemTrayIcon::DoubleClick, 515, 515},
      {"anything else is nothing", QSystemTrayIcon::Unknown, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrayMouseMessage(c.reason, false), c.xembed) << c.rule;
    EXPECT_EQ(TrayMouseMessage(c.reason, true), c.statusNotifier) << c.rule;
  }
}

// The menu a StatusNotifierItem host draws over dbusmenu: made from the
// model, made again only when the model changed, its choices checked by the
// form.
struct LayoutSeen {
  std::vector<std::string> labels;  // "-" for a separator
  std::vector<bool> enabled;
  std::vector<std::string> submenu;
  std::vector<int32_t> submenuIds;
};

LayoutSeen ReadLayout(const DBusMenuLayout& root) {
  LayoutSeen seen;
  // Only the root's children and the first submenu are read. A property that is not there reads as
  // an empty text or false, so a lost "enabled" shows up as a disabled item.
  for (const DBusMenuLayout& item : root.children) {
    const bool separator = item.properties.value("type").toString() == "separator";
    seen.labels.push_back(separator ? "-"
                                    : item.properties.value("label").toString().toStdString());
    seen.enabled.push_back(item.properties.value("enabled").toBool());
    if (!item.children.empty() && seen.submenu.empty()) {
      EXPECT_EQ(item.properties.value("children-display").toString(), "submenu");
      for (const DBusMenuLayout& sub : item.children) {
        seen.submenu.push_back(sub.properties.value("label").toString().toStdString());
        // The ids are kept because a host names an item by its id alone when it sends an event or
        // asks for a part of the menu.
        seen.submenuIds.push_back(sub.id);
      }
    }
  }
  return seen;
}

TEST_F(QtTrayContract, TheExportedMenuFollowsTheModelAndHandsItsChoicesToTheForm) {
  // Changed before the exporter is made, so its first layout already has this caption.
  form_.Array("mnu_11").Item(0).SetCaption("a_b.jpg");
  DBusMenuExporter menu(DBusMenuExporter::Calls{[this] { return form_.Menus().front().get(); },
                                                [this](const ui::MenuChoice& choice) {
                                                  form_.UserChooseMenuItem(choice.name,
                                                                           choice.index);
                                                }});
  // Id 0 is the root, a depth of -1 asks for the whole tree and an empty list of names for the
  // full set of properties.
  const auto layout = menu.Layout(0, -1, {});
  ASSERT_TRUE(layout);
  LayoutSeen seen = ReadLayout(*layout);
  EXPECT_EQ(seen.labels, (std::vector<std::string>{"壁紙", "-", "無効", "終了"}));
  EXPECT_EQ(seen.enabled, (std::vector<bool>{true, true, false, true}));
  // "_" would mark a mnemonic; "&" is plain text there.
  EXPECT_EQ(seen.submenu, (std::vector<std::string>{"a__b.jpg", "b&c.jpg"}));

  // What a host asks for, and no more; a depth of 0 is the item alone.
  const auto labels = menu.Layout(seen.submenuIds[1], 0, {"label"});
  ASSERT_TRUE(labels);
  EXPECT_EQ(labels->properties.keys(), QStringList{"label"});
  EXPECT_TRUE(labels->children.empty());
  // A depth of 1 gives the root's direct children, so the first item comes without the files below
  // it.
  EXPECT_EQ(menu.Layout(0, 1, {})->children.front().children.size(), 0U);

  // Read again with nothing changed: the same ids, so the ids a host holds
  // stay good.
  const uint32_t revision = menu.Revision();
  // False means that nothing changed. If the revision rose anyway, a host would have to fetch the
  // menu again for nothing.
  EXPECT_FALSE(menu.Sync());
  EXPECT_EQ(menu.Revision(), revision);
  EXPECT_EQ(ReadLayout(*menu.Layout(0, -1, {})).submenuIds, seen.submenuIds);

  // A click reaches the form once the host's call is answered; one on a
  // disabled item, or an event that is no click, is nothing.
  const int32_t disabled = menu.Layout(0, -1, {})->children.at(2).id;
  // The result says whether the id names an item, not whether something was chosen: the disabled
  // item and the "hovered" event are true as well, though neither becomes a Click.
  EXPECT_TRUE(menu.Event(seen.submenuIds[1], "clicked"));
  EXPECT_TRUE(menu.Event(disabled, "clicked"));
  EXPECT_TRUE(menu.Event(seen.submenuIds[0], "hovered"));
  EXPECT_TRUE(clicks_.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks_, std::vector<std::string>{"mnu_11(1)"});

  // Read after the model changed: made anew, and the old ids name nothing.
  clicks_.clear();
  // Removes the second file and enables the disabled item, two changes that one Sync() takes up
  // together.
  ASSERT_TRUE(form_.Array("mnu_11").Destroy(1));
  form_.Menu("mnu_off").SetEnabled(true);
  EXPECT_TRUE(menu.Sync());
  EXPECT_GT(menu.Revision(), revision);
  seen = ReadLayout(*menu.Layout(0, -1, {}));
  EXPECT_EQ(seen.enabled, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(seen.submenu, std::vector<std::string>{"a__b.jpg"});
  // -1 and 2 to the 30th were not given out as ids, while the disabled item's id was good until
  // the menu was made anew.
  for (const int32_t stale : {int32_t{-1}, disabled, int32_t{1} << 30}) {
    EXPECT_FALSE(menu.Event(stale, "clicked")) << stale;
    EXPECT_FALSE(menu.Layout(stale, -1, {})) << stale;
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(clicks_.empty());
}

// ---- the standard dialogs, the timers --------------------------------------------------

TEST(QtDialogsContract, MessageBoxShowsCaptionTextIconAndButtonsAndReturnsTheButton) {
  QtUserInterface ui;
  // Before the program is resident nobody is there to answer: a line on
  // stderr, and a question counts as declined.
  EXPECT_EQ(ui.MessageBox("削除しますか？", "クイロブ", kMbYesNo | kMbIconQuestion), kIdNo);
  ASSERT_TRUE(ui.StartToolkit());
  struct Case {
    uint32_t style;
    std::vector<std::string> buttons;
    QMessageBox::Icon icon;
    // Counts in the order of the row's own button list, so 1 is "No" in the first row and "Cancel"
    // in the third.
    int press;  // which button
    int32_t answer;
  };
  const Case cases[] = {
      {kMbYesNo | kMbIconQuestion, {"はい(&Y)", "いいえ(&N)"}, QMessageBox::Question, 1, kIdNo},
      {kMbYesNo | kMbIconQuestion, {"はい(&Y)", "いいえ(&N)"}, QMessageBox::Question, 0, kIdYes},
      {kMbOkCancel, {"OK", "キャンセル"}, QMessageBox::NoIcon, 1, kIdCancel},
      {kMbOk | kMbIconExclamation, {"OK"}, QMessageBox::Warning, 0, kIdOk},
  };
  for (const Case& c : cases) {
    std::string title, text;
    std::vector<std::string> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const ModalDriver driver([&] {
      auto* box = OpenModal<QMessageBox>();
      if (box == nullptr) return false;
      title = box->windowTitle().toStdString();
      text = box->text().toStdString();
      icon = box->icon();
      std::vector<QAbstractButton*> shown;
      for (QAbstractButton* b : box->buttons()) shown.push_back(b);
      // The box lists its buttons in an order that is not fixed, so they are sorted by their
      // standard button's value, which puts Yes before No and OK before Cancel.
      std::sort(shown.begin(), shown.end(), [box](QAbstractButton* a, QAbstractButton* b) {
        return box->standardButton(a) < box->standardButton(b);
      });
      for (QAbstractButton* b : shown) buttons.push_back(b->text().toStdString());
      if (c.buttons.size() == 2 && buttons.size() == 2 && buttons[0] != c.buttons[0]) {
        // Should the order still differ from the row's, the widgets and their texts are exchanged
        // together, so that c.press keeps pointing at the button meant.
        std::swap(shown[0], shown[1]);
        std::swap(buttons[0], buttons[1]);
      }
      // Comes last, as the click ends the box and with it the call below that waits for it.
      shown.at(static_cast<size_t>(c.press))->click();
      return true;
    });
    EXPECT_EQ(ui.MessageBox("削除しますか？", "クイロブ", c.style), c.answer);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(title, "クイロブ");
    EXPECT_EQ(text, "削除しますか？");
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
  }
}

TEST(QtDialogsContract, InputBoxReturnsTheTextOrNothingWhenCancelled) {
  struct Case {
    const char* rule;
    bool ok;
    const char* result;
  };
  const Case cases[] = {{"OK gives the text", true, "新しい名前"},
                        {"Cancel gives nothing", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    QtUserInterface ui;
    ASSERT_TRUE(ui.StartToolkit());
    std::string title, prompt, initial, cancel;
    const ModalDriver driver([&] {
      auto* dialog = OpenModal<QInputDialog>();
      if (dialog == nullptr) return false;
      title = dialog->windowTitle().toStdString();
      prompt = dialog->labelText().toStdString();
      initial = dialog->textValue().toStdString();
      cancel = dialog->cancelButtonText().toStdString();
      // Typed in both cases: after Cancel the new text must be dropped and the result empty, not
      // the new text and not the preset one either.
      dialog->setTextValue(QStringLiteral("新しい名前"));
      c.ok ? dialog->accept() : dialog->reject();
      return true;
    });
    EXPECT_EQ(ui.InputBox("表示名を入力してください", "名前の入力", "既定"), c.result);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(title, "名前の入力");
    EXPECT_EQ(prompt, "表示名を入力してください");
    EXPECT_EQ(initial, "既定");
    EXPECT_EQ(cancel, "キャンセル");
  }
}

TEST(QtDialogsContract, BoxesBreakTheirLinesAtACarriageReturnAsWindowsDoes) {
  QtUserInterface ui;
  ASSERT_TRUE(ui.StartToolkit());
  for (const char* text : {"一行目\r二行目", "一行目\r\n二行目", "一行目\n二行目"}) {
    SCOPED_TRACE(text);
    QString message, prompt;
    const ModalDriver answering([&] {
      auto* box = OpenModal<QMessageBox>();
      if (box == nullptr) return false;
      message = box->text();
      box->accept();
      return true;
    });
    ui.MessageBox(text, "クイロブ", kMbOk);
    // The first driver is still alive here. Its step is done, so its ticks do nothing and do not
    // touch the second box.
    const ModalDriver typing([&] {
      auto* dialog = OpenModal<QInputDialog>();
      if (dialog == nullptr) return false;
      prompt = dialog->labelText();
      dialog->reject();
      return true;
    });
    ui.InputBox(text, "名前の入力", "");
    EXPECT_TRUE(answering.Finished());
    EXPECT_TRUE(typing.Finished());
    // Three spellings of the break give one "\n". Replacing each "\r" by itself would leave two
    // breaks for "\r\n".
    EXPECT_EQ(message.toStdString(), "一行目\n二行目");
    EXPECT_EQ(prompt.toStdString(), "一行目\n二行目");
  }
}

TEST(QtDialogsContract, OpenFileDialogShowsTheRecordAndHandsBackTheWholeBuffer) {
  const std::string folder = contract::MakeScratchFolder();
  const std::string path = folder + "写真 1.bmp";
  {
    // An empty file is enough: it is there so that the path typed below names a file that exists.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  QtUserInterface ui;
  ASSERT_TRUE(ui.StartToolkit());

  OpenFileRecord record;
  record.flags = kOfnHideReadOnly;
  record.filter = ConvertFilter(kImageFilter);
  record.title = "壁紙にする画像を選択";
  record.initialName = "start.bmp";
  record.maxFile = kFileBufferLength;
  QStringList filters;
  std::string chosenFilter, title, name;
  const ModalDriver driver([&] {
    auto* dialog = OpenModal<QFileDialog>();
    if (dialog == nullptr) return false;
    filters = dialog->nameFilters();
    chosenFilter = dialog->selectedNameFilter().toStdString();
    title = dialog->windowTitle().toStdString();
    // Found by the name Qt gives the box inside its own file dialog. A native dialog of the
    // desktop would have no such child.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name = edit->text().toStdString();
    // Typed, as the user does (selectFile leaves a focused name box alone).
    edit->setText(QString::fromStdString(path));
    // accept() is protected in QFileDialog and public in QDialog, hence the cast. It is virtual,
    // so the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    return true;
  });
  ASSERT_TRUE(ui.GetOpenFileName(record));
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(title, "壁紙にする画像を選択");
  ASSERT_EQ(filters.size(), 3);
  // Qt trims the blanks around a description; the patterns follow it.
  EXPECT_EQ(filters[0].toStdString(),
            "画像ファイル (*,bmp;*.jpg) (*.bmp *.jpg *.jpeg *.jpe *.jfif *.dib *.avif *.gif *.heic "
            "*.heif *.png *.svg *.webp)");
  EXPECT_EQ(filters[2].toStdString(), "ビットマップ (*.bmp) (*.bmp *.dib)");
  // Shown as the caller wrote it, without the patterns.
  EXPECT_EQ(chosenFilter, "画像ファイル (*,bmp;*.jpg)");
  EXPECT_EQ(name, "start.bmp");
  // All of the buffer comes back, NULs included.
  EXPECT_EQ(record.file.size(), kFileBufferLength);
  EXPECT_EQ(ReadOpenResult(record.file, false), path);

  // A name longer than the buffer is dropped; Cancel hands back nothing.
  OpenFileRecord cancelled = record;
  // Emptied first, since the copy carries the earlier result and would otherwise seem to have been
  // filled by a cancelled dialog.
  cancelled.file.clear();
  // As long as the buffer itself, which leaves no room for the closing NUL: the shortest name that
  // has to be dropped.
  cancelled.initialName = std::string(kFileBufferLength, 'x');
  const ModalDriver cancelling([&] {
    auto* dialog = OpenModal<QFileDialog>();
    if (dialog == nullptr) return false;
    name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString();
    dialog->reject();
    return true;
  });
  EXPECT_FALSE(ui.GetOpenFileName(cancelled));
  EXPECT_TRUE(cancelling.Finished());
  EXPECT_EQ(name, "");
  EXPECT_TRUE(cancelled.file.empty());
}

TEST(QtDialogsContract, FileDialogLabelsTakeTheirAccessKeysAndColumnsShowWhole) {
  const std::string folder = contract::MakeScratchFolder();
  std::filesystem::create_directory(folder + "写真");
  QtUserInterface ui;
  ASSERT_TRUE(ui.StartToolkit());
  OpenFileRecord record;
  record.filter = ConvertFilter(kImageFilter);
  record.initialName = folder + "写真";
  record.maxFile = kFileBufferLength;
  std::vector<std::string> focused;
  std::string type;
  int typeWidth = 0, typeSection = 0, dateWidth = 0, dateSection = 0;
  const ModalDriver driver([&] {
    auto* dialog = OpenModal<QFileDialog>();
    if (dialog == nullptr) return false;
    // Runs again at each tick until the folder has been read, because Qt's file model fills its
    // rows in the background.
    dialog->setDirectory(QString::fromStdString(folder));
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    const QModelIndex row = tree->model()->index(0, 0, tree->rootIndex());
    if (!row.isValid()) return false;  // still reading the folder
    // Alt and the marked letter go to the box the label names.
    QApplication::setActiveWindow(dialog);
    for (Qt::Key key : {Qt::Key_T, Qt::Key_I, Qt::Key_N}) {
      QTest::keyClick(dialog, key, Qt::AltModifier);
      QWidget* now = QApplication::focusWidget();
      // With nothing focused an empty name is noted, so a key that failed shows in the comparison
      // below.
      focused.push_back(now != nullptr ? now->objectName().toStdString() : "");
    }
    const QFontMetrics metrics(tree->font());
    // Qt's file model has its columns in the order name, size, type and date, so these are 2 and
    // 3.
    const QModelIndex typeCell = row.siblingAtColumn(2), dateCell = row.siblingAtColumn(3);
    type = typeCell.data().toString().toStdString();
    typeWidth = metrics.horizontalAdvance(typeCell.data().toString());
    dateWidth = metrics.horizontalAdvance(dateCell.data().toString());
    typeSection = tree->header()->sectionSize(2);
    dateSection = tree->header()->sectionSize(3);
    dialog->reject();
    return true;
  });
  EXPECT_FALSE(ui.GetOpenFileName(record));
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(focused, (std::vector<std::string>{"fileTypeCombo", "lookInCombo", "fileNameEdit"}));
  EXPECT_EQ(type, "フォルダ");
  // Strictly wider than the text itself, because a cell also needs some room around its text.
  EXPECT_GT(typeSection, typeWidth);
  EXPECT_GT(dateSection, dateWidth);
}

// The folder picker while it is open: it is not modal.
QFileDialog* OpenFolderDialog() {
  // The active modal widget would not find it, so the visible top-level windows are searched for
  // the picker's object name. Null until it is shown.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->objectName() == QLatin1String("FolderDialog")) {
      return qobject_cast<QFileDialog*>(window);
    }
  }
  return nullptr;
}

TEST(QtDialogsContract, FolderPickerOpensOnTheInitialFolderAndHandsBackPathAndNameApart) {
  // A comma in the name: path and display name still come apart right.
  const std::string leaf = "写真,2024 😀";
  const std::string folder = contract::MakeScratchFolder() + leaf;
  std::filesystem::create_directory(folder);
  struct Case {
    const char* rule;
    std::string initial;
    bool ok;
  };
  // The program's folder is kept with its separator at the end.
  const Case cases[] = {{"OK", folder, true}, {"Cancel", folder + "/", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    QtUserInterface ui;
    ASSERT_TRUE(ui.StartToolkit());
    std::string selected, label;
    const ModalDriver driver([&] {
      QFileDialog* dialog = OpenFolderDialog();
      if (dialog == nullptr) return false;
      const QStringList files = dialog->selectedFiles();
      selected = files.isEmpty() ? "" : files.front().toStdString();
      label = dialog->labelText(QFileDialog::LookIn).toStdString();
      c.ok ? static_cast<QDialog*>(dialog)->accept() : dialog->reject();
      return true;
    });
    const std::optional<FolderChoice> choice = BrowseForFolder(ui, c.initial);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(selected, folder);
    EXPECT_EQ(label, kBrowseFolderTitle);
    ASSERT_EQ(choice.has_value(), c.ok);
    // After Cancel there is no choice to look into; that it is empty was checked just above.
    if (!choice) continue;
    EXPECT_EQ(choice->path, folder);
    EXPECT_EQ(choice->displayName, leaf);
  }
}

// Over the window that asked, which stays usable; a second ask brings the
// open picker up instead of opening another.
TEST(QtDialogsContract, FolderPickerOpensOverItsWindowOnceAndLeavesItUsable) {
  QtUserInterface ui;
  ASSERT_TRUE(ui.StartToolkit());
  QWidget settings;
  // Off the middle of the offscreen screen (800 × 800), room round it.
  settings.setGeometry(280, 300, 400, 300);
  settings.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
  const QPoint centre = settings.frameGeometry().center();
  // Starts out with a value, so that an empty result can only come from the second call. For the
  // same reason modal starts as true.
  std::optional<FolderChoice> second = FolderChoice{"not", "asked"};
  QPoint dialogCentre;
  bool modal = true;
  int open = 0;
  const ModalDriver driver([&] {
    QFileDialog* dialog = OpenFolderDialog();
    if (dialog == nullptr) return false;
    dialogCentre = dialog->frameGeometry().center();
    // The window that asked could be blocked in two ways, by a modal dialog or by being disabled
    // itself, and either one counts.
    modal = QApplication::activeModalWidget() != nullptr || !settings.isEnabled();
    // Asked from inside the first picker's loop. This call has to return at once without a choice,
    // because the picker it finds open is closed only further down in this same step.
    second = BrowseForFolder(ui, "/", static_cast<ui::WindowHandle>(settings.winId()));
    for (QWidget* window : QApplication::topLevelWidgets()) {
      // Adds 1 for each visible picker, so a second one opened by the call above would make this
      // 2.
      open += window->isVisible() && window->objectName() == QLatin1String("FolderDialog");
    }
    dialog->reject();
    return true;
  });
  EXPECT_FALSE(BrowseForFolder(ui, "/", static_cast<ui::WindowHandle>(settings.winId())));
  EXPECT_TRUE(driver.Finished());
  EXPECT_FALSE(second.has_value());
  EXPECT_EQ(open, 1);
  EXPECT_FALSE(modal);
  EXPECT_LE((dialogCentre - centre).manhattanLength(), 4)
      << dialogCentre.x() << "," << dialogCentre.y() << " over " << centre.x() << "," << centre.y();
}

TEST(QtTimersContract, TicksArriveAlsoWhileAMessageBoxWaitsAndStopWhenKilled) {
  QtUserInterface ui;
  ASSERT_TRUE(ui.StartToolkit());
  int ticks = 0;
  // No event loop runs between this line and the message box, so the ticks counted below arrive in
  // the box's own loop.
  const uint32_t id = ui.SetTimer(10, [&] { ++ticks; });
  ASSERT_NE(id, 0u);
  int ticksWhileOpen = 0;
  const ModalDriver driver([&] {
    auto* box = OpenModal<QMessageBox>();
    if (box == nullptr) return false;
    if (ticks < 3) return false;
    ticksWhileOpen = ticks;
    box->buttons().front()->click();
    return true;
  });
  ui.MessageBox("待っています", "クイロブ", kMbOk);
  EXPECT_TRUE(driver.Finished());
  EXPECT_GE(ticksWhileOpen, 3);
  ui.KillTimer(id);
  const int after = ticks;
  // Six periods of the 10 ms timer, time enough for a timer that still ran to raise the count.
  QTest::qWait(60);
  EXPECT_EQ(ticks, after);
  ui.KillTimer(id);  // an id that runs no timer is ignored
}

// ---- every window as a user sees it, at the run's scale ---------------------------

// What a picture of `window` can show: it is whole on its screen, every
// control of `form` that is in sight lies inside its window and its
// container, and no text is cut by a box too small for it (measured with
// the control's own font, down to the last line's baseline). Each fault is
// one line of the result.
std::vector<std::string> Faults(QWidget* window, const ui::Form* form, QtFormView* view) {
  std::vector<std::string> faults;
  const auto say = [&](const std::string& what, const QRect& r) {
    faults.push_back(what + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                     std::to_string(r.width()) + "x" + std::to_string(r.height()));
  };
  const QRect screen = window->screen()->availableGeometry();
  if (!screen.contains(window->frameGeometry()))
    say("the window is not whole on the screen", window->frameGeometry());
  // A box or dialog that belongs to no form gets the screen check alone, so view may be null
  // exactly where form is.
  if (form == nullptr) return faults;
  const QRect inside = window->rect();
  for (const auto& control : form->Controls()) {
    QWidget* widget = view->ControlWidget(*control);
    if (widget == nullptr || !widget->isVisibleTo(window)) continue;
    // Mapped to the window, since a control in a container has its own place relative to that
    // container. Controls on a parked page therefore land outside too and are skipped with it.
    const QRect place(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (!place.intersects(inside)) continue;  // parked out of sight
    const std::string name =
        control->Name() +
        (control->Index() >= 0 ? "(" + std::to_string(control->Index()) + ")" : "");
    if (!inside.contains(place)) say(name + " is cut by its window", place);
    if (QWidget* parent = widget->parentWidget();
        parent != nullptr && parent != window && !parent->rect().contains(widget->geometry())) {
      say(name + " is cut by its container", widget->geometry());
    }
    const QFontMetrics metrics = widget->fontMetrics();
    QString text;
    // The starting room is the whole widget. The branches below take off what the widget needs for
    // itself, such as a margin or a check mark.
    int room = widget->width();
    int roomHeight = widget->height();
    int flags = Qt::TextSingleLine;
    if (auto* list = qobject_cast<QListWidget*>(widget);
        list != nullptr && (control->Flags() & ui::kElideMiddle) != 0) {
      // Each line within the list, so that it is cut in its middle.
      for (int row = 0; row < list->count(); ++row) {
        const QRect line = list->visualItemRect(list->item(row));
        if (line.width() > list->viewport()->width())
          say(name + " line " + std::to_string(row) + " is wider than its list", line);
      }
      continue;
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      // Cut in the middle with "…" by design.
      if ((control->Flags() & ui::kElideMiddle) != 0) continue;
      text = label->text();
      const QRect contents = label->contentsRect();
      room = contents.width() - 2 * label->margin();
      roomHeight = contents.height() - 2 * label->margin();
      // Replaces the single-line flag: a wrapping label may use several lines, so for it mainly
      // the height decides whether the text fits.
      if (label->wordWrap()) flags = Qt::TextWordWrap;
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
      text = check->text();
      room -= check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check) +
              check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, check);
      // Leaves the "&" of an access key out of the measured width, as it is drawn as an underline
      // and not as a character.
      flags |= Qt::TextShowMnemonic;
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      text = button->text();
      room -= 4;  // the button's edges, as the Windows one draws them
      flags |= Qt::TextShowMnemonic;
    } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
      text = frame->title();
      room -= 2 * 8;  // the line's start and end beside the title
      // The title is one line drawn in the frame's edge, so it gets one line's height and only its
      // width can be too large.
      roomHeight = metrics.height();
      flags |= Qt::TextShowMnemonic;
    }
    if (text.isEmpty()) continue;
    // The width limits where words wrap, while the height of 100000 limits nothing, so the result
    // is what the text really needs. At least 1 is passed as the width, because taking off the
    // edges can leave nothing or less.
    const QRect need = metrics.boundingRect(QRect(0, 0, std::max(room, 1), 100000), flags, text);
    // The last line's part below the baseline may be missing. With a needed height of 30 and a
    // descent of 3, a box 27 high passes and one of 26 is a fault.
    if (need.width() > room || need.height() - metrics.descent() > roomHeight) {
      faults.push_back(name + " \"" + text.toStdString() + "\" needs " +
                       std::to_string(need.width()) + "x" +
                       std::to_string(need.height() - metrics.descent()) + " and has " +
                       std::to_string(room) + "x" + std::to_string(roomHeight));
    }
  }
  return faults;
}

// Kept where the run says (build/linux/screenshots/qt-<scale>/), to be looked at.
void KeepPicture(QWidget* window, const std::string& name) {
  const char* folder = std::getenv("QUILLOBE_SCREENSHOTS");
  // Without the variable nothing is written, so a plain run leaves no files behind.
  if (folder == nullptr) return;
  std::filesystem::create_directories(folder);
  window->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// Compared with "" by the tests, so a failure prints the whole list of faults at once.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class QtWindowsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ui_.StartToolkit()); }
  // Uses EXPECT because it returns a value, and gtest's ASSERT works in void functions only. The
  // form stays the caller's and must outlive the use of the view.
  QtFormView* Show(ui::Form& form) {
    EXPECT_TRUE(form.Open(ui_.CreateView(form)));
    auto* view = static_cast<QtFormView*>(form.View());
    view->ShowForm(true);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view->Window()));
    return view;
  }
  QtUserInterface ui_;
};

TEST_F(QtWindowsOnScreen, EachSettingsPageIsWholeAndATurnOfThePagesLeavesItAsItWas) {
  ui::Form form(OpsFormSpec(kLinuxWords));
  QtFormView* view = Show(form);
  QWidget* window = view->Window();
  // The left edge of the first page as declared, taken before a page is moved; turnTo() brings the
  // chosen page to it.
  const int32_t shownLeft = form.Ctl("picOptions", 0).Place().left;
  const auto turnTo = [&](int16_t shown) {
    for (int16_t i = 0; i < 5; ++i) {
      ui::Twips place = form.Ctl("picOptions", i).Place();
      // The other pages are moved away and disabled, not hidden. Faults() passes over them since
      // they lie outside the window. The page counts from 0 here and from 1 in SelectTab().
      place.left = i == shown ? shownLeft : -20000;
      form.Ctl("picOptions", i).Move(place);
      form.Ctl("picOptions", i).SetEnabled(i == shown);
    }
    form.Ctl("tbsOptions").SelectTab(shown + 1);
    QApplication::processEvents();
  };
  // A path much longer than the list is wide, so that the check of the lines within the list has
  // something to find.
  form.Ctl("ListFav").AddItem(
      "/home/ユーザー/ピクチャ/2026年の旅行/北海道と東北をめぐる夏休み/お気に入りの写真.jpg");
  form.Ctl("Label1").SetCaption(
      "/home/ユーザー/ピクチャ/とても長い名前のフォルダ/その下のもうひとつのフォルダ/");
  // The first picture is also taken after a turn, so that it and the last one come from the same
  // steps and can be compared pixel by pixel.
  turnTo(0);
  const QImage first = window->grab().toImage();
  for (int16_t page = 0; page < 5; ++page) {
    SCOPED_TRACE(page + 1);
    turnTo(page);
    EXPECT_EQ(Joined(Faults(window, &form, view)), "");
    KeepPicture(window, "settings-page-" + std::to_string(page + 1));
  }
  turnTo(0);
  EXPECT_TRUE(window->grab().toImage() == first) << "a turn of the pages changed the first";
}

TEST_F(QtWindowsOnScreen, TheEditorsWindowsAreWhole) {
  const std::optional<WorkArea> area = ui_.ScreenWorkArea();
  ASSERT_TRUE(area.has_value());
  // A form keeps its declaration by reference.
  const ui::FormSpec previewSpec = MakePreFrmSpec(*area, 0x804000);
  ui::Form preview(previewSpec);
  QtFormView* previewView = Show(preview);
  // No form is passed, so only the window's own place on the screen is checked for the preview.
  EXPECT_EQ(Joined(Faults(previewView->Window(), nullptr, previewView)), "");
  ui::Form control(CrlFrmSpec());
  // Set before Show(), as the view is made and placed against its owner while the form opens.
  control.SetOwner(&preview);
  QtFormView* controlView = Show(control);
  EXPECT_EQ(Joined(Faults(controlView->Window(), &control, controlView)), "");
  KeepPicture(controlView->Window(), "editor-control");
}

// The boxes lay themselves out: they are whole on the screen, and kept.
TEST_F(QtWindowsOnScreen, TheBoxesAndDialogsAreWhole) {
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const std::string folder = contract::MakeScratchFolder();
  const Case cases[] = {
      {"message-box",
       [&] {
         ui_.MessageBox("お気に入りから削除しますか？\nとても長い名前の写真.jpg", "削除の確認",
                        kMbYesNo);
       }},
      {"input-box",
       [&] {
         ui_.InputBox("登録された壁紙に分かりやすい名前をつけることができます。\r\n二行目です。",
                      "お気に入りの編集", "名前");
       }},
      {"open-file",
       [&] {
         OpenFileRecord record;
         record.maxFile = 1024;
         record.title = "お気に入りにする画像を選択";
         record.filter = std::string(" 画像ファイル (*,bmp;*.jpg)\0*.bmp;*.jpg\0", 38);
         ui_.GetOpenFileName(record);
       }},
      {"folder-picker", [&] { BrowseForFolder(ui_, folder); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced only once the step has looked at a window, so a dialog that was not found fails the
    // comparison with "".
    std::string faults = "not seen";
    const ModalDriver driver([&] {
      QWidget* shown = QApplication::activeModalWidget();
      // The folder picker is not modal, so without an active modal window a visible top-level
      // QDialog is taken instead.
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (shown == nullptr && window->isVisible() && qobject_cast<QDialog*>(window))
          shown = window;
      }
      auto* dialog = qobject_cast<QDialog*>(shown);
      if (dialog == nullptr || !dialog->isVisible()) return false;
      faults = Joined(Faults(dialog, nullptr, nullptr));
      KeepPicture(dialog, c.name);
      // Ends whichever kind of dialog it is, so that c.open() returns. The picture has to be taken
      // before, while the dialog still shows.
      dialog->done(QDialog::Rejected);
      return true;
    });
    c.open();
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(faults, "");
  }
}

}  // namespace
}  // namespace quillobe
