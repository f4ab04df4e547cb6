// The X11 desktop seen from another client of the server: the root pixmap
// holds exactly the composed wallpaper for each display style, outlives the
// connection that made it and is freed by the next one; the work area
// follows _NET_WORKAREA. On screens of fewer than 8 bits a channel, pixels
// are compared within the screen's own precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "image/Resample.h"
#include "linux/LinuxContract.h"

// After the portable headers: Xlib defines None as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include "platform/linux/X11Desktop.h"
#include "platform/linux/X11ImageRows.h"
#include "platform/linux/XErrors.h"

namespace {

using quillobe::Bgr;
using quillobe::Picture;

// Sets wallpapers through a LinuxHost and checks the result over a second X connection, the one
// Server holds. Pattern makes a source picture, EncodeBmp turns it into a file for SetWallpaper,
// and one of the Expected functions composes what the screen should show. Server::Read converts
// the server's pixels back to colours, and Near compares the two. The draft tests feed rows to the
// sink from BeginDraft instead, and must end with EndDraft and then SetWallpaper for anything to
// appear. All fixture tests work on the one root window, so each reads its own baseline pixmap and
// picture rather than expecting a bare root.
constexpr Bgr kDesktopColour{165, 110, 58};  // RGB(58, 110, 165)

// A 24-bit bottom-up BMP, written here rather than by the codec under test.
std::string EncodeBmp(const Picture& picture) {
  // BMP rows are padded to a multiple of four bytes. A 37-pixel row has 111 bytes, and (111 + 3) &
  // ~3 gives 112.
  const uint32_t stride = (static_cast<uint32_t>(picture.width) * 3 + 3) & ~3u;
  const uint32_t imageSize = stride * static_cast<uint32_t>(picture.height);
  std::string bytes;
  // Little-endian, low byte first; the casts drop the higher bits, so the value needs no masking.
  auto put16 = [&](uint32_t v) {
    bytes += static_cast<char>(v), bytes += static_cast<char>(v >> 8);
  };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  bytes += "BM";
  // The pixels start at byte 54, straight after the 14-byte file header and the 40-byte info
  // header, as 24-bit pixels need no palette.
  put32(54 + imageSize), put32(0), put32(54);
  // A positive height means the rows are stored bottom-up, which is why the loop below starts at
  // the last row.
  put32(40), put32(static_cast<uint32_t>(picture.width)),
      put32(static_cast<uint32_t>(picture.height));
  put16(1), put16(24), put32(0), put32(imageSize), put32(2835), put32(2835), put32(0), put32(0);
  for (int32_t y = picture.height - 1; y >= 0; --y) {
    std::string row(reinterpret_cast<const char*>(picture.Row(y)), picture.Stride());
    // Brings every row to exactly the file's stride, so the length of the file agrees with the
    // sizes already written in its headers.
    row.resize(stride, '\0');
    bytes += row;
  }
  return bytes;
}

// Each channel mixes x and y in a different way, so a shift, a flip or swapped channels show up as
// wrong pixels. The casts wrap modulo 256, and the result is the same on every run: at (10, 2)
// blue is 76, green 102 and red 28.
Picture Pattern(int32_t width, int32_t height) {
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      picture.Set(x, y,
                  Bgr{static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>(x * x + y),
                      static_cast<uint8_t>((y * 11) ^ x)});
    }
  }
  return picture;
}

// Starts from a screen full of the desktop colour and copies in the source pixels that land on it.
// The two axes are worked out separately, so a picture wider but lower than the screen is cut at
// the sides and has margins above and below.
Picture ExpectedCentred(const Picture& source, int32_t width, int32_t height) {
  Picture expected(width, height, kDesktopColour);
  // Equal margins, or an equal cut on both sides; an odd pixel goes right/down.
  const int32_t left =
      width >= source.width ? (width - source.width) / 2 : -((source.width - width) / 2);
  // On a 1024-pixel axis a 37-pixel picture starts at 493 and leaves 494 after it; a picture 41
  // pixels too large starts at -20, losing 20 pixels before and 21 after.
  const int32_t top =
      height >= source.height ? (height - source.height) / 2 : -((source.height - height) / 2);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Maps a screen pixel back to the source. With a negative left the first column already
      // reads source column 20 in the example above.
      const int32_t sx = x - left, sy = y - top;
      if (sx >= 0 && sy >= 0 && sx < source.width && sy < source.height) {
        expected.Set(x, y, source.At(sx, sy));
      }
    }
  }
  return expected;
}

// Needs no background colour, since the modulo gives every screen pixel a source pixel. For a
// source larger than the screen the modulo never wraps, which leaves its top-left part.
Picture ExpectedTiled(const Picture& source, int32_t width, int32_t height) {
  Picture expected(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      expected.Set(x, y, source.At(x % source.width, y % source.height));
    }
  }
  return expected;
}

// Calls the library's own stretch, so the stretched cases check that the desktop uses it over the
// whole screen and that its result reaches the server, not the resampling itself.
Picture ExpectedStretched(const Picture& source, int32_t width, int32_t height) {
  Picture expected(width, height, kDesktopColour);
  quillobe::StretchHalftone(source, expected, quillobe::DestRect{0, 0, width, height});
  return expected;
}

