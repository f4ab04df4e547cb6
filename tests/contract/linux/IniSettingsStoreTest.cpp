// The Linux settings file: what it looks like, what it keeps, what it
// refuses, and that no failure or damage loses what it held.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "linux/LinuxContract.h"
#include "platform/linux/IniSettingsStore.h"

namespace {

// Tests the INI settings store against a real file in an XDG configuration folder of each test's
// own. Most tests put exact bytes at the settings path, save and read through a host's `Store()`,
// and then compare the file byte for byte. A host made later has only the file to go by, so it
// shows what was really stored. Where two stores, a size limit or the inode matter,
// `IniSettingsStore` is built directly on the same path.
constexpr const char* kApp = "Quillobe";

class IniSettingsFile : public testing::Test {
 protected:
  std::string File() const { return env_.SettingsFile(); }
  std::string Folder() const { return env_.ConfigHome() + "/quillobe"; }
  // `ASSERT_TRUE` returns from this helper only, so a failed write is reported but the test body
  // goes on. The result of `mkdir` is ignored because the folder may be there from an earlier
  // call.
  void WriteFile(const std::string& text) {
    mkdir(Folder().c_str(), 0700);
    ASSERT_TRUE(contract::WriteFileBytes(File(), text));
  }

  // Built before the test body and destroyed after it, so hosts local to a test live and die while
  // the XDG variables still point at its folders.
  contract::ScopedXdgEnvironment env_;
};

TEST_F(IniSettingsFile, SavesKeepEverythingElseAndQuoteBlanks) {
  WriteFile(
      "; written by hand\n"
      "[Settings]\n"
      "foldername=/home/u/Pictures/\n"
      "Unknown = kept\n"
      "\n"
      "[Other]\n"
      "x=1\n");
  {
    auto host = contract::MakeLinuxHost();
    // The key matches whatever its case, and the line keeps the spelling it had:
    // `foldername=/new/`.
    ASSERT_TRUE(host->Store().Save(kApp, "Settings", "FOLDERNAME", "/new/"));
    // A new key goes below the last entry of its section, ahead of the blank line that parts it
    // from `[Other]`.
    ASSERT_TRUE(host->Store().Save(kApp, "Settings", "Pos", "1"));
    // Two leading blanks and one trailing blank: the file holds this value in quotes so that both
    // ends survive reading.
    ASSERT_TRUE(host->Store().Save(kApp, "Settings", "displayname", "  ピクチャ "));
    // A value that has quotes of its own gets a second pair, `""a.jpg""`. Reading takes one pair
    // off, which gives `"a.jpg"` back. The missing section is added at the end of the file.
    ASSERT_TRUE(host->Store().Save(kApp, "Favorite", "1", "\"a.jpg\""));
    EXPECT_EQ(host->Store().Get(kApp, "Settings", "unknown"), "kept");
  }
  EXPECT_EQ(contract::ReadFileBytes(File()),
            "; written by hand\n"
            "[Settings]\n"
            "foldername=/new/\n"
            "Unknown = kept\n"
            "Pos=1\n"
            "displayname=\"  ピクチャ \"\n"
            "\n"
            "[Other]\n"
            "x=1\n"
            "\n"
            "[Favorite]\n"
            "1=\"\"a.jpg\"\"\n");
  // This host never saw the saves, so its answers come from the file and check the unquoting.
  auto next = contract::MakeLinuxHost();
  EXPECT_EQ(next->Store().Get(kApp, "Settings", "displayname"), "  ピクチャ ");
  EXPECT_EQ(next->Store().Get(kApp, "Favorite", "1"), "\"a.jpg\"");
}

TEST_F(IniSettingsFile, TextsThatCannotBeStoredAreRefusedAndChangeNothing) {
  WriteFile("[Settings]\nPos=0\n");
  const std::string before = contract::ReadFileBytes(File());
  auto host = contract::MakeLinuxHost();
  const struct {
    const char* rule;
    const char* app;
    const char* section;
    std::string key;
    // A `std::string`, because the NUL row needs its length: as a C string `1\0x` would end after
    // the `1`, which is a value that can be stored.
    std::string text;
  } kRefused[] = {
      {"a line feed in the value", kApp, "Settings", "Pos", "1\nInjected=1"},
      {"a carriage return in the value", kApp, "Settings", "Pos", "1\r"},
      {"a NUL in the value", kApp, "Settings", "Pos", std::string("1\0x", 3)},
      {"an equals sign in the key", kApp, "Settings", "Pos=1", "1"},
      {"an empty key", kApp, "Settings", "", "1"},
      {"a key that reads as a section", kApp, "Settings", "[Pos]", "1"},
      {"a bracket in the section", kApp, "Set]tings", "Pos", "1"},
      {"a line feed in the key", kApp, "Settings", "P\nos", "1"},
      {"another application", "Other", "Settings", "Pos", "1"},
  };
  for (const auto& row : kRefused) {
    EXPECT_FALSE(host->Store().Save(row.app, row.section, row.key, row.text)) << row.rule;
  }
  // Most rows aim at `Pos`, so this shows that a refused text did not stay in the host's memory
  // either.
  EXPECT_EQ(host->Store().Get(kApp, "Settings", "Pos"), "0");
  EXPECT_EQ(host->Store().Get("Other", "Settings", "Pos"), "") << "only Quillobe is stored";
  EXPECT_EQ(contract::ReadFileBytes(File()), before);
}

TEST_F(IniSettingsFile, ADamagedFileIsReadAroundAndKept) {
  const struct {
    const char* rule;
    std::string text;
    std::string kept;  // what the rewritten file still holds
  } kDamaged[] = {
      {"binary garbage", std::string("\x00\xFF\xFE[\x01=\x02\n\xC3\x28garbage\n", 16),
       std::string("\x00\xFF\xFE[\x01=\x02\n\xC3\x28garbage\n", 16)},
      {"an unterminated section", "[Settings\nPos=9\n", "[Settings\nPos=9\n"},
      {"keys before any section", "Pos=9\nMagnify=true\n", "Pos=9\nMagnify=true\n"},
      {"an entry without a key", "=9\n", "=9\n"},
      {"a line without an equals sign", "just words\n", "just words\n"},
      {"CRLF line ends", "[Other]\r\nx=1\r\n", "[Other]\r\nx=1\r\n"},
      {"a byte order mark", "\xEF\xBB\xBF[Other]\nx=1\n", "\xEF\xBB\xBF[Other]\nx=1\n"},
      {"a very long line", std::string(1 << 20, 'x') + "\n", std::string(1 << 20, 'x') + "\n"},
  };
  for (const auto& row : kDamaged) {
    SCOPED_TRACE(row.rule);
    // The damage comes first and a sound section follows, so the store has to get past the damage
    // to find `Good`.
    WriteFile(row.text + "\n[Settings]\nGood=yes\n");
    {
      auto host = contract::MakeLinuxHost();
      EXPECT_EQ(host->Store().Get(kApp, "Settings", "Good"), "yes");
      // Two rows hold `Pos=9`, one under the unterminated `[Settings` and one before any section.
      // Neither may count as an entry of `[Settings]`.
      EXPECT_EQ(host->Store().Get(kApp, "Settings", "Pos"), "");
      // Adding a key makes the store rewrite the file. Without that, the check for kept damage
      // would only see the bytes written above.
      ASSERT_TRUE(host->Store().Save(kApp, "Settings", "Added", "1"));
    }
    auto next = contract::MakeLinuxHost();
    EXPECT_EQ(next->Store().Get(kApp, "Settings", "Good"), "yes");
    EXPECT_EQ(next->Store().Get(kApp, "Settings", "Added"), "1");
    EXPECT_TRUE(contract::ReadFileBytes(File()).starts_with(row.kept)) << "the damage is kept";
  }
}

// A file saved as UTF-16LE with its byte-order mark stays so; a text that
// is not UTF-8 has no UTF-16 and is refused instead of damaging it.
TEST_F(IniSettingsFile, AUtf16FileStaysUtf16) {
  // Puts the mark FF FE first and a zero byte after each character, so `P` becomes 50 00. This is
  // right for ASCII only.
  auto utf16 = [](std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) bytes.append({c, '\0'});
    return bytes;
  };
  WriteFile(utf16("[Settings]\nPos=0\n"));
  auto host = contract::MakeLinuxHost();
  EXPECT_EQ(host->Store().Get(kApp, "Settings", "Pos"), "0");
  ASSERT_TRUE(host->Store().Save(kApp, "Settings", "Pos", "1"));
  EXPECT_EQ(contract::ReadFileBytes(File()), utf16("[Settings]\nPos=1\n"));
  // The byte FF occurs nowhere in valid UTF-8, so there is nothing to convert.
  EXPECT_FALSE(host->Store().Save(kApp, "Settings", "Pos", "\xFF"));
  EXPECT_EQ(contract::ReadFileBytes(File()), utf16("[Settings]\nPos=1\n"));
}

