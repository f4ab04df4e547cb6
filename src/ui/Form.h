// An open window of the program: the live state of its controls and menus,
// made from a FormSpec, and its event handlers. The program changes the
// state through the setters (which raise the events the window toolkit
// raises for such changes: a check box's Click, a list's Click on a new
// selection, a text box's or scroll bar's Change when the value differs);
// the renderer reports what the user does through the User* calls, which
// update the state first and then raise the event. The renderer is told of
// every change the program makes and reads menus when it shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/Picture.h"
#include "ui/Declaration.h"

namespace quillobe::ui {

class Form;
class FormView;

enum class EventType : uint8_t {
  Load,
  Unload,
  Click,
  Change,
  Scroll,
  KeyDown,
  GotFocus,
  MouseMove
};

struct Event {
  EventType type = EventType::Click;
  std::string name;                // the control or menu item; the form's own name for form events
  int16_t index = -1;              // the control-array or menu-array index
  int32_t keyCode = 0, shift = 0;  // KeyDown
  int32_t x = 0;                   // MouseMove: the position field
};

using Handler = std::function<void(Form&, const Event&)>;

// What changed, for the renderer.
enum class Property : uint8_t {
  Caption,
  Text,
  Enabled,
  Visible,
  Value,
  Range,
  Place,
  Lines,      // list lines or tabs added, removed or changed
  Selection,  // ListIndex or the selected tab
  Picture,
  Focus,
};

struct ListLine {
  std::string text;
  int32_t itemData = 0;
};

// One change of a control's lines, so that a renderer changes that line
// alone: a list of thousands filled line by line must not be rebuilt at
// each line.
struct LinesChange {
  enum class Kind : uint8_t { Insert, Remove, Text, Clear };
  Kind kind = Kind::Clear;
  int32_t line = -1;  // the line inserted, removed or given its text; -1 for Clear

  // Whether a renderer showing `shown` lines can make this change alone to
  // show the model's `count`: else it is out of step and makes them all.
  bool Fits(int32_t shown, int32_t count) const {
    switch (kind) {
      case Kind::Insert:
        return shown == count - 1 && line >= 0 && line < count;
      case Kind::Remove:
        return shown == count + 1 && line >= 0 && line < shown;
      case Kind::Text:
        return shown == count && line >= 0 && line < count;
      case Kind::Clear:
        break;
    }
    return false;
  }
};

class Control {
 public:
  Control(Form& form, const ControlSpec& spec);

  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  int16_t Index() const { return index_; }
  uint32_t Flags() const { return flags_; }
  const std::string& Container() const { return container_; }
  int16_t ContainerIndex() const { return containerIndex_; }
  const Font& GetFont() const { return font_; }
  uint32_t ForeColor() const { return foreColor_; }
  uint32_t BackColor() const { return backColor_; }

  // Caption of a label, button, check box or frame; the text of a text box;
  // the chosen line of a drop-down list.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  const std::string& Text() const { return caption_; }
  // Raises Change when the text differs.
  void SetText(std::string text);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  // Check box 0/1; scroll bar position. A different value raises Click
  // (check box) or Change (scroll bar); a scroll value is kept in range.
  int32_t Value() const { return value_; }
  void SetValue(int32_t value);
  int32_t Min() const { return min_; }
  int32_t Max() const { return max_; }
  int32_t SmallChange() const { return smallChange_; }
  int32_t LargeChange() const { return largeChange_; }
  void SetRange(int32_t min, int32_t max);
  void SetSteps(int32_t smallChange, int32_t largeChange);

  const Twips& Place() const { return place_; }
  void Move(const Twips& place);

  // List box, drop-down list and tab strip lines.
  int32_t ListCount() const { return static_cast<int32_t>(lines_.size()); }
  const ListLine& Line(int32_t i) const { return lines_.at(static_cast<size_t>(i)); }
  // At `at` (-1: the end).
  void AddItem(std::string text, int32_t at = -1);
  void SetLineText(int32_t i, std::string text);
  void SetItemData(int32_t i, int32_t itemData);
  void RemoveItem(int32_t i);
  void ClearLines();
  // The chosen line, -1 for none. Choosing a line raises Click.
  int32_t ListIndex() const { return listIndex_; }
  void SetListIndex(int32_t i);
  // Tab strip: the selected tab, 1-based; setting it raises Click.
  int32_t SelectedTab() const { return listIndex_ + 1; }
  void SelectTab(int32_t tab) { SetListIndex(tab - 1); }