// The test's own view of the server.
class Server {
 public:
  // Opens the display named by the environment. A failed open leaves null, and the other accessors
  // use the pointer unchecked, so a test must assert X() first, as SetUp does.
  Server() : display_(XOpenDisplay(nullptr)) {}
  ~Server() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* X() const { return display_; }
  Window Root() const { return DefaultRootWindow(display_); }
  int Width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int Height() const { return DisplayHeight(display_, DefaultScreen(display_)); }
  int Depth() const { return DefaultDepth(display_, DefaultScreen(display_)); }
  Visual* TheVisual() const { return DefaultVisual(display_, DefaultScreen(display_)); }

  // Gives None unless the property exists, has type PIXMAP and holds exactly one 32-bit item.
  Pixmap PixmapProperty(const char* name) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Pixmap pixmap = None;
    // The length of 1 counts 32-bit units. Asking for any type makes the server return the data
    // even when the type is not PIXMAP, so type, format and count are checked here.
    if (XGetWindowProperty(display_, Root(), XInternAtom(display_, name, False), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (type == XA_PIXMAP && format == 32 && count == 1) {
        // Xlib hands over format 32 items as C longs, eight bytes each on 64-bit Linux, so the
        // value is read as an unsigned long and not as a 32-bit integer.
        pixmap = *reinterpret_cast<unsigned long*>(data);
      }
      // Xlib allocated the data, and it has to be released also when its type was rejected.
      XFree(data);
    }
    return pixmap;
  }

  // Asks for the geometry inside an error trap, because the id of a freed pixmap raises an X
  // error, which Xlib's default handler answers by ending the process. Pass all three out-pointers
  // or none: height and depth are written whenever width is given. They stay untouched when the
  // result is false.
  bool Exists(Drawable drawable, unsigned* width = nullptr, unsigned* height = nullptr,
              unsigned* depth = nullptr) const {
    quillobe::XErrorTrap trap(display_);
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border = 0, d = 0;
    const Status status = XGetGeometry(display_, drawable, &root, &x, &y, &w, &h, &border, &d);
    if (!trap.Sync() || status == 0) return false;
    if (width != nullptr) *width = w, *height = h, *depth = d;
    return true;
  }

  // The drawable's pixels as colours, through the screen's visual.
  Picture Read(Drawable drawable) const {
    // Reads a screen-sized rectangle, so a pixmap must be at least that large or the server
    // refuses the request. Reading the root also picks up windows mapped on top of it, so the
    // comparisons need a screen with nothing in front.
    XImage* image = XGetImage(display_, drawable, 0, 0, static_cast<unsigned>(Width()),
                              static_cast<unsigned>(Height()), AllPlanes, ZPixmap);
    Picture picture(Width(), Height());
    if (image == nullptr) return Picture();
    const Visual* visual = TheVisual();
    std::vector<XColor> palette;
    // On a palette screen a pixel is an index into the colormap, not a colour. The whole map is
    // fetched in one request, instead of one round trip for each pixel.
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
      palette.resize(static_cast<size_t>(visual->map_entries));
      // XQueryColors looks up the entry named in each pixel field, so the fields must be filled
      // before the call.
      for (size_t i = 0; i < palette.size(); ++i) palette[i].pixel = i;
      XQueryColors(display_, DefaultColormap(display_, DefaultScreen(display_)), palette.data(),
                   static_cast<int>(palette.size()));
    }
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < picture.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        if (palette.empty()) {
          picture.Set(x, y,
                      Bgr{Channel(pixel, visual->blue_mask), Channel(pixel, visual->green_mask),
                          Channel(pixel, visual->red_mask)});
        } else {
          // The modulo keeps the index inside the palette whatever the upper bits of the pixel
          // hold. XColor channels have 16 bits, and the upper eight are the 0 to 255 value.
          const XColor& c = palette[pixel % palette.size()];
          picture.Set(x, y,
                      Bgr{static_cast<uint8_t>(c.blue >> 8), static_cast<uint8_t>(c.green >> 8),
                          static_cast<uint8_t>(c.red >> 8)});
        }
      }
    }
    XDestroyImage(image);
    return picture;
  }

  // How far a shown channel may be from the composed one on this screen.
  int Tolerance() const {
    const Visual* visual = TheVisual();
    // A palette screen may have room for no more than the server's own cube
    // of four levels a channel, 85 apart.
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) return 43;
    int tolerance = 0;
    for (unsigned long mask : {visual->red_mask, visual->green_mask, visual->blue_mask}) {
      const int bits = __builtin_popcountl(mask);
      // Half the distance between two levels, plus one for rounding. Five bits give 255 / 62 + 1 =
      // 5 and six bits 255 / 126 + 1 = 3, so a 5-6-5 screen gets 5 for all channels. Channels of
      // eight bits or more add nothing, and the match must then be exact.
      if (bits < 8) tolerance = std::max(tolerance, 255 / (2 * ((1 << bits) - 1)) + 1);
    }
    return tolerance;
  }

 private:
  // Scales a channel of any width to 0 to 255, rounding to nearest: the five-bit value 16 becomes
  // (16 * 255 + 15) / 31 = 132. The mask's bits must be contiguous.
  static uint8_t Channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no lowest set bit to count to, and would make the division below one by
    // zero.
    if (mask == 0) return 0;
    const int shift = __builtin_ctzl(mask);
    const unsigned long top = mask >> shift;
    return static_cast<uint8_t>((((pixel & mask) >> shift) * 255 + top / 2) / top);
  }

  Display* display_;
};