TEST_F(IniSettingsFile, AFailedWriteLeavesTheOldFileWhole) {
  WriteFile("[Settings]\nPos=0\n");
  const std::string before = contract::ReadFileBytes(File());
  auto host = contract::MakeLinuxHost();

  // Root ignores permissions; a file size limit fails the write for anyone.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that the store can report.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, since a process without privileges could not raise the hard
  // one again. The old file of 17 bytes fits in 64, the new value of 1000 does not.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept for later: the limit holds for the whole process, so it is lifted before
  // any check runs.
  const bool saved = host->Store().Save(kApp, "Settings", "Big", std::string(1000, 'b'));
  setrlimit(RLIMIT_FSIZE, &old);
  (void)std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(contract::ReadFileBytes(File()), before);
  EXPECT_EQ(host->Store().Get(kApp, "Settings", "Big"), "") << "memory holds the old value too";
  EXPECT_EQ(contract::AllEntries(Folder()), std::vector<std::string>{"settings.ini"})
      << "no temporary file";
  EXPECT_TRUE(host->Store().Save(kApp, "Settings", "Big", "b")) << "a later save works";
}

TEST_F(IniSettingsFile, MissingFoldersAreMadeAndABlockedFolderFailsCleanly) {
  {
    auto host = contract::MakeLinuxHost();
    ASSERT_TRUE(host->Store().Save(kApp, "Settings", "Pos", "1"));
    EXPECT_EQ(contract::ReadFileBytes(File()), "[Settings]\nPos=1\n");
  }
  ASSERT_EQ(unlink(File().c_str()), 0);
  // `rmdir` takes only an empty folder, so this also shows that the save left nothing beside the
  // settings file.
  ASSERT_EQ(rmdir(Folder().c_str()), 0);
  // With a plain file at the folder's name, no path below it can be opened or made, not even by
  // root.
  ASSERT_TRUE(contract::WriteFileBytes(Folder(), "a file where the folder belongs"));
  auto host = contract::MakeLinuxHost();
  EXPECT_FALSE(host->Store().Save(kApp, "Settings", "Pos", "1"));
  EXPECT_EQ(host->Store().Get(kApp, "Settings", "Pos"), "");
}

