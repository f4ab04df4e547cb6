// The Qt renderer of a form; see QtFormView.h.
#include "platform/linux/qt/QtFormView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/qt/QtText.h"
#include "platform/linux/qt/QtTrayMenu.h"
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

bool IsPicture(ControlKind kind) {
  return kind == ControlKind::PictureBox || kind == ControlKind::Image;
}

bool IsMultiLineText(const ui::Control& c) {
  return c.Kind() == ControlKind::TextBox && (c.Flags() & ui::kMultiLine) != 0;
}

QColor ColorOf(uint32_t colorRef) {
  return {static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
          static_cast<int>((colorRef >> 16) & 0xFF)};
}

// Counts the program's own native changes, during which signals are not the
// user's.
class Updating {
 public:
  explicit Updating(int& count) : count_(count) { ++count_; }
  ~Updating() { --count_; }
  Updating(const Updating&) = delete;
  Updating& operator=(const Updating&) = delete;

 private:
  int& count_;
};

// A picture box or image: the picture at the top left, or stretched.
class PictureWidget final : public QWidget {
 public:
  PictureWidget(QWidget* parent, bool stretch, bool border)
      : QWidget(parent), stretch_(stretch), border_(border) {
    setAutoFillBackground(true);
  }
  void SetImage(QImage image) {
    image_ = std::move(image);
    update();
  }
  const QImage& Image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (!image_.isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, stretch_);
      if (stretch_) {
        painter.drawImage(rect(), image_);
      } else {
        painter.drawImage(0, 0, image_);
      }
    }
    if (border_) {
      painter.setPen(palette().color(QPalette::WindowText));
      painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }

 private:
  QImage image_;
  bool stretch_, border_;
};

// A tab strip: the tabs over a panel that the pages stand on.
class TabStripWidget final : public QWidget {
 public:
  explicit TabStripWidget(QWidget* parent) : QWidget(parent), tabs_(new QTabBar(this)) {
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    // The tabs keep to one row, as tight as the Windows ones.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 6px; }"));
  }
  QTabBar* Tabs() const { return tabs_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    tabs_->setGeometry(0, 0, width(), tabs_->sizeHint().height());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int top = tabs_->sizeHint().height() - 1;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(QRect(0, top, width() - 1, height() - top - 1));
  }

 private:
  QTabBar* tabs_;
};

// The form's window: its close box asks the form.
class FormWidget final : public QWidget {
 public:
  FormWidget(QtFormView& view, Qt::WindowFlags flags) : QWidget(nullptr, flags), view_(&view) {}
  void Detach() { view_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (view_ == nullptr) return;  // the form has gone: let it close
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
    if (view_ == nullptr || !watched->isWidgetType()) return false;
    return view_->OnEvent(static_cast<QWidget*>(watched), event);
  }

 private:
  QtFormView* view_;
};

