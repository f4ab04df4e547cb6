// The Qt user interface object: the toolkit started on demand, the event
// loop, timers, the stop signals, and the standard dialogs (message and
// input boxes, the open-file dialog, the folder picker).
#include "platform/linux/qt/QtUserInterface.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <map>

#include "platform/linux/qt/QtFormView.h"
#include "platform/linux/qt/QtPlatformCheck.h"
#include "platform/linux/qt/QtPlatformChoice.h"
#include "platform/linux/qt/QtText.h"
#include "ui/Form.h"

// The program's icon, compiled in from quillobe.qrc.
static void LoadIconResource() { Q_INIT_RESOURCE(quillobe); }

namespace quillobe {

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t loopRunning = 0;

// How long the loop has to leave as Exit does once a stop signal came: an
// apply or a dialog's own loop may hold it up. After that the process ends
// at once, which loses nothing (every file is written beside its name and
// renamed; a killed apply is finished at the next start) and takes the
// icon with it (the tray sees our connection close).
constexpr suseconds_t kStopGraceMicroseconds = 150'000;

void OnStopGraceOver(int /*signal*/) {
  // Once the loop has ended the program is leaving on its own.
  if (loopRunning != 0) _exit(0);
}

void EndStopGrace() {
  const itimerval none{};
  (void)setitimer(ITIMER_REAL, &none, nullptr);
}

void OnStopSignal(int signal) {
  // Before the loop runs nobody reads the pipe: start-up ends at once, as
  // without a handler (every file is written beside its name and renamed).
  if (loopRunning == 0) {
    (void)std::signal(signal, SIG_DFL);
    (void)std::raise(signal);
    return;
  }
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
  itimerval grace{};
  grace.it_value.tv_usec = kStopGraceMicroseconds;
  (void)setitimer(ITIMER_REAL, &grace, nullptr);
  errno = saved;
}

void InstallStopSignals() {
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  struct sigaction grace {};
  grace.sa_handler = OnStopGraceOver;
  sigemptyset(&grace.sa_mask);
  sigaction(SIGALRM, &grace, nullptr);
}

// Empties the pipe; true when a signal had arrived.
bool TakeStopSignal() {
  char buffer[64];
  bool any = false;
  while (signalPipe[0] >= 0 && read(signalPipe[0], buffer, sizeof buffer) > 0) any = true;
  return any;
}

// The Windows buttons of a message box, as a Japanese Windows labels them.
struct BoxButton {
  QMessageBox::StandardButton button;
  const char* text;
  int32_t id;
};

}  // namespace

