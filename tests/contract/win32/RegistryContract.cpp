// The Windows host's registry: the settings store under
// HKCU\Software\<app>\<section>, and the desktop values with the limits and
// the order of writes that the ANSI calls would give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Win32TestSupport.h"
#include "app/App.h"
#include "platform/win32/Win32Host.h"
#include "wallpaper/DesktopSetter.h"

namespace quillobe::win32 {
namespace {

using testing::RawRegSet;
using testing::RawRegSetString;
using testing::RawRegString;

constexpr char kTestApp[] = "QuillobeContract";
const std::wstring kTestRoot = L"Software\\QuillobeContract";
const std::wstring kDesktop = L"Control Panel\\Desktop";

// Every test starts and ends without the test program's key. The deletion before the test clears
// what an interrupted run left behind; when there is no key it fails, and that result is ignored
// on purpose.
class Win32RegistryContract : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot.c_str()); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot.c_str()); }
  Win32Host host_{L"Local\\QuillobeContract.Registry"};
};

TEST_F(Win32RegistryContract, RunsUnderTheJapaneseAnsiCodePage) {
  // The byte counts below are those of code page 932.
  EXPECT_EQ(GetACP(), 932u);
}

TEST_F(Win32RegistryContract, StoreKeepsEachKeyAsOneStringValueOfItsSection) {
  SettingsStore& store = host_.Store();
  // Nothing has been saved yet, so not even the key exists, and reading still gives the empty text
  // and no error.
  EXPECT_EQ(store.Get(kTestApp, "Settings", "Pos"), "");

  const std::string text = "C:\\写真\\사진 😀\\";
  ASSERT_TRUE(store.Save(kTestApp, "Settings", "foldername", text));
  // The same key name in another section, to show that the two values do not overwrite each other.
  ASSERT_TRUE(store.Save(kTestApp, "Recent", "foldername", "other section"));
  ASSERT_TRUE(store.Save(kTestApp, "Settings", "Empty", ""));
  EXPECT_EQ(store.Get(kTestApp, "Settings", "foldername"), text);
  EXPECT_EQ(store.Get(kTestApp, "Recent", "foldername"), "other section");
  EXPECT_EQ(store.Get(kTestApp, "Settings", "Empty"), "");
  // A missing key reads just like the empty value above; Get alone cannot tell the two apart.
  EXPECT_EQ(store.Get(kTestApp, "Settings", "NoSuchKey"), "");
  EXPECT_EQ(store.Get(kTestApp, "NoSuchSection", "foldername"), "");

  DWORD type = 0;
  // Read past the store, to pin down where and how the value lies in the registry: one subkey for
  // the section, one value for the key, with the text in UTF-16.
  EXPECT_EQ(RawRegString(HKEY_CURRENT_USER, kTestRoot + L"\\Settings", L"foldername", &type),
            Widen(text));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  ASSERT_TRUE(store.Save(kTestApp, "Settings", "foldername", "replaced"));
  EXPECT_EQ(store.Get(kTestApp, "Settings", "foldername"), "replaced");
}

