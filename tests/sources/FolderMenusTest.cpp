// The folder submenus: listing order, rebuilds, the placeholder, the limit
// of one submenu, and what choosing an item applies.
#include <gtest/gtest.h>

#include <limits>

#include "app/App.h"
#include "app/MainForm.h"
#include "platform/memory/MemoryHost.h"
#include "sources/FolderMenus.h"
#include "support/Menus.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

using testing::Shown;
using testing::ShownCaptions;
using Captions = std::vector<std::string>;

// A folder without pictures shows exactly this one caption.
const Captions kPlaceholderOnly{std::string(kNoFilesCaption)};

// The form is loaded in the constructor, so tests can build menus straight away. The file contents
// in bmp are for tests that apply a picture.
class FolderMenusTest : public ::testing::Test {
 protected:
  FolderMenusTest() : app(host) {
    LoadSettings(app);
    LoadMainForm(app);
  }
  // Rebuilds the user folder's submenu and reads back its visible captions, so one call covers
  // both the fill and the removal of old items.
  Captions UserFolder(const std::string& folder) {
    BuildUserFolderMenu(app, folder);
    return ShownCaptions(*app.mainForm, "mnu_11");
  }
  MemoryHost host;
  App app;
  std::vector<uint8_t> bmp = testing::MakeBmp(testing::MakeGradient(4, 3));
};

TEST_F(FolderMenusTest, UserFolderListingCases) {
  // This is the value Windows itself uses for the hidden attribute.
  constexpr uint32_t kHidden = 2;
  struct File {
    const char* path;  // under D:\User; a trailing '\' makes a folder
    uint32_t attributes = 0;
  };
  struct Case {
    const char* rule;
    std::vector<File> files;
    Captions shown;
  } cases[] = {
      {"subfolders first, each its JPEG then BMP files, then the folder's own",
       {{"b.jpg"}, {"a.bmp"}, {"sub\\c.bmp"}, {"sub\\d.jpg"}},
       {"d.jpg", "c.bmp", "b.jpg", "a.bmp"}},
      {"subfolders in listing order, not sorted",
       {{"s2\\x.jpg"}, {"s1\\y.jpg"}, {"s1\\w.jpg"}},
       {"x.jpg", "y.jpg", "w.jpg"}},
      {"images only in a subfolder are listed", {{"sub\\x.bmp"}}, {"x.bmp"}},
      {"images two levels down are left out", {{"sub\\deep\\x.jpg"}}, kPlaceholderOnly},
      {"the same name in a subfolder and the folder gives two items",
       {{"a.jpg"}, {"sub\\a.jpg"}},
       {"a.jpg", "a.jpg"}},
      {"the pattern ignores letter case", {{"A.JPG"}, {"B.Bmp"}}, {"A.JPG", "B.Bmp"}},
      {"the other JPEG and bitmap names join their groups, the other formats follow by name",
       {{"a.webp"}, {"a.gif"}, {"b.dib"}, {"a.PNG"}, {"a.jpeg"}, {"c.bmp"}, {"d.jpg"}, {"e.jfif"}},
       {"d.jpg", "a.jpeg", "e.jfif", "c.bmp", "b.dib", "a.gif", "a.PNG", "a.webp"}},
      {"other kinds of file are left out",
       {{"a.txt"}, {"a.tiff"}, {"jpg"}, {"a.png.txt"}},
       kPlaceholderOnly},
      {"a folder named like a picture is no item", {{"x.jpg\\"}, {"x.jpg\\in.bmp"}}, {"in.bmp"}},
      {"hidden files and hidden subfolders are left out",
       {{"h.jpg", kHidden}, {"hid\\", kHidden}, {"hid\\in.jpg"}},
       kPlaceholderOnly},
      {"an empty folder shows the placeholder", {}, kPlaceholderOnly},
  };
  for (const Case& c : cases) {
    // Both spellings of the folder must give the same menu; a trailing backslash must not end up
    // doubled in the paths.
    for (const char* folder : {"D:\\User", "D:\\User\\"}) {
      MemoryHost caseHost;
      App caseApp(caseHost);
      // The folder is made even when a case lists no files, so the empty case tests an existing
      // folder and not a missing one.
      caseHost.files.AddFolder("D:\\User");
      for (const File& f : c.files) {
        const std::string path = std::string("D:\\User\\") + f.path;
        if (path.back() == '\\') {
          // The directory bit has to be kept when a case adds hidden, or the entry would no longer
          // count as a folder.
          caseHost.files.AddFolder(path, kFileAttributeDirectory | f.attributes);
        } else {
          // The contents are no picture at all. Listing goes by name and attributes and never has
          // to decode a file.
          caseHost.files.AddFile(path, "x", f.attributes);
        }
      }
      BuildUserFolderMenu(caseApp, folder);
      EXPECT_EQ(ShownCaptions(*caseApp.mainForm, "mnu_11"), c.shown) << c.rule << ", " << folder;
    }
  }
}

