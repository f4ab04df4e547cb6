// The live state of a window and the rules by which its controls raise
// events, the same for every renderer.
#include "ui/Form.h"

#include <algorithm>
#include <stdexcept>

#include "ui/FormView.h"

namespace quillobe::ui {

// ---- Control ---------------------------------------------------------------

Control::Control(Form& form, const ControlSpec& spec)
    : form_(form),
      kind_(spec.kind),
      name_(spec.name),
      index_(spec.index),
      flags_(spec.flags),
      container_(spec.container),
      containerIndex_(spec.containerIndex),
      font_(spec.font),
      foreColor_(spec.foreColor),
      backColor_(spec.backColor),
      caption_(spec.caption),
      enabled_((spec.flags & kDisabled) == 0),
      visible_((spec.flags & kHidden) == 0),
      place_(spec.place) {
  // The range is stored before the value because InRange reads min_ and max_. Other kinds ignore
  // the range fields of their spec.
  if (IsScrollBar(kind_)) {
    min_ = spec.min;
    max_ = spec.max;
    smallChange_ = spec.smallChange;
    largeChange_ = spec.largeChange;
    value_ = InRange(spec.value);
  } else if (kind_ == ControlKind::CheckBox) {
    value_ = (spec.flags & kChecked) ? 1 : 0;
  }
  for (const std::string& item : spec.items) lines_.push_back({item, 0});
  // A tab strip always has a selected tab.
  if (kind_ == ControlKind::TabStrip && !lines_.empty()) listIndex_ = 0;
}

// The setters report to the view through here. Without an open view the call does nothing and only
// the control's state has changed.
void Control::Changed(Property property) { form_.Notify(*this, property); }

void Control::LinesChanged(LinesChange::Kind kind, int32_t line) {
  form_.NotifyLines(*this, LinesChange{kind, line});
}

// The range may run either way (min above max).
int32_t Control::InRange(int32_t value) const {
  // std::clamp needs its lower bound first, so the limits are sorted. With min 100 and max 0, a
  // value of 120 becomes 100.
  return std::clamp(value, std::min(min_, max_), std::max(min_, max_));
}

// Sets the selection without telling the view or raising an event; SetListIndex and UserChooseLine
// add what they need. The caller must have checked the line, as only negative values are handled
// here. A drop-down's caption mirrors the chosen line.
void Control::Choose(int32_t line) {
  listIndex_ = line;
  if (kind_ == ControlKind::ComboList) {
    caption_ = line >= 0 ? lines_[static_cast<size_t>(line)].text : std::string();
  }
}

// The event carries the index as well, since handlers are bound by name alone and need it to tell
// the members of a control array apart.
void Control::Raise(EventType type) {
  Event event;
  event.type = type;
  event.name = name_;
  event.index = index_;
  form_.Raise(event);
}

// On a text box this replaces the text but raises no Change, unlike SetText.
void Control::SetCaption(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  Changed(kind_ == ControlKind::TextBox ? Property::Text : Property::Caption);
}

// Setting the text it already has raises no Change, so a Change handler that writes back the same
// text does not call itself forever.
void Control::SetText(std::string text) {
  if (text == caption_) return;
  caption_ = std::move(text);
  Changed(Property::Text);
  if (kind_ == ControlKind::TextBox) Raise(EventType::Change);
}

void Control::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Changed(Property::Enabled);
}

void Control::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Changed(Property::Visible);
}

// The value is clamped before it is compared: a bar at its maximum of 100 that is set to 150 stays
// at 100 and raises nothing. A check box raises Click here too, so handlers run for changes made
// by the program as well.
void Control::SetValue(int32_t value) {
  if (IsScrollBar(kind_)) value = InRange(value);
  if (value == value_) return;
  value_ = value;
  Changed(Property::Value);
  if (kind_ == ControlKind::CheckBox) Raise(EventType::Click);
  if (IsScrollBar(kind_)) Raise(EventType::Change);
}

// With a value of 80 and a new range of 0 to 50, SetValue clamps to 50 and raises Change. A value
// that still fits raises nothing.
void Control::SetRange(int32_t min, int32_t max) {
  min_ = min;
  max_ = max;
  Changed(Property::Range);
  // A range that no longer holds the value moves the thumb, as the control does.
  SetValue(value_);
}