TEST_F(IniSettingsFile, DesktopValuesLiveInTheirOwnSection) {
  WriteFile("[Desktop]\nWallpaper=/home/u/old.bmp\n");
  auto host = contract::MakeLinuxHost();
  quillobe::DesktopRegistry& registry = host->Registry();
  quillobe::DesktopRegistry::Key reader = 0, writer = 0;
  ASSERT_EQ(registry.Open(quillobe::kHkeyCurrentUser, "Control Panel\\desktop", quillobe::kKeyRead,
                          reader),
            quillobe::kErrorSuccess);
  uint32_t type = 0;
  std::string data;
  // Value names match whatever their case, as the key path does in the two `Open` calls. The path
  // has 15 bytes, and the NUL makes 16.
  ASSERT_EQ(registry.Query(reader, "wallpaper", 255, type, data), quillobe::kErrorSuccess);
  EXPECT_EQ(data, std::string("/home/u/old.bmp\0", 16)) << "a REG_SZ with its NUL";
  // The right belongs to the opened key: the same call succeeds below through `writer`.
  EXPECT_EQ(registry.SetValue(reader, "TileWallpaper", quillobe::kRegSz, "1"),
            quillobe::kErrorAccessDenied)
      << "a key opened for reading cannot be written";

  ASSERT_EQ(registry.Open(quillobe::kHkeyCurrentUser, "Control Panel\\Desktop",
                          quillobe::kKeySetValue, writer),
            quillobe::kErrorSuccess);
  EXPECT_EQ(registry.SetValue(writer, "TileWallpaper", quillobe::kRegSz, "1"),
            quillobe::kErrorSuccess);
  // Stored as it is, this text would put a `[Settings]` line into the file. The comparison of the
  // whole file below shows that nothing of it arrived.
  EXPECT_NE(registry.SetValue(writer, "WallpaperStyle", quillobe::kRegSz, "2\n[Settings]"),
            quillobe::kErrorSuccess);
  EXPECT_EQ(registry.Open(0x80000002u, "Control Panel\\Desktop", quillobe::kKeyRead, reader),
            quillobe::kErrorFileNotFound)
      << "only HKEY_CURRENT_USER";
  registry.Close(writer);
  EXPECT_EQ(contract::ReadFileBytes(File()),
            "[Desktop]\nWallpaper=/home/u/old.bmp\nTileWallpaper=1\n");
  EXPECT_EQ(host->Store().Get(kApp, "Settings", "TileWallpaper"), "");
}