// The store keeps the sections it read; what anyone else changes in the
// registry since (another start, the user in regedit) is what it reads and
// saves over next, and a save stores the same REG_SZ as ever.
TEST_F(Win32RegistryContract, StoreSeesChangesMadeBesideItAndSavesExactly) {
  SettingsStore& store = host_.Store();
  const std::wstring favorite = kTestRoot + L"\\Favorite";
  ASSERT_TRUE(store.SaveMany(kTestApp, "Favorite", {{"file 1", "a.jpg"}, {"name 1", "A"}}));
  // The answers come in the order of the names asked for, with the empty text for a missing one.
  // "NAME 1" finds "name 1" because registry value names ignore case.
  EXPECT_EQ(store.GetMany(kTestApp, "Favorite", {"file 1", "NAME 1", "file 2"}),
            (std::vector<std::string>{"a.jpg", "A", ""}));

  struct Change {
    const char* rule;
    std::function<void()> make;
    std::vector<std::string> expected;  // file 1, name 1, file 2
  };
  // The order matters, as each change builds on what the one before it left. The first gives
  // b.jpg, A and c.jpg; the second takes away "file 2"; the third drops everything and brings back
  // just "name 1". A key handle opened before that last deletion does not lead to the new key, so
  // the store has to notice that too.
  const Change changes[] = {
      {"a value replaced and one added",
       [&] {
         RawRegSetString(HKEY_CURRENT_USER, favorite, L"file 1", L"b.jpg");
         RawRegSetString(HKEY_CURRENT_USER, favorite, L"file 2", L"c.jpg");
       },
       {"b.jpg", "A", "c.jpg"}},
      {"a value removed",
       [&] { RegDeleteKeyValueW(HKEY_CURRENT_USER, favorite.c_str(), L"file 2"); },
       {"b.jpg", "A", ""}},
      {"the program's key removed and made again",
       [&] {
         RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot.c_str());
         RawRegSetString(HKEY_CURRENT_USER, favorite, L"name 1", L"C");
       },
       {"", "C", ""}},
  };
  for (const Change& change : changes) {
    change.make();
    EXPECT_EQ(store.GetMany(kTestApp, "Favorite", {"file 1", "name 1", "file 2"}), change.expected)
        << change.rule;
    // The single read must agree with the reading of many, whichever of them looks at the registry
    // first.
    EXPECT_EQ(store.Get(kTestApp, "Favorite", "file 1"), change.expected[0]) << change.rule;
  }

  // The same text under another type, or changed beside the store since it
  // read it, is written again, as REG_SZ.
  RawRegSetString(HKEY_CURRENT_USER, favorite, L"name 1", L"C", REG_EXPAND_SZ);
  // The text "C" is already there, so comparing texts alone would skip the write and leave the
  // value as REG_EXPAND_SZ.
  ASSERT_TRUE(store.SaveMany(kTestApp, "Favorite", {{"file 1", "d.jpg"}, {"name 1", "C"}}));
  RawRegSetString(HKEY_CURRENT_USER, favorite, L"file 1", L"elsewhere.jpg");
  // The store itself wrote d.jpg last, and the registry now says elsewhere.jpg. A save that
  // compared the new text with the store's own memory would find them equal and leave the foreign
  // value in place.
  ASSERT_TRUE(store.Save(kTestApp, "Favorite", "file 1", "d.jpg"));
  for (const auto& [name, text] : {std::pair{L"file 1", L"d.jpg"}, std::pair{L"name 1", L"C"}}) {
    DWORD type = 0;
    EXPECT_EQ(RawRegString(HKEY_CURRENT_USER, favorite, name, &type), std::wstring(text));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  }
}

TEST_F(Win32RegistryContract, WritesTextAsWideStringWithItsNul) {
  DesktopRegistry& registry = host_.Registry();
  // Writing a desktop value does not create its key, so the key has to be made first by a value of
  // no interest.
  RawRegSetString(HKEY_CURRENT_USER, kTestRoot, L"placeholder", L"");
  RegWriteString(registry, kHkeyCurrentUser, "Software\\QuillobeContract", "Wallpaper",
                 "C:\\壁紙\\배경.bmp");

  DWORD type = 0, size = 0;
  // Asks for the type and the size alone, without a buffer.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kTestRoot.c_str(), L"Wallpaper", RRF_RT_ANY, &type,
                         nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  const std::wstring expected = L"C:\\壁紙\\배경.bmp";
  // The size is in bytes and includes the closing NUL: 12 characters and the NUL make 13 * 2 = 26.
  // The Hangul in the path is outside code page 932, so it would be lost if the text were written
  // through the ANSI code page.
  EXPECT_EQ(size, (expected.size() + 1) * sizeof(wchar_t));
  EXPECT_EQ(RawRegString(HKEY_CURRENT_USER, kTestRoot, L"Wallpaper"), expected);
}

