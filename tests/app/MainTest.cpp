// Start-up: the command line and the single-instance rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Main.h"
#include "platform/memory/MemoryHost.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

bool Logged(const MemoryHost& host, const std::string& line) {
  return std::find(host.ui.log.begin(), host.ui.log.end(), line) != host.ui.log.end();
}

using testing::MakeBmp;
using testing::MakeGradient;

TEST(MainTest, CommandLineCases) {
  struct Case {
    const char* name;
    const char* commandLine;
    bool applied;
  } cases[] = {
      {"quoted path with a blank", "\"C:\\My Pictures\\a.jpg\"", true},
      {"unquoted path", "C:\\My Pictures\\a.jpg", true},
      {"upper-case JPG", "C:\\My Pictures\\a.JPG", true},
      {"bmp", "C:\\My Pictures\\a.bmp", true},
      {"two quoted paths", "\"C:\\My Pictures\\a.jpg\" \"C:\\My Pictures\\a.bmp\"", false},
      {"mixed-case Jpg", "C:\\My Pictures\\a.Jpg", false},
      {"jpeg", "C:\\My Pictures\\a.jpeg", false},
      {"gif", "C:\\My Pictures\\a.gif", false},
      {"missing file", "C:\\My Pictures\\none.jpg", false},
      {"empty", "", false},
  };
  const auto bmp = MakeBmp(MakeGradient(4, 3));
  for (const Case& c : cases) {
    MemoryHost host;
    for (const char* name : {"a.jpg", "a.JPG", "a.bmp", "a.Jpg", "a.jpeg", "a.gif"}) {
      host.files.AddFile(std::string("C:\\My Pictures\\") + name, bmp);
    }
    host.commandLine = c.commandLine;
    EXPECT_EQ(Main(host), 0);
    EXPECT_EQ(host.desktop.calls.size(), c.applied ? 1u : 0u) << c.name;
    EXPECT_TRUE(host.ui.messages.empty()) << c.name;
    EXPECT_TRUE(Logged(host, "AddNotifyIcon MainForm"));
    EXPECT_TRUE(host.ui.loopRan) << "the first instance stays resident";
    EXPECT_FALSE(Logged(host, "DeleteNotifyIcon MainForm"));
  }
}

TEST(MainTest, SecondInstanceAppliesThenEnds) {
  MemoryHost host;
  host.files.AddFile("C:\\a.bmp", MakeBmp(MakeGradient(4, 3)));
  host.commandLine = "\"C:\\a.bmp\"";
  host.anotherInstance = true;
  EXPECT_EQ(Main(host), 0);
  ASSERT_EQ(host.desktop.calls.size(), 1u);
  EXPECT_EQ(host.desktop.calls[0].path, "C:\\Program Files\\Quillobe\\temp.bmp");
  EXPECT_TRUE(Logged(host, "AddNotifyIcon MainForm"));
  EXPECT_TRUE(Logged(host, "DeleteNotifyIcon MainForm"));
  EXPECT_TRUE(host.ui.quit);
  EXPECT_FALSE(host.ui.loopRan);
}

TEST(MainTest, ASecondInstanceWhosePathIsNotAppliedSaysWhyAndFails) {
  struct Case {
    const char* name;
    const char* commandLine;
    const char* said;  // the start of what the host is told; empty: nothing
  } cases[] = {
      {"not a jpg or bmp name", "C:\\a.gif", "\"C:\\a.gif\" is not applied: only names ending in"},
      {"missing file", "C:\\none.jpg", "\"C:\\none.jpg\" is not applied: there is no such file"},
      // The picture's own message has told the user already.
      {"damaged picture", "C:\\bad.bmp", ""},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.files.AddFile("C:\\a.gif", MakeBmp(MakeGradient(4, 3)));
    host.files.AddFile("C:\\bad.bmp", std::string("BM not a picture"));
    host.commandLine = c.commandLine;
    host.anotherInstance = true;
    EXPECT_EQ(Main(host), 1) << c.name;
    EXPECT_TRUE(host.desktop.calls.empty()) << c.name;
    if (c.said[0] == '\0') {
      EXPECT_TRUE(host.commandLineReports.empty()) << c.name;
      EXPECT_EQ(host.ui.messages.size(), 1u) << c.name;
    } else {
      ASSERT_EQ(host.commandLineReports.size(), 1u) << c.name;
      EXPECT_TRUE(host.commandLineReports[0].starts_with(c.said)) << host.commandLineReports[0];
    }
  }
}

}  // namespace
}  // namespace quillobe
