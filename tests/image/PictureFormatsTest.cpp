// Which names are pictures, and the file dialogs' filter agreeing with the
// table of formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "image/PictureFormats.h"
#include "settings/FileDialog.h"

namespace quillobe {
namespace {

TEST(PictureFormatsTest, NamesArePicturesByTheirExtensionInAnyCase) {
  struct Case {
    const char* name;
    bool picture;
  } cases[] = {
      {"a.jpg", true}, {"a.JPEG", true},      {"a.Jfif", true},     {"a.jpe", true},
      {"a.dib", true}, {"b.HEIC", true},      {"c.avif", true},     {"d.webp", true},
      {"e.Png", true}, {"dir.png\\x", false}, {"a.png.txt", false}, {"png", false},
      {"a.", false},   {"a.tif", false},      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasPictureExtension(c.name), c.picture) << c.name;
}

// Every format's pattern is in the dialog's first filter, and nothing else.
TEST(PictureFormatsTest, TheFirstFilterTakesEveryFormat) {
  const std::string_view filter = kImageFilter;
  const size_t start = filter.find('|') + 1;
  const std::string_view first = filter.substr(start, filter.find('|', start) - start);
  std::set<std::string> inFilter;
  for (size_t at = 0; at <= first.size();) {
    const size_t end = std::min(first.find(';', at), first.size());
    inFilter.insert(std::string(first.substr(at, end - at)));
    at = end + 1;
  }
  std::set<std::string> inTable;
  for (const PictureFormat& format : PictureFormats()) {
    inTable.insert("*." + std::string(format.extension));
  }
  EXPECT_EQ(inFilter, inTable);
  EXPECT_TRUE(first.starts_with("*.bmp;*.jpg;")) << "the two the filter always began with";
}

// A folder whose host matches patterns loosely, as Windows does where short
// names are made ("*.jpg" also takes "c.jpgx", and may take others).
class ShortNameFolder final : public FileSystem {
 public:
  std::map<std::string, std::vector<std::string>> byPattern;
  char Separator() const override { return '\\'; }
  bool CanOpenForReading(const std::string&) override { return true; }
  std::optional<uint32_t> GetAttributes(const std::string&) override { return 0u; }
  std::vector<FolderEntry> ListFolderEntries(const std::string&,
                                             std::string_view pattern) override {
    std::vector<FolderEntry> entries;
    for (const std::string& name : byPattern[std::string(pattern)]) entries.push_back({name, 0});
    return entries;
  }
  std::string WindowsFolder() override { return "C:\\Windows"; }
  std::string SystemWallpaperFolder() override { return "C:\\Windows\\Web\\Wallpaper\\"; }
  std::string DocumentsFolder() override { return "C:\\Users\\u\\Documents"; }
  std::string PicturesFolder() override { return "C:\\Users\\u\\Pictures"; }
  std::unique_ptr<InputFile> OpenRead(const std::string&) override { return nullptr; }
  std::unique_ptr<OutputFile> CreateReplacing(const std::string&) override { return nullptr; }
  bool CreateFolder(const std::string&) override { return false; }
  bool DeleteFile(const std::string&) override { return false; }
};

// What "*.jpg" and "*.bmp" return is kept as the host gives it; the names
// the listing of everything adds come once each, by their own extension.
TEST(PictureFormatsTest, EachPictureIsListedOnceWhateverTheHostsPatternsMatch) {
  ShortNameFolder folder;
  folder.byPattern["*.jpg"] = {"b.jpg", "c.jpgx", "a.jpeg"};
  folder.byPattern["*.bmp"] = {"d.bmp"};
  folder.byPattern["*"] = {"a.jpeg", "b.jpg", "c.jpgx", "d.bmp", "e.png", "f.JPEG", "g.txt"};
  std::vector<std::string> names;
  for (const FolderEntry& entry : ListPictureFiles(folder, "C:\\P\\")) {
    names.push_back(entry.name);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"b.jpg", "c.jpgx", "a.jpeg", "f.JPEG", "d.bmp", "e.png"}));
  EXPECT_EQ(std::count(names.begin(), names.end(), "a.jpeg"), 1);
}

}  // namespace
}  // namespace quillobe