// Two instances share the file: the resident one must not undo what a
// second start saved (the recorded wallpaper, say) when it saves later.
TEST_F(IniSettingsFile, SavesOfTwoInstancesBothSurvive) {
  WriteFile("[Settings]\nPos=0\n");
  quillobe::IniSettingsStore resident(File());
  // Both stores exist before either saves, so anything read at construction lacks the new
  // wallpaper.
  quillobe::IniSettingsStore second(File());
  ASSERT_TRUE(second.Put("Desktop", "Wallpaper", "/home/u/new.bmp"));
  EXPECT_EQ(resident.Find("Desktop", "Wallpaper"), "/home/u/new.bmp");
  // This save must add to what the file holds now. Writing back an older copy would drop
  // `Wallpaper`.
  ASSERT_TRUE(resident.Put("Settings", "Pos", "1"));
  quillobe::IniSettingsStore later(File());
  EXPECT_EQ(later.Find("Desktop", "Wallpaper"), "/home/u/new.bmp");
  EXPECT_EQ(later.Find("Settings", "Pos"), "1");
}

TEST_F(IniSettingsFile, SavingTheStoredValueAgainWritesNothing) {
  WriteFile("[Settings]\nPos=1\n");
  quillobe::IniSettingsStore store(File());
  struct stat before {};
  ASSERT_EQ(stat(File().c_str(), &before), 0);
  ASSERT_TRUE(store.Put("Settings", "Pos", "1"));
  struct stat after {};
  ASSERT_EQ(stat(File().c_str(), &after), 0);
  // A save that puts a new file in place of the old one changes the inode number. `Put` still
  // returns true, since the value is stored.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// What the user made of the settings file is kept: a read-only file is
// neither replaced nor made writable, a link is written through.
TEST_F(IniSettingsFile, AReadOnlyFileIsKeptAndALinkIsWrittenThrough) {
  WriteFile("[Settings]\nPos=0\n");
  // Mode 0444 does not stop a rename over the file, which needs write permission on the folder
  // only. The store itself has to respect the mode.
  ASSERT_EQ(chmod(File().c_str(), 0444), 0);
  {
    auto host = contract::MakeLinuxHost();
    EXPECT_FALSE(host->Store().Save(kApp, "Settings", "Pos", "1"));
    EXPECT_EQ(contract::ReadFileBytes(File()), "[Settings]\nPos=0\n");
    struct stat info {};
    ASSERT_EQ(stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
  }
  const std::string target = Folder() + "/real.ini";
  ASSERT_EQ(rename(File().c_str(), target.c_str()), 0);
  // Writable again, so that the link is all that differs from an ordinary save.
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  // A relative target counts from the link's folder, not from the working folder.
  ASSERT_EQ(symlink("real.ini", File().c_str()), 0);
  auto host = contract::MakeLinuxHost();
  EXPECT_TRUE(host->Store().Save(kApp, "Settings", "Pos", "1"));
  struct stat info {};
  // `lstat` describes the link itself, where `stat` would follow it and report the target.
  ASSERT_EQ(lstat(File().c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "still a link";
  EXPECT_EQ(contract::ReadFileBytes(target), "[Settings]\nPos=1\n");
}

// A FIFO, a device or a huge file in the settings file's place: nothing
// waits, nothing grows, nothing is written over it.
TEST_F(IniSettingsFile, OnlyAPlainFileOfAFewMegabytesIsRead) {
  mkdir(Folder().c_str(), 0700);
  // A valid beginning with `Pos=1`: a store that read only the start of the oversized file would
  // answer `1` instead of nothing.
  const std::string huge = "[Settings]\nPos=1\n";
  struct Case {
    const char* name;
    // Opening a FIFO for reading normally waits for a writer, and `/dev/zero` has no end, so a
    // store that simply read them would hang or fill memory.
    std::function<void()> make;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(File().c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", File().c_str()), 0); }},
      {"one byte past the limit",
       [&] {
         ASSERT_TRUE(contract::WriteFileBytes(File(), huge));
         // Extends the file with zeros to one byte more than the store accepts, without writing
         // megabytes.
         ASSERT_EQ(truncate(File().c_str(), quillobe::kMaxSettingsFileBytes + 1), 0);
       }},
  };
  for (const Case& c : cases) {
    // Clears what the previous case made; for a link this removes the link, not its target. On the
    // first round there is nothing to remove, and the result is ignored.
    unlink(File().c_str());
    c.make();
    auto host = contract::MakeLinuxHost();
    EXPECT_EQ(host->Store().Get(kApp, "Settings", "Pos"), "") << c.name;
    EXPECT_FALSE(host->Store().Save(kApp, "Settings", "Pos", "2")) << c.name;
  }
  unlink(File().c_str());
}

// 32767 favorites of paths 65 bytes long pass 4 MiB: such a store is
// written and read back whole. A save past the limit is refused, says why
// and leaves the file as it was.
TEST_F(IniSettingsFile, TheStoreNeverWritesAFileItWillNotRead) {
  std::vector<std::pair<std::string, std::string>> favorites;
  for (int n = 1; n <= 32767; ++n) {
    // Adding 100000 keeps the number at six digits, 100001 to 132767, so every path has the same
    // length. The 65534 values of 65 bytes make 4259710 bytes, already above 4194304 without their
    // keys.
    const std::string path = "/home/user/Pictures/wallpapers/2027/collection/picture-" +
                             std::to_string(100000 + n) + ".jpg";
    favorites.emplace_back("file " + std::to_string(n), path);
    favorites.emplace_back("name " + std::to_string(n), path);
  }
  {
    auto host = contract::MakeLinuxHost();
    ASSERT_TRUE(host->Store().SaveMany(kApp, "Favorite", favorites));
    // Saves once more into a store that is already past 4 MiB.
    ASSERT_TRUE(host->Store().Save(kApp, "Settings", "CurrentFile", favorites[0].second));
  }
  struct stat info {};
  ASSERT_EQ(stat(File().c_str(), &info), 0);
  EXPECT_GT(info.st_size, 4 << 20);
  {
    auto host = contract::MakeLinuxHost();
    EXPECT_EQ(host->Store().Get(kApp, "Favorite", "name 32767"), favorites.back().second);
    EXPECT_EQ(host->Store().Get(kApp, "Settings", "CurrentFile"), favorites[0].second);
  }

  unlink(File().c_str());
  // A limit of 4096 bytes makes refusal cheap to reach: the value of 5000 bytes below exceeds it
  // alone.
  quillobe::IniSettingsStore small(File(), 4096);
  ASSERT_TRUE(small.Save(kApp, "Settings", "Pos", "1"));
  const std::string before = contract::ReadFileBytes(File());
  EXPECT_FALSE(small.Save(kApp, "Favorite", "file 1", std::string(5000, 'a')));
  EXPECT_NE(small.WhyNotSaved().find("大きくなりすぎる"), std::string::npos) << small.WhyNotSaved();
  EXPECT_EQ(contract::ReadFileBytes(File()), before);
  // A save that fits is made, and the reason stays that of the failed one.
  EXPECT_TRUE(small.Save(kApp, "Settings", "Pos", "2"));
  EXPECT_NE(small.WhyNotSaved().find("大きくなりすぎる"), std::string::npos);
  EXPECT_EQ(quillobe::IniSettingsStore(File(), 4096).Get(kApp, "Settings", "Pos"), "2");
}

// A writer killed half-way leaves its hidden file; the next save removes
// it, also one that finds the value already stored, but not the file of a
// writer still at work (it holds its lock).
TEST_F(IniSettingsFile, LeftoversOfWritersThatAreGoneAreRemoved) {
  // `1` differs from the stored `0` and makes the store write; `0` is already stored, so the
  // cleaning must happen without a write.
  for (const char* value : {"1", "0"}) {
    WriteFile("[Settings]\nPos=0\n");
    ASSERT_TRUE(contract::WriteFileBytes(Folder() + "/.settings.ini.Ab12Cd", "[Settings]\nP"));
    ASSERT_TRUE(contract::WriteFileBytes(Folder() + "/.settings.ini.Zz99Yy", "busy"));
    const int busy = open((Folder() + "/.settings.ini.Zz99Yy").c_str(), O_RDONLY);
    ASSERT_GE(busy, 0);
    // A `flock` lock belongs to this one opening of the file. Another opening conflicts with it
    // even within the same process, so the test can play the other writer.
    ASSERT_EQ(flock(busy, LOCK_EX), 0);
    auto host = contract::MakeLinuxHost();
    ASSERT_TRUE(host->Store().Save(kApp, "Settings", "Pos", value));
    EXPECT_EQ(contract::AllEntries(Folder()),
              (std::vector<std::string>{".settings.ini.Zz99Yy", "settings.ini"}))
        << "saving Pos=" << value << " over Pos=0";
    // Closing the descriptor drops the lock, and the file is then removed so that the next round
    // starts without it.
    close(busy);
    unlink((Folder() + "/.settings.ini.Zz99Yy").c_str());
  }
}

}  // namespace
