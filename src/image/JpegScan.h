// Whether a JPEG's scans hold data for every block they claim, checked by
// walking their Huffman codes (no pixel is decoded). A decoder that fills
// missing data with grey without a word (WIC) is asked only after this
// check, so a JPEG cut short inside its scan, or whose header claims a
// larger picture than its scan holds, is refused as libjpeg refuses it.
#pragma once

#include "image/Picture.h"
#include "platform/Host.h"

namespace quillobe {

// Corrupt when a scan ends (at a marker, or at the end of the file) before
// its last block, holds data that its blocks leave over (more than a few
// bytes of padding at its end), or misses a restart marker (a code no table has counts as the
// symbol 0, as libjpeg decodes it); Corrupt also for a progressive JPEG that ends before its EOI.
// None for a whole file, and for what this check does not cover (arithmetic coding, lossless JPEG,
// missing tables): the decoder then judges alone. Reads from the current position, which it leaves
// unspecified.
PictureError CheckJpegScans(InputFile& file);

// The bytes after the last block of a scan or of a restart interval that count as an encoder's
// padding rather than data out of step (libjpeg itself passes over a few such bytes unseen, in what
// it has read ahead).
inline constexpr uint32_t kJpegScanPaddingBytes = 8;

}  // namespace quillobe
