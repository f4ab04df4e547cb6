// The in-memory renderer: windows are records of what the program showed.
#include "platform/memory/MemoryUi.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace quillobe {

MemoryFormView::MemoryFormView(MemoryUi& ui, ui::Form& shownForm, ui::WindowHandle handle)
    : form(shownForm), ui_(ui), handle_(handle) {
  // The list holds bare pointers that the destructor takes out again, so the MemoryUi must outlive
  // its views.
  ui_.views.push_back(this);
}

MemoryFormView::~MemoryFormView() {
  // Leaves the list first, so ViewOf no longer finds this view. The log line reads the form's
  // name, so the form must still exist here.
  std::erase(ui_.views, this);
  ui_.log.push_back("Destroy " + form.Name());
}

void MemoryFormView::ShowForm(bool visible) { shown = visible; }

bool MemoryFormView::SetForeground() {
  ui_.foregroundWindow = handle_;
  ui_.log.push_back("SetForeground " + form.Name());
  return true;
}

void MemoryFormView::ControlChanged(const ui::Control& control, ui::Property property) {
  // The program's SetFocus, where the control can hold it.
  if (property == ui::Property::Focus && Reachable(control)) focused_ = &control;
  // A focused control that gets hidden or disabled loses the focus; no other control receives it.
  if (focused_ == &control && !Reachable(control)) focused_ = nullptr;
  // A control moved several times is listed once, at its first move; Refresh reads the place it
  // has by then.
  if (property == ui::Property::Place &&
      std::find(moved_.begin(), moved_.end(), &control) == moved_.end()) {
    moved_.push_back(&control);
  }
}

bool MemoryFormView::Reachable(const ui::Control& control) const {
  if (!ui::TakesFocus(control.Kind(), control.Flags())) return false;
  // Climbs from the control through its containers; one hidden or disabled link is enough to
  // refuse the focus. An empty container name ends the climb.
  for (const ui::Control* c = &control; c != nullptr;
       c = c->Container().empty() ? nullptr
                                  : form.FindControl(c->Container(), c->ContainerIndex())) {
    if (!c->Visible() || !c->Enabled()) return false;
  }
  return true;
}

void MemoryFormView::MoveFocus(const ui::Control& control) {
  // Set before the event is raised, so a GotFocus handler already sees the new focus.
  focused_ = &control;
  // Last: GotFocus may close the form and this view with it.
  form.UserFocus(control.Name(), control.Index());
}

const ui::Control* MemoryFormView::PressTab(bool shift) {
  const auto& controls = form.Controls();
  const auto count = static_cast<ptrdiff_t>(controls.size());
  ptrdiff_t at = -1;
  for (ptrdiff_t n = 0; n < count; ++n) {
    if (controls[static_cast<size_t>(n)].get() == focused_) at = n;
  }
  // With no focus, Tab starts at the first control and Shift+Tab at the last.
  if (at < 0) at = shift ? count : -1;
  for (ptrdiff_t step = 1; step <= count; ++step) {
    // The added count keeps the index from going negative. With three controls and the focus on
    // index 0, Shift+Tab gives (-1 % 3 + 3) % 3 = 2, the last. The final step comes back to the
    // focused control, so if it is the only reachable one it gets GotFocus again.
    const ptrdiff_t n = ((at + (shift ? -step : step)) % count + count) % count;
    const ui::Control& next = *controls[static_cast<size_t>(n)];
    if (!Reachable(next)) continue;
    MoveFocus(next);
    return &next;
  }
  return nullptr;
}

bool MemoryFormView::ClickToFocus(const ui::Control& control) {
  if (!Reachable(control)) return false;
  MoveFocus(control);
  return true;
}

void MemoryFormView::Refresh() {
  std::string line = "Refresh " + form.Name();
  for (const ui::Control* control : moved_) {
    line += " " + control->Name() + " " + std::to_string(control->Place().left);
  }
  moved_.clear();
  ui_.log.push_back(line);
}

std::optional<ui::MenuChoice> MemoryFormView::TrackPopupMenu(const ui::MenuItem& root) {
  ui_.log.push_back("Popup " + root.Name());
  // An empty queue dismisses the menu, as does a queued nullopt, but the latter is used up.
  if (ui_.popupAnswers.empty()) return std::nullopt;
  std::optional<ui::MenuChoice> choice = ui_.popupAnswers.front();
  ui_.popupAnswers.pop_front();
  return choice;
}