// Reported as a Range change; the value is not affected.
void Control::SetSteps(int32_t smallChange, int32_t largeChange) {
  smallChange_ = smallChange;
  largeChange_ = largeChange;
  Changed(Property::Range);
}

void Control::Move(const Twips& place) {
  if (place == place_) return;
  place_ = place;
  Changed(Property::Place);
}

void Control::AddItem(std::string text, int32_t at) {
  if (at < 0 || at > ListCount()) at = ListCount();
  lines_.insert(lines_.begin() + at, ListLine{std::move(text), 0});
  if (listIndex_ >= at) ++listIndex_;
  LinesChanged(LinesChange::Kind::Insert, at);
}

void Control::SetLineText(int32_t i, std::string text) {
  if (i < 0 || i >= ListCount()) return;
  lines_[static_cast<size_t>(i)].text = std::move(text);
  if (i == listIndex_ && kind_ == ControlKind::ComboList)
    caption_ = lines_[static_cast<size_t>(i)].text;
  LinesChanged(LinesChange::Kind::Text, i);
}

// The view is not told, as item data changes no line's text.
void Control::SetItemData(int32_t i, int32_t itemData) {
  if (i < 0 || i >= ListCount()) return;
  lines_[static_cast<size_t>(i)].itemData = itemData;
}

void Control::RemoveItem(int32_t i) {
  if (i < 0 || i >= ListCount()) return;
  lines_.erase(lines_.begin() + i);
  if (listIndex_ == i) {
    listIndex_ = -1;
    if (kind_ == ControlKind::ComboList) caption_.clear();
  } else if (listIndex_ > i) {
    --listIndex_;
  }
  LinesChanged(LinesChange::Kind::Remove, i);
}

void Control::ClearLines() {
  lines_.clear();
  listIndex_ = -1;
  if (kind_ == ControlKind::ComboList) caption_.clear();
  LinesChanged(LinesChange::Kind::Clear, -1);
}

// An index of -1 clears the selection without a Click. Choosing the line already selected still
// notifies the view and raises Click, so callers can use it to rerun the handler.
void Control::SetListIndex(int32_t i) {
  if (!HasLines(kind_)) return;
  if (i < -1 || i >= ListCount()) return;
  // Clearing is refused here to keep one tab selected.
  if (kind_ == ControlKind::TabStrip && i < 0) return;
  Choose(i);
  Changed(Property::Selection);
  // The list controls raise Click whenever the program sets the selection.
  if (i >= 0) Raise(EventType::Click);
}

void Control::SetPicture(std::shared_ptr<const Picture> picture) {
  picture_ = std::move(picture);
  Changed(Property::Picture);
}

// The control stores no focus state; the request only goes to the view and is lost when none is
// open.
void Control::SetFocus() { Changed(Property::Focus); }

// ---- Menus -----------------------------------------------------------------

MenuItem::MenuItem(std::string name, int16_t index, std::string caption, bool enabled, bool visible)
    : name_(std::move(name)),
      index_(index),
      caption_(std::move(caption)),
      enabled_(enabled),
      visible_(visible) {}

// siblings_ points into the form's own menu tree, so a MenuArray must not outlive its form. It is
// null when no item has the name; then Count is 0 and Item throws.
MenuArray::MenuArray(Form& form, std::string name)
    : name_(std::move(name)), siblings_(form.FindSiblingsOf(form.menus_, name_)) {}

// Counts by name, because items of other names may stand in the same list.
int32_t MenuArray::Count() const {
  if (!siblings_) return 0;
  return static_cast<int32_t>(
      std::count_if(siblings_->begin(), siblings_->end(),
                    [&](const auto& item) { return item->name_ == name_; }));
}

// The array's items stand among their siblings in index order (each is
// created right after the one below it), new ones mostly at the end: item 0
// is sought from the front, any other from the end, stopping below it, so
// filling a long submenu stays fast.
MenuItem* MenuArray::Find(int16_t index) const {
  if (!siblings_) return nullptr;
  if (index == 0) {
    for (auto& item : *siblings_) {
      // The first item of this name has the lowest index, so if it is not 0 there is no item 0.
      if (item->name_ == name_) return item->index_ == 0 ? item.get() : nullptr;
    }
    return nullptr;
  }
  for (auto it = siblings_->rbegin(); it != siblings_->rend(); ++it) {
    MenuItem& item = **it;
    if (item.name_ != name_) continue;
    if (item.index_ == index) return &item;
    // Looking for 3 among 0, 1, 2 ends at the first item met, 2, since everything before it is
    // lower still.
    if (item.index_ < index) return nullptr;
  }
  return nullptr;
}