TEST_F(Win32RegistryContract, WritingNeverCreatesTheKey) {
  // SetUp has removed the parent key as well, so neither level may appear. The write has nowhere
  // to go and must leave the registry as it was.
  RegWriteString(host_.Registry(), kHkeyCurrentUser, "Software\\QuillobeContract\\Missing",
                 "TileWallpaper", "1");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (kTestRoot + L"\\Missing").c_str(), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32RegistryContract, ReadStringCountsAnsiBytesAndCutsAtNul) {
  struct Case {
    const char* rule;
    std::wstring stored;
    DWORD type;
    std::string expected;
  };
  const std::string ascii254(254, 'a');
  std::string kana127;
  // In UTF-8 these characters take three bytes each, so the expected text is 381 bytes long. The
  // limit applies to the size in the ANSI code page and not to the text handed back.
  for (int i = 0; i < 127; ++i) kana127 += "あ";
  std::string hangul200;
  for (int i = 0; i < 200; ++i) hangul200 += "한";
  // The limit is 255 bytes in code page 932, with the NUL counted. A kana takes two bytes: 127 * 2
  // + 1 = 255 fits, and 128 * 2 + 1 = 257 does not. Text that is too long reads as empty and is
  // not cut short. Hangul has no place in that code page and counts one byte each, so 200 + 1 =
  // 201 fits, yet the characters themselves must come back unchanged. The length of 7 keeps the
  // text behind the inner NUL in the stored value.
  const Case cases[] = {
      {"an empty value reads as the empty text", L"", REG_SZ, ""},
      {"254 bytes and the NUL fill the 255 bytes exactly", std::wstring(254, L'a'), REG_SZ,
       ascii254},
      {"255 bytes and the NUL do not fit", std::wstring(255, L'a'), REG_SZ, ""},
      {"127 double-byte characters and the NUL fit", std::wstring(127, L'あ'), REG_SZ, kana127},
      {"128 double-byte characters and the NUL do not fit", std::wstring(128, L'あ'), REG_SZ, ""},
      {"characters outside the code page come back whole", std::wstring(200, L'한'), REG_SZ,
       hangul200},
      {"the text ends at its first NUL", std::wstring(L"abc\0def", 7), REG_SZ, "abc"},
      {"an expandable string is returned unexpanded", L"%SystemRoot%\\a.bmp", REG_EXPAND_SZ,
       "%SystemRoot%\\a.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_TRUE(RawRegSetString(HKEY_CURRENT_USER, kTestRoot, L"Wallpaper", c.stored, c.type));
    EXPECT_EQ(RegReadString(host_.Registry(), kHkeyCurrentUser, "Software\\QuillobeContract",
                            "Wallpaper"),
              c.expected);
  }
}

TEST_F(Win32RegistryContract, ReadStringOfAMissingKeyOrValueIsEmpty) {
  // Creates the key without a "Wallpaper" value, so that the second check meets a missing value
  // and not a missing key.
  RawRegSetString(HKEY_CURRENT_USER, kTestRoot, L"Other", L"x");
  EXPECT_EQ(RegReadString(host_.Registry(), kHkeyCurrentUser, "Software\\QuillobeContract\\None",
                          "Wallpaper"),
            "");
  EXPECT_EQ(
      RegReadString(host_.Registry(), kHkeyCurrentUser, "Software\\QuillobeContract", "Wallpaper"),
      "");
}

TEST_F(Win32RegistryContract, QueryReportsMoreDataAndLeavesTheDataEmpty) {
  // 300 characters are well over the 255 bytes that the queries below allow.
  RawRegSetString(HKEY_CURRENT_USER, kTestRoot, L"Long", std::wstring(300, L'x'));
  const uint32_t dword = 0x01020304;
  RawRegSet(HKEY_CURRENT_USER, kTestRoot, L"Number", REG_DWORD, &dword, sizeof dword);
  DesktopRegistry& registry = host_.Registry();
  DesktopRegistry::Key key = 0;
  ASSERT_EQ(registry.Open(kHkeyCurrentUser, "Software\\QuillobeContract", kKeyRead, key),
            kErrorSuccess);
  uint32_t type = 0;
  // Filled beforehand, so that the empty result below proves that the failed query cleared it.
  std::string data = "left over";
  EXPECT_EQ(registry.Query(key, "Long", 255, type, data), kErrorMoreData);
  EXPECT_EQ(data, "");
  EXPECT_EQ(registry.Query(key, "Missing", 255, type, data), kErrorFileNotFound);
  ASSERT_EQ(registry.Query(key, "Number", 255, type, data), kErrorSuccess);
  EXPECT_EQ(type, static_cast<uint32_t>(REG_DWORD));
  // The raw bytes of 0x01020304 in little-endian order, lowest byte first. The length is given
  // because the data is binary and not a text ended by a NUL.
  EXPECT_EQ(data, std::string("\x04\x03\x02\x01", 4));
  registry.Close(key);
}

// Sees the desktop values at the moment the wallpaper call is made.
class ObservingDesktop final : public Desktop {
 public:
  // Keeps a reference, so the real desktop must outlive this object.
  explicit ObservingDesktop(Desktop& real) : real_(real) {}
  bool SetWallpaper(const std::string& path, int32_t flags) override {
    // The registry is read before the call is passed on, so these are the values that Windows
    // would find. The marker keeps a missing value apart from an empty one.
    tileAtCall = RawRegString(HKEY_CURRENT_USER, kDesktop, L"TileWallpaper").value_or(L"<absent>");
    styleAtCall =
        RawRegString(HKEY_CURRENT_USER, kDesktop, L"WallpaperStyle").value_or(L"<absent>");
    ++calls;
    return real_.SetWallpaper(path, flags);
  }
  WorkArea GetWorkArea() override { return real_.GetWorkArea(); }
  uint32_t GetDesktopColor() override { return real_.GetDesktopColor(); }
  std::wstring tileAtCall, styleAtCall;
  int calls = 0;

 private:
  Desktop& real_;
};

// Passes its methods on to the real host except Screen, which hands out the observing desktop.
// Code that takes a Host thus runs against the real registry and files while its wallpaper call is
// watched.
class ObservingHost final : public Host {
 public:
  // Both the reference and the desktop come from the argument, so the order in which the two
  // members are declared does not matter here.
  explicit ObservingHost(Host& real) : real_(real), desktop(real.Screen()) {}
  SettingsStore& Store() override { return real_.Store(); }
  DesktopRegistry& Registry() override { return real_.Registry(); }
  Desktop& Screen() override { return desktop; }
  FileSystem& Files() override { return real_.Files(); }
  PictureDecoder& Decoder() override { return real_.Decoder(); }
  UserInterface& Ui() override { return real_.Ui(); }
  IniFiles& Ini() override { return real_.Ini(); }
  std::string ProgramFolder() override { return real_.ProgramFolder(); }
  std::string CommandLine() override { return real_.CommandLine(); }
  bool AnotherInstanceRunning() override { return real_.AnotherInstanceRunning(); }

 private:
  Host& real_;

 public:
  ObservingDesktop desktop;
};

// Gives each test two bitmaps of its own in a scratch folder, so that the wallpaper calls never
// point at the fixtures themselves.
class Win32DesktopContract : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FIXTURES();
    // The name mixes Hangul and an emoji, neither of which code page 932 can hold, so a path that
    // went through the ANSI code page would not survive.
    wallpaper_ = scratch_.Path("배경 😀.bmp");
    ASSERT_TRUE(testing::CopyRaw(testing::FixturePath("blocks.bmp"), wallpaper_));
    other_ = scratch_.Path("other.bmp");
    ASSERT_TRUE(testing::CopyRaw(testing::FixturePath("photo.bmp"), other_));
  }
  testing::ScratchFolder scratch_;
  std::string wallpaper_, other_;
  Win32Host host_{L"Local\\QuillobeContract.Desktop"};
};