// Qt's application object: one per process, shared by the interface objects
// that live at the same time (tests make several hosts).
struct QtUserInterface::Toolkit {
  // `platform`: Qt's -platform argument, empty for Qt's own choice.
  explicit Toolkit(const std::string& platform) : platformArgument(platform) {
    static char name[] = "quillobe";
    static char option[] = "-platform";
    // Qt keeps argc and argv for the application's life.
    argv = {name, option, platformArgument.data(), nullptr};
    argc = platformArgument.empty() ? 1 : 3;
    if (argc == 1) argv[1] = nullptr;
    app = std::make_unique<QApplication>(argc, argv.data());
    QApplication::setApplicationName(QStringLiteral("quillobe"));
    QApplication::setDesktopFileName(QStringLiteral("quillobe"));
    // Closing a dialog never ends the resident program.
    QApplication::setQuitOnLastWindowClosed(false);
    LoadIconResource();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillobe/quillobe.png")));
    // The program speaks Japanese whatever the locale: so do Qt's own
    // dialogs (the file dialog's columns and buttons), where Qt's
    // translations are installed.
    if (japanese.load(QStringLiteral("qtbase_ja"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(&japanese);
    }
  }
  ~Toolkit() {
    // Windows of closed forms wait for the loop to delete them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::string platformArgument;
  int argc = 1;
  std::array<char*, 4> argv{};
  std::unique_ptr<QApplication> app;
  QTranslator japanese;
};

struct QtUserInterface::Timers {
  std::map<uint32_t, std::unique_ptr<QTimer>> running;
  uint32_t next = 1;
};

struct QtUserInterface::Watches {
  struct Watch {
    int fd = -1;
    std::function<void()> ready;
    std::unique_ptr<QSocketNotifier> notifier;  // null until the toolkit runs
  };
  std::map<uint32_t, Watch> running;
  uint32_t next = 1;
};

struct QtUserInterface::StopSignals {
  std::unique_ptr<QSocketNotifier> notifier;
};

namespace {
std::weak_ptr<void> sharedToolkit;
}  // namespace

// The screens' signals end with `context`.
struct QtUserInterface::ScreenWatch {
  std::function<void()> changed;
  std::unique_ptr<QObject> context;  // null until the toolkit runs
};

QtUserInterface::QtUserInterface()
    : timers_(std::make_unique<Timers>()),
      watches_(std::make_unique<Watches>()),
      screens_(std::make_unique<ScreenWatch>()),
      stopSignals_(std::make_unique<StopSignals>()) {
  InstallStopSignals();
}

QtUserInterface::~QtUserInterface() {
  stopSignals_.reset();
  screens_.reset();
  watches_.reset();
  timers_.reset();
  // Views that outlive us lose their windows now, while Qt still runs.
  for (QtFormView* view : std::vector<QtFormView*>(views_)) view->ui_ = nullptr;
  views_.clear();
  if (toolkit_) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool QtUserInterface::Started() const { return toolkit_ != nullptr; }

bool QtUserInterface::StartToolkit() {
  if (toolkit_) return true;
  if (auto shared = std::static_pointer_cast<Toolkit>(sharedToolkit.lock())) {
    toolkit_ = shared;
  } else {
    const std::string platform = ChooseQtPlatform(ReadPlatformFacts());
    if (const std::string why = WhyQtCannotStart(platform); !why.empty()) {
      PrintConsoleLine(why);
      return false;
    }
    toolkit_ = std::make_shared<Toolkit>(platform);
    sharedToolkit = toolkit_;
  }
  if (signalPipe[0] >= 0) {
    stopSignals_->notifier =
        std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(stopSignals_->notifier.get(), &QSocketNotifier::activated,
                     stopSignals_->notifier.get(), [this] {
                       if (!TakeStopSignal() || quit_) return;
                       // Leave as Exit does: the main window's Unload ends the loop.
                       if (!views_.empty()) views_.front()->GetForm().UserClose();
                       Quit();
                     });
  }
  ArmWatches();
  ArmScreens();
  // The windows made before Qt ran get their widgets now.
  for (QtFormView* view : std::vector<QtFormView*>(views_)) view->Build();
  return true;
}

std::optional<WorkArea> QtUserInterface::ScreenWorkArea() const {
  const QScreen* screen = Started() ? QGuiApplication::primaryScreen() : nullptr;
  if (screen == nullptr) return std::nullopt;
  // Qt measures in device-independent pixels; the wallpaper is the device's.
  const qreal ratio = screen->devicePixelRatio();
  const QRect whole = screen->geometry();
  const QRect free = screen->availableGeometry();
  const auto device = [ratio](int pixels) {
    return static_cast<int32_t>(std::lround(pixels * ratio));
  };
  return WorkArea{device(free.left() - whole.left()), device(free.top() - whole.top()),
                  device(free.left() - whole.left() + free.width()),
                  device(free.top() - whole.top() + free.height())};
}

void QtUserInterface::ReportNoTray() {
  if (reportedNoTray_) return;
  reportedNoTray_ = true;
  PrintConsoleLine(
      "このデスクトップには通知領域（システムトレイ）がないため、クイロブのアイコンは表示されません"
      "。"
      "クイロブは動作し続けます。画像を壁紙にするには \"quillobe 画像\" を起動し、終了するには "
      "\"kill " +
      std::to_string(getpid()) + "\" を実行してください。");
}

std::unique_ptr<ui::FormView> QtUserInterface::CreateView(ui::Form& form) {
  auto view = std::make_unique<QtFormView>(*this, form);
  if (Started() && !view->Build()) return nullptr;
  return view;
}

ui::WindowHandle QtUserInterface::ForegroundWindow() {
  if (!Started()) return 0;
  QWidget* active = QApplication::activeWindow();
  return active != nullptr ? static_cast<ui::WindowHandle>(active->winId()) : 0;
}

void QtUserInterface::RunMessageLoop() {
  if (quit_) return;
  // From here a signal waits in the pipe for the loop: the windows that the
  // toolkit makes now already show the program as started.
  loopRunning = 1;
  if (!StartToolkit()) {
    loopRunning = 0;
    loopFailed_ = true;
    return;
  }
  QEventLoop loop;
  loop_ = &loop;
  loop.exec();
  loopRunning = 0;
  EndStopGrace();
  loop_ = nullptr;
}

void QtUserInterface::Quit() {
  quit_ = true;
  if (!Started()) return;
  // Every window leaves the screen at once; they go when their forms do.
  for (QtFormView* view : views_) {
    if (view->Window() != nullptr) view->Window()->hide();
  }
  // The loops of open menus and dialogs end too.
  while (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    if (QApplication::activePopupWidget() == popup) break;
  }
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->done(QDialog::Rejected);
    } else {
      modal->close();
    }
    if (QApplication::activeModalWidget() == modal) break;
  }
  if (browser_ != nullptr) browser_->done(QDialog::Rejected);
  if (loop_ != nullptr) static_cast<QEventLoop*>(loop_)->exit(0);
}

uint32_t QtUserInterface::SetTimer(uint32_t periodMs, std::function<void()> tick) {
  if (!StartToolkit()) return 0;
  const uint32_t id = timers_->next++;
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(static_cast<int>(std::min<uint32_t>(periodMs == 0 ? 1 : periodMs, 1u << 30)));
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, tick = std::move(tick)] {
    if (quit_) return;
    // The callback may kill its own timer: call a copy.
    std::function<void()> call = tick;
    call();
  });
  timer->start();
  timers_->running[id] = std::move(timer);
  return id;
}

