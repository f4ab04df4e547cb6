// The desktop, the main window and the single-instance test on a real host.
#include <gtest/gtest.h>

#include "ContractHost.h"

namespace {

TEST(DesktopContract, TheWorkAreaIsNotEmpty) {
  std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
  const quillobe::WorkArea area = host->Screen().GetWorkArea();
  EXPECT_GT(area.right, area.left);
  EXPECT_GT(area.bottom, area.top);
}

TEST(DesktopContract, TheDesktopColourIsAColorRef) {
  std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
  EXPECT_LE(host->Screen().GetDesktopColor(), 0xFFFFFFu);
}

TEST(UserInterfaceContract, TheMessageLoopEndsWhenMainFormIsClosed) {
  std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
  ASSERT_TRUE(host->Ui().CreateMainForm());
  host->Ui().CloseMainForm();
  host->Ui().RunMessageLoop();  // returns at once: the form is closed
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

}  // namespace
