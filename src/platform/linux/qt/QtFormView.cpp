// The Qt renderer of a form; see QtFormView.h. Here the window, what the
// FormView side asks of it and the program's changes passed on to the
// widgets; the controls, their lines, the user's input, and the popup menu
// with the notification icon (QtTrayMenu) have files of their own beside it.
#include "platform/linux/qt/QtFormView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "platform/linux/qt/QtFormViewParts.h"
#include "platform/linux/qt/QtText.h"
#include "platform/linux/qt/QtTrayMenu.h"
#include "ui/Form.h"

namespace quillobe {

using ui::ControlKind;
using ui::IsScrollBar;
using ui::Property;

namespace {

// The form's window: its close box asks the form.
class FormWidget final : public QWidget {
 public:
  // The window has no Qt parent, so the view has to delete it. It does so with deleteLater, and
  // the window may live on for a while after Detach has cut it off.
  FormWidget(QtFormView& view, Qt::WindowFlags flags) : QWidget(nullptr, flags), view_(&view) {}
  void Detach() { view_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (view_ == nullptr) return;  // the form has gone: let it close
    // Ignoring the event keeps Qt from hiding the window by itself. It is done before OnClose,
    // which may destroy the view; after that call nothing here uses view_.
    event->ignore();
    view_->OnClose();
  }

 private:
  QtFormView* view_;
};

// Routes each control's key and focus events to the view.
class EventFilter final : public QObject {
 public:
  explicit EventFilter(QtFormView& view) : view_(&view) {}
  void Detach() { view_ = nullptr; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The type check guards the static_cast below. A detached filter passes everything on, since
    // its object may outlive the view until the loop deletes it.
    if (view_ == nullptr || !watched->isWidgetType()) return false;
    return view_->OnEvent(static_cast<QWidget*>(watched), event);
  }

