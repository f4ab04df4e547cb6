// Every write failing in turn: the file writes, flushes and commits and the
// store's saves of a whole apply and of a whole settings save fail at call
// N, for every N the run makes. Each run ends in the old state or the new
// one, never in a mix or a half-written file, and reports a failure
// whenever one happened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/App.h"
#include "app/Settings.h"
#include "platform/memory/MemoryHost.h"
#include "support/TestPictures.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {
namespace {

using testing::MakeBmp;
using testing::MakeGradient;
using testing::MakeJpeg;

const std::string kTemp = "C:\\Program Files\\Quillobe\\temp.bmp";

struct Outcome {
  bool reported = false;  // false returned, or a message shown
  bool succeeded = false;
  std::vector<uint8_t> temp;
  std::string current;
  std::vector<std::string> desktopCalls;
  std::string recent1;
};

// The old picture applied, then the new one with call `failAt` failing.
Outcome ApplyWithFault(int failAt, int& calls) {
  MemoryHost host;
  host.files.AddFile("E:\\old.bmp", MakeBmp(MakeGradient(7, 5)));
  host.files.AddFile("E:\\new.jpg", MakeJpeg(MakeGradient(9, 4)));
  App app(host);
  LoadSettings(app);
  EXPECT_TRUE(ApplyWallpaper(app, "15", "E:\\old.bmp"));
  host.faults = FaultPlan{failAt, 0};
  host.ui.messages.clear();
  Outcome o;
  o.succeeded = ApplyWallpaper(app, "15", "E:\\new.jpg");
  calls = host.faults.calls;
  o.reported = !o.succeeded || !host.ui.messages.empty();
  o.temp = *host.files.Bytes(kTemp);
  o.current = host.store.Get(kAppName, kSettingsSection, "CurrentFile");
  for (const MemoryDesktop::Call& call : host.desktop.calls) o.desktopCalls.push_back(call.path);
  o.recent1 = host.store.Get(kAppName, "Recent", "file 1");
  return o;
}

TEST(FaultInjection, EveryFailedWriteOfAnApplyKeepsTheOldStateAndIsReported) {
  int calls = 0;
  const Outcome clean = ApplyWithFault(0, calls);
  ASSERT_TRUE(clean.succeeded);
  ASSERT_GT(calls, 3);
  int dummy = 0;
  const Outcome old = ApplyWithFault(1, dummy);
  ASSERT_EQ(old.current, "E:\\old.bmp") << "the first call's failure keeps the old picture";
  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("write call " + std::to_string(n) + " of " + std::to_string(calls) + " fails");
    int made = 0;
    const Outcome o = ApplyWithFault(n, made);
    EXPECT_TRUE(o.reported) << "a failure is never a silent success";
    EXPECT_FALSE(o.succeeded && made >= n) << "success reported although call " << n << " failed";
    // temp.bmp, CurrentFile and the desktop together: all old or all new.
    const bool isOld = o.temp == old.temp && o.current == old.current &&
                       o.desktopCalls.size() == old.desktopCalls.size();
    const bool isNew = o.temp == clean.temp && o.current == clean.current &&
                       o.desktopCalls.size() == clean.desktopCalls.size();
    EXPECT_TRUE(isOld || isNew) << "CurrentFile " << o.current;
    // Only the history may be behind a wallpaper that changed.
    if (isNew) {
      EXPECT_TRUE(o.recent1 == clean.recent1 || o.recent1 == old.recent1);
    }
  }
}

TEST(FaultInjection, EveryFailedWriteOfASettingsSaveKeepsTheOldSettings) {
  auto run = [](int failAt, int& calls, bool& saved) {
    MemoryHost host;
    App app(host);
    LoadSettings(app);
    EXPECT_TRUE(SaveSettings(app, "D:\\old\\", "old"));
    app.settings.Pos = "1";
    app.settings.Magnify = "true";
    host.faults = FaultPlan{failAt, 0};
    saved = SaveSettings(app, "D:\\new\\", "new");
    calls = host.faults.calls;
    std::vector<std::string> stored;
    for (const char* key : {"foldername", "displayname", "Pos", "Magnify"}) {
      stored.push_back(host.store.Get(kAppName, kSettingsSection, key));
    }
    return stored;
  };
  int calls = 0;
  bool saved = false;
  const std::vector<std::string> fresh = run(0, calls, saved);
  ASSERT_TRUE(saved);
  ASSERT_GE(calls, 1);
  const std::vector<std::string> old = {"D:\\old\\", "old", "0", "false"};
  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("save call " + std::to_string(n) + " fails");
    int made = 0;
    const std::vector<std::string> stored = run(n, made, saved);
    EXPECT_FALSE(saved);
    EXPECT_EQ(stored, old) << "the settings are stored all together or not at all";
  }
  EXPECT_EQ(fresh, (std::vector<std::string>{"D:\\new\\", "new", "1", "true"}));
}

}  // namespace
}  // namespace quillobe
