// Files and folders on a real host: the properties the menus, the apply and
// the working bitmaps rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ContractHost.h"

namespace {

using quillobe::FileSystem;
using quillobe::kFileAttributeDirectory;

// Runs the host's file routines on real files in a scratch folder made for each test. WriteWhole
// goes through CreateReplacing, Write and Commit in that order and stops at the first failure;
// without Commit the path keeps what it had. ReadWhole and Listed turn contents and folders into
// plain values to compare. Paths are joined by simply appending the name, which works because the
// scratch folder ends with the separator.
bool WriteWhole(FileSystem& files, const std::string& path, const std::string& bytes) {
  std::unique_ptr<quillobe::OutputFile> out = files.CreateReplacing(path);
  return out && out->Write(bytes.data(), bytes.size()) && out->Commit();
}

// Failures come back as marker texts, not as an empty string, so they cannot be mistaken for an
// empty file and the failed comparison shows which step went wrong. A single Read must deliver the
// whole file.
std::string ReadWhole(FileSystem& files, const std::string& path) {
  std::unique_ptr<quillobe::InputFile> in = files.OpenRead(path);
  if (!in) return "<cannot open>";
  std::string bytes(static_cast<size_t>(in->Size()), '\0');
  if (in->Read(bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) return "<short>";
  return bytes;
}

// The listing without "." and "..", which Windows reports and Linux does not.
std::set<std::string> Listed(FileSystem& files, const std::string& folder,
                             std::string_view pattern) {
  // A set, so the tests do not depend on the order in which a host lists its entries.
  std::set<std::string> names;
  for (const std::string& name : files.ListFolder(folder, pattern)) {
    if (name != "." && name != "..") names.insert(name);
  }
  return names;
}

class FileSystemContract : public testing::Test {
 protected:
  void SetUp() override {
    host_ = contract::MakeContractHost();
    folder_ = contract::MakeScratchFolder();
  }
  FileSystem& Files() { return host_->Files(); }
  std::string Path(const std::string& name) const { return folder_ + name; }

  std::unique_ptr<quillobe::Host> host_;
  std::string folder_;
};

TEST_F(FileSystemContract, CanOpenForReadingOnlyExistingFiles) {
  ASSERT_TRUE(WriteWhole(Files(), Path("a.jpg"), "x"));
  ASSERT_TRUE(Files().CreateFolder(Path("sub")));
  EXPECT_TRUE(Files().CanOpenForReading(Path("a.jpg")));
  EXPECT_FALSE(Files().CanOpenForReading(Path("sub"))) << "a folder is not a readable file";
  EXPECT_FALSE(Files().CanOpenForReading(Path("missing.jpg")));
  EXPECT_FALSE(Files().CanOpenForReading(""));
}

TEST_F(FileSystemContract, AttributesTellFoldersFromFiles) {
  ASSERT_TRUE(WriteWhole(Files(), Path("file.bmp"), "x"));
  ASSERT_TRUE(Files().CreateFolder(Path("folder")));
  std::optional<uint32_t> file = Files().GetAttributes(Path("file.bmp"));
  std::optional<uint32_t> folder = Files().GetAttributes(Path("folder"));
  // Both must hold a value before they are dereferenced below; ASSERT leaves the test otherwise.
  ASSERT_TRUE(file && folder);
  // Only the directory bit is looked at, since a host may report other attributes beside it.
  EXPECT_EQ(*file & kFileAttributeDirectory, 0u);
  EXPECT_EQ(*folder & kFileAttributeDirectory, kFileAttributeDirectory);
  EXPECT_FALSE(Files().GetAttributes(Path("missing")).has_value());
}

TEST_F(FileSystemContract, ListFolderMatchesIgnoringCaseAndLeavesHiddenEntriesOut) {
  // The pattern has to match up to the end of the name: "*.jpg" takes the first three, but neither
  // e.jpeg nor f.jpg.txt, where .jpg is followed by more.
  for (const char* name : {"a.jpg", "B.JPG", "c.Jpg", "d.bmp", "e.jpeg", "f.jpg.txt"}) {
    ASSERT_TRUE(WriteWhole(Files(), Path(name), "x")) << name;
  }
  ASSERT_TRUE(Files().CreateFolder(Path("Sub")));
  const std::string hidden = contract::MakeHiddenFile(folder_, "hidden.jpg");
  // Without this check, a hidden file that was never made would also be missing from the listings,
  // and the test would pass for the wrong reason.
  ASSERT_TRUE(Files().GetAttributes(Path(hidden)).has_value()) << "the hidden file exists";

  EXPECT_EQ(Listed(Files(), folder_, "*.jpg"), (std::set<std::string>{"a.jpg", "B.JPG", "c.Jpg"}));
  EXPECT_EQ(Listed(Files(), folder_, "*.BMP"), (std::set<std::string>{"d.bmp"}));
  // "*" also matches names without a dot and lists folders among the files, so a caller that wants
  // only files must look at the attributes.
  EXPECT_EQ(
      Listed(Files(), folder_, "*"),
      (std::set<std::string>{"a.jpg", "B.JPG", "c.Jpg", "d.bmp", "e.jpeg", "f.jpg.txt", "Sub"}));
  EXPECT_TRUE(Listed(Files(), Path("missing") + Files().Separator(), "*").empty());
  // A file named as a folder (a rotation folder that became a file) lists nothing.
  EXPECT_TRUE(Listed(Files(), Path("d.bmp") + Files().Separator(), "*").empty());
}

TEST_F(FileSystemContract, ListedEntriesCarryTheDirectoryBitThatGetAttributesReports) {
  ASSERT_TRUE(WriteWhole(Files(), Path("file.jpg"), "x"));
  ASSERT_TRUE(Files().CreateFolder(Path("folder.jpg")));  // named like a picture
  ASSERT_TRUE(Files().CreateFolder(Path("sub")));
  // Counts the entries compared, because a loop over an empty listing would pass without checking
  // anything.
  size_t seen = 0;
  for (const quillobe::FolderEntry& entry : Files().ListFolderEntries(folder_, "*")) {
    if (entry.name == "." || entry.name == "..") continue;
    ++seen;
    std::optional<uint32_t> attributes = Files().GetAttributes(Path(entry.name));
    ASSERT_TRUE(attributes.has_value()) << entry.name;
    EXPECT_EQ(entry.attributes & kFileAttributeDirectory, *attributes & kFileAttributeDirectory)
        << entry.name;
  }
  EXPECT_EQ(seen, 3u);
}

TEST_F(FileSystemContract, CreateReplacingChangesNothingUntilCommitted) {
  const std::string path = Path("temp.bmp");
  ASSERT_TRUE(WriteWhole(Files(), path, "old contents"));
  {
    // This writer is destroyed at the end of the block without Commit, so its destructor must
    // discard what was written along with any temporary file.
    std::unique_ptr<quillobe::OutputFile> out = Files().CreateReplacing(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->Write("new", 3));
    EXPECT_EQ(ReadWhole(Files(), path), "old contents") << "while being written";
  }
  EXPECT_EQ(ReadWhole(Files(), path), "old contents") << "dropped without Commit";
  EXPECT_EQ(Listed(Files(), folder_, "*"), (std::set<std::string>{"temp.bmp"}))
      << "nothing left beside it";

  std::unique_ptr<quillobe::OutputFile> out = Files().CreateReplacing(path);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->Write("0123456789", 10));
  // Seek takes a position from the start, and writing there overwrites without inserting or
  // cutting: "ab" replaces the bytes at 2 and 3, so 0123456789 becomes 01ab456789 and stays 10
  // bytes long.
  ASSERT_TRUE(out->Seek(2));
  ASSERT_TRUE(out->Write("ab", 2));
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(ReadWhole(Files(), path), "01ab456789");
}

TEST_F(FileSystemContract, OpenReadServesLargeReadsAndSeeks) {
  std::string bytes(200'000, '\0');
  // The pattern repeats every 251 bytes, which does not divide a block of 65536, so data from the
  // wrong block is noticed: byte 0 is 0, while byte 65536 is 65536 * 7 % 251 = 175.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(WriteWhole(Files(), Path("big.bin"), bytes));
  std::unique_ptr<quillobe::InputFile> in = Files().OpenRead(Path("big.bin"));
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Size(), bytes.size());
  std::string chunk(65536, '\0');
  ASSERT_EQ(in->Read(chunk.data(), chunk.size()), 65536);
  EXPECT_EQ(chunk, bytes.substr(0, 65536));
  // From 190,000 only 10,000 of the 200,000 bytes are left, fewer than the 65,536 asked for.
  ASSERT_TRUE(in->Seek(190'000));
  ASSERT_EQ(in->Read(chunk.data(), chunk.size()), 10'000) << "a read at the end is short";
  // Only the first 10,000 bytes are compared; the rest of chunk still holds the read before.
  EXPECT_EQ(chunk.substr(0, 10'000), bytes.substr(190'000));
  // At the end a read gives 0, which is an end and not an error.
  EXPECT_EQ(in->Read(chunk.data(), chunk.size()), 0);
  EXPECT_FALSE(Files().OpenRead(Path("missing.bin")));
  EXPECT_FALSE(Files().OpenRead(folder_));
}

TEST_F(FileSystemContract, CreateFolderMakesParentsAndDeleteFileRemovesFiles) {
  const char sep = Files().Separator();
  // Neither "one" nor "two" exists yet, so a single call has to make all three levels.
  const std::string deep = Path("one") + sep + "two" + sep + "three";
  ASSERT_TRUE(Files().CreateFolder(deep));
  EXPECT_TRUE(Files().CreateFolder(deep)) << "an existing folder is fine";
  std::optional<uint32_t> attributes = Files().GetAttributes(deep);
  ASSERT_TRUE(attributes);
  EXPECT_NE(*attributes & kFileAttributeDirectory, 0u);

  const std::string file = deep + sep + "x.bmp";
  ASSERT_TRUE(WriteWhole(Files(), file, "x"));
  EXPECT_TRUE(Files().DeleteFile(file));
  EXPECT_FALSE(Files().CanOpenForReading(file));
  EXPECT_FALSE(Files().DeleteFile(file)) << "nothing left to delete";
}

TEST(HostContract, FoldersHaveTheirDocumentedShape) {
  std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
  const char sep = host->Files().Separator();
  const std::string program = host->ProgramFolder();
  ASSERT_FALSE(program.empty());
  // The program folder comes without a closing separator, while the wallpaper folder below comes
  // with one. Code that appends a file name must add the separator to the first and not to the
  // second.
  EXPECT_NE(program.back(), sep);
  std::optional<uint32_t> attributes = host->Files().GetAttributes(program);
  ASSERT_TRUE(attributes) << "the program's folder exists: " << program;
  EXPECT_NE(*attributes & kFileAttributeDirectory, 0u);
  EXPECT_FALSE(host->Files().WindowsFolder().empty());
  const std::string wallpapers = host->Files().SystemWallpaperFolder();
  ASSERT_FALSE(wallpapers.empty());
  EXPECT_EQ(wallpapers.back(), sep);
  EXPECT_FALSE(host->Files().DocumentsFolder().empty());
  EXPECT_FALSE(host->Files().PicturesFolder().empty());
}

}  // namespace
