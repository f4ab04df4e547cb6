// Which names are pictures, and the file dialogs' filter agreeing with the
// table of formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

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

}  // namespace
}  // namespace quillobe
