// One file in memory for the fuzz targets, read and written through the
// FileSystem interface as the real hosts do (CreateReplacing, then Commit).
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"

namespace quillobe {

// Stands in for a file system holding a single file: paths are ignored, so every name reaches the
// same bytes. A reader works on its own copy taken at opening, and a writer gathers its output
// apart until Commit replaces the contents whole, so an open reader never sees a later write.
class OneFile final : public FileSystem {
 public:
  // Without a value the file does not exist; an empty string is a file of zero length that still
  // opens.
  std::optional<std::string> bytes;

  char Separator() const override { return '/'; }
  bool CanOpenForReading(const std::string&) override { return bytes.has_value(); }
  std::optional<uint32_t> GetAttributes(const std::string&) override {
    if (!bytes) return std::nullopt;
    return 0u;
  }
  std::vector<FolderEntry> ListFolderEntries(const std::string&, std::string_view) override {
    return {};
  }
  std::string WindowsFolder() override { return "/"; }
  std::string SystemWallpaperFolder() override { return "/"; }
  std::string DocumentsFolder() override { return "/"; }
  std::string PicturesFolder() override { return "/"; }
  std::unique_ptr<InputFile> OpenRead(const std::string&) override {
    if (!bytes) return nullptr;
    return std::make_unique<In>(*bytes);
  }
  std::unique_ptr<OutputFile> CreateReplacing(const std::string&) override {
    return std::make_unique<Out>(*this);
  }
  bool CreateFolder(const std::string&) override { return true; }
  bool DeleteFile(const std::string&) override { return false; }

 private:
  class In final : public InputFile {
   public:
    explicit In(std::string data) : data_(std::move(data)) {}
    int64_t Read(void* buffer, size_t n) override {
      // With 10 bytes and at_ at 8, a request for 4 yields 2, and the next yields 0. The
      // subtraction cannot wrap because at_ never passes the size.
      n = std::min(n, data_.size() - at_);
      std::memcpy(buffer, data_.data() + at_, n);
      at_ += n;
      return static_cast<int64_t>(n);
    }
    bool Seek(uint64_t offset) override {
      // Seeking exactly to the end is allowed; a refused seek leaves the position unchanged.
      if (offset > data_.size()) return false;
      at_ = static_cast<size_t>(offset);
      return true;
    }
    uint64_t Size() const override { return data_.size(); }

   private:
    std::string data_;
    size_t at_ = 0;
  };
  class Out final : public OutputFile {
   public:
    explicit Out(OneFile& file) : file_(file) {}
    bool Write(const void* data, size_t n) override {
      written_.append(static_cast<const char*>(data), n);
      return true;
    }
    bool Seek(uint64_t) override { return false; }
    bool Commit() override {
      file_.bytes = written_;
      return true;
    }

   private:
    // Held by reference, so the OneFile must outlive its writers.
    OneFile& file_;
    std::string written_;
  };
};

}  // namespace quillobe
