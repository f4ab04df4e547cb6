// Loads the Qt module on first need and stands in for it until then.
#include "platform/linux/QtModule.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/FormView.h"

#ifndef QUILLOBE_QT_MODULE_NAME
#define QUILLOBE_QT_MODULE_NAME "libquillobe-qt.so"
#endif
// The private library folder, relative to the executable's folder.
#ifndef QUILLOBE_QT_MODULE_DIR
#define QUILLOBE_QT_MODULE_DIR "../lib/quillobe"
#endif

namespace quillobe {

void PrintConsoleLine(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // Nothing is left to tell when stderr itself fails.
  (void)std::fprintf(stderr, "quillobe: %s\n", line.c_str());
  (void)std::fflush(stderr);
}

int32_t ConsoleMessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  PrintConsoleLine(caption + ": " + text);
  const uint32_t buttons = style & 0xFu;
  if (buttons == kMbYesNo) return kIdNo;
  if (buttons == kMbOkCancel) return kIdCancel;
  return kIdOk;
}

namespace {

std::string ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  return path;
}

using Entry = ToolkitUserInterface* (*)();

// The process already holds the module when it was linked in (the tests).
Entry LinkedEntry() {
  return reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, QUILLOBE_QT_MODULE_ENTRY));
}

constexpr unsigned char kOwnElfClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Reads `size` bytes at `offset`; false when the file ends first.
bool ReadAt(int fd, uint64_t offset, void* to, size_t size) {
  auto* bytes = static_cast<char*>(to);
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

// The dynamic linker maps a module's segments as their headers say and
// touches them before it checks anything else: a page beyond the file's
// end is SIGBUS, not an error. So every segment must lie within the file.
// What is no ELF file of this process's kind the linker refuses itself.
std::string WhyModuleCannotLoad(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("開けません: ") + std::strerror(errno);
  struct stat st {};
  ElfW(Ehdr) header{};
  std::string why;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "普通のファイルではありません";
  } else if (ReadAt(fd, 0, &header, sizeof header) &&
             std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
             header.e_ident[EI_CLASS] == kOwnElfClass && header.e_phentsize == sizeof(ElfW(Phdr))) {
    const auto size = static_cast<uint64_t>(st.st_size);
    const auto cut = [&](uint64_t needed) {
      return "ファイルが途中で切れています: " + std::to_string(size) + " バイトしかなく、" +
             std::to_string(needed) + " バイト要ります";
    };
    const uint64_t tableEnd = header.e_phoff + uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (header.e_phoff > size || tableEnd > size) {
      why = cut(tableEnd);
    } else if (!ReadAt(fd, header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr)))) {
      why = "読めません";
    }
    for (const ElfW(Phdr) & segment : segments) {
      if (!why.empty()) break;
      const bool mapped = segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC;
      if (mapped && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
        why = cut(segment.p_offset + segment.p_filesz);
      }
    }
  }
  close(fd);
  return why;
}

