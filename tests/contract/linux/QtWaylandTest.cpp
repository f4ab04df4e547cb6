// The Qt renderer on a real Wayland compositor (a headless sway, XWayland
// off), with no X display: Qt starts on its Wayland platform by itself, the
// work area is the toolkit's screen, and the editor's canvas, which cannot
// place itself over the work area there, covers the output, and its
// control window stands over it; a resized output is reported. Run apart from the offscreen suite,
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

// The pixel at x, y of the output as grim captures it, as 0xRRGGBB.
std::optional<uint32_t> ScreenPixel(const desktops::HeadlessSway& sway, int x, int y) {
  const quillobe::Picture shot = sway.Screenshot();
  if (shot.width <= x || shot.height <= y) return std::nullopt;
  const quillobe::Bgr pixel = shot.At(x, y);
  return (uint32_t{pixel.r} << 16) | (uint32_t{pixel.g} << 8) | pixel.b;
}

// Whether sway shows the view named `name`: its "visible" follows its name.
bool SwayShowsView(const std::string& socket, const std::string& name) {
  const std::optional<std::string> tree =
      desktops::ReadTool({"swaymsg", "-s", socket, "-t", "get_tree", "-r"});
  if (!tree) return false;
  const size_t at = tree->find("\"name\": \"" + name + "\"");
  if (at == std::string::npos) return false;
  const size_t visible = tree->find("\"visible\": ", at);
  return visible != std::string::npos && tree->compare(visible + 11, 4, "true") == 0;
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(kSwayWidth, kSwayHeight); }))
      << window->width() << "x" << window->height();
  // The canvas in the desktop colour, corner to corner.
  constexpr uint32_t kCanvas = 0x3A6EA5;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return ScreenPixel(sway, 0, 0) == kCanvas &&
           ScreenPixel(sway, kSwayWidth - 1, kSwayHeight - 1) == kCanvas;
  }));

  // Its control window, owned by it, stands over the full-screen canvas.
  quillobe::ui::FormSpec toolSpec;
  toolSpec.name = "Tool";
  toolSpec.caption = "コントロールウィンドウ";
  toolSpec.width = 2400;
  toolSpec.height = 1800;
  toolSpec.border = quillobe::ui::BorderStyle::FixedToolWindow;
  toolSpec.startPosition = quillobe::ui::StartPosition::CenterOwner;
  quillobe::ui::Form tool(toolSpec);
  tool.SetOwner(&canvas);
  ASSERT_TRUE(tool.Open(ui.CreateView(tool)));
  tool.View()->ShowForm(true);
  ASSERT_TRUE(
      QTest::qWaitForWindowExposed(static_cast<quillobe::QtFormView*>(tool.View())->Window()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return SwayShowsView(sway.IpcSocket(), toolSpec.caption); }));
  // Drawn over the canvas, in the middle of the output.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const std::optional<uint32_t> middle = ScreenPixel(sway, kSwayWidth / 2, kSwayHeight / 2);
    return middle && *middle != kCanvas;
  }));
  tool.View()->ShowForm(false);
  canvas.View()->ShowForm(false);

  // The output resized by the compositor is reported through the screens.
  int changes = 0;
  ui.WatchScreens([&] { ++changes; });
  ASSERT_TRUE(desktops::ReadTool(
      {"swaymsg", "-s", sway.IpcSocket(), "output", "*", "resolution", "800x600"}));
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const std::optional<quillobe::WorkArea> now = ui.ScreenWorkArea();
    return changes > 0 && now && now->right - now->left == 800;
  })) << changes
      << " reports";
  ui.WatchScreens({});
  changes = 0;
  ASSERT_TRUE(desktops::ReadTool({"swaymsg", "-s", sway.IpcSocket(), "output", "*", "resolution",
                                  std::to_string(kSwayWidth) + "x" + std::to_string(kSwayHeight)}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ui.ScreenWorkArea()->right == kSwayWidth; }));
  EXPECT_EQ(changes, 0) << "reported after the watch ended";
}

}  // namespace