bool MemoryFormView::AddNotifyIcon(const ui::NotifyIconRecord& record) {
  notifyIcon = record;
  ui_.log.push_back("AddNotifyIcon " + form.Name());
  return true;
}

bool MemoryFormView::DeleteNotifyIcon(const ui::NotifyIconRecord&) {
  // Tells a real removal from a repeated one: a second delete is logged too but returns false.
  const bool had = notifyIcon.has_value();
  notifyIcon.reset();
  ui_.log.push_back("DeleteNotifyIcon " + form.Name());
  return had;
}

MemoryFormView* MemoryUi::ViewOf(const std::string& formName) const {
  auto it = std::find_if(views.begin(), views.end(),
                         [&](const MemoryFormView* view) { return view->form.Name() == formName; });
  return it == views.end() ? nullptr : *it;
}

int32_t MemoryUi::MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  messages.push_back({text, caption, style});
  log.push_back("MessageBox " + caption);
  // The low four bits of a Win32 style name the button set, the higher ones the icon and default
  // button: 0x24 masks to 4, Yes/No.
  if (messageAnswers.empty()) return (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
  const int32_t answer = messageAnswers.front();
  messageAnswers.pop_front();
  return answer;
}

std::string MemoryUi::InputBox(const std::string& prompt, const std::string&, const std::string&) {
  inputPrompts.push_back(prompt);
  log.push_back("InputBox");
  // A cancelled box and an empty answer look alike to the caller; the default text is not handed
  // back.
  if (inputAnswers.empty()) return {};
  std::string answer = inputAnswers.front();
  inputAnswers.pop_front();
  return answer;
}

std::unique_ptr<ui::FormView> MemoryUi::CreateView(ui::Form& form) {
  if (refuseViews) return nullptr;
  return std::make_unique<MemoryFormView>(*this, form, nextHandle_++);
}

bool MemoryUi::GetOpenFileName(OpenFileRecord& record) {
  // Copied before the answer is filled in, so the log of calls keeps what the caller asked for.
  openFileCalls.push_back(record);
  log.push_back("OpenFile");
  if (openFileAnswers.empty()) return false;
  std::optional<std::string> answer = openFileAnswers.front();
  openFileAnswers.pop_front();
  // The queued cancel is already consumed, and the record's file stays as it was.
  if (!answer) return false;
  record.file = *answer;
  return true;
}

std::optional<FolderChoice> MemoryUi::BrowseForFolder(const std::string&,
                                                      const std::string& initialFolder,
                                                      ui::WindowHandle over) {
  // As the hosts: a second ask brings the open browser to the front.
  if (browsing_) {
    log.push_back("Browse to the front");
    return std::nullopt;
  }
  browseCalls.push_back(initialFolder);
  browseOver.push_back(over);
  log.push_back("Browse");
  if (whileBrowsing) {
    browsing_ = true;
    // The hook is emptied before it runs, so it runs once and may set another for the next browse.
    // A browse it starts itself is turned away above, using no answer.
    std::exchange(whileBrowsing, nullptr)();
    browsing_ = false;
  }
  // Looked at after the hook, which may therefore queue the answer itself.
  if (browseAnswers.empty()) return std::nullopt;
  std::optional<FolderChoice> answer = browseAnswers.front();
  browseAnswers.pop_front();
  return answer;
}

uint32_t MemoryUi::SetTimer(uint32_t periodMs, std::function<void()> tick) {
  log.push_back("SetTimer " + std::to_string(periodMs));
  // Ids start at 1, which leaves 0 to mean that no timer was started.
  if (refuseTimers) return 0;
  const uint32_t id = nextTimer_++;
  timers[id] = Timer{periodMs, std::move(tick)};
  return id;
}

void MemoryUi::KillTimer(uint32_t id) {
  log.push_back("KillTimer " + std::to_string(id));
  timers.erase(id);
}

bool MemoryUi::FireTimer(uint32_t id) {
  auto found = timers.find(id);
  if (found == timers.end()) return false;
  // The callback may kill or restart timers: call a copy.
  std::function<void()> tick = found->second.tick;
  // The timer stays registered unless the callback kills it, so it can be fired again; neither its
  // period nor the clock plays a part.
  tick();
  return true;
}

}  // namespace quillobe
