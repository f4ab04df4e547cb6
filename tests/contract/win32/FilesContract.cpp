// The Windows host's files and folders: wide paths (names outside the ANSI
// code page), enumeration without hidden and system entries, the
// open-for-reading test, and replacing a file only on commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Win32TestSupport.h"
#include "platform/win32/Win32Host.h"

namespace quillobe::win32 {
namespace {

using Names = std::vector<std::string>;

// The length comes from strlen, so the closing NUL is left out and the result compares equal to
// the raw bytes of a file written from the same text.
std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + std::strlen(text));
}

// The chain stops at the first failure: a null file from CreateReplacing gives false, and a failed
// Write is not followed by Commit. The OutputFile is destroyed on return, so its handle is gone
// before a caller reopens the path.
bool WriteAndCommit(FileSystem& files, const std::string& path, const char* text) {
  std::unique_ptr<OutputFile> out = files.CreateReplacing(path);
  return out && out->Write(text, std::strlen(text)) && out->Commit();
}

// Listings are compared sorted, so no test depends on the order the file system returns. The sort
// is by byte: "." comes before letters, and 'B' (0x42) before 'a' (0x61).
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// files_ is a reference into host_, so host_ has to stay declared before it.
class Win32FilesContract : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch_;
  Win32Host host_{L"Local\\QuillobeContract.Files"};
  FileSystem& files_ = host_.Files();
};

TEST_F(Win32FilesContract, NamesOutsideTheAnsiCodePageWorkThroughout) {
  // The emoji needs two UTF-16 units and the Hangul has no place in code page 932, so a narrow
  // call anywhere on the way would lose the name.
  const std::string folder = scratch_.Path("사진 😀");
  // Neither the scratch subfolder nor its child exists yet; one call has to create three levels.
  ASSERT_TRUE(files_.CreateFolder(folder + "\\하위\\더 깊이"));
  const std::string file = folder + "\\풍경 🌄.jpg";
  ASSERT_TRUE(WriteAndCommit(files_, file, "first"));

  EXPECT_TRUE(files_.CanOpenForReading(file));
  // Each fallback is picked to fail its check when the entry is missing: 0 lacks the directory bit
  // wanted here, and the directory bit is the one not wanted for the file below.
  EXPECT_EQ(files_.GetAttributes(folder + "\\하위").value_or(0) & kFileAttributeDirectory,
            kFileAttributeDirectory);
  EXPECT_EQ(files_.GetAttributes(file).value_or(kFileAttributeDirectory) & kFileAttributeDirectory,
            0u);
  EXPECT_EQ(files_.ListFolder(folder + "\\", "*.jpg"), (Names{"풍경 🌄.jpg"}));
  // Unlike "*.jpg", the pattern "*" also returns "." and "..".
  EXPECT_EQ(Sorted(files_.ListFolder(folder + "\\", "*")),
            (Names{".", "..", "풍경 🌄.jpg", "하위"}));

  // Replaces the 5 bytes of "first" with 14, so a size or content left from the old file would
  // show.
  ASSERT_TRUE(WriteAndCommit(files_, file, "second, longer"));
  std::unique_ptr<InputFile> in = files_.OpenRead(file);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Size(), 14u);
  char buffer[32] = {};
  // A read asking for 32 bytes returns the 14 there are. The buffer began zeroed, so the text is
  // terminated for the comparison below.
  EXPECT_EQ(in->Read(buffer, sizeof buffer), 14);
  EXPECT_STREQ(buffer, "second, longer");
  // Offset 8 is just past "second, ", which leaves the 6 bytes of "longer".
  EXPECT_TRUE(in->Seek(8));
  EXPECT_EQ(in->Read(buffer, 6), 6);
  EXPECT_EQ(std::string(buffer, 6), "longer");
  // Closes the handle first, since an open one can keep Windows from deleting the file.
  in.reset();

  EXPECT_TRUE(files_.DeleteFile(file));
  EXPECT_FALSE(files_.DeleteFile(file));
  EXPECT_FALSE(files_.GetAttributes(file).has_value());
}

TEST_F(Win32FilesContract, ReplacingChangesNothingUntilCommitAndLeavesNoTemporaryFile) {
  const std::string file = scratch_.Path("temp.bmp");
  ASSERT_TRUE(WriteAndCommit(files_, file, "old"));
  {
    std::unique_ptr<OutputFile> out = files_.CreateReplacing(file);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->Write("new data", 8));
    // Read while the replacement is still open and holds 8 new bytes: the target must still have
    // its old content.
    EXPECT_EQ(testing::ReadRaw(file), Bytes("old"));
  }  // dropped without Commit
  EXPECT_EQ(testing::ReadRaw(file), Bytes("old"));
  // The exact listing is what shows that dropping the writer took its temporary file along.
  EXPECT_EQ(Sorted(files_.ListFolder(scratch_.Path(), "*")), (Names{".", "..", "temp.bmp"}));

  // Seek back and patch, as the BMP writer does with its header.
  std::unique_ptr<OutputFile> out = files_.CreateReplacing(file);
  ASSERT_TRUE(out);
  // Eight bytes, then four written over the start: "xxxxdata" becomes "headdata", and the tail
  // survives the seek.
  ASSERT_TRUE(out->Write("xxxxdata", 8));
  ASSERT_TRUE(out->Seek(0));
  ASSERT_TRUE(out->Write("head", 4));
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(testing::ReadRaw(file), Bytes("headdata"));
  EXPECT_EQ(Sorted(files_.ListFolder(scratch_.Path(), "*")), (Names{".", "..", "temp.bmp"}));
}

