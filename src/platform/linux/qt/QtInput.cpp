// The Qt renderer's input: each widget's signals, keys, focus and clicks
// decoded into the form's User* calls (keys as Windows numbers them), and
// the model's answer put back on the widget.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <algorithm>
#include <memory>
#include <string>

#include "platform/linux/qt/QtFormView.h"
#include "platform/linux/qt/QtFormViewParts.h"
#include "platform/linux/qt/QtText.h"
#include "ui/Form.h"
#include "ui/ScrollMapping.h"

namespace quillobe {

using ui::ControlKind;
using ui::HasLines;
using ui::IsScrollBar;
using ui::Property;
using ui::ScrollMapping;

namespace {

// Windows key codes of the keys that have no letter or digit of their own.
struct KeyCode {
  int qt;
  int32_t vk;
};

constexpr KeyCode kKeyCodes[] = {
    {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},      {Qt::Key_Return, 13},   {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},    {Qt::Key_Control, 17}, {Qt::Key_Alt, 18},      {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},    {Qt::Key_PageUp, 33},  {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},
    {Qt::Key_Home, 36},     {Qt::Key_Left, 37},    {Qt::Key_Up, 38},       {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},     {Qt::Key_Insert, 45},  {Qt::Key_Delete, 46},
};

int32_t WindowsKeyCode(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    return key;  // the same codes
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  for (const KeyCode& code : kKeyCodes) {
    if (code.qt == key) return code.vk;
  }
  return 0;
}

int32_t ShiftState(Qt::KeyboardModifiers modifiers) {
  return ((modifiers & Qt::ShiftModifier) ? 1 : 0) | ((modifiers & Qt::ControlModifier) ? 2 : 0) |
         ((modifiers & Qt::AltModifier) ? 4 : 0);
}

bool IsMultiLineText(const ui::Control& c) {
  return c.Kind() == ControlKind::TextBox && (c.Flags() & ui::kMultiLine) != 0;
}

}  // namespace

void QtFormView::Connect(size_t i) {
  const ui::Control& c = natives_[i].model[0];
  QWidget* inner = natives_[i].inner;
  const std::string name = c.Name();
  const int16_t index = c.Index();
  // Each connection lives as long as its widget, which may outlive this view
  // until the loop deletes it.
  const std::weak_ptr<bool> alive = alive_;
  switch (c.Kind()) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
      // A check box ticks itself; Sync puts back whatever the model decided.
      QObject::connect(static_cast<QAbstractButton*>(inner), &QAbstractButton::clicked, inner,
                       [this, alive, i, name, index] {
                         if (alive.expired() || updating_ || !Live()) return;
                         Deliver(i, [&] { form_.UserClick(name, index); });
                       });
      break;
    case ControlKind::TextBox:
      if (auto* line = qobject_cast<QLineEdit*>(inner)) {
        QObject::connect(line, &QLineEdit::textEdited, line,
                         [this, alive, i, name, index](const QString& text) {
                           if (alive.expired() || updating_ || !Live()) return;
                           Deliver(i, [&] { form_.UserType(name, index, text.toStdString()); });
                         });
      } else if (auto* edit = qobject_cast<QPlainTextEdit*>(inner)) {
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit,
                         [this, alive, i, name, index, edit] {
                           if (alive.expired() || updating_ || !Live()) return;
                           std::string text = ToWindowsLines(edit->toPlainText());
                           Deliver(i, [&] { form_.UserType(name, index, std::move(text)); });
                         });
      }
      break;
    case ControlKind::ListBox:
      QObject::connect(static_cast<QListWidget*>(inner), &QListWidget::currentRowChanged, inner,
                       [this, alive, i, name, index](int row) {
                         if (alive.expired() || updating_ || !Live()) return;
                         Deliver(i, [&] { form_.UserChooseLine(name, index, row); });
                       });
      break;
    case ControlKind::ComboList:
      QObject::connect(static_cast<QComboBox*>(inner), &QComboBox::currentIndexChanged, inner,
                       [this, alive, i, name, index](int row) {
                         if (alive.expired() || updating_ || !Live()) return;
                         Deliver(i, [&] { form_.UserChooseLine(name, index, row); });
                       });
      break;
    case ControlKind::TabStrip:
      QObject::connect(static_cast<QTabBar*>(inner), &QTabBar::currentChanged, inner,
                       [this, alive, i, name](int tab) {
                         if (alive.expired() || updating_ || !Live()) return;
                         Deliver(i, [&] { form_.UserChooseTab(name, tab + 1); });
                       });
      break;
    case ControlKind::HScrollBar:
    case ControlKind::VScrollBar: {
      auto* bar = static_cast<QScrollBar*>(inner);
      // Steps and releases are Change, dragging is Scroll.
      auto report = [this, alive, i, name, index, bar](bool dragging) {
        if (alive.expired() || updating_ || !Live()) return;
        const int32_t value = ScrollMapping(*natives_[i].model).ToModel(bar->sliderPosition());
        Deliver(i, [&] { form_.UserScroll(name, index, value, dragging); });
      };
      QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar, report](int action) {
        if (action == QAbstractSlider::SliderNoAction) return;
        report(action == QAbstractSlider::SliderMove && bar->isSliderDown());
      });
      QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [report] { report(false); });
      break;
    }
    default:
      break;
  }
}

