// The apply dispatcher: source kinds, the subfolder search, what an apply
// leaves behind, and what a bad picture leaves alone.
#include <gtest/gtest.h>

#include "app/App.h"
#include "platform/memory/MemoryHost.h"
#include "support/TestPictures.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {
namespace {

using testing::MakeBmp;
using testing::MakeGradient;
using testing::MakeJpeg;
using testing::ReadBmpBytes;

// The working bitmap that an apply writes and hands to the desktop call. The lock key in the
// killed-apply test is under the same folder in lower case, so the two strings have to change
// together.
const std::string kTemp = "C:\\Program Files\\Quillobe\\temp.bmp";

// Each test gets a fresh in-memory host and an App loaded from it, so no files, registry values,
// messages or desktop calls carry over from one test to the next.
class ApplyTest : public ::testing::Test {
 protected:
  ApplyTest() : app(host) {
    // The settings are loaded before foldername is set, so the load cannot overwrite the folder
    // that kind 11 searches.
    LoadSettings(app);
    app.settings.foldername = "D:\\User";
    host.files.AddFolder("D:\\User");
  }
  // Reads the value back from the store, not from app, so it shows what was persisted. A value
  // that was never stored reads as an empty string.
  std::string CurrentFile() { return host.store.Get(kAppName, kSettingsSection, "CurrentFile"); }
  // Has to stay above app: members are constructed in declaration order and app is built from
  // host. Destruction runs the other way, so app goes first.
  MemoryHost host;
  App app;
  // Five pixels wide so that it can be told from the 2 x 2 picture used in the restore test. A
  // 24-bit row is 15 bytes of pixels plus 1 of padding.
  std::vector<uint8_t> bmp = MakeBmp(MakeGradient(5, 3));
};

TEST_F(ApplyTest, SourceKindsResolveTheirItems) {
  host.files.AddFile("D:\\User\\u.bmp", bmp);
  host.files.AddFile("C:\\Users\\user\\Pictures\\sub\\p.bmp", bmp);
  host.files.AddFile("C:\\Windows\\w.bmp", bmp);
  host.files.AddFile("C:\\Windows\\Web\\Wallpaper\\web.bmp", bmp);
  host.files.AddFile("E:\\browse.bmp", bmp);
  host.files.AddFile("E:\\rotate\\r.bmp", bmp);
  host.files.AddFile("C:\\Program Files\\Quillobe\\individual\\ind.bmp", bmp);
  // The recent and favorite paths are not added to the host, so the rows expecting them also prove
  // that those kinds return the slot's text without looking for the file. The item is the index
  // into the list: "2" gives RecentList[2].
  app.RecentList[2] = {"recent", "E:\\recent.jpg"};
  app.RecentList[10] = {"oldest", "E:\\oldest.jpg"};
  // Slot 0 holds an entry with an empty path, so item "1" is the first usable favorite and item
  // "0" resolves to an empty string.
  app.FavoriteList = {{"zero", ""}, {"one", "E:\\fav.jpg"}};
  // Item "1" finds this entry. Its path is the individual folder joined with the second field; the
  // display name and the source path in the third field play no part.
  app.IndividualList.push_back({"名前", "ind.bmp", "E:\\src.jpg"});
  host.registry.SetRaw("Control Panel\\Desktop", "Wallpaper", kRegSz, "E:\\recorded.bmp");

  // Two failures are kept apart: the text "false" for an item that failed its test or an unknown
  // kind, and an empty string for a list slot with nothing in it. Both are strings, so a caller
  // cannot test the result as a bool.
  struct Case {
    const char* kind;
    const char* item;
    const char* path;
  } cases[] = {
      {"0", "E:\\browse.bmp", "E:\\browse.bmp"},
      {"11", "u.bmp", "D:\\User\\u.bmp"},
      {"12", "p.bmp", "C:\\Users\\user\\Pictures\\sub\\p.bmp"},
      {"13", "w.bmp", "C:\\Windows\\w.bmp"},
      {"14", "web.bmp", "C:\\Windows\\Web\\Wallpaper\\web.bmp"},
      {"15", "E:\\browse.bmp", "E:\\browse.bmp"},
      {"50", "E:\\rotate\\r.bmp", "E:\\rotate\\r.bmp"},
      {"Recent", "2", "E:\\recent.jpg"},
      {"Favorite", "1", "E:\\fav.jpg"},
      {"Individual", "1", "C:\\Program Files\\Quillobe\\individual\\ind.bmp"},
      {"30", "", "E:\\recorded.bmp"},
      // Failed tests yield "false".
      {"0", "E:\\missing.bmp", "false"},
      {"13", "web.bmp", "false"},  // only directly in the Windows folder
      {"14", "w.bmp", "false"},
      {"15", "E:\\typed-but-missing.jpg", "false"},
      {"50", "E:\\rotate\\gone.bmp", "false"},
      {"11", "利用できるファイルがありません", "false"},
      // No existence test: the slot's text as it is, empty past the list.
      {"Recent", "10", "E:\\oldest.jpg"},
      {"Recent", "9", ""},
      {"Recent", "0", ""},
      {"Recent", "11", ""},
      {"Recent", "x", ""},
      {"Favorite", "0", ""},
      {"Individual", "5", ""},
      {"unknown", "E:\\browse.bmp", "false"},
      {"", "E:\\browse.bmp", "false"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveWallpaperPath(app, c.kind, c.item), c.path) << c.kind << " " << c.item;
  }
}

TEST_F(ApplyTest, FindInSubfoldersOrderRules) {
  // Directly in the folder beats every subfolder.
  host.files.AddFile("D:\\User\\first\\a.jpg", bmp);
  // Added after the subfolder's copy, so the win comes from the folder itself being preferred and
  // not from the order of adding.
  host.files.AddFile("D:\\User\\a.jpg", bmp);
  EXPECT_EQ(FindInSubfolders(host.files, "D:\\User", "a.jpg"), "D:\\User\\a.jpg");
  // In two subfolders only: the one enumerated last wins.
  host.files.AddFile("D:\\User\\zeta\\b.jpg", bmp);
  // The order of these two calls matters: alpha is added last and wins, although a search that
  // kept the last name in alphabetical order would return zeta. The folder is also passed with a
  // trailing backslash here, which must not end up doubled in the result.
  host.files.AddFile("D:\\User\\alpha\\b.jpg", bmp);
  EXPECT_EQ(FindInSubfolders(host.files, "D:\\User\\", "b.jpg"), "D:\\User\\alpha\\b.jpg");
  // A subfolder of a subfolder is not searched.
  host.files.AddFile("D:\\User\\first\\deep\\c.jpg", bmp);
  EXPECT_EQ(FindInSubfolders(host.files, "D:\\User", "c.jpg"), "false");
  // Hidden subfolders are not listed, so not searched.
  host.files.AddFolder("D:\\User\\hidden", kFileAttributeDirectory | 2);
  host.files.AddFile("D:\\User\\hidden\\d.jpg", bmp);
  EXPECT_EQ(FindInSubfolders(host.files, "D:\\User", "d.jpg"), "false");
  // A file whose name looks like a folder's is not a subfolder.
  host.files.AddFile("D:\\User\\notdir", "x");
  EXPECT_EQ(FindInSubfolders(host.files, "D:\\User", "a.jpg"), "D:\\User\\a.jpg");
  EXPECT_EQ(FindInSubfolders(host.files, "D:\\Missing", "a.jpg"), "false");
}

TEST_F(ApplyTest, PlainCopyLeavesTheWorkingBitmapCurrentFileAndTheDesktopCall) {
  const Picture source = MakeGradient(5, 3);
  host.files.AddFile("E:\\a.bmp", MakeBmp(source));
  // Pos and Style are given different values so that a swap would show: Pos must arrive as
  // tileWallpaper and Style as wallpaperStyle. Save is passed through as the flags of the desktop
  // call.
  app.settings.Pos = "0";
  app.settings.Style = "2";
  app.settings.Save = 3;
  ApplyWallpaper(app, "15", "E:\\a.bmp");
  const Picture written = ReadBmpBytes(*host.files.Bytes(kTemp));
  EXPECT_EQ(written.width, 5);
  EXPECT_EQ(written.bgr, source.bgr);
  EXPECT_EQ(CurrentFile(), "E:\\a.bmp");
  // ASSERT stops the test here if no call was made, since the next line takes a reference to the
  // first element.
  ASSERT_EQ(host.desktop.calls.size(), 1u);
  const auto& call = host.desktop.calls[0];
  EXPECT_EQ(call.path, kTemp);
  EXPECT_EQ(call.flags, 3);
  // The style values were in place before the wallpaper call.
  EXPECT_EQ(call.tileWallpaper, "0");
  EXPECT_EQ(call.wallpaperStyle, "2");
  // Save 3: the desktop recorded temp.bmp, so restore brings it back.
  EXPECT_EQ(host.registry.Value("Control Panel\\Desktop", "Wallpaper"), kTemp);
}

TEST_F(ApplyTest, JpegSourceBecomesABitmapOfItsOwnSize) {
  host.files.AddFile("E:\\photo.jpg", MakeJpeg(MakeGradient(33, 17)));
  ApplyWallpaper(app, "15", "E:\\photo.jpg");
  // Only the size is compared, because JPEG is lossy and the decoded pixels need not equal the
  // gradient. A row of 33 pixels is 99 bytes, so the written bitmap also needs row padding.
  const Picture written = ReadBmpBytes(*host.files.Bytes(kTemp));
  EXPECT_EQ(written.width, 33);
  EXPECT_EQ(written.height, 17);
  EXPECT_EQ(host.desktop.calls.size(), 1u);
}

TEST_F(ApplyTest, SaveZeroDoesNotRecordAndRestoreBringsBackTheRecordedOne) {
  host.files.AddFile("E:\\old.bmp", bmp);
  host.files.AddFile("E:\\new.bmp", MakeBmp(MakeGradient(2, 2)));
  // The registry data carries its terminating NUL here, unlike in the source kinds test. The
  // recorded path must come out without it, or the restore would look for a file name ending in a
  // NUL.
  host.registry.SetRaw("Control Panel\\Desktop", "Wallpaper", kRegSz,
                       std::string("E:\\old.bmp") + '\0');
  app.settings.Save = 0;
  ApplyWallpaper(app, "15", "E:\\new.bmp");
  // With Save 0 the new picture is shown but the registry still names the old one, which is what
  // the restore of kind 30 reads. The final width of 5 tells the old picture from the new one,
  // which is 2 wide.
  EXPECT_EQ(host.registry.Value("Control Panel\\Desktop", "Wallpaper"), "E:\\old.bmp");
  ApplyWallpaper(app, "30", "");
  EXPECT_EQ(CurrentFile(), "E:\\old.bmp");
  EXPECT_EQ(ReadBmpBytes(*host.files.Bytes(kTemp)).width, 5);
}

TEST_F(ApplyTest, RestoreOfTheWorkingBitmapItselfRewritesIt) {
  host.files.AddFile("E:\\a.bmp", bmp);
  app.settings.Save = 3;
  ApplyWallpaper(app, "15", "E:\\a.bmp");
  // A copy of the bytes, because the second apply replaces the file. In that apply the source and
  // the target are the same path, so the picture must be read completely before the target is
  // written.
  const std::vector<uint8_t> first = *host.files.Bytes(kTemp);
  ApplyWallpaper(app, "30", "");
  EXPECT_EQ(CurrentFile(), kTemp);
  EXPECT_EQ(*host.files.Bytes(kTemp), first);
  EXPECT_EQ(host.desktop.calls.size(), 2u);
}

TEST_F(ApplyTest, IndividualEntriesAreCopiedNotFitted) {
  const Picture source = MakeGradient(7, 4);
  host.files.AddFile("C:\\Program Files\\Quillobe\\individual\\e.bmp", MakeBmp(source));
  app.IndividualList.push_back({"e", "e.bmp", ""});
  // Turned on to show that kind Individual ignores it. A fitted result would have the size of the
  // work area instead of the source's 7 x 4 pixels.
  app.settings.Magnify = "true";
  ApplyWallpaper(app, "Individual", "1");
  EXPECT_EQ(ReadBmpBytes(*host.files.Bytes(kTemp)).bgr, source.bgr);
  EXPECT_EQ(app.settings.Pos, "0") << "no fit, so the style is not forced";
}

TEST_F(ApplyTest, FitWritesAWorkAreaSizedBitmapAndForcesTiled) {
  // The work area is 1024 x 738. The scale is the smaller of 1024/800 = 1.28 and 738/600 = 1.23,
  // giving 984 x 738. The 40 columns left over are split into 20 on each side, so the picture
  // covers columns 20 to 1003.
  host.files.AddFile("E:\\a.bmp", MakeBmp(MakeGradient(800, 600)));
  app.settings.Magnify = "true";
  app.settings.Style = "2";
  ApplyWallpaper(app, "15", "E:\\a.bmp");
  const Picture written = ReadBmpBytes(*host.files.Bytes(kTemp));
  EXPECT_EQ(written.width, 1024);
  EXPECT_EQ(written.height, 738);
  // 20-pixel margins in the desktop colour RGB(58, 110, 165).
  EXPECT_EQ(written.At(0, 300), (Bgr{165, 110, 58}));
  // Columns 19 and 1004 are the margin pixels next to the picture, so together with column 20 they
  // catch an offset that is wrong by one. Bgr lists blue first, which is why the colour reads
  // reversed.
  EXPECT_EQ(written.At(19, 300), (Bgr{165, 110, 58}));
  EXPECT_EQ(written.At(1004, 300), (Bgr{165, 110, 58}));
  EXPECT_NE(written.At(20, 300), (Bgr{165, 110, 58}));
  // Tiling replaces the user's Pos and the Style of "2", both in the settings and in the values
  // seen by the desktop call, so the bitmap is not stretched a second time.
  EXPECT_EQ(app.settings.Pos, "1");
  EXPECT_EQ(app.settings.Style, "0");
  EXPECT_EQ(host.desktop.calls.at(0).tileWallpaper, "1");
  EXPECT_EQ(host.desktop.calls.at(0).wallpaperStyle, "0");
}

// Takes the bytes by value, so the caller's picture stays whole. n must not exceed the size,
// because resize would then pad with zeros instead of cutting.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

// The BMP cuts hit different checks: 20 bytes end inside the 54-byte header, while dropping 4
// bytes leaves a full header but removes the last row's padding byte and one pixel.
TEST_F(ApplyTest, BadPicturesChangeNothingAndTheUserIsTold) {
  const std::vector<uint8_t> jpeg = MakeJpeg(MakeGradient(40, 30));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}},
      {"bmp cut in its header", Truncated(bmp, 20)},
      {"bmp cut in its pixels", Truncated(bmp, bmp.size() - 4)},
      {"jpeg cut short", Truncated(jpeg, jpeg.size() / 2)},
      {"jpeg signature only", Truncated(jpeg, 2)},
  };
  // The plain copy and the fit are both run, since each has its own way to the working bitmap.
  for (bool magnify : {false, true}) {
    for (const Case& c : cases) {
      // A host of its own for each case, so the message count starts at zero and the earlier state
      // is known.
      MemoryHost h;
      App a(h);
      LoadSettings(a);
      a.settings.Magnify = magnify ? "true" : "false";
      h.files.AddFile(kTemp, "previous");
      h.store.Save(kAppName, kSettingsSection, "CurrentFile", "E:\\before.jpg");
      h.files.AddFile("E:\\bad.bmp", c.bytes);
      ApplyWallpaper(a, "15", "E:\\bad.bmp");
      EXPECT_EQ(*h.files.Bytes(kTemp),
                std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}))
          << c.name;
      EXPECT_EQ(h.store.Get(kAppName, kSettingsSection, "CurrentFile"), "E:\\before.jpg") << c.name;
      EXPECT_TRUE(h.desktop.calls.empty()) << c.name;
      // In the fit runs this shows that the tiled style is forced only after the picture was read
      // and fitted, not before.
      EXPECT_EQ(a.settings.Pos, "0") << c.name;
      ASSERT_EQ(h.ui.messages.size(), 1u) << c.name;
      EXPECT_NE(h.ui.messages[0].text.find("E:\\bad.bmp"), std::string::npos);
      EXPECT_EQ(h.ui.messages[0].caption, "クイロブ");
      // A rotation tick skips the same file silently.
      ApplyWallpaper(a, "50", "E:\\bad.bmp");
      EXPECT_EQ(h.ui.messages.size(), 1u) << c.name;
      EXPECT_TRUE(h.desktop.calls.empty()) << c.name;
    }
  }
}

