// Linux files and folders: the order and patterns of listings, hidden
// names, the user's folders and the temporary files of CreateReplacing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "ContractHost.h"
#include "linux/LinuxContract.h"
#include "platform/linux/PosixFileSystem.h"

namespace {

using quillobe::PosixFileSystem;

TEST(PosixFileSystem, FoldersListInAscendingOrderIgnoringCaseWithoutHiddenNames) {
  const std::string folder = contract::MakeScratchFolder();
  // The expected order depends on folding letters to upper case. 'Z' is 0x5A and '_' is 0x5F, so
  // Z.jpg comes before _x.jpg; folded to lower case, _x.jpg would lead the list. '.' sorts below
  // '2', which puts a.jpg before a2.jpg.
  for (const char* name : {"b.jpg", "A.jpg", "c.JPG", "a2.jpg", "_x.jpg", "Z.jpg", "a.jpg",
                           ".hidden.jpg", "写真.jpg"}) {
    ASSERT_TRUE(contract::WriteFileBytes(folder + name, "x")) << name;
  }
  // The name does not match *.jpg, so this folder has no part in the listing; it serves the
  // attribute check below.
  ASSERT_EQ(mkdir((folder + ".hiddenfolder").c_str(), 0700), 0);
  PosixFileSystem files;
  // "A.jpg" and "a.jpg" differ only in case: the upper-case one first, always.
  EXPECT_EQ(files.ListFolder(folder, "*.jpg"),
            (std::vector<std::string>{"A.jpg", "a.jpg", "a2.jpg", "b.jpg", "c.JPG", "Z.jpg",
                                      "_x.jpg", "写真.jpg"}));
  EXPECT_EQ(files.GetAttributes(folder + ".hidden.jpg"), quillobe::kFileAttributeHidden);
  // The trailing slash must not keep the leading dot of the last name from being seen, and both
  // flags come back in one value.
  EXPECT_EQ(files.GetAttributes(folder + ".hiddenfolder/"),
            quillobe::kFileAttributeHidden | quillobe::kFileAttributeDirectory);
  // Zero means a plain visible file here, so it cannot be read as a failed lookup.
  EXPECT_EQ(files.GetAttributes(folder + "b.jpg"), 0u);
}

TEST(PosixFileSystem, LinksListAsWhatTheyNameAndDanglingOnesAreLeftOut) {
  const std::string folder = contract::MakeScratchFolder();
  ASSERT_EQ(mkdir((folder + "real").c_str(), 0700), 0);
  ASSERT_TRUE(contract::WriteFileBytes(folder + "real/p.jpg", "x"));
  // A relative target is resolved from the folder that holds the link, so these links work
  // whatever the current folder is.
  ASSERT_EQ(symlink("real", (folder + "linked.jpg").c_str()), 0);
  ASSERT_EQ(symlink("real/p.jpg", (folder + "file.jpg").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (folder + "dangling.jpg").c_str()), 0);
  PosixFileSystem files;
  std::vector<std::string> seen;
  // The pattern is tried on the link's own name while the attributes come from its target:
  // linked.jpg is listed with 16 because it names a folder, and the folder "real" itself fails the
  // pattern.
  for (const quillobe::FolderEntry& entry : files.ListFolderEntries(folder, "*.jpg")) {
    seen.push_back(entry.name + ":" + std::to_string(entry.attributes));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"file.jpg:0", "linked.jpg:16"}));
}

TEST(PosixFileSystem, PatternsMatchIgnoringLetterCase) {
  // The pattern must cover the whole name, so a.jpg.txt fails *.jpg. '*' may stand for nothing,
  // which lets .jpg match while jpg lacks the dot, and '?' takes exactly one character, so "a"
  // fails a?.
  const struct {
    const char* name;
    const char* pattern;
    bool matches;
  } kCases[] = {
      {"a.jpg", "*.jpg", true},
      {"a.JPG", "*.jpg", true},
      {"a.jpg", "*.JPG", true},
      {"a.jpg.txt", "*.jpg", false},
      {"a.jpeg", "*.jpg", false},
      {"jpg", "*.jpg", false},
      {".jpg", "*.jpg", true},
      {"a.b.jpg", "*.jpg", true},
      {"x", "*", true},
      {"", "*", true},
      {"ab", "a?", true},
      {"a", "a?", false},
      {"写真.JPG", "*.jpg", true},
      {"aXbXc", "a*b*c", true},
      {"abc", "a*b*d", false},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(quillobe::MatchesPattern(row.name, row.pattern), row.matches)
        << row.name << " against " << row.pattern;
  }
}

TEST(PosixFileSystem, AFifoIsNeitherReadableNorWaitedFor) {
  const std::string fifo = contract::MakeScratchFolder() + "pipe.jpg";
  // A plain blocking open of a FIFO for reading waits until some writer opens it. None does here,
  // so a regression would show as a test that hangs, not as a failed check.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PosixFileSystem files;
  EXPECT_FALSE(files.CanOpenForReading(fifo));
  EXPECT_FALSE(files.OpenRead(fifo));
}