  // Picture box and image contents: the renderer draws the picture's pixels
  // at the control's top-left corner at their own size, or, for an Image
  // with kStretch, stretched to fill the control's whole place; the rest of
  // the control shows its back colour. Null: the back colour alone. Share one
  // picture rather than copy it: the renderer keeps what it needs.
  const std::shared_ptr<const Picture>& GetPicture() const { return picture_; }
  void SetPicture(std::shared_ptr<const Picture> picture);

  void SetFocus();

 private:
  friend class Form;
  void Changed(Property property);
  void LinesChanged(LinesChange::Kind kind, int32_t line);
  void Raise(EventType type);
  int32_t InRange(int32_t value) const;
  // Sets the chosen line (-1: none) and a drop-down list's text with it.
  void Choose(int32_t line);

  Form& form_;
  ControlKind kind_;
  std::string name_;
  int16_t index_;
  uint32_t flags_;
  std::string container_;
  int16_t containerIndex_;
  Font font_;
  uint32_t foreColor_, backColor_;
  std::string caption_;
  bool enabled_, visible_;
  int32_t value_ = 0, min_ = 0, max_ = 0, smallChange_ = 1, largeChange_ = 1;
  Twips place_;
  std::vector<ListLine> lines_;
  int32_t listIndex_ = -1;
  bool dragged_ = false;  // the user's last scroll was a drag
  std::shared_ptr<const Picture> picture_;
};

class MenuItem {
 public:
  MenuItem(std::string name, int16_t index, std::string caption, bool enabled, bool visible);

  const std::string& Name() const { return name_; }
  int16_t Index() const { return index_; }
  bool IsSeparator() const { return caption_ == "-"; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  // Display order.
  const std::vector<std::unique_ptr<MenuItem>>& Children() const { return children_; }
  MenuItem* Parent() const { return parent_; }

 private:
  friend class Form;
  friend class MenuArray;
  std::string name_;
  int16_t index_;
  std::string caption_;
  bool enabled_, visible_;
  std::vector<std::unique_ptr<MenuItem>> children_;
  MenuItem* parent_ = nullptr;
};

// A menu item array: items 0.. of one name under one parent, item 0 from the
// declaration. Created items take the caption and states of item 0, as the
// toolkit's runtime loading of an array element does, and stand after the
// item with the next lower index.
class MenuArray {
 public:
  MenuArray(Form& form, std::string name);
  // Items that exist: the highest index + 1 when they are contiguous.
  int32_t Count() const;
  bool Exists(int16_t index) const;
  // False when n is not above 0, item n exists already, or item n - 1 is
  // missing.
  bool Create(int16_t index);
  // Item 0 is never destroyed.
  bool Destroy(int16_t index);
  // Precondition: Exists(index).
  MenuItem& Item(int16_t index) const;
  // The most items one array holds: every 16-bit index from 0 up.
  static constexpr int32_t kMaxItems = int32_t{std::numeric_limits<int16_t>::max()} + 1;

 private:
  MenuItem* Find(int16_t index) const;
  std::string name_;
  // The list the array's items stand in, found once, since the walk to a
  // later array's list passes every item of the arrays before it. A list
  // lives as long as its form: only items above 0, which hold no submenus,
  // are ever destroyed.
  std::vector<std::unique_ptr<MenuItem>>* siblings_;
};

// For the sources that fill the menu item arrays. Created items copy item
// 0's states, so a rebuild shows item 0 again before it creates any.
// Destroys every item but item 0, and shows item 0.
void ClearMenuArray(MenuArray& menu);
// Item `n`, created when missing; null when the array takes no more.
MenuItem* MenuArrayItem(MenuArray& menu, int32_t n);
// Item 0 hidden when another item is shown, else the disabled `caption`.
void ShowPlaceholderUnless(const MenuArray& menu, bool anyShown, std::string_view caption);

class Form {
 public:
  explicit Form(const FormSpec& spec);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const FormSpec& Spec() const { return spec_; }
  const std::string& Name() const { return spec_.name; }