TEST_F(Win32DesktopContract, StyleValuesAreWrittenBeforeTheWallpaperCall) {
  // Both values start out different from the ones expected below, so values left over from before
  // cannot pass for freshly written ones.
  RawRegSetString(HKEY_CURRENT_USER, kDesktop, L"TileWallpaper", L"1");
  RawRegSetString(HKEY_CURRENT_USER, kDesktop, L"WallpaperStyle", L"0");
  ObservingHost observing(host_);
  App app(observing);
  // Position 0 is expected as TileWallpaper "0", and the style goes into WallpaperStyle as it is.
  // Had the values been written after the call, the observer would have seen the old "1" and "0".
  app.settings.Pos = "0";
  app.settings.Style = "2";
  app.settings.Save = 0;
  SetDesktopWallpaper(app, wallpaper_);
  // Exactly one call: a second one would overwrite what the observer noted at the first.
  EXPECT_EQ(observing.desktop.calls, 1);
  EXPECT_EQ(observing.desktop.tileAtCall, L"0");
  EXPECT_EQ(observing.desktop.styleAtCall, L"2");
}

TEST_F(Win32DesktopContract, SaveThreeRecordsTheWallpaperAndZeroDoesNot) {
  Desktop& desktop = host_.Screen();
  ASSERT_TRUE(desktop.SetWallpaper(wallpaper_, 3));
  EXPECT_EQ(RawRegString(HKEY_CURRENT_USER, kDesktop, L"Wallpaper"), Widen(wallpaper_));
  // The program's own reading must give the same path as the raw one. The key is spelled with a
  // small d here, which makes no difference, as registry key names ignore case.
  EXPECT_EQ(
      RegReadString(host_.Registry(), kHkeyCurrentUser, "Control Panel\\desktop", "Wallpaper"),
      wallpaper_);

  // The second picture is accepted for display, but the record must still name the first one.
  ASSERT_TRUE(desktop.SetWallpaper(other_, 0));
  EXPECT_EQ(RawRegString(HKEY_CURRENT_USER, kDesktop, L"Wallpaper"), Widen(wallpaper_));
}