void QtUserInterface::KillTimer(uint32_t id) {
  auto found = timers_->running.find(id);
  if (found == timers_->running.end()) return;
  found->second->stop();
  // Its own tick may be on the stack.
  found->second.release()->deleteLater();
  timers_->running.erase(found);
}

uint32_t QtUserInterface::WatchReadable(int fd, std::function<void()> ready) {
  if (fd < 0) return 0;
  const uint32_t id = watches_->next++;
  watches_->running[id] = Watches::Watch{fd, std::move(ready), nullptr};
  if (Started()) ArmWatches();
  return id;
}

void QtUserInterface::ArmWatches() {
  for (auto& [id, watch] : watches_->running) {
    if (watch.notifier) continue;
    watch.notifier = std::make_unique<QSocketNotifier>(watch.fd, QSocketNotifier::Read);
    QObject::connect(watch.notifier.get(), &QSocketNotifier::activated, watch.notifier.get(),
                     [this, ready = watch.ready] {
                       if (quit_) return;
                       // The callback may end its own watch: call a copy.
                       std::function<void()> call = ready;
                       call();
                     });
  }
}

void QtUserInterface::StopWatching(uint32_t id) {
  auto found = watches_->running.find(id);
  if (found == watches_->running.end()) return;
  if (QSocketNotifier* notifier = found->second.notifier.release()) {
    notifier->setEnabled(false);
    // Its own callback may be on the stack.
    notifier->deleteLater();
  }
  watches_->running.erase(found);
}

void QtUserInterface::WatchScreens(std::function<void()> changed) {
  // Its own signal may be on the stack.
  if (QObject* context = screens_->context.release()) context->deleteLater();
  screens_->changed = std::move(changed);
  if (Started()) ArmScreens();
}

void QtUserInterface::ArmScreens() {
  if (!screens_->changed || screens_->context) return;
  screens_->context = std::make_unique<QObject>();
  QObject* context = screens_->context.get();
  const auto report = [this] {
    if (quit_ || !screens_->changed) return;
    // The callback may end its own watch: call a copy.
    std::function<void()> call = screens_->changed;
    call();
  };
  const auto follow = [context, report](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, context, report);
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context, report);
    QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, context, report);
  };
  for (QScreen* screen : QGuiApplication::screens()) follow(screen);
  QObject::connect(qApp, &QGuiApplication::screenAdded, context, [follow, report](QScreen* s) {
    follow(s);
    report();
  });
  QObject::connect(qApp, &QGuiApplication::screenRemoved, context, report);
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, context, report);
}