bool MenuArray::Exists(int16_t index) const { return Find(index) != nullptr; }

bool MenuArray::Create(int16_t index) {
  // No int16_t index lies beyond kMaxItems - 1.
  if (index <= 0 || Exists(index)) return false;
  // The item below must exist, so an array can only grow by one at its end or refill a gap from
  // below.
  const MenuItem* found = Find(static_cast<int16_t>(index - 1));
  if (!found) return false;
  const MenuItem& first = Item(0);
  const MenuItem& previous = *found;
  // The new item copies caption, enabled and visible from item 0. If item 0 is hidden or disabled
  // at that moment, so is the copy, until the caller sets it.
  auto item =
      std::make_unique<MenuItem>(name_, index, first.caption_, first.enabled_, first.visible_);
  item->parent_ = first.parent_;
  auto at = std::find_if(siblings_->rbegin(), siblings_->rend(),
                         [&](const auto& sibling) { return sibling.get() == &previous; });
  // base() of a reverse iterator points one past the element found, so the item lands right behind
  // its predecessor. The references taken above stay valid, because the list moves pointers and
  // not the items themselves.
  siblings_->insert(at.base(), std::move(item));
  return true;
}

bool MenuArray::Destroy(int16_t index) {
  // Item 0 stays for good: Create copies it, and it carries the placeholder caption.
  if (index <= 0) return false;
  const MenuItem* item = Find(index);
  if (!item) return false;
  auto at = std::find_if(siblings_->rbegin(), siblings_->rend(),
                         [&](const auto& sibling) { return sibling.get() == item; });
  // erase needs a forward iterator to the element itself; base() alone would point at the one
  // after it, hence the step by one first. References to the destroyed item are invalid from here
  // on.
  siblings_->erase(std::next(at).base());
  return true;
}

// Throws when the item is missing, so test Exists first where it may be.
MenuItem& MenuArray::Item(int16_t index) const {
  MenuItem* item = Find(index);
  if (!item) throw std::out_of_range("menu item " + name_ + "(" + std::to_string(index) + ")");
  return *item;
}

// ---- Form ------------------------------------------------------------------

Form::Form(const FormSpec& spec) : spec_(spec) {
  // Each control is allocated on its own and keeps a reference to this form, so the addresses Ctl
  // returns stay valid while the form lives.
  controls_.reserve(spec.controls.size());
  for (const ControlSpec& control : spec.controls) {
    controls_.push_back(std::make_unique<Control>(*this, control));
  }
  // Builds the tree with parent links; children of a declared item keep
  // their declared order.
  struct Builder {
    static void Build(const std::vector<MenuSpec>& specs, MenuItem* parent,
                      std::vector<std::unique_ptr<MenuItem>>& into) {
      for (const MenuSpec& spec : specs) {
        auto item = std::make_unique<MenuItem>(spec.name, spec.index, spec.caption, spec.enabled,
                                               spec.visible);
        item->parent_ = parent;
        // The children keep item.get() as their parent. Moving the unique_ptr into the list
        // afterwards does not move the item, so that pointer stays right.
        Build(spec.children, item.get(), item->children_);
        into.push_back(std::move(item));
      }
    }
  };
  Builder::Build(spec.menus, nullptr, menus_);
}

// Destroying a form runs no Unload handlers; only Close does.
Form::~Form() = default;

// Bindings add up: several handlers for the same type and name all run, in the order they were
// bound. The name is not checked against the form.
void Form::On(EventType type, std::string name, Handler handler) {
  bindings_.push_back({type, std::move(name), std::move(handler)});
}

bool Form::Open(std::unique_ptr<FormView> view) {
  if (view_ || !view) return false;
  // The view is in place before Load is raised, so what the Load handlers change reaches it.
  view_ = std::move(view);
  Event load;
  load.type = EventType::Load;
  load.name = spec_.name;
  Raise(load);
  return true;
}