QFont FontFor(const ui::Font& formFont, const ui::Font& font) {
  ui::Font wanted = formFont;
  if (font != ui::Font{}) {
    if (!font.name.empty()) wanted.name = font.name;
    if (font.tenthsOfPoint > 0) wanted.tenthsOfPoint = font.tenthsOfPoint;
    wanted.bold = font.bold;
    wanted.italic = font.italic;
  }
  QFont result;
  // The Windows faces are not here: a Japanese face of the system stands in,
  // proportional first, as MS UI Gothic is.
  result.setFamilies({QString::fromStdString(wanted.name), QStringLiteral("IPAPGothic"),
                      QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
  result.setPointSizeF(wanted.tenthsOfPoint / 10.0);
  result.setBold(wanted.bold);
  result.setItalic(wanted.italic);
  return result;
}

}  // namespace

int TwipsToPixels(int32_t twips, int dpi) {
  return static_cast<int>(std::lround(static_cast<double>(twips) * dpi / ui::kTwipsPerInch));
}

// ---- making the window --------------------------------------------------------------

void QtFormView::Refresh() {
  if (window_) window_->repaint();
}

int QtFormView::Pixels(int32_t twips) const {
  // A pixel-unit form (a canvas over the work area) is placed as declared.
  return form_.Spec().pixelUnits ? twips : TwipsToPixels(twips, dpi_);
}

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

bool QtFormView::CreateControl(size_t i) {
  Native& native = natives_[i];
  const ui::Control& c = *native.model;
  const uint32_t flags = c.Flags();
  // Containers come before what they hold.
  QWidget* parent = window_;
  if (!c.Container().empty()) {
    if (const ui::Control* container = form_.FindControl(c.Container(), c.ContainerIndex())) {
      const std::optional<size_t> at = IndexOf(*container);
      if (at && natives_[*at].widget != nullptr) parent = natives_[*at].widget;
    }
  }
  const QString caption = QString::fromStdString(c.Caption());
  const Qt::Alignment horizontal = (flags & ui::kAlignRight)    ? Qt::AlignRight
                                   : (flags & ui::kAlignCenter) ? Qt::AlignHCenter
                                                                : Qt::AlignLeft;
  switch (c.Kind()) {
    case ControlKind::Label: {
      auto* label = new QLabel(caption, parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(horizontal | Qt::AlignTop);
      if (flags & ui::kBorder) label->setFrameStyle(QFrame::Box | QFrame::Plain);
      native.widget = label;
      break;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(caption, parent);
      button->setDefault((flags & ui::kDefaultButton) != 0);
      button->setAutoDefault(false);
      native.widget = button;
      break;
    }
    case ControlKind::CheckBox:
      native.widget = new QCheckBox(caption, parent);
      break;
    case ControlKind::TextBox:
      if (flags & ui::kMultiLine) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setPlainText(FromWindowsLines(c.Text()));
        edit->setTabChangesFocus(true);
        native.widget = edit;
      } else {
        auto* edit = new QLineEdit(caption, parent);
        edit->setAlignment(horizontal | Qt::AlignVCenter);
        native.widget = edit;
      }
      break;
    case ControlKind::ListBox:
      native.widget = new QListWidget(parent);
      break;
    case ControlKind::ComboList:
      native.widget = new QComboBox(parent);
      break;
    case ControlKind::HScrollBar:
    case ControlKind::VScrollBar:
      native.widget = new QScrollBar(
          c.Kind() == ControlKind::HScrollBar ? Qt::Horizontal : Qt::Vertical, parent);
      break;
    case ControlKind::Frame:
      native.widget = new QGroupBox(caption, parent);
      break;
    case ControlKind::PictureBox:
    case ControlKind::Image:
      native.widget =
          new PictureWidget(parent, c.Kind() == ControlKind::Image && (flags & ui::kStretch) != 0,
                            (flags & ui::kBorder) != 0);
      break;
    case ControlKind::TabStrip: {
      auto* strip = new TabStripWidget(parent);
      native.widget = strip;
      native.inner = strip->Tabs();
      break;
    }
  }
  if (native.widget == nullptr) return false;
  if (native.inner == nullptr) native.inner = native.widget;
  native.widget->setObjectName(QString::fromStdString(c.Name()));
  if (c.GetFont() != ui::Font{}) native.widget->setFont(FontFor(form_.Spec().font, c.GetFont()));
  const bool takesFocus = c.Kind() != ControlKind::Label && c.Kind() != ControlKind::Frame &&
                          !IsPicture(c.Kind()) && (flags & ui::kNoTabStop) == 0;
  if (!takesFocus) native.inner->setFocusPolicy(Qt::NoFocus);
  native.widget->setEnabled(c.Enabled());
  native.widget->setVisible(c.Visible());
  ApplyColors(i);
  Place(i);

  const Updating updating(updating_);
  if (HasLines(c.Kind())) RebuildLines(i);
  if (IsScrollBar(c.Kind())) SetNativeScroll(i);
  if (c.Kind() == ControlKind::CheckBox) ApplyProperty(i, Property::Value);
  if (IsPicture(c.Kind()) && c.GetPicture()) SetNativePicture(i);
  native.inner->installEventFilter(filter_);
  return true;
}

void QtFormView::ApplyColors(size_t i) {
  const ui::Control& c = *natives_[i].model;
  if (c.ForeColor() == ui::kSystemColor && c.BackColor() == ui::kSystemColor) return;
  QWidget* widget = natives_[i].widget;
  QPalette palette = widget->palette();
  if (c.ForeColor() != ui::kSystemColor) {
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      palette.setColor(role, ColorOf(c.ForeColor()));
    }
  }
  if (c.BackColor() != ui::kSystemColor) {
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
      palette.setColor(role, ColorOf(c.BackColor()));
    }
    widget->setAutoFillBackground(true);
  }
  widget->setPalette(palette);
}

void QtFormView::Place(size_t i) {
  const ui::Twips& twips = natives_[i].model->Place();
  natives_[i].widget->setGeometry(Pixels(twips.left), Pixels(twips.top), Pixels(twips.width),
                                  Pixels(twips.height));
}

// ---- the user's actions ---------------------------------------------------------------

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

bool QtFormView::Live() const { return ui_ != nullptr && !closing_ && !ui_->Quitting(); }

// ---- the FormView side -----------------------------------------------------------------

ui::WindowHandle QtFormView::Handle() const {
  return window_ != nullptr ? static_cast<ui::WindowHandle>(window_->winId()) : 0;
}

QWidget* QtFormView::ControlWidget(const ui::Control& control) const {
  const std::optional<size_t> at = IndexOf(control);
  return at ? natives_[*at].inner : nullptr;
}