TEST(PosixFileSystem, CreateReplacingLeavesNoTemporaryFileBehind) {
  const std::string folder = contract::MakeScratchFolder();
  PosixFileSystem files;
  {
    auto out = files.CreateReplacing(folder + "temp.bmp");
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->Write("abc", 3));
    // ListFolder skips hidden names, so an empty result does not mean an empty folder; AllEntries
    // below shows the hidden ones too.
    EXPECT_EQ(files.ListFolder(folder, "*"), std::vector<std::string>{})
        << "the file being written is hidden";
  }
  // The writer went out of scope without Commit, so its destruction alone has to remove the
  // temporary file.
  EXPECT_EQ(contract::AllEntries(folder), std::vector<std::string>{}) << "dropped";
  auto out = files.CreateReplacing(folder + "temp.bmp");
  ASSERT_TRUE(out && out->Write("abc", 3) && out->Commit());
  EXPECT_EQ(contract::AllEntries(folder), std::vector<std::string>{"temp.bmp"}) << "committed";
  struct stat info {};
  ASSERT_EQ(stat((folder + "temp.bmp").c_str(), &info), 0);
  // The mask can only be read by setting another, so it is zero for a moment and then put back.
  // With a mask of 022 the expected mode is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "an ordinary file, not a private temporary";
  EXPECT_FALSE(files.CreateReplacing(folder + "no/such/folder/temp.bmp"));
}

// A file that cannot be opened reads as an empty string, so callers compare with text that is not
// empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// More pieces than one system call takes, empty ones among them, beside
// small and large plain writes: the file holds every byte in its place.
TEST(PosixFileSystem, GatheredWritesPutEveryPieceInPlace) {
  const std::string folder = contract::MakeScratchFolder();
  PosixFileSystem files;
  std::vector<std::vector<uint8_t>> stored;
  // Linux takes at most 1024 pieces in one writev, so 2500 need several calls. Each seventh piece,
  // from 0 on, is empty and the others hold 100 to 112 bytes: piece 8 is 108 bytes of value 8. The
  // changing fill value makes a lost or swapped piece show.
  for (int i = 0; i < 2500; ++i) {
    stored.emplace_back(static_cast<size_t>(i % 7 == 0 ? 0 : 100 + i % 13),
                        static_cast<uint8_t>(i));
  }
  // The spans only point into the vectors of stored, which must stay alive and unchanged until the
  // gathered write is done.
  std::vector<std::span<const uint8_t>> pieces(stored.begin(), stored.end());
  std::string expected = "head";
  for (const auto& piece : stored) expected.append(piece.begin(), piece.end());
  const std::string large(200000, 'L');
  expected += large + "tail";
  auto out = files.CreateReplacing(folder + "rotate.bmp");
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->Write("head", 4));
  ASSERT_TRUE(out->WriteGathered(pieces));
  ASSERT_TRUE(out->Write(large.data(), large.size()));  // on the writer's thread
  ASSERT_TRUE(out->Write("tail", 4));
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(ReadAll(folder + "rotate.bmp"), expected);
}

// A file that cannot grow as far as the pieces reach (here a size limit;
// a full disk alike) fails the write and its commit, and leaves the old
// file as it was and no other behind.
TEST(PosixFileSystem, AGatheredWriteThatFailsPartWayLeavesNoFile) {
  const std::string folder = contract::MakeScratchFolder();
  PosixFileSystem files;
  {
    auto old = files.CreateReplacing(folder + "rotate.bmp");
    ASSERT_TRUE(old && old->Write("old", 3) && old->Commit());
  }
  const std::vector<uint8_t> bytes(6000, 7);
  // Three views of the same 6000 bytes make 18000, past the limit of 10000 set below: the first
  // piece fits and the second crosses the limit.
  const std::vector<std::span<const uint8_t>> pieces(3, std::span<const uint8_t>(bytes));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // return an error instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
  // privileges.
  limited.rlim_cur = 10000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto out = files.CreateReplacing(folder + "rotate.bmp");
  // Results are kept in variables and checked only after the limit and the signal handler are
  // restored. A failed ASSERT returns from the test at once and would leave both changed for the
  // tests that follow in this process.
  const bool written = out && out->WriteGathered(pieces);
  // Commit is called even though the write failed: the writer has to remember the failure and not
  // put a partial file in place of the old one.
  const bool committed = out && out->Commit();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  ASSERT_TRUE(out);
  EXPECT_FALSE(written);
  EXPECT_FALSE(committed);
  EXPECT_EQ(ReadAll(folder + "rotate.bmp"), "old");
  // The writer is still alive here, so the temporary file must be gone by the end of the failed
  // Commit, not only on destruction.
  EXPECT_EQ(contract::AllEntries(folder), std::vector<std::string>{"rotate.bmp"});
}