TEST_F(FolderMenusTest, MissingFolderShowsThePlaceholderStillEnabled) {
  EXPECT_EQ(UserFolder("Q:\\Gone"), kPlaceholderOnly);
  // Unlike the favorites placeholder, this item stays enabled, so choosing it does reach the click
  // handling. The last test covers what happens then.
  EXPECT_TRUE(app.mainForm->Menu("mnu_11", 0).Enabled());
}

// The menu goes from five items to two, to the placeholder and up to three, so shrinking, emptying
// and growing again are all covered on one form.
TEST_F(FolderMenusTest, RebuildsLeaveNoStaleItems) {
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.bmp", "5.bmp"}) {
    host.files.AddFile(std::string("D:\\Five\\") + name, "x");
  }
  host.files.AddFile("D:\\Two\\sub\\a.jpg", "x");
  host.files.AddFile("D:\\Two\\b.bmp", "x");
  host.files.AddFolder("D:\\Empty");
  for (const char* name : {"x.jpg", "y.jpg", "z.jpg"}) {
    host.files.AddFile(std::string("D:\\Three\\") + name, "x");
  }
  EXPECT_EQ(UserFolder("D:\\Five"), (Captions{"1.jpg", "2.jpg", "3.jpg", "4.bmp", "5.bmp"}));
  EXPECT_EQ(UserFolder("D:\\Two"), (Captions{"a.jpg", "b.bmp"}));
  // Count covers the loaded items, not just the visible ones. Leftovers from the five must be
  // unloaded, not merely hidden.
  EXPECT_EQ(app.mainForm->Array("mnu_11").Count(), 2);
  EXPECT_EQ(UserFolder("D:\\Empty"), kPlaceholderOnly);
  EXPECT_EQ(app.mainForm->Array("mnu_11").Count(), 1);
  // The first image takes item 0 again.
  EXPECT_EQ(UserFolder("D:\\Three"), (Captions{"x.jpg", "y.jpg", "z.jpg"}));
  // Item 0 carried the placeholder a moment ago and must now carry a file name, not stay in front
  // of the pictures.
  EXPECT_EQ(app.mainForm->Menu("mnu_11", 0).Caption(), "x.jpg");
}

TEST_F(FolderMenusTest, AFullMenuMarksItsLastItemAndTakesNoMore) {
  // More JPEGs in a subfolder than one submenu holds, then BMPs there and
  // the folder's own files: every later fill stops the same way.
  const int32_t jpegs = ui::MenuArray::kMaxItems + 2;
  // The counter is 32 bits wide because the file count goes beyond what int16_t can hold.
  for (int32_t i = 0; i < jpegs; ++i) {
    host.files.AddFile("D:\\Big\\sub\\" + std::to_string(i) + ".jpg", std::string());
  }
  host.files.AddFile("D:\\Big\\sub\\late.bmp", "x");
  host.files.AddFile("D:\\Big\\own.jpg", "x");
  BuildUserFolderMenu(app, "D:\\Big");
  ui::MenuArray menu = app.mainForm->Array("mnu_11");
  // Every 16-bit index is used, the highest one included.
  constexpr int16_t last = std::numeric_limits<int16_t>::max();
  EXPECT_EQ(menu.Count(), last + 1);
  // The host lists files in the order they were added, so item n is n.jpg and the limit can be
  // checked by number.
  EXPECT_EQ(menu.Item(0).Caption(), "0.jpg");
  // 32766.jpg is the last file shown. Item 32767 gives up its caption to the marker, so 32767.jpg
  // is left out along with everything after it.
  EXPECT_EQ(menu.Item(static_cast<int16_t>(last - 1)).Caption(), std::to_string(last - 1) + ".jpg");
  EXPECT_EQ(menu.Item(last).Caption(), kNoMoreCaption);

  // The fill reports the marked item as the last one filled.
  EXPECT_EQ(FillFolderMenu(host.files, menu, "D:\\Big", last, "*.jpg"), last);
  // A rebuild from a small folder is whole again.
  host.files.AddFile("D:\\Small\\a.jpg", "x");
  EXPECT_EQ(UserFolder("D:\\Small"), (Captions{"a.jpg"}));
}

TEST_F(FolderMenusTest, StandardMenus) {
  host.files.AddFile("C:\\Users\\user\\Pictures\\q.bmp", "x");
  host.files.AddFile("C:\\Users\\user\\Pictures\\album\\p.jpg", "x");
  // The Windows folder lists only its own images.
  host.files.AddFile("C:\\Windows\\w.bmp", "x");
  // The name ends in .jpg although the folder is Media, so it would show up in mnu_13 if that menu
  // looked into subfolders.
  host.files.AddFile("C:\\Windows\\Media\\sound.jpg", "x");
  // Current Windows keeps its wallpapers in subfolders of Web\Wallpaper.
  host.files.AddFile("C:\\Windows\\Web\\Wallpaper\\Windows\\img0.jpg", "x");
  host.files.AddFile("C:\\Windows\\Web\\Wallpaper\\Theme\\img1.jpg", "x");
  host.files.AddFile("C:\\Windows\\Web\\Wallpaper\\own.bmp", "x");
  // Documents is not My Pictures.
  host.files.AddFile("C:\\Users\\user\\Documents\\My Pictures\\old.jpg", "x");
  BuildStandardMenus(app);
  // The album's picture comes before the folder's own, the same order as in the user folder. The
  // Windows menu below is the one that skips subfolders.
  EXPECT_EQ(ShownCaptions(*app.mainForm, "mnu_12"), (Captions{"p.jpg", "q.bmp"}));
  EXPECT_EQ(ShownCaptions(*app.mainForm, "mnu_13"), (Captions{"w.bmp"}));
  EXPECT_EQ(ShownCaptions(*app.mainForm, "mnu_14"), (Captions{"img0.jpg", "img1.jpg", "own.bmp"}));
}