::testing::AssertionResult Near(const Picture& actual, const Picture& expected, int tolerance) {
  // Sizes are compared first because the loops read both pictures at the same coordinates.
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure()
           << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
           << "x" << expected.height;
  }
  int64_t wrong = 0;
  std::string first;
  for (int32_t y = 0; y < actual.height; ++y) {
    for (int32_t x = 0; x < actual.width; ++x) {
      const Bgr a = actual.At(x, y), e = expected.At(x, y);
      // The 8-bit channels are promoted to int before the subtraction, so a difference can be
      // negative and does not wrap.
      if (std::abs(a.r - e.r) > tolerance || std::abs(a.g - e.g) > tolerance ||
          std::abs(a.b - e.b) > tolerance) {
        // Every wrong pixel is counted but only the first in row order is described, which keeps
        // the message short when a whole picture differs.
        if (wrong++ == 0) {
          first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is rgb(" +
                  std::to_string(a.r) + "," + std::to_string(a.g) + "," + std::to_string(a.b) +
                  "), expected rgb(" + std::to_string(e.r) + "," + std::to_string(e.g) + "," +
                  std::to_string(e.b) + ")";
        }
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ; first " << first;
}

// Gives each test a host, its own connection to the server and a folder for its pictures. The host
// and server_ are separate clients of the same server, so a check sees only what the host's
// requests have really changed there.
class X11DesktopContract : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests use server_ without
    // checking it again.
    ASSERT_NE(server_.X(), nullptr);
    host_ = contract::MakeLinuxHost();
    folder_ = env_.DataHome() + "/";
  }

  // Writes the style through the host's registry interface, the way a program would, and may be
  // called again at any time on a running host. If the key cannot be opened, only this helper
  // returns; the failure is recorded and the calling test goes on.
  void SetStyle(const char* tile, const char* style) {
    quillobe::DesktopRegistry::Key key = 0;
    ASSERT_EQ(host_->Registry().Open(quillobe::kHkeyCurrentUser, "Control Panel\\Desktop",
                                     quillobe::kKeySetValue, key),
              quillobe::kErrorSuccess);
    host_->Registry().SetValue(key, "TileWallpaper", quillobe::kRegSz, tile);
    host_->Registry().SetValue(key, "WallpaperStyle", quillobe::kRegSz, style);
    host_->Registry().Close(key);
  }
  // Replaces a file of the same name and returns its full path. The check is an EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  std::string WriteBmp(const std::string& name, const Picture& picture) {
    std::string path = folder_ + name;
    EXPECT_TRUE(contract::WriteFileBytes(path, EncodeBmp(picture)));
    return path;
  }
  std::optional<std::string> RecordedWallpaper() {
    return host_->Settings().Find("Desktop", "Wallpaper");
  }

  // Declared first, so the environment is in place before SetUp makes the host and is taken down
  // only after the host and the connection are gone.
  contract::ScopedXdgEnvironment env_;
  Server server_;
  std::unique_ptr<quillobe::LinuxHost> host_;
  std::string folder_;
};

// Width and height are resolved separately, so one row can ask for a picture 10 pixels wider than
// the screen and yet only 20 rows high. The function pointer receives the source and the screen's
// size.
struct StyleCase {
  const char* rule;
  const char* tile;
  const char* style;
  int32_t extraWidth, extraHeight;  // the picture's size beyond the screen's
  int32_t width, height;            // or, when those are 0, its own size
  Picture (*expected)(const Picture&, int32_t, int32_t);
};

// Tile "1" wins whatever the style is, and with tile "0" style "1" is centred just like "0". The
// excesses of 41 and 17 are odd, so the cut cannot be even: 20 and 21 columns, 8 and 9 rows.
const StyleCase kStyleCases[] = {
    {"centred on the desktop colour", "0", "0", 0, 0, 37, 23, ExpectedCentred},
    {"centred and cut evenly when larger", "0", "0", 41, 17, 0, 0, ExpectedCentred},
    {"centred when wider only", "0", "1", 10, 0, 0, 20, ExpectedCentred},
    {"tiled from the top-left corner", "1", "0", 0, 0, 37, 23, ExpectedTiled},
    {"tiling wins over stretching", "1", "2", 0, 0, 50, 7, ExpectedTiled},
    {"tiled larger picture shows its top-left", "1", "0", 30, 9, 0, 0, ExpectedTiled},
    {"stretched up with the halftone stretch", "0", "2", 0, 0, 50, 30, ExpectedStretched},
    {"stretched down with the halftone stretch", "0", "2", 333, 101, 0, 0, ExpectedStretched},
};