TEST_F(Win32DesktopContract, WorkAreaLiesWithinTheScreen) {
  const WorkArea area = host_.Screen().GetWorkArea();
  EXPECT_GE(area.left, 0);
  EXPECT_GE(area.top, 0);
  EXPECT_GT(area.right, area.left);
  EXPECT_GT(area.bottom, area.top);
  // SM_CXSCREEN and SM_CYSCREEN give the size of the primary monitor, so this holds the work area
  // to that monitor and not to the whole virtual screen.
  EXPECT_LE(area.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LE(area.bottom, GetSystemMetrics(SM_CYSCREEN));
}

// Windows places the primary's top-left at the origin of the virtual screen
// (tiling starts there) and reports its work area as the work area.
TEST_F(Win32DesktopContract, ThePrimaryMonitorLiesAtTheOriginWithTheWorkArea) {
  const std::vector<Monitor> monitors = host_.Screen().GetMonitors();
  ASSERT_FALSE(monitors.empty());
  const auto primary =
      std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  // Has to be fatal, since the lines below read through the iterator.
  ASSERT_NE(primary, monitors.end());
  EXPECT_EQ(primary->bounds.left, 0);
  EXPECT_EQ(primary->bounds.top, 0);
  EXPECT_EQ(primary->workArea, host_.Screen().GetWorkArea());
  EXPECT_FALSE(primary->name.empty()) << "the device's name";
  std::printf("%zu monitor(s), the primary %dx%d at %d dpi\n", monitors.size(),
              primary->bounds.right, primary->bounds.bottom, primary->dpi);
}

}  // namespace
}  // namespace quillobe::win32
