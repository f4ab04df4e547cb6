// The scan check: the markers are read as libjpeg reads them, and each scan
// of a Huffman-coded frame is walked block by block, its codes looked up and
// their extra bits skipped. Where libjpeg would warn that it met a marker or
// the end of the data before a block was whole, or found a bad code, the
// file is Corrupt.
#include "image/JpegScan.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillobe {
namespace {

constexpr size_t kBufferBytes = size_t{64} * 1024;

// libjpeg counts the bytes left over after a scan's blocks only beyond what
// it had read ahead into its bit buffer (up to 8 bytes): the check lets as
// many more pass, so it refuses nothing libjpeg decodes whole.
constexpr uint64_t kReadAheadBytes = 8;
constexpr uint64_t kLeftOverAllowed = kJpegScanPaddingBytes + kReadAheadBytes;

// The file's bytes, one at a time, through a buffer.
class Bytes {
 public:
  explicit Bytes(InputFile& file) : file_(file), buffer_(kBufferBytes) {}
  // -1 at the end of the file or on an error.
  int Next() {
    if (at_ == size_ && !Fill()) return -1;
    return buffer_[at_++];
  }
  int Peek() {
    if (at_ == size_ && !Fill()) return -1;
    return buffer_[at_];
  }
  bool Skip(uint32_t n) {
    while (n > 0) {
      if (at_ == size_ && !Fill()) return false;
      const size_t step = std::min<size_t>(n, size_ - at_);
      at_ += step;
      n -= static_cast<uint32_t>(step);
    }
    return true;
  }
  // The next marker code; bytes before it are skipped, as libjpeg does (with
  // a warning it lets pass); 0 at the end of the file.
  int NextMarker() {
    for (int b = Next(); b >= 0; b = Next()) {
      if (b != 0xFF) continue;
      int m = Next();
      while (m == 0xFF) m = Next();
      if (m < 0) return 0;
      if (m != 0) return m;
    }
    return 0;
  }

 private:
  bool Fill() {
    const int64_t got = file_.Read(buffer_.data(), buffer_.size());
    if (got <= 0) return false;
    at_ = 0;
    size_ = static_cast<size_t>(got);
    return true;
  }
  InputFile& file_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, size_ = 0;
};

// A canonical Huffman table (ITU T.81 annex C), decoded a bit at a time.
struct HuffmanTable {
  bool defined = false;
  std::array<int32_t, 18> maxCode{};  // by length; -1 when no code has it
  std::array<int32_t, 17> firstIndex{};
  std::array<int32_t, 17> firstCode{};
  std::vector<uint8_t> values;

  // libjpeg takes any table in DHT and refuses a bad one only once a scan
  // uses it: more codes than their lengths allow (the all-ones code
  // included), or a DC symbol over 15.
  bool valid = false;
  bool validForDc = false;