TEST_F(X11DesktopContract, TheRootPixmapHoldsTheComposedWallpaperForEachStyle) {
  for (const StyleCase& row : kStyleCases) {
    SCOPED_TRACE(row.rule);
    const int32_t width = row.width != 0 ? row.width : server_.Width() + row.extraWidth;
    const int32_t height = row.height != 0 ? row.height : server_.Height() + row.extraHeight;
    const Picture source = Pattern(width, height);
    SetStyle(row.tile, row.style);
    // One host and one file name serve all rows, so each call has to pick up the style just
    // written and the new contents of the file.
    ASSERT_TRUE(host_->Screen().SetWallpaper(WriteBmp("style.bmp", source), 0));

    const Pixmap pixmap = server_.PixmapProperty("_XROOTPMAP_ID");
    // Other X programs look for the wallpaper under either name, so the two properties must agree.
    EXPECT_EQ(server_.PixmapProperty("ESETROOT_PMAP_ID"), pixmap);
    unsigned w = 0, h = 0, depth = 0;
    // Fatal, because reading a pixmap that is gone would raise an X error outside any trap.
    ASSERT_TRUE(server_.Exists(pixmap, &w, &h, &depth)) << "kept after its connection closed";
    EXPECT_EQ(static_cast<int>(w), server_.Width());
    EXPECT_EQ(static_cast<int>(h), server_.Height());
    EXPECT_EQ(static_cast<int>(depth), server_.Depth());

    const Picture expected = row.expected(source, server_.Width(), server_.Height());
    EXPECT_TRUE(Near(server_.Read(pixmap), expected, server_.Tolerance())) << "the pixmap";
    // Checked apart from the pixmap, which can be right while the window has not been given it as
    // background or has not been repainted.
    EXPECT_TRUE(Near(server_.Read(server_.Root()), expected, server_.Tolerance()))
        << "what the root window shows";
  }
}

TEST_F(X11DesktopContract, ANewWallpaperFreesThePreviousPixmap) {
  SetStyle("0", "0");
  ASSERT_TRUE(host_->Screen().SetWallpaper(WriteBmp("one.bmp", Pattern(20, 10)), 0));
  const Pixmap first = server_.PixmapProperty("_XROOTPMAP_ID");
  // Shows that the id was alive before the second wallpaper, so that its absence afterwards really
  // means it was freed.
  ASSERT_TRUE(server_.Exists(first));
  ASSERT_TRUE(host_->Screen().SetWallpaper(WriteBmp("two.bmp", Pattern(10, 20)), 0));
  const Pixmap second = server_.PixmapProperty("_XROOTPMAP_ID");
  EXPECT_NE(second, first);
  EXPECT_FALSE(server_.Exists(first)) << "the first pixmap is freed";
  host_.reset();
  EXPECT_TRUE(server_.Exists(second)) << "the wallpaper outlives the host";
}

TEST_F(X11DesktopContract, UpdateFlagsOneRecordsThePath) {
  SetStyle("0", "0");
  const std::string path = WriteBmp("recorded.bmp", Pattern(8, 8));
  ASSERT_TRUE(host_->Screen().SetWallpaper(path, 0));
  EXPECT_FALSE(RecordedWallpaper().has_value()) << "flags 0 record nothing";
  ASSERT_TRUE(host_->Screen().SetWallpaper(path, 3));
  EXPECT_EQ(RecordedWallpaper().value_or("<absent>"), path);
  // A different path, so a call with flags 0 that touched the record would be noticed.
  const std::string other = WriteBmp("other.bmp", Pattern(8, 8));
  ASSERT_TRUE(host_->Screen().SetWallpaper(other, 0));
  EXPECT_EQ(RecordedWallpaper().value_or("<absent>"), path) << "flags 0 keep the old record";
}

TEST_F(X11DesktopContract, AnUnreadableFileChangesNothing) {
  SetStyle("0", "0");
  const std::string good = WriteBmp("good.bmp", Pattern(16, 16));
  // Flags 3 also records the path, which gives the loop below both a pixmap and a record to find
  // unchanged.
  ASSERT_TRUE(host_->Screen().SetWallpaper(good, 3));
  const Pixmap before = server_.PixmapProperty("_XROOTPMAP_ID");
  const Picture shown = server_.Read(server_.Root());

  // The whole file has 54 + 64 * 192 = 12342 bytes. The half that is kept holds complete headers
  // but fewer than 32 of the 64 rows, so only the pixel data gives the damage away.
  std::string truncated = EncodeBmp(Pattern(64, 64));
  truncated.resize(truncated.size() / 2);
  // No bytes means that the file is never written, while an empty string writes a file of length
  // zero. The JPEG row states its length because its bytes include zeros, which would otherwise
  // end the string early.
  const struct {
    const char* rule;
    std::string name;
    std::optional<std::string> bytes;
  } kBadFiles[] = {
      {"a missing file", "missing.bmp", std::nullopt},
      {"a text file named .bmp", "x.bmp", std::string("this is not a picture\n")},
      {"an empty file", "empty.bmp", std::string()},
      {"a truncated BMP", "cut.bmp", truncated},
      {"a JPEG's bytes", "photo.bmp", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11)},
  };
  for (const auto& row : kBadFiles) {
    SCOPED_TRACE(row.rule);
    const std::string path = folder_ + row.name;
    if (row.bytes) {
      ASSERT_TRUE(contract::WriteFileBytes(path, *row.bytes));
    }
    // Flags 3 asks for the record as well, so a path stored before the file was found unusable
    // would show in the check below.
    EXPECT_FALSE(host_->Screen().SetWallpaper(path, 3));
    EXPECT_EQ(server_.PixmapProperty("_XROOTPMAP_ID"), before);
    EXPECT_EQ(RecordedWallpaper().value_or("<absent>"), good);
  }
  EXPECT_TRUE(server_.Exists(before));
  // Both pictures were read back from the server through the same conversion, so no tolerance is
  // needed even on a shallow screen.
  EXPECT_TRUE(Near(server_.Read(server_.Root()), shown, 0));
}