std::vector<std::string> QtModuleCandidates(const std::string& exe) {
  // Only an absolute path: a relative one would name another folder for
  // every working folder.
  if (exe.empty() || exe[0] != '/') return {};
  std::string folder = exe.substr(0, exe.rfind('/'));
  std::vector<std::string> candidates{folder + "/" QUILLOBE_QT_MODULE_NAME};
  // The private folder, with its leading ".." taken off the executable's.
  std::string_view relative = QUILLOBE_QT_MODULE_DIR;
  while (relative.starts_with("../")) {
    folder.resize(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    relative.remove_prefix(3);
  }
  candidates.push_back(folder + "/" + std::string(relative) + "/" QUILLOBE_QT_MODULE_NAME);
  return candidates;
}

// A form's view before the module: what the module's own view does while
// the toolkit has not started, then the module's view once it is there.
class QtModuleUi::WaitingView final : public ui::FormView {
 public:
  WaitingView(QtModuleUi& ui, ui::Form& form) : ui_(&ui), form_(form) {
    ui_->waiting_.push_back(this);
  }
  ~WaitingView() override {
    if (ui_ != nullptr) std::erase(ui_->waiting_, this);
  }
  WaitingView(const WaitingView&) = delete;
  WaitingView& operator=(const WaitingView&) = delete;

  // The module has loaded: from here on its view does the work.
  void Attach(ToolkitUserInterface& module) {
    real_ = module.CreateView(form_);
    if (real_ != nullptr && icon_) real_->AddNotifyIcon(*icon_);
    icon_.reset();
  }
  void Detach() { ui_ = nullptr; }

  ui::WindowHandle Handle() const override { return real_ ? real_->Handle() : 0; }
  void ShowForm(bool visible) override {
    if (visible && Load() && real_) real_->ShowForm(true);
    if (!visible && real_) real_->ShowForm(false);
  }
  bool SetForeground() override { return real_ && real_->SetForeground(); }
  void ControlChanged(const ui::Control& control, ui::Property property) override {
    // Otherwise the window is made from the form's state when it comes.
    if (real_) real_->ControlChanged(control, property);
  }
  void Refresh() override {
    if (real_) real_->Refresh();
  }
  std::optional<ui::MenuChoice> TrackPopupMenu(const ui::MenuItem& root) override {
    if (!Load() || !real_) return std::nullopt;
    return real_->TrackPopupMenu(root);
  }
  // The icon is made with the window, when the program stays resident.
  bool AddNotifyIcon(const ui::NotifyIconRecord& record) override {
    if (real_) return real_->AddNotifyIcon(record);
    icon_ = record;
    return true;
  }
  bool DeleteNotifyIcon(const ui::NotifyIconRecord& record) override {
    if (real_) return real_->DeleteNotifyIcon(record);
    const bool had = icon_.has_value();
    icon_.reset();
    return had;
  }

 private:
  bool Load() { return real_ || (ui_ != nullptr && ui_->Load()); }

  QtModuleUi* ui_;
  ui::Form& form_;
  std::unique_ptr<ui::FormView> real_;
  std::optional<ui::NotifyIconRecord> icon_;
};

QtModuleUi::QtModuleUi() = default;

QtModuleUi::~QtModuleUi() {
  for (WaitingView* view : waiting_) view->Detach();
  // The module stays mapped: Qt does not expect to be unloaded.
}

bool QtModuleUi::Load() {
  if (module_) return true;
  if (loadFailed_) return false;
  Entry entry = LinkedEntry();
  std::string why;
  if (entry == nullptr) {
    const std::vector<std::string> candidates = QtModuleCandidates(ExecutablePath());
    const auto found = std::find_if(candidates.begin(), candidates.end(), [](const auto& path) {
      return access(path.c_str(), F_OK) == 0;
    });
    if (found == candidates.end()) {
      why = "画面の部品 " QUILLOBE_QT_MODULE_NAME " がありません";
      for (size_t i = 0; i < candidates.size(); ++i) {
        why += (i == 0 ? "（\"" : "にも \"") + candidates[i] + "\"";
      }
      if (!candidates.empty()) why += "にもありません）";
    } else if (const std::string damage = WhyModuleCannotLoad(*found); !damage.empty()) {
      why = "画面の部品 \"" + *found + "\" を読み込めません（" + damage + "）";
    } else if (void* handle = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL)) {
      // Local: the module's Qt stays out of every later lookup but its own.
      entry = reinterpret_cast<Entry>(dlsym(handle, QUILLOBE_QT_MODULE_ENTRY));
      if (entry == nullptr) why = "\"" + *found + "\" はクイロブの画面の部品ではありません";
    } else {
      const char* error = dlerror();
      why = "画面の部品 \"" + *found + "\" を読み込めません（" +
            (error != nullptr ? error : "理由は不明です") + "）";
    }
  }
  if (entry != nullptr) module_.reset(entry());
  if (!module_) {
    loadFailed_ = true;
    PrintConsoleLine(why +
                     "。アイコン、メニュー、ウィンドウとダイアログにはこれが要ります。"
                     "クイロブを入れ直してください。");
    return false;
  }
  // The views made so far get theirs, in the order they were made.
  for (WaitingView* view : std::vector<WaitingView*>(waiting_)) {
    view->Detach();
    view->Attach(*module_);
  }
  waiting_.clear();
  if (quit_) module_->Quit();
  return true;
}

int32_t QtModuleUi::MessageBox(const std::string& text, const std::string& caption,
                               uint32_t style) {
  if (!module_) return ConsoleMessageBox(text, caption, style);
  return module_->MessageBox(text, caption, style);
}

std::string QtModuleUi::InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) {
  if (!Load()) return {};
  return module_->InputBox(prompt, title, defaultText);
}

std::unique_ptr<ui::FormView> QtModuleUi::CreateView(ui::Form& form) {
  if (module_) return module_->CreateView(form);
  return std::make_unique<WaitingView>(*this, form);
}

bool QtModuleUi::GetOpenFileName(OpenFileRecord& record) {
  return record.maxFile != 0 && Load() && module_->GetOpenFileName(record);
}

std::optional<FolderChoice> QtModuleUi::BrowseForFolder(const std::string& title,
                                                        const std::string& initialFolder,
                                                        ui::WindowHandle over) {
  if (!Load()) return std::nullopt;
  return module_->BrowseForFolder(title, initialFolder, over);
}

ui::WindowHandle QtModuleUi::ForegroundWindow() {
  return module_ ? module_->ForegroundWindow() : 0;
}

void QtModuleUi::RunMessageLoop() {
  if (quit_) return;
  if (!Load()) {
    loopFailed_ = true;
    return;
  }
  module_->RunMessageLoop();
}

void QtModuleUi::Quit() {
  quit_ = true;
  if (module_) module_->Quit();
}

uint32_t QtModuleUi::SetTimer(uint32_t periodMs, std::function<void()> tick) {
  if (!Load()) return 0;
  return module_->SetTimer(periodMs, std::move(tick));
}

void QtModuleUi::KillTimer(uint32_t id) {
  if (module_) module_->KillTimer(id);
}

uint32_t QtModuleUi::WatchReadable(int fd, std::function<void()> ready) {
  if (!Load()) return 0;
  return module_->WatchReadable(fd, std::move(ready));
}

void QtModuleUi::StopWatching(uint32_t id) {
  if (module_) module_->StopWatching(id);
}

bool QtModuleUi::StartToolkit() { return Load() && module_->StartToolkit(); }

bool QtModuleUi::Started() const { return module_ && module_->Started(); }

std::optional<WorkArea> QtModuleUi::ScreenWorkArea() const {
  if (!module_) return std::nullopt;
  return module_->ScreenWorkArea();
}

void QtModuleUi::WatchScreens(std::function<void()> changed) {
  if (!changed && !module_) return;
  if (Load()) module_->WatchScreens(std::move(changed));
}

bool QtModuleUi::LoopFailed() const { return loopFailed_ || (module_ && module_->LoopFailed()); }

}  // namespace quillobe
