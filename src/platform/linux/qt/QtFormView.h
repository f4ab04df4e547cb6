// The Qt renderer of one form: a top-level widget with one native widget
// per declared control, placed in twips at the screen's DPI, and the form's
// notification icon. Handlers stay thin: decode the toolkit's signal, make
// the form's User* call, then re-read the control from the model, which may
// have changed or refused what the user did. A call into the form may close
// it and so destroy this view while one of its signals is being handled;
// nothing touches the view after such a call unless `alive_` says so.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/qt/QtTrayMenu.h"
#include "platform/linux/qt/QtUserInterface.h"
#include "ui/FormView.h"

class QEvent;

namespace quillobe {

// Twips to pixels at `dpi`, rounded as the Windows renderer rounds.
int TwipsToPixels(int32_t twips, int dpi);

class QtFormView final : public ui::FormView {
 public:
  QtFormView(QtUserInterface& ui, ui::Form& form);
  ~QtFormView() override;
  QtFormView(const QtFormView&) = delete;
  QtFormView& operator=(const QtFormView&) = delete;

  // Makes the widgets; needs the toolkit. False when a widget could not be made.
  bool Build();
  bool Built() const { return window_ != nullptr; }

  ui::WindowHandle Handle() const override;
  void ShowForm(bool visible) override;
  bool SetForeground() override;
  std::optional<ui::ScreenPoint> WindowCentre() const override;
  void ControlChanged(const ui::Control& control, ui::Property property) override;
  void LinesChanged(const ui::Control& control, const ui::LinesChange& change) override;
  void Refresh() override;
  std::optional<ui::MenuChoice> TrackPopupMenu(const ui::MenuItem& root) override;
  bool AddNotifyIcon(const ui::NotifyIconRecord& record) override;
  bool DeleteNotifyIcon(const ui::NotifyIconRecord& record) override;

  ui::Form& GetForm() const { return form_; }
  QWidget* Window() const { return window_; }
  // The native widget of a control (a tab strip's QTabBar), null when none.
  QWidget* ControlWidget(const ui::Control& control) const;
  int Dpi() const { return dpi_; }
  QSystemTrayIcon* TrayIcon() const { return tray_ ? tray_->Icon() : nullptr; }
  QtTrayMenu* Tray() const { return tray_.get(); }

  // The toolkit's events, decoded (called by the widgets' filters).
  bool OnEvent(QWidget* widget, QEvent* event);
  void OnClose();

 private:
  friend class QtUserInterface;
  struct Native {
    const ui::Control* model = nullptr;
    QWidget* widget = nullptr;  // what is placed
    QWidget* inner = nullptr;   // what takes the input (== widget but for a tab strip)
  };
  bool Live() const;
  // The declaration's places (twips) in the window's pixels.
  int Pixels(int32_t twips) const;
  std::optional<size_t> IndexOf(const ui::Control& control) const;
  std::optional<size_t> IndexOf(const QWidget* widget) const;
  bool CreateControl(size_t i);
  void Connect(size_t i);
  void Place(size_t i);
  void ApplyProperty(size_t i, ui::Property property);
  void ChangeLine(size_t i, const ui::LinesChange& change);
  void RebuildLines(size_t i);
  void SetNativeSelection(size_t i);
  void SetNativeScroll(size_t i);
  void SetNativePicture(size_t i);
  void ApplyColors(size_t i);
  // After a user's action: the model's state back onto the widget.
  void Sync(size_t i);
  template <typename Call>
  void Deliver(size_t i, Call call);
  bool ClickButtonWithFlag(uint32_t flag);
  void ShowTray();

  QtUserInterface* ui_;
  ui::Form& form_;
  // Guarded: Qt deletes what is left when its application object goes.
  QPointer<QWidget> window_;
  int dpi_ = 96;
  // Device pixels per Qt pixel: a pixel-unit form is declared in the former.
  double deviceRatio_ = 1.0;
  std::vector<Native> natives_;
  int updating_ = 0;
  bool closing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<ui::NotifyIconRecord> iconRecord_;
  std::unique_ptr<QtTrayMenu> tray_;
  QPointer<QObject> filter_;
};

}  // namespace quillobe
