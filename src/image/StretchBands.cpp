// Where a plain stretch's bands are cut: at the first visible row made
// wholly below each band the source proposes, so that each band's reader
// starts where its rows' taps do.
#include "image/StretchBands.h"

namespace quillobe::halftone {

std::vector<int32_t> ShownStarts(std::vector<int32_t> starts, int32_t srcHeight) {
  for (int32_t& first : starts) first = srcHeight - first;
  starts.front() = 0;
  std::sort(starts.begin(), starts.end());
  return starts;
}

std::vector<StretchBand> PlanRowBands(const AxisPlan& rows, int32_t srcHeight,
                                      std::vector<int32_t> starts, bool upsideDown) {
  if (upsideDown) starts = ShownStarts(std::move(starts), srcHeight);
  const size_t count = rows.Count();
  std::vector<size_t> firsts{0};
  for (size_t k = 1; k < starts.size(); ++k) {
    // The first visible row made wholly below this band's first shown row.
    const auto from = static_cast<size_t>(
        std::lower_bound(rows.first.begin(), rows.first.end(), starts[k]) - rows.first.begin());
    if (from > firsts.back() && from < count) firsts.push_back(from);
  }
  if (firsts.size() < 2) return {};
  firsts.push_back(count);
  const size_t n = firsts.size() - 1;
  std::vector<StretchBand> bands;
  for (size_t k = 0; k < n; ++k) {
    const int32_t first = k == 0 ? 0 : rows.first[firsts[k]];
    const int32_t end = k + 1 == n ? srcHeight : rows.last[firsts[k + 1] - 1] + 1;
    bands.push_back({{first, end}, firsts[k], firsts[k + 1]});
  }
  // No source row is left unread between two bands.
  for (size_t k = 0; k + 1 < n; ++k) {
    bands[k].read.end = std::max(bands[k].read.end, bands[k + 1].read.first);
  }
  if (upsideDown) {
    for (StretchBand& band : bands) {
      band.read = {srcHeight - band.read.end, srcHeight - band.read.first};
    }
  }
  return bands;
}

}  // namespace quillobe::halftone