TEST(PosixFileSystem, UserFoldersComeFromUserDirsOrTheHomeFolder) {
  contract::ScopedXdgEnvironment env;
  // This folder is never created, so the answers are built from the value of HOME without asking
  // that the folders exist.
  const std::string home = contract::MakeScratchFolder() + "home";
  contract::ScopedVariable setHome("HOME", home);
  PosixFileSystem files;
  EXPECT_EQ(files.DocumentsFolder(), home + "/Documents");
  EXPECT_EQ(files.PicturesFolder(), home + "/Pictures");

  ASSERT_TRUE(contract::WriteFileBytes(env.ConfigHome() + "/user-dirs.dirs",
                                       "# written by xdg-user-dirs-update\n"
                                       "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                                       "XDG_PICTURES_DIR=\"$HOME/画像\"\n"
                                       "XDG_MUSIC_DIR=\"$HOME/Music\"\n"));
  // The same object answered before the file was there, so the folders must be looked up again on
  // each call and not kept from the first. The trailing slash of "/srv/docs/" is dropped, and
  // $HOME below is replaced by its value.
  EXPECT_EQ(files.DocumentsFolder(), "/srv/docs");
  EXPECT_EQ(files.PicturesFolder(), home + "/画像");
  EXPECT_EQ(files.WindowsFolder(), "/usr/share/wallpapers");
  EXPECT_EQ(files.SystemWallpaperFolder(), "/usr/share/backgrounds/");
}

// A writer killed half-way leaves ".temp.bmp.XXXXXX", a replace cut short
// its ".old" name: the next write removes both, but not a live writer's.
TEST(PosixFileSystem, LeftoversOfWritersThatAreGoneAreRemoved) {
  const std::string folder = contract::MakeScratchFolder();
  ASSERT_TRUE(contract::WriteFileBytes(folder + ".temp.bmp.Ab12Cd", "BM half"));
  ASSERT_TRUE(contract::WriteFileBytes(folder + ".temp.bmp.Qq11Rr.old", "BM old"));
  // This one has the same form but belongs to another target, so a cleanup matching on the suffix
  // alone would wrongly take it.
  ASSERT_TRUE(contract::WriteFileBytes(folder + ".other.bmp.Ab12Cd", "not ours"));
  PosixFileSystem files;
  // This writer stays open and uncommitted while a second one for the same target runs from start
  // to commit.
  auto live = files.CreateReplacing(folder + "temp.bmp");
  ASSERT_TRUE(live && live->Write("abc", 3));
  auto out = files.CreateReplacing(folder + "temp.bmp");
  ASSERT_TRUE(out && out->Write("abc", 3) && out->Commit());
  std::vector<std::string> entries = contract::AllEntries(folder);
  // The live writer's temporary name is not known to the test, so it is covered by the total, and
  // the other names are checked one by one.
  EXPECT_EQ(entries.size(), 3u) << "the live writer's file, .other.bmp's and temp.bmp";
  EXPECT_EQ(std::count(entries.begin(), entries.end(), ".other.bmp.Ab12Cd"), 1);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), ".temp.bmp.Ab12Cd"), 0);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), ".temp.bmp.Qq11Rr.old"), 0);
  EXPECT_TRUE(live->Commit()) << "the live writer was left alone";
}

// A FIFO as user-dirs.dirs: the folders fall back at once.
TEST(PosixFileSystem, AFifoAsUserDirsIsNotWaitedFor) {
  contract::ScopedXdgEnvironment env;
  const std::string home = contract::MakeScratchFolder() + "home";
  contract::ScopedVariable setHome("HOME", home);
  // Nobody opens the other end, so reading this the ordinary way would block the lookup for good.
  ASSERT_EQ(mkfifo((env.ConfigHome() + "/user-dirs.dirs").c_str(), 0600), 0);
  PosixFileSystem files;
  EXPECT_EQ(files.PicturesFolder(), home + "/Pictures");
}

// Relative paths are made full against the current folder.
TEST(PosixFileSystem, FullPathsStartAtTheCurrentFolder) {
  const std::string folder = contract::MakeScratchFolder();
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The current folder belongs to the whole process. The checks that follow are EXPECTs, which go
  // on after a failure, so the chdir back at the end is still reached.
  ASSERT_EQ(chdir(folder.c_str()), 0);
  PosixFileSystem files;
  EXPECT_EQ(files.FullPath("a.jpg"), folder + "a.jpg");
  // Neither sub nor a.jpg exists, so the path is made full without needing the file, and the "./"
  // is dropped.
  EXPECT_EQ(files.FullPath("./sub/a.jpg"), folder + "sub/a.jpg");
  EXPECT_EQ(files.FullPath("/abs/a.jpg"), "/abs/a.jpg");
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