  // The form that owns this one, set before Open: the renderer keeps an
  // owned window above its owner, and StartPosition::CenterOwner centres it
  // on the owner's window. Null: no owner.
  void SetOwner(const Form* owner) { owner_ = owner; }
  const Form* Owner() const { return owner_; }

  // Handlers are bound before Open. `name` is a control or menu item name,
  // or the form's own name for Load, Unload, KeyDown, GotFocus, MouseMove.
  void On(EventType type, std::string name, Handler handler);

  // Attaches the renderer's view and raises Load. False when the host could
  // not create the window (then nothing is raised).
  bool Open(std::unique_ptr<FormView> view);
  bool IsOpen() const { return view_ != nullptr; }
  // Raises Unload, then the native window goes.
  void Close();
  FormView* View() const { return view_.get(); }

  // Controls; a missing name is a programming error (std::out_of_range).
  Control& Ctl(std::string_view name, int16_t index = -1);
  const Control& Ctl(std::string_view name, int16_t index = -1) const;
  Control* FindControl(std::string_view name, int16_t index = -1);
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }

  // Menus: the root items of the menu tree in order.
  const std::vector<std::unique_ptr<MenuItem>>& Menus() const { return menus_; }
  MenuItem& Menu(std::string_view name, int16_t index = -1);
  MenuItem* FindMenu(std::string_view name, int16_t index = -1);
  MenuArray Array(std::string_view name) { return MenuArray(*this, std::string(name)); }

  // Shows the submenu of `root` at the mouse position and waits; the chosen
  // item's Click is raised before this returns.
  void PopupMenu(std::string_view root);

  // What the user did, reported by a renderer or a test. Each updates the
  // state as the control would, then raises the event.
  void UserClick(std::string_view name, int16_t index = -1);  // buttons, check boxes, menus
  // An item chosen from a shown popup menu: its Click is raised only when
  // the item is still there, enabled, visible, and neither a submenu nor a
  // separator. False when it was not.
  bool UserChooseMenuItem(std::string_view name, int16_t index);
  void UserType(std::string_view name, int16_t index, std::string text);
  void UserChooseLine(std::string_view name, int16_t index, int32_t line);
  void UserChooseTab(std::string_view name, int32_t tab);
  // `dragging`: the thumb is being dragged (Scroll) rather than released or
  // stepped (Change).
  void UserScroll(std::string_view name, int16_t index, int32_t value, bool dragging);
  // With key preview the form sees the key first.
  void UserKeyDown(std::string_view name, int16_t index, int32_t keyCode, int32_t shift);
  void UserFocus(std::string_view name, int16_t index = -1);
  void UserMouseMove(int32_t x);
  // The window's close box, Alt+F4, the window manager or the session's
  // end: the form closes, unless it took the request over.
  void UserClose();
  // For a window left only through its own buttons: a close request goes
  // to `handler` instead (bound before Open).
  void OnCloseRequest(std::function<void()> handler) { closeRequest_ = std::move(handler); }

  void Raise(const Event& event);

 private:
  friend class Control;
  friend class MenuArray;
  void Notify(const Control& control, Property property);
  void NotifyLines(const Control& control, const LinesChange& change);
  MenuItem* FindMenuIn(std::vector<std::unique_ptr<MenuItem>>& items, std::string_view name,
                       int16_t index);
  std::vector<std::unique_ptr<MenuItem>>* FindSiblingsOf(
      std::vector<std::unique_ptr<MenuItem>>& items, std::string_view name);

  const FormSpec& spec_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<std::unique_ptr<MenuItem>> menus_;
  struct Binding {
    EventType type;
    std::string name;
    Handler handler;
  };
  std::vector<Binding> bindings_;
  std::unique_ptr<FormView> view_;
  const Form* owner_ = nullptr;
  std::function<void()> closeRequest_;
};

}  // namespace quillobe::ui
