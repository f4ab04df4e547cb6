// The desktop, the main window and the single-instance test on a real host.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ContractHost.h"
#include "app/MainForm.h"
#include "ui/Form.h"
#include "ui/FormView.h"

namespace {

TEST(DesktopContract, TheWorkAreaIsNotEmpty) {
  std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
  const quillobe::WorkArea area = host->Screen().GetWorkArea();
  EXPECT_GT(area.right, area.left);
  EXPECT_GT(area.bottom, area.top);
}

TEST(DesktopContract, TheMonitorsHaveOnePrimaryAndWorkAreasWithinThem) {
  std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
  const std::vector<quillobe::Monitor> monitors = host->Screen().GetMonitors();
  ASSERT_FALSE(monitors.empty());
  int primaries = 0;
  for (const quillobe::Monitor& m : monitors) {
    primaries += m.primary ? 1 : 0;
    EXPECT_GT(m.workArea.right, m.workArea.left);
    EXPECT_GT(m.workArea.bottom, m.workArea.top);
    EXPECT_GE(m.workArea.left, m.bounds.left);
    EXPECT_GE(m.workArea.top, m.bounds.top);
    EXPECT_LE(m.workArea.right, m.bounds.right);
    EXPECT_LE(m.workArea.bottom, m.bounds.bottom);
  }
  EXPECT_EQ(primaries, 1);
  // One monitor: the fit's bitmap is the work area's, as it always was.
  if (monitors.size() == 1) {
    EXPECT_EQ(monitors[0].workArea, host->Screen().GetWorkArea());
  }
}

TEST(DesktopContract, TheDesktopColourIsAColorRef) {
  std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
  EXPECT_LE(host->Screen().GetDesktopColor(), 0xFFFFFFu);
}

// Whether the native window exists before the program is resident is the
// host's: each host's own tests check its window.
TEST(UserInterfaceContract, AFormLastsUntilItClosesAndQuitEndsTheLoop) {
  std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
  quillobe::ui::Form form(quillobe::MainFormSpec());
  bool unloaded = false;
  form.On(quillobe::ui::EventType::Unload, "MainForm", [&](quillobe::ui::Form&, const auto&) {
    unloaded = true;
    host->Ui().Quit();
  });
  ASSERT_TRUE(form.Open(host->Ui().CreateView(form)));
  form.Close();
  EXPECT_TRUE(unloaded);
  EXPECT_FALSE(form.IsOpen());
  host->Ui().RunMessageLoop();  // returns at once: Quit came first
  SUCCEED();
}

TEST(HostContract, AHostMadeWhileAnotherLivesIsASecondInstance) {
  std::unique_ptr<quillobe::Host> first = contract::MakeContractHost();
  EXPECT_FALSE(first->AnotherInstanceRunning());
  {
    std::unique_ptr<quillobe::Host> second = contract::MakeContractHost();
    EXPECT_TRUE(second->AnotherInstanceRunning());
  }
  first.reset();
  std::unique_ptr<quillobe::Host> later = contract::MakeContractHost();
  EXPECT_FALSE(later->AnotherInstanceRunning()) << "the first instance has ended";
}

// The resident hears a later start's request to stop its rotation in its
// own event loop; a later start cannot listen, and once the resident stops
// listening a later start is told that none heard it.
TEST(HostContract, ALaterStartsStopRequestReachesTheResidentsLoop) {
  std::unique_ptr<quillobe::Host> resident = contract::MakeContractHost();
  ASSERT_FALSE(resident->AnotherInstanceRunning());
  int stops = 0;
  ASSERT_TRUE(resident->ListenForLaterStarts([&] {
    ++stops;
    resident->Ui().Quit();
  }));
  {
    std::unique_ptr<quillobe::Host> later = contract::MakeContractHost();
    ASSERT_TRUE(later->AnotherInstanceRunning());
    EXPECT_FALSE(later->ListenForLaterStarts([] {}));
    EXPECT_TRUE(later->TellResidentToStopRotation());
  }
  EXPECT_EQ(stops, 0) << "heard in the loop, not inside the later start's call";
  // Should the request never come, the loop still ends.
  const uint32_t deadline = resident->Ui().SetTimer(20000, [&] { resident->Ui().Quit(); });
  resident->Ui().RunMessageLoop();
  resident->Ui().KillTimer(deadline);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(resident->ListenForLaterStarts({}));
  std::unique_ptr<quillobe::Host> later = contract::MakeContractHost();
  EXPECT_FALSE(later->TellResidentToStopRotation());
}

}  // namespace
