// The Qt renderer's controls: one widget for each declared one, inside its
// frame or picture box, with its font, colours and first state, placed in
// pixels at the screen's DPI; the picture boxes and tab strips drawn as the
// Windows ones are, and the scroll bars' range and value.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QWidget>
#include <memory>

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

bool IsPicture(ControlKind kind) {
  return kind == ControlKind::PictureBox || kind == ControlKind::Image;
}

// A picture box or image: the picture at the top left, or stretched.
// A one-line label that cuts a text too long for it in the middle, so a
// path keeps its last folder.
class MiddleElidedLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The frame only: QLabel would draw the whole text over it.
    QFrame::paintEvent(event);  // NOLINT(bugprone-parent-virtual-call)
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(margin(), 0, -margin(), 0);
    style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(),
                          fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()),
                          foregroundRole());
  }
};

// Lines no wider than their list: the view then cuts a long one in its
// middle instead of scrolling sideways to its end.
class ViewWideLines final : public QStyledItemDelegate {
 public:
  explicit ViewWideLines(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(std::min(size.width(), list_->viewport()->width()));
    return size;
  }

 private:
  QListWidget* list_;
};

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

// A frame drawn as the Windows group box: an etched line at half the
// title's height, the title on it, so the content placed under the title is
// clear of every line.
class FrameWidget final : public QGroupBox {
 public:
  FrameWidget(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int middle = metrics.height() / 2;
    const QRect box(0, middle, width() - 2, height() - middle - 2);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(box);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(box.translated(1, 1));
    if (title().isEmpty()) return;
    constexpr int kTitleLeft = 8, kTitleGap = 2;
    const QRect text = metrics.boundingRect(QRect(kTitleLeft, 0, width(), metrics.height()),
                                            Qt::TextShowMnemonic, title());
    painter.fillRect(text.adjusted(-kTitleGap, 0, kTitleGap, 0), palette().color(QPalette::Window));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, Qt::TextShowMnemonic, title());
  }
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

}  // namespace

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
      auto* label = (flags & ui::kElideMiddle) ? new MiddleElidedLabel(caption, parent)
                                               : new QLabel(caption, parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(horizontal | Qt::AlignTop);
      if (flags & ui::kBorder) {
        // A boxed label is one line (a path) in a box of about its height:
        // centred and unwrapped, its descenders stay inside the box.
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setWordWrap(false);
        label->setAlignment(horizontal | Qt::AlignVCenter);
      }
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
    case ControlKind::ListBox: {
      auto* list = new QListWidget(parent);
      // Lines of one font and one line each: laying out thousands of them
      // need not measure every one.
      list->setUniformItemSizes(true);
      if ((c.Flags() & ui::kElideMiddle) != 0) {
        list->setTextElideMode(Qt::ElideMiddle);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setItemDelegate(new ViewWideLines(list));
      }
      native.widget = list;
      break;
    }
    case ControlKind::ComboList:
      native.widget = new QComboBox(parent);
      break;
    case ControlKind::HScrollBar:
    case ControlKind::VScrollBar:
      native.widget = new QScrollBar(
          c.Kind() == ControlKind::HScrollBar ? Qt::Horizontal : Qt::Vertical, parent);
      break;
    case ControlKind::Frame:
      native.widget = new FrameWidget(caption, parent);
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
  if (!ui::TakesFocus(c.Kind(), flags)) native.inner->setFocusPolicy(Qt::NoFocus);
  if (flags & ui::kNoFocus) {
    // Nor may its menu or a drop paste into it.
    native.inner->setContextMenuPolicy(Qt::NoContextMenu);
    native.inner->setAcceptDrops(false);
  }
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
  QImage image = view.copy();
  // On a pixel-unit form one pixel of the picture is one of the screen's,
  // whatever Qt's scale ("1 倍" is the wallpaper's own size).
  if (form_.Spec().pixelUnits) image.setDevicePixelRatio(deviceRatio_);
  widget->SetImage(std::move(image));
}

}  // namespace quillobe