// ---- the standard dialogs ---------------------------------------------------------------

int32_t QtUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                    uint32_t style) {
  if (!Started()) return ConsoleMessageBox(text, caption, style);
  const uint32_t buttons = style & 0xFu;
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(BoxLines(text));
  box.setTextFormat(Qt::PlainText);
  switch (style & 0xF0u) {
    case 0x10:
      box.setIcon(QMessageBox::Critical);
      break;
    case kMbIconQuestion:
      box.setIcon(QMessageBox::Question);
      break;
    case kMbIconExclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case 0x40:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  std::vector<BoxButton> shown;
  if (buttons == kMbYesNo) {
    shown = {{QMessageBox::Yes, "はい(&Y)", kIdYes}, {QMessageBox::No, "いいえ(&N)", kIdNo}};
  } else if (buttons == kMbOkCancel) {
    shown = {{QMessageBox::Ok, "OK", kIdOk}, {QMessageBox::Cancel, "キャンセル", kIdCancel}};
  } else {
    shown = {{QMessageBox::Ok, "OK", kIdOk}};
  }
  for (const BoxButton& b : shown) {
    box.addButton(b.button)->setText(QString::fromUtf8(b.text));
  }
  box.setDefaultButton(shown.front().button);
  // Esc answers as the box's last button (Cancel, No or OK).
  box.setEscapeButton(shown.back().button);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  const int answer = box.exec();
  for (const BoxButton& b : shown) {
    if (answer == b.button) return b.id;
  }
  return shown.back().id;
}

std::string QtUserInterface::InputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText) {
  if (!StartToolkit()) return {};
  QInputDialog dialog;
  dialog.setWindowTitle(QString::fromStdString(title));
  dialog.setLabelText(BoxLines(prompt));
  dialog.setTextValue(QString::fromStdString(defaultText));
  dialog.setOkButtonText(QStringLiteral("OK"));
  dialog.setCancelButtonText(QStringLiteral("キャンセル"));
  dialog.setInputMode(QInputDialog::TextInput);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.textValue().toStdString();
}

namespace {

// The record's filter, descriptions and patterns separated by NULs, as Qt's
// name filters: the description as it is, the patterns after it.
QStringList NameFilters(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < filter.size()) {
    const size_t end = filter.find('\0', start);
    const std::string part = filter.substr(start, end == std::string::npos ? end : end - start);
    if (part.empty()) break;  // the two NULs at the end
    parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  QStringList filters;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = QString::fromStdString(parts[i + 1]);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << QString::fromStdString(parts[i]) + QStringLiteral(" (") + patterns.trimmed() +
                   QLatin1Char(')');
  }
  return filters;
}

}  // namespace

// Qt 6 asks for a folder's type under a context its Japanese catalog does
// not have; the file dialog's own context has the word.
class FolderTypeProvider : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isDir() && !info.isRoot()) return QCoreApplication::translate("QFileDialog", "Folder");
    return QFileIconProvider::type(info);
  }
};

// What the Qt file dialogs need beyond their texts: the labels whose access
// keys we add get the boxes they lead to as buddies (else QLabel draws the
// "&" itself and the key does nothing), and the detail columns are as wide
// as their contents, so a date shows whole.
void DressFileDialog(QFileDialog& dialog, FolderTypeProvider& types) {
  dialog.setIconProvider(&types);
  const std::pair<const char*, const char*> buddies[] = {
      {"lookInLabel", "lookInCombo"},
      {"fileNameLabel", "fileNameEdit"},
      {"fileTypeLabel", "fileTypeCombo"},
  };
  for (const auto& [label, buddy] : buddies) {
    auto* text = dialog.findChild<QLabel*>(QLatin1String(label));
    auto* box = dialog.findChild<QWidget*>(QLatin1String(buddy));
    if (text != nullptr && box != nullptr) text->setBuddy(box);
  }
  if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
}