void Form::Close() {
  if (!view_) return;
  Event unload;
  unload.type = EventType::Unload;
  unload.name = spec_.name;
  // Raised while the view still exists, so Unload handlers can use it. Controls and menus keep
  // their state after closing.
  Raise(unload);
  view_.reset();
}

void Form::UserClose() {
  if (!closeRequest_) {
    Close();
    return;
  }
  // A copy: the handler may close the form and destroy this one.
  const std::function<void()> request = closeRequest_;
  request();
}

Control* Form::FindControl(std::string_view name, int16_t index) {
  for (auto& control : controls_) {
    if (control->name_ == name && control->index_ == index) return control.get();
  }
  return nullptr;
}

Control& Form::Ctl(std::string_view name, int16_t index) {
  Control* control = FindControl(name, index);
  if (!control) {
    throw std::out_of_range(spec_.name + ": no control " + std::string(name) + "(" +
                            std::to_string(index) + ")");
  }
  return *control;
}

const Control& Form::Ctl(std::string_view name, int16_t index) const {
  // Reuses the lookup above, which changes nothing, so casting const away is harmless.
  return const_cast<Form*>(this)->Ctl(name, index);
}

// Searches depth first, each item before its children, and returns the first match.
MenuItem* Form::FindMenuIn(std::vector<std::unique_ptr<MenuItem>>& items, std::string_view name,
                           int16_t index) {
  for (auto& item : items) {
    if (item->name_ == name && item->index_ == index) return item.get();
    if (MenuItem* found = FindMenuIn(item->children_, name, index)) return found;
  }
  return nullptr;
}

// Returns the list that holds the name, not the item. Only the first such list is found, so all
// items of one array must share a parent.
std::vector<std::unique_ptr<MenuItem>>* Form::FindSiblingsOf(
    std::vector<std::unique_ptr<MenuItem>>& items, std::string_view name) {
  for (auto& item : items) {
    if (item->name_ == name) return &items;
    if (auto* found = FindSiblingsOf(item->children_, name)) return found;
  }
  return nullptr;
}

MenuItem* Form::FindMenu(std::string_view name, int16_t index) {
  return FindMenuIn(menus_, name, index);
}

MenuItem& Form::Menu(std::string_view name, int16_t index) {
  MenuItem* item = FindMenu(name, index);
  if (!item) throw std::out_of_range(spec_.name + ": no menu " + std::string(name));
  return *item;
}

void Form::PopupMenu(std::string_view root) {
  if (!view_) return;
  std::optional<MenuChoice> choice = view_->TrackPopupMenu(Menu(root));
  if (choice) UserChooseMenuItem(choice->name, choice->index);
}

bool Form::UserChooseMenuItem(std::string_view name, int16_t index) {
  // The item may have gone or changed while the menu was shown (a tick
  // rebuilt a list), and a menu drawn by another process may name anything.
  MenuItem* item = FindMenu(name, index);
  if (!item || !item->Enabled() || !item->Visible() || !item->Children().empty() ||
      item->IsSeparator()) {
    return false;
  }
  Event click;
  click.name = std::string(name);
  click.index = index;
  Raise(click);
  return true;
}

void Form::Notify(const Control& control, Property property) {
  if (view_) view_->ControlChanged(control, property);
}

void Form::NotifyLines(const Control& control, const LinesChange& change) {
  if (view_) view_->LinesChanged(control, change);
}

void Form::Raise(const Event& event) {
  // A copy: a handler may bind or close.
  std::vector<Handler> matching;
  for (const Binding& binding : bindings_) {
    // The index is not compared; handlers read it from the event. Handlers bound while these run
    // are first called for the next event.
    if (binding.type == event.type && binding.name == event.name)
      matching.push_back(binding.handler);
  }
  for (const Handler& handler : matching) handler(*this, event);
}

// The User* calls change the state without telling the view (the user's
// action shows already), then raise the event outside that, so that what a
// handler changes does reach the view.