TEST_F(ApplyTest, AJpegNamedBmpLoadsByItsContent) {
  host.files.AddFile("E:\\really-a-jpeg.bmp", MakeJpeg(MakeGradient(12, 10)));
  ApplyWallpaper(app, "15", "E:\\really-a-jpeg.bmp");
  EXPECT_EQ(ReadBmpBytes(*host.files.Bytes(kTemp)).width, 12);
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(ApplyTest, AFolderNamedLikeAPictureIsNoFile) {
  host.files.AddFolder("E:\\x.jpg");
  // The same folder path is reached by two kinds: 15 tests for a file and resolves to "false",
  // while Recent hands the path on and the failure comes up on reading.
  app.RecentList[1] = {"x.jpg", "E:\\x.jpg"};
  ApplyWallpaper(app, "15", "E:\\x.jpg");  // fails FileExists: silent
  EXPECT_TRUE(host.ui.messages.empty());
  ApplyWallpaper(app, "Recent", "1");  // no existence test: said why
  EXPECT_EQ(host.ui.messages.size(), 1u);
  EXPECT_TRUE(host.desktop.calls.empty());
  EXPECT_FALSE(host.files.Exists(kTemp));
}

TEST_F(ApplyTest, MissingFilesOfKindsWithoutATestAreReported) {
  app.FavoriteList = {{}, {"gone", "E:\\gone.jpg"}};
  ApplyWallpaper(app, "Favorite", "1");
  ApplyWallpaper(app, "30", "");  // nothing recorded
  // The messages are checked in the order of the two applies, the favorite first and the restore
  // second.
  ASSERT_EQ(host.ui.messages.size(), 2u);
  EXPECT_NE(host.ui.messages[0].text.find("E:\\gone.jpg"), std::string::npos);
  // With nothing recorded there is no file to look for: one reason only.
  EXPECT_EQ(
      host.ui.messages[1].text,
      "壁紙にできませんでした。\n記録されている壁紙がありません。\n壁紙は変更されていません。");
  EXPECT_TRUE(host.desktop.calls.empty());
  EXPECT_EQ(CurrentFile(), "");
}

TEST_F(ApplyTest, AnUnwritableWorkingBitmapChangesNothing) {
  host.files.AddFile(kTemp, "previous");
  host.files.FailWritesTo(kTemp);
  host.files.AddFile("E:\\a.bmp", bmp);
  ApplyWallpaper(app, "15", "E:\\a.bmp");
  EXPECT_EQ(host.files.Bytes(kTemp)->size(), 8u);
  // CurrentFile is stored before temp.bmp is replaced, so a failed write must still end with the
  // old value in the store, which here is none.
  EXPECT_EQ(CurrentFile(), "");
  EXPECT_TRUE(host.desktop.calls.empty());
  EXPECT_EQ(host.ui.messages.size(), 1u);
}

TEST_F(ApplyTest, OversizedPicturesAreRefusedBeforeDecoding) {
  // A 24-bit header claiming 40000 x 10 pixels, with no pixels behind it.
  std::vector<uint8_t> header = MakeBmp(MakeGradient(1, 1));
  // The width is a little-endian number at byte 18 of a BMP, so the low byte goes first. The two
  // bytes above stay zero from the original width of 1.
  header[18] = 0x40;  // width 40000 = 0x9C40
  header[19] = 0x9C;
  host.files.AddFile("E:\\huge.bmp", header);
  ApplyWallpaper(app, "15", "E:\\huge.bmp");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  // The wording is the proof of order: with no pixels for that width, a decoder that had started
  // would have failed for a different reason than size.
  EXPECT_NE(host.ui.messages[0].text.find("大きすぎます"), std::string::npos);
}

// Other instances wait for the lock: temp.bmp is replaced and the desktop
// called while it is held, and it is let go at the end.
TEST_F(ApplyTest, TheWholeApplyHoldsTheLockOfTheProgramFolder) {
  host.files.AddFile("E:\\a.bmp", bmp);
  EXPECT_TRUE(ApplyWallpaper(app, "15", "E:\\a.bmp"));
  ASSERT_EQ(host.files.commitLog.size(), 1u);
  // The commit log pairs each replaced path with the number of locks held at that moment. The
  // desktop call keeps the same count, so both steps are shown to happen under one lock, and the
  // last check shows it released.
  EXPECT_EQ(host.files.commitLog[0], (std::pair<std::string, int>{kTemp, 1}));
  ASSERT_EQ(host.desktop.calls.size(), 1u);
  EXPECT_EQ(host.desktop.calls[0].locksHeld, 1);
  EXPECT_EQ(host.files.locksHeld, 0);
}

// CurrentFile that cannot be stored: the user is told, and temp.bmp, the
// desktop and CurrentFile all keep the old picture.
TEST_F(ApplyTest, ASettingsStoreThatFailsIsReportedAndChangesNothing) {
  host.files.AddFile(kTemp, "previous");
  host.files.AddFile("E:\\a.bmp", bmp);
  host.store.failSaves = true;
  EXPECT_FALSE(ApplyWallpaper(app, "15", "E:\\a.bmp"));
  EXPECT_EQ(host.files.Bytes(kTemp)->size(), 8u);
  EXPECT_TRUE(host.desktop.calls.empty());
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_NE(host.ui.messages[0].text.find("設定を保存できませんでした"), std::string::npos);
  EXPECT_NE(host.ui.messages[0].text.find("ディスクがいっぱい"), std::string::npos);
  // The reason is also left in the App, besides the message box and the false return value.
  EXPECT_FALSE(app.ApplyFailure.empty());
  // A store that says why it refused is quoted instead of the disk's causes.
  host.store.refusal = "設定ファイルが大きくなりすぎる";
  EXPECT_FALSE(ApplyWallpaper(app, "15", "E:\\a.bmp"));
  ASSERT_EQ(host.ui.messages.size(), 2u);
  EXPECT_NE(host.ui.messages[1].text.find("設定ファイルが大きくなりすぎる"), std::string::npos);
  EXPECT_EQ(host.ui.messages[1].text.find("ディスクがいっぱい"), std::string::npos);
}

// A line break cannot be stored in an INI value: refused before anything.
TEST_F(ApplyTest, APathWithALineBreakIsRefusedBeforeAnythingChanges) {
  for (const char* path : {"E:\\a\nb.bmp", "E:\\a\rb.bmp"}) {
    // The file is added under the odd name so that the existence test passes and the refusal can
    // only come from the line break. Both "\n" and "\r" count.
    host.files.AddFile(path, bmp);
    EXPECT_FALSE(ApplyWallpaper(app, "15", path));
  }
  // Counters and logs are checked rather than final values, so a change that was made and then
  // undone would fail too. The lock's note also separates its fields with line breaks.
  EXPECT_EQ(host.files.commits, 0);
  EXPECT_TRUE(host.store.saveLog.empty());
  EXPECT_TRUE(host.desktop.calls.empty());
  ASSERT_EQ(host.ui.messages.size(), 2u);
  EXPECT_NE(host.ui.messages[0].text.find("改行"), std::string::npos);
}

// An apply killed between storing CurrentFile and replacing temp.bmp left
// its note with the lock: the next holder makes CurrentFile name what
// temp.bmp holds, and clears the note.
TEST_F(ApplyTest, TheNextHolderOfTheLockFinishesAKilledApply) {
  const std::string lockKey = "c:\\program files\\quillobe\\apply.lock";
  host.files.AddFile(kTemp, bmp);
  // The stamp is taken once, before either case. The note holds this stamp, the old CurrentFile
  // and the new one; a stamp that still matches means temp.bmp was not replaced, so the old name
  // is put back.
  const std::string stamp = host.files.ChangeStamp(kTemp);
  struct Case {
    const char* rule;
    bool replaced;
    const char* expected;
  } cases[] = {{"killed before temp.bmp was replaced", false, "E:\\old.bmp"},
               {"killed after temp.bmp was replaced", true, "E:\\new.bmp"}};
  for (const Case& c : cases) {
    host.store.Save(kAppName, kSettingsSection, "CurrentFile", "E:\\new.bmp");
    // The bytes are the same as before, so only the change stamp tells that the file was replaced.
    // This case must come last, because the saved stamp no longer matches afterwards.
    if (c.replaced) host.files.AddFile(kTemp, bmp);
    host.files.lockNotes[lockKey] = stamp + "\nE:\\old.bmp\nE:\\new.bmp";
    EXPECT_TRUE(HoldApplyLock(app)) << c.rule;
    EXPECT_EQ(CurrentFile(), c.expected) << c.rule;
    EXPECT_EQ(host.files.lockNotes[lockKey], "") << c.rule;
  }
  host.files.AddFile("E:\\a.bmp", bmp);
  ASSERT_TRUE(ApplyWallpaper(app, "15", "E:\\a.bmp"));
  EXPECT_EQ(host.files.lockNotes[lockKey], "") << "a finished apply leaves no note";
}

}  // namespace
}  // namespace quillobe
