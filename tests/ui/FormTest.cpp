// The window model: which changes raise which events, what the renderer is
// told, and how menu item arrays grow and shrink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/MemoryUi.h"
#include "ui/Form.h"
#include "ui/FormView.h"

namespace quillobe::ui {
namespace {

// Records every change the renderer is told of.
class RecordingView final : public FormView {
 public:
  // The log belongs to the fixture and is held by reference, so a test can read it although the
  // form owns the view.
  explicit RecordingView(std::vector<std::string>& log) : log_(log) {}
  WindowHandle Handle() const override { return 1; }
  void ShowForm(bool) override {}
  bool SetForeground() override { return true; }
  void ControlChanged(const Control& control, Property property) override {
    // An entry is the control's name, a colon and the property's number. The index is left out, so
    // the elements of a control array look alike here.
    log_.push_back(control.Name() + ":" + std::to_string(static_cast<int>(property)));
  }
  // Answers at once with the choice a test has set, whatever menu is passed; an empty choice
  // stands for a menu dismissed.
  std::optional<MenuChoice> TrackPopupMenu(const MenuItem&) override { return choice; }
  bool AddNotifyIcon(const NotifyIconRecord&) override { return true; }
  bool DeleteNotifyIcon(const NotifyIconRecord&) override { return true; }
  std::optional<MenuChoice> choice;