  void Build(const std::array<uint8_t, 17>& counts, std::vector<uint8_t> symbols) {
    values = std::move(symbols);
    defined = true;
    valid = true;
    int32_t code = 0, index = 0;
    for (int length = 1; length <= 16; ++length) {
      firstIndex[length] = index;
      firstCode[length] = code;
      code += counts[length];
      index += counts[length];
      maxCode[length] = counts[length] > 0 ? code - 1 : -1;
      if (code >= (1 << length) && counts[length] > 0) valid = false;
      code <<= 1;
    }
    maxCode[17] = INT32_MAX;
    validForDc =
        valid && std::all_of(values.begin(), values.end(), [](uint8_t v) { return v <= 15; });
  }
};

struct Component {
  int id = 0, h = 1, v = 1;
  size_t index = 0;              // in the frame
  int dcTable = 0, acTable = 0;  // of the current scan
};

enum class Outcome { Whole, Damaged, Unchecked };

// The entropy-coded data of one scan: bits MSB first, 0xFF 0x00 standing for
// 0xFF, any other marker ending the data (it is left unread).
class BitReader {
 public:
  explicit BitReader(Bytes& bytes) : bytes_(bytes) {}
  // False when the data ended first.
  bool Bit(int& bit) {
    if (count_ == 0 && !Load()) return false;
    --count_;
    bit = (current_ >> count_) & 1;
    return true;
  }
  bool Bits(int n, uint32_t& value) {
    value = 0;
    for (int i = 0; i < n; ++i) {
      int bit = 0;
      if (!Bit(bit)) return false;
      value = value << 1 | static_cast<uint32_t>(bit);
    }
    return true;
  }
  bool Decode(const HuffmanTable& table, int& symbol) {
    int32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
      int bit = 0;
      if (!Bit(bit)) return false;
      code = code << 1 | bit;
      if (code <= table.maxCode[length]) {
        const int32_t index = table.firstIndex[length] + code - table.firstCode[length];
        if (index < 0 || static_cast<size_t>(index) >= table.values.size()) break;
        symbol = table.values[static_cast<size_t>(index)];
        return true;
      }
    }
    // No code of up to 16 bits: libjpeg takes one bit more and decodes the
    // symbol 0, often without a word (its fast path), so the scan goes on.
    int bit = 0;
    if (!Bit(bit)) return false;
    symbol = 0;
    return true;
  }
  // Drops the bits left in the current byte (before a restart marker).
  void Align() { count_ = 0; }
  // The marker that ended the data, read (0 when the file ended), and how
  // many whole bytes of data no block used came before it (libjpeg warns of
  // "extraneous bytes": the codes went out of step with the blocks).
  int TakeMarker(uint64_t& leftOver) {
    leftOver = 0;
    if (marker_ != 0) {
      const int m = marker_;
      marker_ = 0;
      return m;
    }
    for (int b = bytes_.Next(); b >= 0; b = bytes_.Next()) {
      if (b == 0xFF) {
        int m = bytes_.Next();
        while (m == 0xFF) m = bytes_.Next();  // fill bytes
        if (m < 0) return 0;
        if (m != 0) return m;
      }
      ++leftOver;
    }
    return 0;
  }

 private:
  bool Load() {
    if (marker_ != 0) return false;
    const int b = bytes_.Next();
    if (b < 0) return false;
    if (b == 0xFF) {
      int m = bytes_.Next();
      while (m == 0xFF) m = bytes_.Next();  // fill bytes
      if (m < 0) return false;
      if (m != 0) {
        marker_ = m;
        return false;
      }
    }
    current_ = b;
    count_ = 8;
    return true;
  }
  Bytes& bytes_;
  int current_ = 0, count_ = 0;
  int marker_ = 0;
};

class ScanChecker {
 public:
  explicit ScanChecker(InputFile& file) : bytes_(file) {}