bool QtUserInterface::GetOpenFileName(OpenFileRecord& record) {
  if (record.maxFile == 0 || !StartToolkit()) return false;
  constexpr uint32_t kAllowMultiSelect = 0x200;
  const bool multi = (record.flags & kAllowMultiSelect) != 0;
  // The provider outlives the dialog, and is there before it reads a folder.
  FolderTypeProvider types;
  QFileDialog dialog;
  dialog.setObjectName(QStringLiteral("OpenFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  DressFileDialog(dialog, types);
  // The description shows as the caller wrote it.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!record.title.empty()) dialog.setWindowTitle(QString::fromStdString(record.title));
  const QStringList filters = NameFilters(record.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // 0 and 1 both mean the first.
    const int chosen = std::clamp(record.filterIndex - 1, 0, static_cast<int>(filters.size()) - 1);
    dialog.selectNameFilter(filters[chosen]);
  }
  dialog.setDirectory(QDir::current());
  // The name needs its terminating NUL inside the buffer, else it goes.
  if (!record.initialName.empty() && record.initialName.size() < record.maxFile) {
    dialog.selectFile(QString::fromStdString(record.initialName));
  }
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("開く(&O)"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("ファイルの場所(&I):"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名(&N):"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類(&T):"));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  // One file: its path. Several: the folder, then each name, NUL-separated.
  std::string buffer;
  if (files.size() == 1) {
    buffer = QDir::toNativeSeparators(files.front()).toStdString();
  } else {
    buffer = QFileInfo(files.front()).absolutePath().toStdString();
    for (const QString& file : files) buffer += '\0' + QFileInfo(file).fileName().toStdString();
    buffer += '\0';
  }
  // As the Windows dialog: what does not fit the buffer is a failure.
  if (buffer.size() + 1 > record.maxFile) return false;
  buffer.resize(record.maxFile, '\0');
  record.file = std::move(buffer);
  return true;
}

namespace {

// Centres a top-level `window` on `over` (the screen's middle without one),
// kept whole inside that screen's work area.
void CentreOver(QWidget& window, const QWidget* over) {
  window.adjustSize();
  QScreen* screen = over != nullptr ? over->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect around = over != nullptr && over->isVisible() ? over->frameGeometry() : area;
  const QSize size = window.frameGeometry().size();
  QPoint at(around.center().x() - size.width() / 2, around.center().y() - size.height() / 2);
  at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
  at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
  window.move(at);
}

}  // namespace

std::optional<FolderChoice> QtUserInterface::BrowseForFolder(const std::string& title,
                                                             const std::string& initialFolder,
                                                             ui::WindowHandle over) {
  if (!StartToolkit()) return std::nullopt;
  if (browser_ != nullptr) {
    browser_->setWindowState(browser_->windowState() & ~Qt::WindowMinimized);
    browser_->raise();
    browser_->activateWindow();
    return std::nullopt;
  }
  FolderTypeProvider types;
  QFileDialog dialog;
  dialog.setObjectName(QStringLiteral("FolderDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  DressFileDialog(dialog, types);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setWindowTitle(QStringLiteral("フォルダーの参照"));
  dialog.setLabelText(QFileDialog::LookIn, QString::fromStdString(title));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("フォルダー(&F):"));
  // The folder's own name, also when it ends with a separator.
  const QFileInfo initial(QDir::cleanPath(QString::fromStdString(initialFolder)));
  if (!initialFolder.empty() && initial.isDir()) {
    // Opens inside its parent with it chosen, as the Windows browser shows it.
    dialog.setDirectory(initial.absoluteDir());
    dialog.selectFile(initial.fileName());
  }
  // Owned by no window and not modal, so the window behind stays usable;
  // shown over it all the same.
  const QWidget* overWidget = over != 0 ? QWidget::find(static_cast<WId>(over)) : nullptr;
  CentreOver(dialog, overWidget != nullptr ? overWidget->window() : nullptr);
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  browser_ = &dialog;
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  loop.exec();
  browser_ = nullptr;
  if (dialog.result() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  const QFileInfo folder(chosen.front());
  if (!folder.isDir()) return std::nullopt;
  const QString path = QDir::cleanPath(folder.absoluteFilePath());
  // What a file manager calls the folder: its own name ("/" for the root).
  const QString name = folder.fileName().isEmpty() ? path : folder.fileName();
  return FolderChoice{path.toStdString(), name.toStdString()};
}

}  // namespace quillobe

quillobe::ToolkitUserInterface* QuillobeMakeQtUserInterface() {
  return new quillobe::QtUserInterface();
}