TEST_F(Win32FilesContract, ACommitThatCannotReplaceFailsAndCleansUp) {
  const std::string target = scratch_.Path("a folder");
  ASSERT_TRUE(files_.CreateFolder(target));
  // Opening succeeds although the target is a folder; the refusal comes at Commit, when the file
  // would take the folder's place.
  std::unique_ptr<OutputFile> out = files_.CreateReplacing(target);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->Write("data", 4));
  EXPECT_FALSE(out->Commit());
  // The writer has to be gone before the listing, so that cleanup done by its destructor counts
  // too.
  out.reset();
  EXPECT_EQ(Sorted(files_.ListFolder(scratch_.Path(), "*")), (Names{".", "..", "a folder"}));
  // With no parent folder there is nowhere to write, so the failure comes at creation, as a null
  // pointer.
  EXPECT_FALSE(files_.CreateReplacing(scratch_.Path("no such folder\\x.bmp")));
}

TEST_F(Win32FilesContract, ListingLeavesHiddenAndSystemEntriesOutAndIgnoresLetterCase) {
  for (const char* name : {"a.jpg", "B.JPG", "hidden.jpg", "system.jpg", "c.bmp"}) {
    // The files are written while still ordinary; the attributes are set afterwards.
    ASSERT_TRUE(WriteAndCommit(files_, scratch_.Path(name), "x"));
  }
  ASSERT_TRUE(files_.CreateFolder(scratch_.Path("hidden folder")));
  SetFileAttributesW(Widen(scratch_.Path("hidden.jpg")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(Widen(scratch_.Path("system.jpg")).c_str(), FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributesW(Widen(scratch_.Path("hidden folder")).c_str(),
                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  // Without a kept hidden attribute the listings below would fail for a reason that is not the
  // host's, so the test stops here.
  ASSERT_NE(GetFileAttributesW(Widen(scratch_.Path("hidden.jpg")).c_str()) & FILE_ATTRIBUTE_HIDDEN,
            0u)
      << "this file system keeps no hidden attribute";

  EXPECT_EQ(Sorted(files_.ListFolder(scratch_.Path(), "*.jpg")), (Names{"B.JPG", "a.jpg"}));
  EXPECT_EQ(Sorted(files_.ListFolder(scratch_.Path(), "*")),
            (Names{".", "..", "B.JPG", "a.jpg", "c.bmp"}));
  // A missing folder gives an empty list, without even "." and "..".
  EXPECT_TRUE(files_.ListFolder(scratch_.Path("missing\\"), "*").empty());
}

TEST_F(Win32FilesContract, OpenForReadingFailsForFoldersMissingFilesAndLockedFiles) {
  const std::string file = scratch_.Path("a.jpg");
  ASSERT_TRUE(WriteAndCommit(files_, file, "x"));
  EXPECT_TRUE(files_.CanOpenForReading(file));
  EXPECT_FALSE(files_.CanOpenForReading(scratch_.Path()));
  EXPECT_FALSE(files_.CanOpenForReading(scratch_.Path("missing.jpg")));
  EXPECT_FALSE(files_.CanOpenForReading(""));
  EXPECT_FALSE(files_.OpenRead(scratch_.Path()));

  // Another program reading still lets us read; one holding it exclusively does not.
  HANDLE reader = CreateFileW(Widen(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // The reader shares read access, so a second open for reading succeeds.
  EXPECT_TRUE(files_.CanOpenForReading(file));
  CloseHandle(reader);
  // Share mode 0 refuses every further open until this handle is closed.
  HANDLE locker = CreateFileW(Widen(file).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locker, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(files_.CanOpenForReading(file));
  CloseHandle(locker);
}

TEST_F(Win32FilesContract, StandardFolders) {
  const std::string windows = files_.WindowsFolder();
  // The size check guards the substr and back calls below.
  ASSERT_GE(windows.size(), 3u);
  EXPECT_EQ(windows.substr(1, 2), ":\\");
  // No trailing backslash here, while the wallpaper folder ends with one: C:\Windows would give
  // C:\Windows\Web\Wallpaper\.
  EXPECT_NE(windows.back(), '\\');
  EXPECT_EQ(files_.SystemWallpaperFolder(), windows + "\\Web\\Wallpaper\\");
  for (const std::string& folder : {files_.DocumentsFolder(), files_.PicturesFolder()}) {
    SCOPED_TRACE(folder);
    ASSERT_GE(folder.size(), 3u);
    EXPECT_EQ(folder.substr(1, 2), ":\\");
    EXPECT_NE(folder.back(), '\\');
  }
  EXPECT_NE(files_.DocumentsFolder(), files_.PicturesFolder());
  EXPECT_EQ(files_.Separator(), '\\');
}

}  // namespace
}  // namespace quillobe::win32