  PictureError Run() {
    if (bytes_.Next() != 0xFF || bytes_.Next() != 0xD8) return PictureError::NotAPicture;
    int marker = NextMarker();
    for (;;) {
      if (marker <= 0) return Damaged();                                       // the file ended
      if (marker == 0xD9) return scans_ > 0 ? PictureError::None : Damaged();  // EOI
      // A stray RSTn, and TEM: markers without a length, which libjpeg skips.
      if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        marker = NextMarker();
        continue;
      }
      uint32_t length = 0;
      if (!ReadU16(length)) return Damaged();
      // libjpeg skips a segment it does not need however short its length.
      const bool needed = (marker >= 0xC0 && marker <= 0xCF) || marker == 0xDA || marker == 0xDD;
      if (length < 2 && needed) return Damaged();
      length = length < 2 ? 0 : length - 2;
      if (marker == 0xC4) {
        if (!ReadTables(length)) return Damaged();
      } else if (marker == 0xDD) {
        uint32_t interval = 0;
        if (length != 2 || !ReadU16(interval)) return Damaged();
        restartInterval_ = interval;
      } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
        if (frameSeen_ || !ReadFrame(length, marker == 0xC2)) return Damaged();
      } else if ((marker >= 0xC3 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
                 marker != 0xCC) {
        return PictureError::None;  // lossless or arithmetic coding: not ours to check
      } else if (marker == 0xDA) {
        if (!frameSeen_) return Damaged();
        const Outcome outcome = ReadScan(length);
        if (outcome == Outcome::Unchecked) return PictureError::None;
        if (outcome == Outcome::Damaged) return Damaged();
        ++scans_;
        uint64_t leftOver = 0;
        marker = reader_->TakeMarker(leftOver);
        reader_.reset();
        if (leftOver > kLeftOverAllowed) return Damaged();
        // Every row is decoded by now.
        if (!mustReachEoi_) return PictureError::None;
        continue;
      } else if (!bytes_.Skip(length)) {
        return Damaged();
      }
      marker = NextMarker();
    }
  }

 private:
  static PictureError Damaged() { return PictureError::Corrupt; }

  bool ReadU16(uint32_t& value) {
    const int hi = bytes_.Next(), lo = bytes_.Next();
    if (hi < 0 || lo < 0) return false;
    value = static_cast<uint32_t>(hi << 8 | lo);
    return true;
  }

  int NextMarker() { return bytes_.NextMarker(); }

  bool ReadTables(uint32_t length) {
    while (length > 0) {
      if (length < 17) return false;
      const int info = bytes_.Next();
      if (info < 0 || (info >> 4) > 1 || (info & 15) > 3) return false;
      std::array<uint8_t, 17> counts{};
      uint32_t total = 0;
      for (int i = 1; i <= 16; ++i) {
        const int c = bytes_.Next();
        if (c < 0) return false;
        counts[static_cast<size_t>(i)] = static_cast<uint8_t>(c);
        total += static_cast<uint32_t>(c);
      }
      length -= 17;
      if (total > 256 || total > length) return false;
      std::vector<uint8_t> symbols(total);
      for (uint8_t& s : symbols) {
        const int b = bytes_.Next();
        if (b < 0) return false;
        s = static_cast<uint8_t>(b);
      }
      length -= total;
      tables_[static_cast<size_t>(info >> 4)][static_cast<size_t>(info & 15)].Build(
          counts, std::move(symbols));
    }
    return true;
  }

  bool ReadFrame(uint32_t length, bool progressive) {
    if (length < 6) return false;
    uint32_t height = 0, width = 0;
    const int precision = bytes_.Next();
    if (precision < 0 || !ReadU16(height) || !ReadU16(width)) return false;
    const int count = bytes_.Next();
    if (count < 1 || count > 4 || length != 6 + 3 * static_cast<uint32_t>(count)) return false;
    // A height of 0 (given later by a DNL marker) is libjpeg's error too.
    if (width == 0 || height == 0) return false;
    components_.assign(static_cast<size_t>(count), Component{});
    nonzero_.assign(static_cast<size_t>(count), {});
    for (size_t i = 0; i < components_.size(); ++i) {
      Component& c = components_[i];
      c.index = i;
      c.id = bytes_.Next();
      const int sampling = bytes_.Next();
      if (c.id < 0 || sampling < 0 || bytes_.Next() < 0) return false;
      c.h = sampling >> 4;
      c.v = sampling & 15;
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return false;
      maxH_ = std::max(maxH_, c.h);
      maxV_ = std::max(maxV_, c.v);
    }
    width_ = width;
    height_ = height;
    progressive_ = progressive;
    frameSeen_ = true;
    return true;
  }

  static uint32_t CeilDiv(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

  Outcome ReadScan(uint32_t length) {
    const int count = bytes_.Next();
    if (count < 1 || count > 4 || length != 4 + 2 * static_cast<uint32_t>(count)) {
      return Outcome::Damaged;
    }
    std::vector<Component*> scan;
    for (int i = 0; i < count; ++i) {
      const int id = bytes_.Next(), tables = bytes_.Next();
      if (id < 0 || tables < 0) return Outcome::Damaged;
      Component* found = nullptr;
      for (Component& c : components_) {
        if (c.id == id) found = &c;
      }
      if (found == nullptr) return Outcome::Damaged;
      found->dcTable = (tables >> 4) & 3;
      found->acTable = tables & 3;
      scan.push_back(found);
    }
    const int ss = bytes_.Next(), se = bytes_.Next(), approximation = bytes_.Next();
    if (ss < 0 || se < 0 || approximation < 0) return Outcome::Damaged;
    const int ah = approximation >> 4;
    // Several scans to a frame: libjpeg reads them all before the first row.
    if (progressive_ || scan.size() < components_.size()) mustReachEoi_ = true;

    const bool dcScan = !progressive_ || ss == 0;
    const bool acScan = !progressive_ || ss > 0;
    if (progressive_ && (se > 63 || ss > se || (ss == 0 && se != 0))) return Outcome::Damaged;
    for (const Component* c : scan) {
      if (dcScan && !(progressive_ && ah != 0)) {
        const HuffmanTable& dc = tables_[0][static_cast<size_t>(c->dcTable)];
        if (!dc.defined) return Outcome::Unchecked;
        if (!dc.validForDc) return Outcome::Damaged;
      }
      if (acScan) {
        const HuffmanTable& ac = tables_[1][static_cast<size_t>(c->acTable)];
        if (!ac.defined) return Outcome::Unchecked;
        if (!ac.valid) return Outcome::Damaged;
      }
    }
    // An AC scan of a progressive frame holds one component.
    if (progressive_ && ss > 0 && scan.size() != 1) return Outcome::Damaged;
    blockMasks_ = nullptr;
    // Blocks per MCU and MCUs in the scan.
    uint32_t mcusAcross = 0, mcusDown = 0;
    std::vector<int> blocksPerComponent;
    if (scan.size() == 1) {
      const Component& c = *scan[0];
      mcusAcross = CeilDiv(
          CeilDiv(uint64_t{width_} * static_cast<uint32_t>(c.h), static_cast<uint32_t>(maxH_)), 8);
      mcusDown = CeilDiv(
          CeilDiv(uint64_t{height_} * static_cast<uint32_t>(c.v), static_cast<uint32_t>(maxV_)), 8);
      blocksPerComponent.push_back(1);
      // The AC scans of a progressive frame: which coefficients of each block
      // are not zero, as the refinement scans need to know.
      if (progressive_ && ss > 0) {
        std::vector<uint64_t>& mask = nonzero_[c.index];
        if (mask.empty()) mask.assign(uint64_t{mcusAcross} * mcusDown, 0);
        blockMasks_ = mask.data();
      }
    } else {
      mcusAcross = CeilDiv(width_, 8 * static_cast<uint32_t>(maxH_));
      mcusDown = CeilDiv(height_, 8 * static_cast<uint32_t>(maxV_));
      for (const Component* c : scan) blocksPerComponent.push_back(c->h * c->v);
    }
    const uint64_t mcus = uint64_t{mcusAcross} * mcusDown;

    reader_ = std::make_unique<BitReader>(bytes_);
    uint32_t eobRun = 0;
    int restarts = 0;
    for (uint64_t mcu = 0; mcu < mcus; ++mcu) {
      if (restartInterval_ != 0 && mcu != 0 && mcu % restartInterval_ == 0) {
        // A restart marker, RST0 to RST7 in turn, between intervals.
        reader_->Align();
        uint64_t leftOver = 0;
        const int marker = reader_->TakeMarker(leftOver);
        if (leftOver > kLeftOverAllowed || marker != 0xD0 + restarts % 8) return Outcome::Damaged;
        ++restarts;
        reader_ = std::make_unique<BitReader>(bytes_);
        eobRun = 0;
      }
      BitReader& in = *reader_;
      for (size_t i = 0; i < scan.size(); ++i) {
        for (int b = 0; b < blocksPerComponent[i]; ++b) {
          uint64_t* mask = blockMasks_ != nullptr ? blockMasks_ + mcu : nullptr;
          if (!Block(in, *scan[i], ss, se, ah, eobRun, mask)) return Outcome::Damaged;
        }
      }
    }
    return Outcome::Whole;
  }

  // One block's codes; false when the data ended first or a code was bad.
  bool Block(BitReader& in, const Component& c, int ss, int se, int ah, uint32_t& eobRun,
             uint64_t* nonzero) {
    uint32_t extra = 0;
    int symbol = 0;
    if (!progressive_) {
      if (!in.Decode(tables_[0][static_cast<size_t>(c.dcTable)], symbol)) return false;
      if (!in.Bits(symbol & 15, extra)) return false;
      const HuffmanTable& ac = tables_[1][static_cast<size_t>(c.acTable)];
      for (int k = 1; k < 64; ++k) {
        if (!in.Decode(ac, symbol)) return false;
        const int run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
          if (run != 15) break;  // end of block
          k += 15;
          continue;
        }
        k += run;
        if (!in.Bits(size, extra)) return false;
      }
      return true;
    }
    if (ss == 0) {
      if (ah != 0) {
        int bit = 0;
        return in.Bit(bit);
      }
      if (!in.Decode(tables_[0][static_cast<size_t>(c.dcTable)], symbol)) return false;
      return in.Bits(symbol & 15, extra);
    }
    const HuffmanTable& ac = tables_[1][static_cast<size_t>(c.acTable)];
    if (ah != 0) return Refine(in, ac, ss, se, eobRun, *nonzero);
    if (eobRun > 0) {
      --eobRun;
      return true;
    }
    for (int k = ss; k <= se; ++k) {
      if (!in.Decode(ac, symbol)) return false;
      const int run = symbol >> 4, size = symbol & 15;
      if (size == 0) {
        if (run == 15) {
          k += 15;
          continue;
        }
        eobRun = (1u << run) - 1;
        if (run != 0) {
          if (!in.Bits(run, extra)) return false;
          eobRun += extra;
        }
        break;
      }
      k += run;
      if (!in.Bits(size, extra)) return false;
      if (k < 64) *nonzero |= uint64_t{1} << k;
    }
    return true;
  }

  // An AC refinement scan's block: a correction bit for each coefficient
  // already not zero, and coefficients that become not zero (size 1 only).
  static bool Refine(BitReader& in, const HuffmanTable& ac, int ss, int se, uint32_t& eobRun,
                     uint64_t& nonzero) {
    const auto isSet = [&](int k) { return ((nonzero >> k) & 1) != 0; };
    int bit = 0;
    uint32_t extra = 0;
    int k = ss;
    if (eobRun == 0) {
      for (; k <= se; ++k) {
        int symbol = 0;
        if (!in.Decode(ac, symbol)) return false;
        int run = symbol >> 4;
        const int size = symbol & 15;
        if (size != 0) {
          if (size != 1) return false;  // libjpeg's warning of a bad code
          if (!in.Bit(bit)) return false;
        } else if (run != 15) {
          eobRun = 1u << run;
          if (run != 0) {
            if (!in.Bits(run, extra)) return false;
            eobRun += extra;
          }
          break;
        }
        // Past `run` coefficients still zero, correcting those that are not.
        do {
          if (isSet(k)) {
            if (!in.Bit(bit)) return false;
          } else if (--run < 0) {
            break;
          }
          ++k;
        } while (k <= se);
        if (size != 0 && k < 64) nonzero |= uint64_t{1} << k;
      }
    }
    if (eobRun > 0) {
      for (; k <= se; ++k) {
        if (isSet(k) && !in.Bit(bit)) return false;
      }
      --eobRun;
    }
    return true;
  }

  Bytes bytes_;
  std::array<std::array<HuffmanTable, 4>, 2> tables_{};
  std::vector<Component> components_;
  std::vector<std::vector<uint64_t>> nonzero_;  // by component, a mask per block
  uint64_t* blockMasks_ = nullptr;              // the current scan's
  std::unique_ptr<BitReader> reader_;
  uint32_t restartInterval_ = 0;
  int scans_ = 0;
  uint32_t width_ = 0, height_ = 0;
  int maxH_ = 1, maxV_ = 1;
  bool progressive_ = false;
  bool frameSeen_ = false;
  bool mustReachEoi_ = false;
};

}  // namespace

PictureError CheckJpegScans(InputFile& file) { return ScanChecker(file).Run(); }

}  // namespace quillobe
