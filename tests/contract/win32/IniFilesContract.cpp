// The Windows host's INI files as bytes: an ANSI (code page 932) file while
// every text fits it, UTF-16LE with a byte-order mark from the first text
// that does not, and files of either kind made elsewhere read and written in
// their own encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Win32TestSupport.h"
#include "platform/win32/Win32IniFiles.h"

namespace quillobe::win32 {
namespace {

// Bytes pass through unchanged, so code page 932 text can be given with hex escapes.
std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Puts the byte-order mark FF FE first, then each unit low byte first: 夕 (U+5915) becomes 15 59.
// An emoji is two wchar_t on Windows and so gives four bytes.
std::vector<uint8_t> Utf16Le(std::wstring_view text) {
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
  }
  return bytes;
}

class Win32IniFilesContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected ANSI bytes hold for code page 932 alone, so under another one the tests are
    // skipped, not failed.
    if (GetACP() != 932) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 932";
  }
  bool Write(std::string_view section, std::string_view key, std::string_view value) {
    return ini_->WriteString(section, key, value, path_);
  }
  std::string Read(std::string_view section, std::string_view key) {
    // The default "<absent>" tells a missing key from one with an empty value.
    return ini_->ReadString(section, key, "<absent>", path_);
  }

  testing::ScratchFolder scratch_;
  // Built from scratch_, which must stay declared above it.
  std::string path_ = scratch_.Path("individuals.ini");
  std::unique_ptr<IniFiles> ini_ = MakeWin32IniFiles();
};

TEST_F(Win32IniFilesContract, StaysAnsiWhileEveryTextFitsThenTurnsUnicode) {
  ASSERT_TRUE(Write("Main", "Count", "1"));
  ASSERT_TRUE(Write("no1", "DisplayName", "夕焼け"));
  // 夕 is the bytes 97 5B, and 5B is also '['. The second byte of a character must not be taken for
  // the start of a section.
  EXPECT_EQ(testing::ReadRaw(path_),
            Bytes("[Main]\r\nCount=1\r\n[no1]\r\nDisplayName=\x97[\x8F\xC4\x82\xAF\r\n"))
      << "code page 932, as the profile calls write it";

  ASSERT_TRUE(Write("no1", "SourceFile", "C:\\été.jpg")) << "é is not in code page 932";
  // One text outside the code page converts the whole file: the earlier lines are rewritten as
  // UTF-16 and the new key goes at the end of its section.
  EXPECT_EQ(testing::ReadRaw(path_), Utf16Le(L"[Main]\r\nCount=1\r\n[no1]\r\nDisplayName=夕焼け\r\n"
                                             L"SourceFile=C:\\été.jpg\r\n"));
  EXPECT_EQ(Read("no1", "DisplayName"), "夕焼け") << "what was there before stays";
  EXPECT_EQ(Read("no1", "SourceFile"), "C:\\été.jpg");

  ASSERT_TRUE(Write("no1", "DisplayName", "夕")) << "an ANSI text into a Unicode file";
  // The value changes in its old place, ahead of SourceFile.
  EXPECT_EQ(testing::ReadRaw(path_), Utf16Le(L"[Main]\r\nCount=1\r\n[no1]\r\nDisplayName=夕\r\n"
                                             L"SourceFile=C:\\été.jpg\r\n"))
      << "the file stays Unicode";
}

TEST_F(Win32IniFilesContract, FilesMadeElsewhereKeepTheirEncoding) {
  ASSERT_TRUE(testing::WriteRaw(path_, Utf16Le(L"[no1]\r\nDisplayName=한국\r\n")));
  EXPECT_EQ(Read("no1", "DisplayName"), "한국");
  // Plain ASCII, yet it has to be added as UTF-16, since the file's byte-order mark decides.
  ASSERT_TRUE(Write("no1", "FileName", "no1.bmp"));
  EXPECT_EQ(testing::ReadRaw(path_), Utf16Le(L"[no1]\r\nDisplayName=한국\r\nFileName=no1.bmp\r\n"));

  // Overwrites the same path with the other encoding, so the next read must go by what the file
  // holds now.
  ASSERT_TRUE(testing::WriteRaw(path_, Bytes("[no1]\r\nDisplayName=\x97[\r\n")));
  EXPECT_EQ(Read("no1", "DisplayName"), "夕") << "an ANSI file";
  ASSERT_TRUE(Write("no1", "DisplayName", "😀"));
  EXPECT_EQ(testing::ReadRaw(path_), Utf16Le(L"[no1]\r\nDisplayName=😀\r\n"));
}

}  // namespace
}  // namespace quillobe::win32