// The three menus are filled independently: one picture in the Windows folder must not keep the
// other two from showing their placeholders.
TEST_F(FolderMenusTest, AnEmptyStandardFolderShowsThePlaceholderAlone) {
  host.files.AddFile("C:\\Windows\\w.bmp", "x");
  BuildStandardMenus(app);
  EXPECT_EQ(ShownCaptions(*app.mainForm, "mnu_12"), kPlaceholderOnly);
  EXPECT_EQ(ShownCaptions(*app.mainForm, "mnu_13"), (Captions{"w.bmp"}));
  EXPECT_EQ(ShownCaptions(*app.mainForm, "mnu_14"), kPlaceholderOnly);
}

TEST_F(FolderMenusTest, ChoosingAnItemAppliesTheFileItNames) {
  // Choosing from mnu_11 needs the folder again to find the file, because the items show bare
  // names. It must be the folder the menu was built from.
  app.settings.foldername = "D:\\User";
  // Real image data is needed in this test, since a chosen file is decoded and applied.
  host.files.AddFile("D:\\User\\sub\\d.jpg", testing::MakeJpeg(testing::MakeGradient(4, 3)));
  host.files.AddFile("D:\\User\\b.bmp", bmp);
  host.files.AddFile("C:\\Users\\user\\Pictures\\album\\p.bmp", bmp);
  host.files.AddFile("C:\\Windows\\w.bmp", bmp);
  host.files.AddFile("C:\\Windows\\Web\\Wallpaper\\Windows\\img0.bmp", bmp);
  // A file directly in the wallpaper folder beats one of the same name below.
  host.files.AddFile("C:\\Windows\\Web\\Wallpaper\\Theme\\same.bmp", bmp);
  host.files.AddFile("C:\\Windows\\Web\\Wallpaper\\same.bmp", bmp);
  BuildUserFolderMenu(app, app.settings.foldername);
  BuildStandardMenus(app);
  // Items 1 and 2 have the same caption, and item 1 stands for the file in Theme. The indices in
  // the table below rely on this order, so the test stops if it differs.
  ASSERT_EQ(ShownCaptions(*app.mainForm, "mnu_14"), (Captions{"img0.bmp", "same.bmp", "same.bmp"}));

  struct Case {
    const char* array;
    int16_t index;
    const char* applied;
  } cases[] = {
      {"mnu_11", 0, "D:\\User\\sub\\d.jpg"},
      {"mnu_11", 1, "D:\\User\\b.bmp"},
      {"mnu_12", 0, "C:\\Users\\user\\Pictures\\album\\p.bmp"},
      {"mnu_13", 0, "C:\\Windows\\w.bmp"},
      {"mnu_14", 0, "C:\\Windows\\Web\\Wallpaper\\Windows\\img0.bmp"},
      {"mnu_14", 1, "C:\\Windows\\Web\\Wallpaper\\same.bmp"},
  };
  // The mnu_14 case with index 1 shows that a choice is looked up by name: the item came from
  // Theme, but the file directly in Wallpaper is the one applied.
  for (const Case& c : cases) {
    // The calls add up over the cases, so each case is measured from its own starting count.
    const size_t calls = host.desktop.calls.size();
    testing::Choose(host, app, c.array, c.index);
    EXPECT_EQ(host.desktop.calls.size(), calls + 1) << c.array << " " << c.index;
    // The stored path is compared in full, because captions alone could not tell a subfolder's
    // file from one of the same name above it.
    EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"), c.applied);
    // Folder items add to the history.
    EXPECT_EQ(app.RecentList[1].file, c.applied);
  }
}

TEST_F(FolderMenusTest, ChoosingThePlaceholderAppliesNothing) {
  host.files.AddFolder("D:\\Empty");
  BuildUserFolderMenu(app, "D:\\Empty");
  // The placeholder is an enabled item, so the choice goes through as for a file. It must end
  // without a desktop call and without an error message about a file that does not exist.
  testing::Choose(host, app, "mnu_11", 0);
  EXPECT_TRUE(host.desktop.calls.empty());
  EXPECT_TRUE(host.ui.messages.empty());
}

}  // namespace
}  // namespace quillobe