 private:
  std::vector<std::string>& log_;
};

// One control of each kind the tests need, with ranges small enough to reach their ends. Lbl_exam
// is a control array of two, and cmdOK starts disabled.
FormSpec TestSpec() {
  FormSpec spec;
  spec.name = "TestForm";
  spec.keyPreview = true;
  ControlSpec check{.kind = ControlKind::CheckBox, .name = "Chk_01", .caption = "check"};
  ControlSpec text{.kind = ControlKind::TextBox, .name = "Txt_Main", .caption = "start"};
  ControlSpec scroll{.kind = ControlKind::HScrollBar, .name = "Scl_01"};
  // The value starts at 60 within 10 to 1800; the scroll cases below count from there.
  scroll.min = 10;
  scroll.max = 1800;
  scroll.value = 60;
  ControlSpec list{.kind = ControlKind::ListBox, .name = "ListFav", .items = {"a", "b", "c"}};
  ControlSpec tabs{.kind = ControlKind::TabStrip, .name = "tbsOptions", .items = {"1", "2", "3"}};
  ControlSpec combo{.kind = ControlKind::ComboList, .name = "Cmb_Style", .items = {"x", "y"}};
  ControlSpec label0{.kind = ControlKind::Label, .name = "Lbl_exam", .index = 0};
  ControlSpec label1{.kind = ControlKind::Label, .name = "Lbl_exam", .index = 1};
  ControlSpec button{.kind = ControlKind::Button, .name = "cmdOK", .flags = kDisabled};
  spec.controls = {check, text, scroll, list, tabs, combo, label0, label1, button};
  // The root holds the submenu mnu_a, the plain item mnu_b and the disabled mnu_off. Index -1
  // marks an item outside any array; mnu_11 has index 0 and so is an array of one that can grow.
  spec.menus = {MenuSpec{"mnu_00",
                         -1,
                         "root",
                         true,
                         true,
                         {MenuSpec{"mnu_a", -1, "A", true, true, {MenuSpec{"mnu_11", 0, "zero"}}},
                          MenuSpec{"mnu_b", -1, "B"}, MenuSpec{"mnu_off", -1, "off", false}}}};
  return spec;
}

class FormTest : public ::testing::Test {
 protected:
  // The form is built from spec, which therefore has to be declared before it.
  FormTest() : form(spec) {
    // Every type is registered for every name, even pairs that should not occur. The tests compare
    // the whole event list, so an unexpected event fails them as a missing one does.
    for (EventType type : {EventType::Click, EventType::Change, EventType::Scroll,
                           EventType::KeyDown, EventType::Load, EventType::Unload}) {
      for (const char* name : {"Chk_01", "Txt_Main", "Scl_01", "ListFav", "tbsOptions", "Cmb_Style",
                               "cmdOK", "TestForm", "mnu_11", "mnu_b", "mnu_off"}) {
        // An event is written as name/type, with the index in brackets only for an array element,
        // such as "(0)" after the type for mnu_11.
        form.On(type, name, [this](Form&, const Event& e) {
          events.push_back(e.name + "/" + std::to_string(static_cast<int>(e.type)) +
                           (e.index >= 0 ? "(" + std::to_string(e.index) + ")" : ""));
        });
      }
    }
    auto owned = std::make_unique<RecordingView>(changes);
    // Taken before the view is moved into the form, so that tests can still set its choice.
    view = owned.get();
    form.Open(std::move(owned));
    // Drops whatever opening the form raised, so each test starts from an empty list.
    events.clear();
  }
  // Builds the same text as the handler above for a control without an index; tests add "(0)"
  // themselves for an array item.
  static std::string Ev(const char* name, EventType type) {
    return std::string(name) + "/" + std::to_string(static_cast<int>(type));
  }
  FormSpec spec = TestSpec();
  Form form;
  // Owned by the form and dropped when it closes, so it must not be used after Close.
  RecordingView* view = nullptr;
  std::vector<std::string> events, changes;
};

// The cases run in order on one form, and several rely on the one before: a repeated tick, text or
// scroll value only counts as unchanged because the earlier case set it. The scroll bar goes from
// 60 to 61, then 99999 is held at 1800, and setting 1800 again raises nothing. The list box
// differs, as choosing the same line raises Click each time.
TEST_F(FormTest, ProgramChangesRaiseTheToolkitsEventsOnlyWhenTheValueChanges) {
  struct Case {
    const char* rule;
    std::function<void(Form&)> act;
    std::vector<std::string> expected;
  } cases[] = {
      {"ticking a check box raises Click",
       [](Form& f) { f.Ctl("Chk_01").SetValue(1); },
       {Ev("Chk_01", EventType::Click)}},
      {"the same tick raises nothing", [](Form& f) { f.Ctl("Chk_01").SetValue(1); }, {}},
      {"new text raises Change",
       [](Form& f) { f.Ctl("Txt_Main").SetText("new"); },
       {Ev("Txt_Main", EventType::Change)}},
      {"the same text raises nothing", [](Form& f) { f.Ctl("Txt_Main").SetText("new"); }, {}},
      {"a new scroll value raises Change",
       [](Form& f) { f.Ctl("Scl_01").SetValue(61); },
       {Ev("Scl_01", EventType::Change)}},
      {"a value beyond the range is kept at the end",
       [](Form& f) { f.Ctl("Scl_01").SetValue(99999); },
       {Ev("Scl_01", EventType::Change)}},
      {"the end again raises nothing", [](Form& f) { f.Ctl("Scl_01").SetValue(1800); }, {}},
      {"choosing a line raises Click",
       [](Form& f) { f.Ctl("ListFav").SetListIndex(2); },
       {Ev("ListFav", EventType::Click)}},
      {"choosing it again raises Click again",
       [](Form& f) { f.Ctl("ListFav").SetListIndex(2); },
       {Ev("ListFav", EventType::Click)}},
      {"a line out of range changes nothing",
       [](Form& f) { f.Ctl("ListFav").SetListIndex(3); },
       {}},
      {"selecting a tab raises Click",
       [](Form& f) { f.Ctl("tbsOptions").SelectTab(3); },
       {Ev("tbsOptions", EventType::Click)}},
      {"captions raise nothing", [](Form& f) { f.Ctl("Lbl_exam", 1).SetCaption("x"); }, {}},
  };
  for (const Case& c : cases) {
    events.clear();
    c.act(form);
    EXPECT_EQ(events, c.expected) << c.rule;
  }
  // Checks the state as well as the events. List lines count from 0, so 2 is the last of three and
  // 3 was refused; tabs count from 1, so 3 is the last tab.
  EXPECT_EQ(form.Ctl("Scl_01").Value(), 1800);
  EXPECT_EQ(form.Ctl("ListFav").ListIndex(), 2);
  EXPECT_EQ(form.Ctl("tbsOptions").SelectedTab(), 3);
  EXPECT_EQ(form.Ctl("Lbl_exam", 1).Caption(), "x");
  EXPECT_EQ(form.Ctl("Lbl_exam", 0).Caption(), "") << "array elements are distinct";
}

TEST_F(FormTest, UserActionsUpdateTheStateRaiseTheEventAndAreNotEchoedToTheView) {
  form.UserClick("Chk_01");
  form.UserType("Txt_Main", -1, "typed");
  // The last argument says whether the drag is still going on. While it is, Scroll is raised;
  // letting go raises Change even though the value is already 100. Only after that does another
  // 100 count as no change, and 120 raises Change again.
  form.UserScroll("Scl_01", -1, 100, true);
  form.UserScroll("Scl_01", -1, 100, false);  // released where the drag left it
  form.UserScroll("Scl_01", -1, 100, false);  // an arrow at the same value: nothing
  form.UserScroll("Scl_01", -1, 120, false);
  form.UserChooseLine("ListFav", -1, 1);
  form.UserChooseTab("tbsOptions", 2);
  form.UserClick("cmdOK");  // disabled: nothing
  EXPECT_EQ(events, (std::vector<std::string>{
                        Ev("Chk_01", EventType::Click), Ev("Txt_Main", EventType::Change),
                        Ev("Scl_01", EventType::Scroll), Ev("Scl_01", EventType::Change),
                        Ev("Scl_01", EventType::Change), Ev("ListFav", EventType::Click),
                        Ev("tbsOptions", EventType::Click)}));
  EXPECT_EQ(form.Ctl("Chk_01").Value(), 1);
  EXPECT_EQ(form.Ctl("Txt_Main").Text(), "typed");
  EXPECT_EQ(form.Ctl("Scl_01").Value(), 120);
  EXPECT_EQ(form.Ctl("ListFav").ListIndex(), 1);
  EXPECT_EQ(form.Ctl("tbsOptions").SelectedTab(), 2);
  // The user's own actions are already on the screen, so the view is not told of them. The message
  // is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(changes.empty()) << changes.front();

  // The program's own change, made inside a handler, does reach the view.
  form.On(EventType::Click, "Chk_01",
          [](Form& f, const Event&) { f.Ctl("Lbl_exam", 0).SetCaption("ticked"); });
  // Unticks the box. Only the label set by the handler is logged, not the check box, so the view
  // is told of the program's changes even in the middle of a user action.
  form.UserClick("Chk_01");
  EXPECT_EQ(changes, std::vector<std::string>{"Lbl_exam:" +
                                              std::to_string(static_cast<int>(Property::Caption))});
}

TEST_F(FormTest, ListsKeepTheirSelectionOnTheSameLine) {
  Control& list = form.Ctl("ListFav");
  list.SetListIndex(1);  // "b"
  list.AddItem("first", 0);
  EXPECT_EQ(list.Line(list.ListIndex()).text, "b");
  list.RemoveItem(0);
  EXPECT_EQ(list.Line(list.ListIndex()).text, "b");
  list.RemoveItem(1);
  EXPECT_EQ(list.ListIndex(), -1) << "the chosen line went";
  list.AddItem("d");
  list.SetItemData(list.ListCount() - 1, 7);
  EXPECT_EQ(list.Line(list.ListCount() - 1).itemData, 7);

  Control& combo = form.Ctl("Cmb_Style");
  // A combo list's text follows its chosen item, so "y" is shown for 1 and nothing for -1.
  combo.SetListIndex(1);
  EXPECT_EQ(combo.Text(), "y");
  combo.SetListIndex(-1);
  EXPECT_EQ(combo.Text(), "") << "no item chosen shows blank";
}

TEST_F(FormTest, KeyPreviewLetsTheFormSeeTheKeyFirst) {
  // The spec sets keyPreview, so one key gives two KeyDown events, the form's first. The control
  // still gets its own.
  form.UserKeyDown("Txt_Main", -1, 9, 2);
  EXPECT_EQ(events, (std::vector<std::string>{Ev("TestForm", EventType::KeyDown),
                                              Ev("Txt_Main", EventType::KeyDown)}));
}

TEST_F(FormTest, MenuArraysGrowAfterTheirLastItemAndCopyItemZero) {
  // Create takes only the index that comes next, which equals Count. With one item, 2 would leave
  // a gap and 0 is taken, so only 1 and then 2 succeed.
  MenuArray array = form.Array("mnu_11");
  EXPECT_EQ(array.Count(), 1);
  EXPECT_FALSE(array.Create(2)) << "item 1 is missing";
  EXPECT_FALSE(array.Create(0)) << "item 0 exists";
  // Item 0 is hidden and disabled before the array grows, so the new items can be told from ones
  // made with default states.
  array.Item(0).SetVisible(false);
  array.Item(0).SetEnabled(false);
  ASSERT_TRUE(array.Create(1));
  ASSERT_TRUE(array.Create(2));
  EXPECT_FALSE(array.Item(2).Visible()) << "a new item takes item 0's states";
  EXPECT_FALSE(array.Item(2).Enabled());
  EXPECT_EQ(array.Item(2).Caption(), "zero");
  EXPECT_EQ(array.Count(), 3);

  // The new items must also stand in index order among the submenu's children, as that is the
  // order they are displayed in.
  const auto& siblings = form.Menu("mnu_a").Children();
  ASSERT_EQ(siblings.size(), 3u);
  for (int16_t i = 0; i < 3; ++i) EXPECT_EQ(siblings[static_cast<size_t>(i)]->Index(), i);

  // Item 0 can't be removed, which keeps something for later items to be copied from. A second
  // Destroy of item 2 fails because it has already gone.
  EXPECT_FALSE(array.Destroy(0)) << "item 0 belongs to the window";
  EXPECT_TRUE(array.Destroy(2));
  EXPECT_FALSE(array.Destroy(2));
  EXPECT_EQ(array.Count(), 2);
  EXPECT_FALSE(array.Create(-1));
}

// Each choice goes through both ways in, the popup and UserChooseMenuItem, and must give the same
// events. Index 5 was never created, which stands for an item removed while the menu was open.
TEST_F(FormTest, APopupMenuChoiceRaisesClickOnlyForAnItemThatCanBeChosen) {
  struct Case {
    const char* rule;
    std::optional<MenuChoice> choice;
    std::vector<std::string> expected;
  } cases[] = {
      {"an item", MenuChoice{"mnu_b", -1}, {Ev("mnu_b", EventType::Click)}},
      {"an array item carries its index",
       MenuChoice{"mnu_11", 0},
       {Ev("mnu_11", EventType::Click) + "(0)"}},
      {"dismissed", std::nullopt, {}},
      {"a disabled item", MenuChoice{"mnu_off", -1}, {}},
      {"an item that went while the menu waited", MenuChoice{"mnu_11", 5}, {}},
      {"a submenu", MenuChoice{"mnu_a", -1}, {}},
  };
  for (const Case& c : cases) {
    events.clear();
    // Set before the popup is opened, since the view returns its answer within that call.
    view->choice = c.choice;
    form.PopupMenu("mnu_00");
    EXPECT_EQ(events, c.expected) << c.rule;
    // A menu drawn by another process hands its choice over the same way.
    if (!c.choice) continue;
    events.clear();
    // The return value says whether the choice was accepted, so it must be true exactly for the
    // cases that expect an event.
    EXPECT_EQ(form.UserChooseMenuItem(c.choice->name, c.choice->index), !c.expected.empty())
        << c.rule;
    EXPECT_EQ(events, c.expected) << c.rule;
  }
}

TEST_F(FormTest, ClosingRaisesUnloadOnceAndDropsTheView) {
  // The second Close finds the form already closed and must not raise Unload again.
  form.Close();
  form.Close();
  EXPECT_EQ(events, std::vector<std::string>{Ev("TestForm", EventType::Unload)});
  EXPECT_FALSE(form.IsOpen());
  form.Ctl("Chk_01").SetValue(0);  // no view to tell: nothing breaks
}

}  // namespace
}  // namespace quillobe::ui