// The working bitmap's rows reach the server while it is written; the root
// shows them only at the SetWallpaper of that very file, after it is in
// place, so a failed or unfinished write changes nothing.
TEST_F(X11DesktopContract, ADraftIsShownOnlyByTheSetWallpaperOfItsFile) {
  quillobe::Desktop& screen = host_->Screen();
  const int32_t width = server_.Width(), height = server_.Height();
  SetStyle("1", "0");
  const std::string path = WriteBmp("temp.bmp", Pattern(width, height));
  ASSERT_TRUE(screen.SetWallpaper(path, 0));
  const Pixmap before = server_.PixmapProperty("_XROOTPMAP_ID");
  const Picture shown = server_.Read(server_.Root());
  EXPECT_EQ(screen.BeginDraft(width - 1, height), nullptr) << "only the root's own size";

  Picture drafted(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Red is constant and the other channels follow other formulas than Pattern's, so a draft
      // shown too early cannot pass for the file's picture.
      drafted.Set(x, y, Bgr{static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(200 - y), 90});
    }
  }
  // Starts a draft and writes only its first rows, top to bottom. It returns false when no sink is
  // given; otherwise the caller still has to end the draft.
  auto draft = [&](int32_t rows) {
    quillobe::RowSink* sink = screen.BeginDraft(width, height);
    if (sink == nullptr) return false;
    for (int32_t y = 0; y < rows; ++y) sink->WriteRow(y, drafted.Row(y));
    return true;
  };
  auto unchanged = [&](const char* why) {
    EXPECT_EQ(server_.PixmapProperty("_XROOTPMAP_ID"), before) << why;
    EXPECT_TRUE(Near(server_.Read(server_.Root()), shown, 0)) << why;
  };

  // Every row arrives, but false tells EndDraft that the file was not written, so the draft must
  // be dropped although it is complete.
  ASSERT_TRUE(draft(height));
  screen.EndDraft(path, false);
  unchanged("a write that failed");

  // The reverse case: the file is reported as good but half the rows never came. The later
  // SetWallpaper has to read the file, which still holds the first pattern.
  ASSERT_TRUE(draft(height / 2));
  screen.EndDraft(path, true);
  unchanged("rows missing");
  ASSERT_TRUE(screen.SetWallpaper(path, 0));
  EXPECT_TRUE(Near(server_.Read(server_.Root()), shown, 0)) << "the file, not half a draft";

  // The file replaced after its draft (as another instance would, by a rename).
  ASSERT_TRUE(draft(height));
  screen.EndDraft(path, true);
  // The replacement has the old picture's pixels while the draft has others, so the comparison
  // tells which of them SetWallpaper used. The path is the same, so the path alone cannot identify
  // the drafted file.
  const std::string other = WriteBmp("other.bmp", Pattern(width, height));
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  ASSERT_TRUE(screen.SetWallpaper(path, 0));
  EXPECT_TRUE(Near(server_.Read(server_.Root()), shown, 0)) << "the file that is there";

  // The order that lets a draft be shown: rows to the sink, the file written beside its final
  // name, the rename, and only then EndDraft, when the path already leads to the file with the
  // drafted pixels.
  ASSERT_TRUE(draft(height));
  WriteBmp("temp.bmp.new", drafted);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  screen.EndDraft(path, true);
  // The property must still name the first pixmap here, although SetWallpaper has run twice since
  // it was read, both times for the picture already on the screen.
  unchanged("in place but not yet set");
  ASSERT_TRUE(screen.SetWallpaper(path, 0));
  const Pixmap after = server_.PixmapProperty("_XROOTPMAP_ID");
  EXPECT_NE(after, before);
  EXPECT_EQ(server_.PixmapProperty("ESETROOT_PMAP_ID"), after);
  EXPECT_FALSE(server_.Exists(before)) << "the previous pixmap is freed";
  // Compared with the screen's tolerance, as drafted holds composed colours and not ones read back
  // from the server.
  EXPECT_TRUE(Near(server_.Read(server_.Root()), drafted, server_.Tolerance()));

  // The picture's columns in blocks before the rows, margins around them.
  const Bgr margin{58, 110, 165};
  // The picture's columns run from first up to but not including end. A width of 1024 gives 256
  // and 820, so the margins are 256 and 204 wide, and mixing up the sides would show.
  const int32_t first = width / 4, end = width - width / 5;
  Picture framed = drafted;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (x < first || x >= end) framed.Set(x, y, margin);
    }
  }
  quillobe::RowSink* sink = screen.BeginDraft(width, height);
  ASSERT_NE(sink, nullptr);
  // WriteBlock is used only after the sink has said that it takes blocks.
  ASSERT_TRUE(sink->TakesBlocks());
  // This margin has kDesktopColour's blue and red exchanged, so filling the sides with the desktop
  // colour instead would fail the comparison.
  sink->ExpectBackgroundOutside(first, end, margin);
  // Strips of 16 columns over the full height, the last one narrower: 564 columns make 35 strips
  // and one of 4. The pointer is moved three bytes for each column and the stride stays the full
  // row's, so the strips are read in place.
  for (int32_t x = first; x < end; x += 16) {
    sink->WriteBlock(x, 0, std::min(16, end - x), height,
                     framed.Row(0) + static_cast<size_t>(x) * 3, framed.Stride());
  }
  // The complete rows still follow and cover the same columns again, so the sink has to accept
  // pixels it already received as blocks.
  for (int32_t y = 0; y < height; ++y) sink->WriteRow(y, framed.Row(y));
  WriteBmp("temp.bmp.new", framed);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  screen.EndDraft(path, true);
  ASSERT_TRUE(screen.SetWallpaper(path, 0));
  EXPECT_TRUE(Near(server_.Read(server_.Root()), framed, server_.Tolerance()));

  // Blocks of a picture lower than the screen: the rows above and below it
  // still bring the background across its columns.
  const int32_t top = height / 4, bottom = height - height / 5;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = first; x < end; ++x) {
      if (y < top || y >= bottom) framed.Set(x, y, margin);
    }
  }
  sink = screen.BeginDraft(width, height);
  ASSERT_NE(sink, nullptr);
  sink->ExpectBackgroundOutside(first, end, margin);
  for (int32_t y = 0; y < height; ++y) {
    // Each band of the picture's rows in a block before its rows.
    if (y >= top && y < bottom && (y - top) % 32 == 0) {
      // One block for each 32 rows, sent just before the first of those rows; 423 rows make 13
      // full bands and one of 7.
      sink->WriteBlock(first, y, end - first, std::min(32, bottom - y),
                       framed.Row(y) + static_cast<size_t>(first) * 3, framed.Stride());
    }
    sink->WriteRow(y, framed.Row(y));
  }
  WriteBmp("temp.bmp.new", framed);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  screen.EndDraft(path, true);
  ASSERT_TRUE(screen.SetWallpaper(path, 0));
  EXPECT_TRUE(Near(server_.Read(server_.Root()), framed, server_.Tolerance()));
  host_.reset();
  EXPECT_TRUE(server_.Exists(server_.PixmapProperty("_XROOTPMAP_ID")))
      << "the wallpaper outlives the host";
}

