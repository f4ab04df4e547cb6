// The Qt renderer on a real Wayland compositor (a headless sway, XWayland
// off), with no X display: Qt starts on its Wayland platform by itself, the
// work area is the toolkit's screen, and the editor's canvas, which cannot
// place itself over the work area there, fills the output. Run apart from the offscreen suite,
// since one process holds one Qt platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <optional>
#include <string>

#include "desktops/DesktopFixtures.h"
#include "individual_entries/EditorWindows.h"
#include "linux/LinuxContract.h"
#include "platform/linux/qt/QtFormView.h"
#include "platform/linux/qt/QtUserInterface.h"
#include "ui/Form.h"

namespace {

using desktops::kSwayHeight;
using desktops::kSwayWidth;

// Whether sway's tree holds a view in full-screen mode.
bool SwayShowsFullScreen(const std::string& socket) {
  const std::optional<std::string> tree =
      desktops::ReadTool({"swaymsg", "-s", socket, "-t", "get_tree", "-r"});
  return tree && tree->find("\"fullscreen_mode\": 1") != std::string::npos;
}

TEST(QtWayland, WithoutXTheWindowsAreWaylandsAndTheEditorsCanvasFillsTheOutput) {
  desktops::PublicFolder root;
  const std::string folder = root.Path() + "/sway";
  mkdir(folder.c_str(), 0755);
  desktops::HeadlessSway sway(folder);
  ASSERT_TRUE(sway.Ready()) << sway.Log();
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run without an X display";
  const contract::ScopedVariable wayland("WAYLAND_DISPLAY", sway.WaylandSocket());

  quillobe::QtUserInterface ui;
  ASSERT_TRUE(ui.StartToolkit());
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
  const std::optional<quillobe::WorkArea> area = ui.ScreenWorkArea();
  ASSERT_TRUE(area.has_value());
  EXPECT_EQ(area->right - area->left, kSwayWidth);
  EXPECT_EQ(area->bottom - area->top, kSwayHeight);

  // The form keeps its declaration by reference.
  const quillobe::ui::FormSpec spec = quillobe::MakePreFrmSpec(*area, 0x00A56E3Au);
  quillobe::ui::Form canvas(spec);
  ASSERT_TRUE(canvas.Open(ui.CreateView(canvas)));
  canvas.View()->ShowForm(true);
  QWidget* window = static_cast<quillobe::QtFormView*>(canvas.View())->Window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // The state is the compositor's once it has configured the window.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen(); }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(kSwayWidth, kSwayHeight); }))
      << window->width() << "x" << window->height();
  EXPECT_TRUE(QTest::qWaitFor([&] { return SwayShowsFullScreen(sway.IpcSocket()); }));
  canvas.View()->ShowForm(false);
}

}  // namespace