bool QtFormView::OnEvent(QWidget* widget, QEvent* event) {
  if (!Live()) return false;
  if (widget == window_) {
    if (event->type() == QEvent::WindowActivate) {
      // Nothing in it takes the focus: the form itself has it.
      const bool anyTakes = std::any_of(natives_.begin(), natives_.end(), [](const Native& n) {
        return n.inner->focusPolicy() != Qt::NoFocus && n.inner->isVisible() &&
               n.inner->isEnabled();
      });
      if (!anyTakes) form_.UserFocus(form_.Name());
      return false;
    }
    // No control has the focus (the focused one was hidden): the form sees
    // the key itself.
    if (event->type() != QEvent::KeyPress) return false;
    // A key a control left unused comes up to the window too: the control's
    // filter has reported it already.
    if (IndexOf(QApplication::focusWidget())) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
        key->key() == Qt::Key_Escape) {
      return ClickButtonWithFlag(key->key() == Qt::Key_Escape ? ui::kCancelButton
                                                              : ui::kDefaultButton);
    }
    const int32_t code = WindowsKeyCode(key->key() == Qt::Key_Backtab ? Qt::Key_Tab : key->key());
    if (code == 0) return false;
    const bool tab = code == 9;
    if (tab && !(key->modifiers() & Qt::ControlModifier)) return false;
    form_.UserKeyDown(form_.Name(), -1, code, ShiftState(key->modifiers()));
    return true;
  }
  const std::optional<size_t> at = IndexOf(widget);
  if (!at) return false;
  // A key a control left unused comes up through its containers: only the
  // control that has the focus reports it.
  if (event->type() == QEvent::KeyPress && widget != QApplication::focusWidget()) return false;
  const ui::Control& c = *natives_[*at].model;
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Enter and Esc press the default and cancel buttons, as in a dialog,
      // and reach no control (a multi-line box keeps its Enter).
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      if ((enter && !IsMultiLineText(c)) || key->key() == Qt::Key_Escape) {
        if (enter && c.Kind() == ControlKind::Button) {
          Deliver(*at, [&] { form_.UserClick(c.Name(), c.Index()); });
          return true;
        }
        ClickButtonWithFlag(enter ? ui::kDefaultButton : ui::kCancelButton);
        return true;
      }
      // Tab and Shift+Tab move the focus, as in a dialog; Ctrl+Tab reaches
      // the form (a settings dialog turns its pages with it).
      const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
      if (tab && !(key->modifiers() & Qt::ControlModifier)) return false;
      const int32_t code = WindowsKeyCode(key->key() == Qt::Key_Backtab ? Qt::Key_Tab : key->key());
      if (code == 0) return false;
      const std::weak_ptr<bool> alive = alive_;
      form_.UserKeyDown(c.Name(), c.Index(), code, ShiftState(key->modifiers()));
      // The form went: the key goes nowhere; Ctrl+Tab is the form's alone.
      return alive.expired() || tab;
    }
    case QEvent::FocusIn:
      form_.UserFocus(c.Name(), c.Index());
      return false;
    case QEvent::MouseButtonRelease:
      // A label reports its click, as a notifying static does.
      if (c.Kind() == ControlKind::Label &&
          static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Deliver(*at, [&] { form_.UserClick(c.Name(), c.Index()); });
      }
      return false;
    default:
      return false;
  }
}

void QtFormView::OnClose() {
  // The form decides; its Close destroys this window.
  if (Live()) form_.UserClose();
}

bool QtFormView::ClickButtonWithFlag(uint32_t flag) {
  for (size_t i = 0; i < natives_.size(); ++i) {
    const ui::Control& c = *natives_[i].model;
    if (c.Kind() == ControlKind::Button && (c.Flags() & flag) && c.Visible() && c.Enabled()) {
      Deliver(i, [&] { form_.UserClick(c.Name(), c.Index()); });
      return true;
    }
  }
  return false;
}

template <typename Call>
void QtFormView::Deliver(size_t i, Call call) {
  const std::weak_ptr<bool> alive = alive_;
  call();
  if (alive.expired()) return;
  Sync(i);
}

void QtFormView::Sync(size_t i) {
  const Native& native = natives_[i];
  const ui::Control& c = *native.model;
  const Updating updating(updating_);
  // The handler may have set anything on this very control, which the form
  // did not pass on while the user's change was being made.
  ApplyProperty(i, Property::Caption);
  if (native.widget->isEnabled() != c.Enabled()) native.widget->setEnabled(c.Enabled());
  if (native.widget->isVisibleTo(native.widget->parentWidget()) != c.Visible()) {
    native.widget->setVisible(c.Visible());
  }
  if (c.Kind() == ControlKind::CheckBox) ApplyProperty(i, Property::Value);
  if (IsScrollBar(c.Kind())) SetNativeScroll(i);
  if (HasLines(c.Kind())) SetNativeSelection(i);
}

}  // namespace quillobe