// A second start applies and ends: its draft takes the host's connection
// over, and has closed it by the time the wallpaper is shown, so no later
// apply that frees this pixmap's client can reach a process still running.
TEST_F(X11DesktopContract, ASecondStartsDraftUsesTheHostsOwnConnection) {
  const int32_t width = server_.Width(), height = server_.Height();
  SetStyle("0", "0");
  // Made while host_ is still alive, which is what makes it the second instance.
  std::unique_ptr<quillobe::LinuxHost> second = contract::MakeLinuxHost();
  ASSERT_TRUE(second->AnotherInstanceRunning());
  ASSERT_NE(second->XDisplay(), nullptr);
  quillobe::Desktop& screen = second->Screen();
  // Asked before the draft, while the second host still has a connection of its own.
  const quillobe::WorkArea area = screen.GetWorkArea();
  EXPECT_EQ(area.right - area.left, width);
  const Picture drafted = Pattern(width, height);
  quillobe::RowSink* sink = screen.BeginDraft(width, height);
  ASSERT_NE(sink, nullptr);
  // From here on the connection belongs to the draft, so a caller must not keep using a display
  // pointer taken from the host earlier.
  EXPECT_EQ(second->XDisplay(), nullptr) << "the draft's now";
  for (int32_t y = 0; y < height; ++y) sink->WriteRow(y, drafted.Row(y));
  const std::string path = WriteBmp("temp.bmp", drafted);
  screen.EndDraft(path, true);
  ASSERT_TRUE(screen.SetWallpaper(path, 0));
  EXPECT_TRUE(Near(server_.Read(server_.Root()), drafted, server_.Tolerance()));
  const Pixmap shown = server_.PixmapProperty("_XROOTPMAP_ID");
  EXPECT_TRUE(server_.Exists(shown));
  second.reset();
  EXPECT_TRUE(server_.Exists(shown)) << "the wallpaper outlives the second start";

  // The resident host keeps its connection and opens one for each draft.
  ASSERT_NE(host_->Screen().BeginDraft(width, height), nullptr);
  EXPECT_NE(host_->XDisplay(), nullptr);
  // No file goes with this draft, so it is ended as failed and leaves the wallpaper alone.
  host_->Screen().EndDraft(path, false);
}

