// A mirrored picture's rows, for the stretches that read it as shown.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "image/Picture.h"
#include "image/PlannedFaults.h"
#include "image/StretchKernels.h"

namespace quillobe::halftone {

// The stored rows mirrored, for the orientation that only mirrors them;
// read in bands where the stored rows are, each band's rows mirrored.
class MirroredRows final : public RowSource {
 public:
  explicit MirroredRows(RowSource& stored)
      : stored_(&stored), row_(static_cast<size_t>(std::max(stored.Width(), 0)) * 3) {}
  int32_t Width() const override { return stored_->Width(); }
  int32_t Height() const override { return stored_->Height(); }
  bool QuickRows() const override { return stored_->QuickRows(); }
  PictureError ReadRow(uint8_t* bgr) override {
    if (PictureError e = stored_->ReadRow(row_.data()); e != PictureError::None) return e;
    MirrorRow(row_.data(), bgr, static_cast<size_t>(stored_->Width()));
    return PictureError::None;
  }
  std::vector<int32_t> BandStarts(double rowWork) override { return stored_->BandStarts(rowWork); }
  // The band readers' memory is had before the stored rows' bands are
  // opened: once they are, the stored source is read no more, and a
  // failure after it would leave the stretch with neither.
  bool OpenBands(std::span<const RowBand> bands,
                 std::vector<std::unique_ptr<RowSource>>& readers) override {
    std::vector<std::unique_ptr<MirroredRows>> mirrored;
    std::vector<std::unique_ptr<RowSource>> opened;
    std::vector<std::unique_ptr<RowSource>> stored;
    try {
      mirrored.reserve(bands.size());
      for (size_t k = 0; k < bands.size(); ++k) {
        if (stretchMemoryFault.Fails()) throw std::bad_alloc();
        mirrored.push_back(std::make_unique<MirroredRows>(*stored_));
      }
      opened.reserve(bands.size());
      stored.reserve(bands.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!stored_->OpenBands(bands, stored)) return false;
    // Fewer or more readers than bands: the stretch finds them Corrupt.
    for (size_t k = 0; k < std::min(stored.size(), mirrored.size()); ++k) {
      mirrored[k]->stored_ = stored[k].get();
      mirrored[k]->owned_ = std::move(stored[k]);
      opened.push_back(std::move(mirrored[k]));
    }
    readers = std::move(opened);
    return true;
  }

 private:
  RowSource* stored_;
  std::unique_ptr<RowSource> owned_;  // a band's reader
  std::vector<uint8_t> row_;
};

}  // namespace quillobe::halftone
