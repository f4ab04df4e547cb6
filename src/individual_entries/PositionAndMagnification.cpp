// Position and magnification. Every value put on a bar is rounded to the
// nearest integer, halves to the even neighbour; a bar set to a new value
// raises its Change, which is what moves or resizes the picture.
#include "individual_entries/PositionAndMagnification.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "wallpaper/FitToScreen.h"

namespace quillobe {
namespace {

using ui::EventType;

// Rounded and kept within 32 bits: a shown size may be far beyond 16 bits.
int32_t BarValue(double value) {
  constexpr double kLimit = 2147483647.0;
  return RoundHalfEven(std::clamp(value, -kLimit, kLimit));
}

// Scr_Mag's Change and Scroll.
void OnMagnification(Editor& e, int32_t v) {
  ui::Form& crl = *e.crl;
  crl.Ctl("Lbl_mag").SetCaption(MagnificationText(v / 100.0));
  e.MagFactor = static_cast<float>(v) / 100.0f;
  e.shownHeight = v * static_cast<double>(e.BaseHeight) / 100.0;
  e.shownWidth = v * static_cast<double>(e.BaseWidth) / 100.0;
  PlacePicture(e);
  ApplyPositionRange(e);
}

void OnCenter(Editor& e) {
  e.left = (e.canvasWidth - e.shownWidth) / 2;
  e.top = (e.canvasHeight - e.shownHeight) / 2;
  PlacePicture(e);
  e.crl->Ctl("Scr_Hor").SetValue(BarValue(e.left));
  e.crl->Ctl("Scr_Ver").SetValue(BarValue(e.top));
}

// Btn_Auto(0) fits the whole picture on the canvas, Btn_Auto(1) covers the
// canvas with it.
void OnAutoFit(Editor& e, bool margins) {
  // Before any source the base size is 0: there is nothing to fit.
  if (e.BaseWidth <= 0 || e.BaseHeight <= 0) return;
  const float rw = static_cast<float>(e.canvasWidth) / e.BaseWidth;
  const float rh = static_cast<float>(e.canvasHeight) / e.BaseHeight;
  float factor = margins ? (rw > rh ? rh : rw) : (rw >= rh ? rw : rh);
  // A percentage the bar cannot hold is taken at the bar's nearer end.
  const float percent = factor * 100.0f;
  if (percent < kMinMagnification - 0.5f || percent > kMaxMagnification + 0.5f) {
    factor =
        static_cast<float>(std::clamp(BarValue(percent), kMinMagnification, kMaxMagnification)) /
        100.0f;
  }
  e.MagFactor = factor;
  e.crl->Ctl("Lbl_mag").SetCaption(MagnificationText(factor));
  // A different percentage runs the bar's Change, which rounds the factor.
  e.crl->Ctl("Scr_Mag").SetValue(BarValue(e.MagFactor * 100.0f));
  e.shownHeight = static_cast<double>(e.MagFactor * e.BaseHeight);
  e.shownWidth = static_cast<double>(e.MagFactor * e.BaseWidth);
  PlacePicture(e);
  ApplyPositionRange(e);
}

}  // namespace

std::string MagnificationText(double factor) {
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), factor);
  return std::string(text.data(), result.ptr);
}

// A single-precision value is shown with at most seven significant digits:
// its shortest text when that has no more, else rounded to seven.
std::string MagnificationText(float factor) {
  constexpr int kMaxDigits = 7;
  std::array<char, 64> text{};
  char* end = std::to_chars(text.data(), text.data() + text.size(), factor).ptr;
  char* mantissaEnd = std::find(text.data(), end, 'e');
  char* first = std::find_if(text.data(), mantissaEnd, [](char c) { return c >= '1' && c <= '9'; });
  const auto digits =
      std::count_if(first, mantissaEnd, [](char c) { return c >= '0' && c <= '9'; });
  if (digits > kMaxDigits) {
    end = std::to_chars(text.data(), text.data() + text.size(), factor, std::chars_format::general,
                        kMaxDigits)
              .ptr;
  }
  return std::string(text.data(), end);
}

void PlacePicture(Editor& e) {
  if (!e.pre) return;
  e.pre->Ctl("Pic_Main")
      .Move(ui::Twips{BarValue(e.left), BarValue(e.top), std::max(BarValue(e.shownWidth), 0),
                      std::max(BarValue(e.shownHeight), 0)});
}

void ApplyPositionRange(Editor& e) {
  ui::Form& crl = *e.crl;
  crl.Ctl("Scr_Hor").SetRange(BarValue(-e.shownWidth), e.canvasWidth);
  crl.Ctl("Scr_Ver").SetRange(BarValue(-e.shownHeight), e.canvasHeight);
}

void BindPositionAndMagnification(Editor& editor, ui::Form& crl) {
  Editor* e = &editor;
  for (const EventType type : {EventType::Change, EventType::Scroll}) {
    crl.On(type, "Scr_Hor", [e](ui::Form& f, const ui::Event&) {
      e->left = f.Ctl("Scr_Hor").Value();
      PlacePicture(*e);
    });
    crl.On(type, "Scr_Ver", [e](ui::Form& f, const ui::Event&) {
      e->top = f.Ctl("Scr_Ver").Value();
      PlacePicture(*e);
    });
    crl.On(type, "Scr_Mag",
           [e](ui::Form& f, const ui::Event&) { OnMagnification(*e, f.Ctl("Scr_Mag").Value()); });
  }
  crl.On(EventType::Click, "Btn_center", [e](ui::Form&, const ui::Event&) { OnCenter(*e); });
  crl.On(EventType::Click, "Btn_Auto",
         [e](ui::Form&, const ui::Event& event) { OnAutoFit(*e, event.index == 0); });
}

}  // namespace quillobe