// A trap that skips its round trip when the server has answered every
// request still sees the errors of requests without a reply, and never
// those sent before it.
TEST(X11ErrorTrap, ErrorsOfRequestsWithoutRepliesAreCaught) {
  Server server;
  ASSERT_NE(server.X(), nullptr);
  Display* x = server.X();
  // Creates and frees a pixmap to get an id that is well formed but names nothing, so that freeing
  // it again is a certain error. The XSync makes sure the server has handled both requests before
  // the cases begin.
  const Pixmap missing = XCreatePixmap(x, server.Root(), 1, 1, server.Depth());
  XFreePixmap(x, missing);
  XSync(x, False);
  struct Case {
    const char* rule;
    bool errorBefore, errorInside, roundTripLast;
    bool expected;
  } cases[] = {
      {"a freed pixmap freed again", false, true, false, false},
      {"the error followed by an answered request", false, true, true, false},
      {"an earlier error is not the trap's", true, false, false, true},
      {"nothing wrong after an answered request", false, false, true, true},
  };
  for (const Case& c : cases) {
    // Errors sent before the trap exists reach whichever handler is installed, and Xlib's default
    // one ends the process.
    quillobe::InstallXErrorHandler();
    // Not synchronised on purpose: the error may still be on its way when the trap is made, and
    // the trap must tell it from its own.
    if (c.errorBefore) XFreePixmap(x, missing);
    quillobe::XErrorTrap trap(x);
    // XFreePixmap has no reply, so the call itself reports nothing; the error is known only once
    // the server's answer has been read.
    if (c.errorInside) XFreePixmap(x, missing);
    if (c.roundTripLast) XInternAtom(x, "WM_NAME", True);
    EXPECT_EQ(trap.Sync(), c.expected) << c.rule;
  }
}

// The vector conversion to the 32-bit root pixels gives the plain loop's
// bytes, at every row length around its step and its end.
TEST(X11Pixels, VectorAndPlainBgrxConversionsAgree) {
  std::vector<uint8_t> bgr(3840 * 3);
  // A fixed seed gives the same bytes on every run. The arithmetic wraps modulo 2^32, and the top
  // byte is taken because the low bits of such a generator repeat after short periods.
  uint32_t state = 99;
  for (uint8_t& byte : bgr) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  // Covers an empty row, lengths on both sides of eight, one that leaves a remainder after many
  // steps, and the whole input, where reading past the end would leave the buffer.
  for (size_t pixels : {size_t{0}, size_t{1}, size_t{5}, size_t{6}, size_t{7}, size_t{8},
                        size_t{33}, size_t{3840}}) {
    for (uint8_t alpha : {uint8_t{0}, uint8_t{255}}) {
      // One byte more than the row needs, set to 7, shows whether a conversion writes too far.
      std::vector<uint8_t> plain(pixels * 4 + 1, 7), vector(pixels * 4 + 1, 7);
      quillobe::BgrToBgrx(bgr.data(), plain.data(), pixels, alpha, false);
      quillobe::BgrToBgrx(bgr.data(), vector.data(), pixels, alpha, true);
      EXPECT_EQ(vector, plain) << pixels << " pixels";
      if (pixels > 0) {
        // The last pixel is checked directly, since two conversions with the same mistake would
        // still agree. For 5 pixels, byte 19 is the alpha and byte 18 the red from input byte 14.
        EXPECT_EQ(plain[pixels * 4 - 1], alpha);
        EXPECT_EQ(plain[pixels * 4 - 2], bgr[pixels * 3 - 1]);
      }
      EXPECT_EQ(vector[pixels * 4], 7) << "nothing written past the row";
    }
  }
}

