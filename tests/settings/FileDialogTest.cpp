// cDialog and the folder picker: the filter conversion, the buffer lengths,
// reading single and multiple selections, the owner -1 and cancelling.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory/MemoryHost.h"
#include "settings/FileDialog.h"
#include "settings/FolderPicker.h"

namespace quillobe {
namespace {

using namespace std::string_literals;

// Checks how filter text and selection buffers are converted around the file-open dialog, then
// runs the dialog wrapper and the folder picker against an in-memory host. Each test queues the
// host's answers first, makes the call, and compares both the returned value and the record or
// argument the host received. The expected texts carry the s suffix because a plain literal
// converted to std::string would end at its first NUL, and the NULs are what is being tested.
TEST(FileDialog, FilterBarsAndColonsBecomeNulsAndTwoNulsEndIt) {
  struct Case {
    const char* rule;
    std::string filter, converted;
  } cases[] = {
      {"the image filter: three filters", std::string(kImageFilter),
       " 画像ファイル (*,bmp;*.jpg)\0*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.dib;*.avif;*.gif;*.heic;"
       "*.heif;*.png;*.svg;*.webp\0 jpgファイル (*.jpg)\0*.jpg;*.jpeg;*.jpe;*.jfif\0 ビットマップ "
       "(*.bmp) \0*.bmp;*.dib\0\0"s},
      {"a colon splits like a bar", "Pictures:*.jpg", "Pictures\0*.jpg\0\0"s},
      {"an empty filter", "", "\0\0"s},
      {"bars at the ends", "|a|", "\0a\0\0\0"s},
  };
  // In "|a|" both bars turn into NULs, giving NUL, a, NUL, and the two closing NULs follow, so the
  // text ends in three. The closing pair is added even to an empty filter.
  for (const Case& c : cases) EXPECT_EQ(ConvertFilter(c.filter), c.converted) << c.rule;
}

TEST(FileDialog, ResultsAreReadUpToTheFirstNulOrLessTheirTrailingNuls) {
  struct Case {
    const char* rule;
    std::string buffer;
    bool multi;
    std::string result;
  } cases[] = {
      {"single: up to the first NUL", "C:\\a b.jpg\0\0\0junk\0"s, false, "C:\\a b.jpg"},
      {"single: blanks kept before the NUL", "C:\\x.jpg \0"s, false, "C:\\x.jpg "},
      {"single: a full buffer without NUL", "C:\\x.jpg", false, "C:\\x.jpg"},
      {"multi: inner NULs kept", "C:\\pics\0a.jpg\0b.bmp\0\0\0\0"s, true,
       "C:\\pics\0a.jpg\0b.bmp"s},
      {"multi: one file", "C:\\pics\\a.jpg\0\0"s, true, "C:\\pics\\a.jpg"},
      {"all NULs", std::string(260, '\0'), false, ""},
  };
  // A single selection stops at the first NUL, so the junk behind it is dropped. With several
  // files the NULs separate folder and names, so only the trailing run may be cut.
  for (const Case& c : cases) EXPECT_EQ(ReadOpenResult(c.buffer, c.multi), c.result) << c.rule;
}

TEST(FileDialog, ShowOpenFillsTheRecordAndReturnsThePathOrNothing) {
  MemoryHost host;
  host.ui.foregroundWindow = 0x4242;
  struct Case {
    const char* rule;
    ui::WindowHandle owner;
    uint32_t flags;
    std::optional<std::string> answer;
    ui::WindowHandle expectedOwner;
    // The length depends on the flags alone: 1024 once kOfnAllowMultiSelect is set, otherwise 260.
    uint32_t expectedLength;
    std::string result;
  } cases[] = {
      {"chosen", 7, kOfnHideReadOnly, "C:\\x.jpg\0\0"s, 7, 260, "C:\\x.jpg"},
      {"cancelled", 7, kOfnHideReadOnly, std::nullopt, 7, 260, ""},
      {"owner -1 is the foreground window", kForegroundOwner, kOfnHideReadOnly, "C:\\y.bmp\0"s,
       0x4242, 260, "C:\\y.bmp"},
      {"multiple selection: the longer buffer", 7, kOfnAllowMultiSelect | kOfnHideReadOnly,
       "C:\\d\0a.jpg\0b.jpg\0\0"s, 7, 1024, "C:\\d\0a.jpg\0b.jpg"s},
  };
  for (const Case& c : cases) {
    host.ui.openFileAnswers.push_back(c.answer);
    const std::string result =
        cDialog(host.ui).ShowOpen(c.owner, c.flags, "All|*.*", 2, "Title", "start.jpg");
    EXPECT_EQ(result, c.result) << c.rule;
    // One host serves every case, so the latest record belongs to this call.
    const OpenFileRecord& record = host.ui.openFileCalls.back();
    EXPECT_EQ(record.owner, c.expectedOwner) << c.rule;
    EXPECT_EQ(record.maxFile, c.expectedLength) << c.rule;
    EXPECT_EQ(record.flags, c.flags) << c.rule;
    EXPECT_EQ(record.filter, "All\0*.*\0\0"s) << c.rule;
    EXPECT_EQ(record.filterIndex, 2) << c.rule;
    EXPECT_EQ(record.title, "Title") << c.rule;
    EXPECT_EQ(record.initialName, "start.jpg") << c.rule;
  }
}

TEST(FolderPicker, HandsBackPathAndDisplayNameApartOrNothing) {
  MemoryHost host;
  host.ui.browseAnswers.push_back(FolderChoice{"D:\\a,b\\", "a,b"});
  host.ui.browseAnswers.push_back(std::nullopt);
  host.ui.browseAnswers.push_back(FolderChoice{"", "デスクトップ"});  // no file-system path
  std::optional<FolderChoice> chosen = BrowseForFolder(host.ui, "D:\\start");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->path, "D:\\a,b\\") << "a comma stays in its value";
  EXPECT_EQ(chosen->displayName, "a,b");
  EXPECT_FALSE(BrowseForFolder(host.ui, "").has_value());
  // The third answer has a display name but an empty path, and that counts as no choice, just like
  // the cancelled one before it.
  EXPECT_FALSE(BrowseForFolder(host.ui, "").has_value());
  EXPECT_EQ(host.ui.browseCalls.front(), "D:\\start");
}

}  // namespace
}  // namespace quillobe