 private:
  QtFormView* view_;
};

}  // namespace

// A twip is 1/1440 inch, so 120 twips at 96 dpi are 8 pixels and 100 twips, 6.67, round to 7.
// Negative positions round the same way, away from zero at a half.
int TwipsToPixels(int32_t twips, int dpi) {
  return static_cast<int>(std::lround(static_cast<double>(twips) * dpi / ui::kTwipsPerInch));
}

// ---- making the window --------------------------------------------------------------

void QtFormView::Refresh() {
  // repaint draws before it returns, where update would wait for the event loop.
  if (window_) window_->repaint();
}

int QtFormView::Pixels(int32_t twips) const {
  // A pixel-unit form (a canvas over the work area) is declared in the
  // screen's device pixels, as the wallpaper is; Qt places in its own.
  if (form_.Spec().pixelUnits) return static_cast<int>(std::lround(twips / deviceRatio_));
  return TwipsToPixels(twips, dpi_);
}

// Being listed in ui_->views_ is how Build of an owned form finds the window of its owner; the
// destructor takes the entry out again.
QtFormView::QtFormView(QtUserInterface& ui, ui::Form& form) : ui_(&ui), form_(form) {
  ui_->views_.push_back(this);
}

QtFormView::~QtFormView() {
  closing_ = true;
  alive_.reset();
  if (ui_ != nullptr) std::erase(ui_->views_, this);
  tray_.reset();
  if (filter_ != nullptr) {
    static_cast<EventFilter*>(filter_.data())->Detach();
    filter_->deleteLater();
  }
  if (window_ != nullptr) {
    static_cast<FormWidget*>(window_.data())->Detach();
    window_->hide();
    window_->deleteLater();
    window_ = nullptr;
  }
}

bool QtFormView::Build() {
  if (window_ != nullptr) return true;
  const ui::FormSpec& spec = form_.Spec();
  Qt::WindowFlags flags = Qt::Window;
  const bool fixed = spec.border != ui::BorderStyle::Sizable;
  switch (spec.border) {
    case ui::BorderStyle::None:
      flags |= Qt::FramelessWindowHint;
      break;
    case ui::BorderStyle::FixedDialog:
      flags = Qt::Dialog;
      break;
    case ui::BorderStyle::FixedToolWindow:
      flags = Qt::Tool;
      break;
    default:
      break;
  }
  if (!spec.showInTaskbar) flags |= Qt::Tool;
  if (spec.border != ui::BorderStyle::None) {
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (spec.controlBox) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (spec.minButton) flags |= Qt::WindowMinimizeButtonHint;
    if (spec.maxButton) flags |= Qt::WindowMaximizeButtonHint;
  }
  // An owned window stays above its owner: its transient parent, not its
  // Qt parent, so it does not go with the owner's widget.
  QWidget* owner = nullptr;
  for (const QtFormView* view : ui_->views_) {
    if (&view->form_ == form_.Owner() && view->window_ != nullptr) owner = view->window_;
  }
  auto* window = new FormWidget(*this, flags);
  window_ = window;
  filter_ = new EventFilter(*this);
  // A window that is never shown has no title bar: its name serves the
  // tools that look for it.
  window_->setWindowTitle(
      QString::fromStdString(spec.border == ui::BorderStyle::None ? spec.name : spec.caption));
  window_->setObjectName(QString::fromStdString(spec.name));
  window_->setWindowIcon(QIcon(QStringLiteral(":/quillobe/quillobe.png")));
  window_->setFont(FontFor(spec.font, {}));
  if (spec.backColor != ui::kSystemColor) {
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, ColorOf(spec.backColor));
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  dpi_ = screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
  if (dpi_ <= 0) dpi_ = 96;
  deviceRatio_ =
      screen != nullptr && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;

  // The declared size is the outer one; the window manager adds its frame
  // around the client area, which holds every control.
  const int width = Pixels(spec.width);
  const int height = Pixels(spec.height);
  int left = Pixels(spec.left);
  int top = Pixels(spec.top);
  if (spec.startPosition != ui::StartPosition::Manual && screen != nullptr) {
    // Without an owner window, both centre on the work area.
    const QRect area = spec.startPosition == ui::StartPosition::CenterOwner && owner != nullptr
                           ? owner->frameGeometry()
                           : screen->availableGeometry();
    left = area.left() + (area.width() - width) / 2;
    top = area.top() + (area.height() - height) / 2;
  }
  window_->move(left, top);
  if (width > 0 && height > 0) {
    if (fixed) {
      window_->setFixedSize(width, height);
    } else {
      window_->resize(width, height);
    }
  }

  natives_.resize(form_.Controls().size());
  for (size_t i = 0; i < natives_.size(); ++i) natives_[i].model = form_.Controls()[i].get();
  for (size_t i = 0; i < natives_.size(); ++i) {
    if (!CreateControl(i)) return false;
  }
  for (size_t i = 0; i < natives_.size(); ++i) Connect(i);
  window_->installEventFilter(filter_);
  // A label runs under the controls it overlaps (a long caption under a
  // check box), and the pages laid over a tab strip stand in front of it.
  for (const Native& native : natives_) {
    if (native.model->Kind() == ControlKind::Label) native.widget->lower();
  }
  for (const Native& native : natives_) {
    if (native.model->Kind() == ControlKind::TabStrip) native.widget->lower();
  }
  // The native window exists from now on, shown or not, as on Windows.
  window_->winId();
  if (owner != nullptr && owner->windowHandle() != nullptr && window_->windowHandle() != nullptr) {
    window_->windowHandle()->setTransientParent(owner->windowHandle());
  }
  if (iconRecord_) ShowTray();
  return true;
}

// False once the view is being destroyed, the interface has gone or the program is quitting; the
// user's actions are then dropped.
bool QtFormView::Live() const { return ui_ != nullptr && !closing_ && !ui_->Quitting(); }

// ---- the FormView side -----------------------------------------------------------------

ui::WindowHandle QtFormView::Handle() const {
  return window_ != nullptr ? static_cast<ui::WindowHandle>(window_->winId()) : 0;
}

QWidget* QtFormView::ControlWidget(const ui::Control& control) const {
  const std::optional<size_t> at = IndexOf(control);
  return at ? natives_[*at].inner : nullptr;
}

// Compares addresses, so the control has to be the form's own object and not a copy of it.
std::optional<size_t> QtFormView::IndexOf(const ui::Control& control) const {
  for (size_t i = 0; i < natives_.size(); ++i) {
    if (natives_[i].model == &control) return i;
  }
  return std::nullopt;
}

std::optional<size_t> QtFormView::IndexOf(const QWidget* widget) const {
  for (size_t i = 0; i < natives_.size(); ++i) {
    // A part inside a control, such as the panel around a tab bar, is not `inner` and gives
    // nothing.
    if (natives_[i].inner == widget) return i;
  }
  return std::nullopt;
}

void QtFormView::ShowForm(bool visible) {
  // The toolkit is needed for showing; hiding goes ahead without asking for it.
  if (visible && !ui_->StartToolkit()) return;
  if (window_ == nullptr) return;
  window_->setVisible(visible);
  if (visible) {
    window_->raise();
    window_->activateWindow();
  }
}

bool QtFormView::SetForeground() {
  if (window_ == nullptr) return false;
  if (window_->isVisible()) {
    window_->raise();
    window_->activateWindow();
  }
  // True means that the window exists: a hidden one is neither shown nor raised here, and still
  // gives true.
  return true;
}

std::optional<ui::ScreenPoint> QtFormView::WindowCentre() const {
  // A Wayland client is never told where its windows are.
  if (window_ == nullptr || QGuiApplication::platformName() == QStringLiteral("wayland")) {
    return std::nullopt;
  }
  const QPoint centre = window_->frameGeometry().center();
  const qreal ratio = window_->screen() != nullptr ? window_->screen()->devicePixelRatio() : 1.0;
  return ui::ScreenPoint{static_cast<int32_t>(std::lround(centre.x() * ratio)),
                         static_cast<int32_t>(std::lround(centre.y() * ratio))};
}

void QtFormView::ControlChanged(const ui::Control& control, Property property) {
  if (window_ == nullptr) return;  // built from the model's state later
  if (const std::optional<size_t> at = IndexOf(control)) ApplyProperty(*at, property);
}

void QtFormView::ApplyProperty(size_t i, Property property) {
  const Native& native = natives_[i];
  const ui::Control& c = *native.model;
  // Handled before the Updating guard is made. setFocus runs the form's focus handler at once, and
  // if that destroys this view, the guard's destructor would count down in freed memory.
  if (property == Property::Focus) {
    // Last: the control's GotFocus may close the form.
    native.inner->setFocus(Qt::OtherFocusReason);
    return;
  }
  const Updating updating(updating_);
  switch (property) {
    case Property::Caption:
    case Property::Text: {
      const QString text = QString::fromStdString(c.Caption());
      if (auto* label = qobject_cast<QLabel*>(native.widget)) {
        // Each text is compared before it is set. Sync comes here after every key typed, and
        // setting an equal text again would move the cursor in an edit field and drop its undo
        // history.
        if (label->text() != text) label->setText(text);
      } else if (auto* button = qobject_cast<QAbstractButton*>(native.widget)) {
        if (button->text() != text) button->setText(text);
      } else if (auto* frame = qobject_cast<QGroupBox*>(native.widget)) {
        if (frame->title() != text) frame->setTitle(text);
      } else if (auto* line = qobject_cast<QLineEdit*>(native.widget)) {
        if (line->text() != text) line->setText(text);
      } else if (auto* edit = qobject_cast<QPlainTextEdit*>(native.widget)) {
        const QString lines = FromWindowsLines(c.Text());
        // The comparison is made in Qt's line ends, after converting the model's text, since the
        // two forms would differ at each line break.
        if (edit->toPlainText() != lines) edit->setPlainText(lines);
      }
      break;
    }
    case Property::Enabled:
      native.widget->setEnabled(c.Enabled());
      break;
    case Property::Visible:
      native.widget->setVisible(c.Visible());
      break;
    case Property::Value:
      if (c.Kind() == ControlKind::CheckBox) {
        static_cast<QCheckBox*>(native.widget)->setChecked(c.Value() != 0);
      } else if (IsScrollBar(c.Kind())) {
        SetNativeScroll(i);
      }
      break;
    case Property::Range:
      if (IsScrollBar(c.Kind())) SetNativeScroll(i);
      break;
    case Property::Place:
      Place(i);
      break;
    case Property::Lines:
      RebuildLines(i);
      break;
    case Property::Selection:
      SetNativeSelection(i);
      break;
    case Property::Picture:
      SetNativePicture(i);
      break;
    // Already dealt with above; the case is here so that the switch names the enumerator.
    case Property::Focus:
      break;
  }
}

// ---- the popup menu and the notification icon: QtTrayMenu ------------------------------

std::optional<ui::MenuChoice> QtFormView::TrackPopupMenu(const ui::MenuItem& root) {
  if (!ui_->StartToolkit()) return std::nullopt;
  return ExecPopupMenu(root, FontFor(form_.Spec().font, {}), alive_,
                       tray_ != nullptr ? tray_->TakePopupPlace() : std::nullopt);
}

bool QtFormView::AddNotifyIcon(const ui::NotifyIconRecord& record) {
  // Kept even when there is no window yet, because Build reads it to make the icon. In that case
  // true means no more than that the record was taken.
  iconRecord_ = record;
  // Made with the window, when the program stays resident.
  if (window_ == nullptr) return true;
  ShowTray();
  return tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}

void QtFormView::ShowTray() {
  if (tray_ == nullptr) {
    // Each call comes queued: it may come after this view has gone.
    tray_ = std::make_unique<QtTrayMenu>(
        form_, QtTrayMenu::Calls{
                   [this, alive = std::weak_ptr<bool>(alive_)](int32_t number) {
                     if (!alive.expired() && Live()) form_.UserMouseMove(number);
                   },
                   [this, alive = std::weak_ptr<bool>(alive_)](const ui::MenuChoice& choice) {
                     if (!alive.expired() && Live())
                       form_.UserChooseMenuItem(choice.name, choice.index);
                   }});
  }
  tray_->Show(*iconRecord_);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) ui_->ReportNoTray();
}

bool QtFormView::DeleteNotifyIcon(const ui::NotifyIconRecord& /*record*/) {
  const bool had = iconRecord_.has_value();
  iconRecord_.reset();
  tray_.reset();
  return had;
}

}  // namespace quillobe