std::optional<size_t> QtFormView::IndexOf(const ui::Control& control) const {
  for (size_t i = 0; i < natives_.size(); ++i) {
    if (natives_[i].model == &control) return i;
  }
  return std::nullopt;
}

std::optional<size_t> QtFormView::IndexOf(const QWidget* widget) const {
  for (size_t i = 0; i < natives_.size(); ++i) {
    if (natives_[i].inner == widget) return i;
  }
  return std::nullopt;
}

void QtFormView::ShowForm(bool visible) {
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
  return true;
}

void QtFormView::ControlChanged(const ui::Control& control, Property property) {
  if (window_ == nullptr) return;  // built from the model's state later
  if (const std::optional<size_t> at = IndexOf(control)) ApplyProperty(*at, property);
}

void QtFormView::ApplyProperty(size_t i, Property property) {
  const Native& native = natives_[i];
  const ui::Control& c = *native.model;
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
        if (label->text() != text) label->setText(text);
      } else if (auto* button = qobject_cast<QAbstractButton*>(native.widget)) {
        if (button->text() != text) button->setText(text);
      } else if (auto* frame = qobject_cast<QGroupBox*>(native.widget)) {
        if (frame->title() != text) frame->setTitle(text);
      } else if (auto* line = qobject_cast<QLineEdit*>(native.widget)) {
        if (line->text() != text) line->setText(text);
      } else if (auto* edit = qobject_cast<QPlainTextEdit*>(native.widget)) {
        const QString lines = FromWindowsLines(c.Text());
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
    case Property::Focus:
      break;
  }
}

void QtFormView::RebuildLines(size_t i) {
  const ui::Control& c = *natives_[i].model;
  QStringList lines;
  for (int32_t n = 0; n < c.ListCount(); ++n) lines << QString::fromStdString(c.Line(n).text);
  switch (c.Kind()) {
    case ControlKind::ListBox: {
      auto* list = static_cast<QListWidget*>(natives_[i].inner);
      list->clear();
      list->addItems(lines);
      break;
    }
    case ControlKind::ComboList: {
      auto* combo = static_cast<QComboBox*>(natives_[i].inner);
      combo->clear();
      combo->addItems(lines);
      break;
    }
    case ControlKind::TabStrip: {
      auto* tabs = static_cast<QTabBar*>(natives_[i].inner);
      while (tabs->count() > 0) tabs->removeTab(tabs->count() - 1);
      for (const QString& line : lines) tabs->addTab(line);
      break;
    }
    default:
      break;
  }
  SetNativeSelection(i);
}

void QtFormView::SetNativeSelection(size_t i) {
  const ui::Control& c = *natives_[i].model;
  const int line = c.ListIndex();  // -1: none
  switch (c.Kind()) {
    case ControlKind::ListBox: {
      auto* list = static_cast<QListWidget*>(natives_[i].inner);
      if (list->currentRow() != line) list->setCurrentRow(line);
      if (line < 0) list->clearSelection();
      break;
    }
    case ControlKind::ComboList: {
      auto* combo = static_cast<QComboBox*>(natives_[i].inner);
      if (combo->currentIndex() != line) combo->setCurrentIndex(line);
      break;
    }
    case ControlKind::TabStrip: {
      auto* tabs = static_cast<QTabBar*>(natives_[i].inner);
      if (line >= 0 && tabs->currentIndex() != line) tabs->setCurrentIndex(line);
      break;
    }
    default:
      break;
  }
}

void QtFormView::SetNativeScroll(size_t i) {
  const ui::Control& c = *natives_[i].model;
  auto* bar = static_cast<QScrollBar*>(natives_[i].inner);
  const ScrollMapping mapping(c);
  bar->setRange(0, mapping.span);
  bar->setSingleStep(c.SmallChange());
  bar->setPageStep(c.LargeChange());
  bar->setValue(mapping.ToNative(c.Value()));
}

void QtFormView::SetNativePicture(size_t i) {
  auto* widget = static_cast<PictureWidget*>(natives_[i].widget);
  const std::shared_ptr<const Picture>& picture = natives_[i].model->GetPicture();
  if (!picture || picture->Empty()) {
    widget->SetImage({});
    return;
  }
  // A Picture's rows are BGR without padding; the copy owns its pixels.
  const QImage view(picture->bgr.data(), picture->width, picture->height,
                    static_cast<qsizetype>(picture->Stride()), QImage::Format_BGR888);
  widget->SetImage(view.copy());
}

// ---- the popup menu and the notification icon: QtTrayMenu ------------------------------

std::optional<ui::MenuChoice> QtFormView::TrackPopupMenu(const ui::MenuItem& root) {
  if (!ui_->StartToolkit()) return std::nullopt;
  return ExecPopupMenu(root, FontFor(form_.Spec().font, {}), alive_);
}

bool QtFormView::AddNotifyIcon(const ui::NotifyIconRecord& record) {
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