TEST_F(X11DesktopContract, TheWorkAreaFollowsNetWorkarea) {
  const Atom workArea = XInternAtom(server_.X(), "_NET_WORKAREA", False);
  const int32_t width = server_.Width(), height = server_.Height();
  // The property holds x, y, width and height for each desktop, while WorkArea holds edges: 10,
  // 20, 300, 200 becomes right 310 and bottom 220. The values are longs because Xlib takes format
  // 32 data as C longs, whatever their size.
  const struct {
    const char* rule;
    std::vector<long> values;  // empty: no property
    quillobe::WorkArea expected;
  } kCases[] = {
      {"no property: the whole screen", {}, {0, 0, width, height}},
      {"one desktop", {10, 20, 300, 200}, {10, 20, 310, 220}},
      {"the first of several desktops",
       {0, 0, width, height - 30, 5, 5, 10, 10},
       {0, 0, width, height - 30}},
      {"too short: the whole screen", {1, 2}, {0, 0, width, height}},
      {"an empty rectangle: the whole screen", {0, 0, 0, 100}, {0, 0, width, height}},
      {"larger than the screen: clamped to it", {0, 10, 20000, 20000}, {0, 10, width, height}},
      {"beside the screen: the whole screen", {width, 0, 100, 100}, {0, 0, width, height}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.rule);
    if (row.values.empty()) {
      XDeleteProperty(server_.X(), server_.Root(), workArea);
    } else {
      XChangeProperty(server_.X(), server_.Root(), workArea, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(row.values.data()),
                      static_cast<int>(row.values.size()));
    }
    // The host reads over another connection, so the change must have left this client's buffer
    // and been handled before it asks.
    XSync(server_.X(), False);
    const quillobe::WorkArea area = host_->Screen().GetWorkArea();
    EXPECT_EQ(area.left, row.expected.left);
    EXPECT_EQ(area.top, row.expected.top);
    EXPECT_EQ(area.right, row.expected.right);
    EXPECT_EQ(area.bottom, row.expected.bottom);
  }
  // The property sits on the shared root window and would otherwise change the work area for the
  // tests that follow.
  XDeleteProperty(server_.X(), server_.Root(), workArea);
  XSync(server_.X(), False);
}

// RandR 1.5's monitors, each with its part of _NET_WORKAREA: two set on
// the server's one output, then none, which leaves the output's own.
TEST_F(X11DesktopContract, TheMonitorsAreRandrsWithTheirPartsOfTheWorkArea) {
  Display* x = server_.X();
  const int32_t width = server_.Width(), height = server_.Height();
  // A screen of 1024 by 768 is split at column 640, and the second monitor is 512 rows high, so
  // the two differ in both directions.
  const int32_t split = width * 5 / 8, lower = height * 2 / 3;
  const Atom workArea = XInternAtom(x, "_NET_WORKAREA", False);
  const long area[] = {0, 0, width, height - 30};
  XChangeProperty(x, server_.Root(), workArea, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(area), 4);
  XRRScreenResources* resources = XRRGetScreenResources(x, server_.Root());
  ASSERT_NE(resources, nullptr);
  ASSERT_GE(resources->noutput, 1);
  const RROutput output = resources->outputs[0];
  const Atom names[] = {XInternAtom(x, "QUILLOBE-A", False), XInternAtom(x, "QUILLOBE-B", False)};
  // Fields by name: the struct's order is not the one xrandr's options have.
  const auto setMonitor = [&](Atom name, bool primary, int32_t left, int32_t w, int32_t h,
                              int32_t mmWidth, RROutput on) {
    // The output count given here sizes the outputs array, so outputs[0] may be written only when
    // an output was passed.
    XRRMonitorInfo* m = XRRAllocateMonitor(x, on != None ? 1 : 0);
    m->name = name;
    m->primary = primary ? True : False;
    m->x = left;
    m->width = w;
    m->height = h;
    m->mwidth = mmWidth;
    m->mheight = mmWidth;
    if (on != None) m->outputs[0] = on;
    XRRSetMonitor(x, server_.Root(), m);
    XRRFreeMonitors(m);
  };
  setMonitor(names[0], true, 0, split, height, 300, output);
  setMonitor(names[1], false, split, width - split, lower, 0, None);
  XSync(x, False);

  std::vector<quillobe::Monitor> monitors = host_->Screen().GetMonitors();
  ASSERT_EQ(monitors.size(), 2u);
  // Sorted by left edge, so the checks do not depend on the order in which the monitors are
  // listed.
  std::sort(monitors.begin(), monitors.end(),
            [](const auto& l, const auto& r) { return l.bounds.left < r.bounds.left; });
  // Pixels over the width in millimetres, at 25.4 to the inch: 640 pixels on 300 mm give 54. The
  // second monitor reports 0 mm, and 0 is expected as its dpi.
  const int32_t dpi = static_cast<int32_t>(std::lround(split * 25.4 / 300));
  EXPECT_EQ(monitors[0],
            (quillobe::Monitor{
                {0, 0, split, height}, {0, 0, split, height - 30}, true, dpi, "QUILLOBE-A"}));
  // This monitor ends above the 30 rows taken from the bottom of the screen, so its work area is
  // all of it.
  EXPECT_EQ(monitors[1],
            (quillobe::Monitor{
                {split, 0, width, lower}, {split, 0, width, lower}, false, 0, "QUILLOBE-B"}));

  // Removes the monitors and the property from the server, both for the check of the plain output
  // below and for later tests.
  XRRDeleteMonitor(x, server_.Root(), names[0]);
  XRRDeleteMonitor(x, server_.Root(), names[1]);
  XDeleteProperty(x, server_.Root(), workArea);
  XSync(x, False);
  monitors = host_->Screen().GetMonitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].bounds, (quillobe::WorkArea{0, 0, width, height}));
  // Without _NET_WORKAREA a monitor's work area is its full bounds.
  EXPECT_EQ(monitors[0].workArea, monitors[0].bounds);
  XRRFreeScreenResources(resources);
}

}  // namespace