void Form::UserClick(std::string_view name, int16_t index) {
  // Menu items are looked up first, so one with the same name and index as a control hides that
  // control from this call. A name that fits neither makes Ctl throw.
  if (MenuItem* item = FindMenu(name, index)) {
    if (!item->Enabled() || !item->Visible()) return;
    Event click;
    click.name = std::string(name);
    click.index = index;
    Raise(click);
    return;
  }
  Control& control = Ctl(name, index);
  if (!control.Enabled() || !control.Visible()) return;
  // Flipped directly, because SetValue would notify the view and raise a Click of its own on top
  // of the one below.
  if (control.Kind() == ControlKind::CheckBox) control.value_ = control.value_ ? 0 : 1;
  control.Raise(EventType::Click);
}

void Form::UserType(std::string_view name, int16_t index, std::string text) {
  Control& control = Ctl(name, index);
  if (text == control.caption_) return;
  control.caption_ = std::move(text);
  control.Raise(EventType::Change);
}

// Choosing the line already selected raises Click again; a line out of range is ignored.
void Form::UserChooseLine(std::string_view name, int16_t index, int32_t line) {
  Control& control = Ctl(name, index);
  if (line < 0 || line >= control.ListCount()) return;
  control.Choose(line);
  control.Raise(EventType::Click);
}

void Form::UserChooseTab(std::string_view name, int32_t tab) { UserChooseLine(name, -1, tab - 1); }

void Form::UserScroll(std::string_view name, int16_t index, int32_t value, bool dragging) {
  Control& control = Ctl(name, index);
  value = control.InRange(value);
  // Releasing a dragged thumb ends with a Change even where the drag left
  // the value already.
  if (!dragging && value == control.value_ && !control.dragged_) return;
  // Dragging to 40 raises Scroll and sets this flag; releasing at 40 then passes the test above
  // although the value is equal, raises Change and clears the flag.
  control.dragged_ = dragging;
  control.value_ = value;
  control.Raise(dragging ? EventType::Scroll : EventType::Change);
}

void Form::UserKeyDown(std::string_view name, int16_t index, int32_t keyCode, int32_t shift) {
  Event key;
  key.type = EventType::KeyDown;
  key.keyCode = keyCode;
  key.shift = shift;
  // The form gets the key first, then the control gets it too; a form handler cannot hold it back.
  // The name test keeps the form from receiving the same key twice when the key is its own.
  if (spec_.keyPreview && name != spec_.name) {
    key.name = spec_.name;
    Raise(key);
  }
  key.name = std::string(name);
  key.index = index;
  Raise(key);
}

// Only raises the event; neither the control's existence nor its state is checked.
void Form::UserFocus(std::string_view name, int16_t index) {
  Event focus;
  focus.type = EventType::GotFocus;
  focus.name = std::string(name);
  focus.index = index;
  Raise(focus);
}

void Form::UserMouseMove(int32_t x) {
  Event move;
  move.type = EventType::MouseMove;
  move.name = spec_.name;
  move.x = x;
  Raise(move);
}

void ClearMenuArray(MenuArray& menu) {
  // Done before any refill, because Create copies the visibility of item 0 and a hidden one would
  // give hidden items.
  menu.Item(0).SetVisible(true);
  // From the end: each removal then moves nothing behind it.
  for (int32_t i = menu.Count() - 1; i >= 1; --i) menu.Destroy(static_cast<int16_t>(i));
}

// Creates at most the one item asked for, so callers must go through n in rising order; skipping a
// number gives null.
MenuItem* MenuArrayItem(MenuArray& menu, int32_t n) {
  if (n < 0 || n >= MenuArray::kMaxItems) return nullptr;
  const auto index = static_cast<int16_t>(n);
  if (!menu.Exists(index) && !menu.Create(index)) return nullptr;
  return &menu.Item(index);
}

void ShowPlaceholderUnless(const MenuArray& menu, bool anyShown, std::string_view caption) {
  MenuItem& item0 = menu.Item(0);
  if (anyShown) {
    // Call this after the other items exist, since items created from a hidden item 0 start
    // hidden.
    item0.SetVisible(false);
  } else {
    // Visibility is not set here: item 0 shows only if it was visible already, which
    // ClearMenuArray sees to before a rebuild.
    item0.SetCaption(std::string(caption));
    item0.SetEnabled(false);
  }
}

}  // namespace quillobe::ui
