// Offset rules: fill the reader slots with byte offsets relative to the read
// position (segment start, colour row, staggered row), set the pixel step and the
// lag. Every slot is built from the device pixel it starts at, so the phase of the
// scan area is honoured in every arrangement.
#include <cstdint>

#include "driver/acquisition/error_code.h"
#include "driver/acquisition/ring_buffer.h"

namespace dravix::acquisition {
namespace {

void Spread(int64_t* slot, uint32_t m) {
  slot[1] = slot[0] + m;
  slot[2] = slot[0] + 2 * static_cast<int64_t>(m);
}

void AddToSlot(int64_t* slot, int64_t value) {
  slot[0] += value;
  slot[1] += value;
  slot[2] += value;
}

uint32_t SegmentsOfMode(uint8_t mode) { return 1u << mode; }

bool LensAdjustActive(const RingSetupInputs& in) {
  return in.lensAdjust == 1 && in.lensAdjustId != 0 &&
         static_cast<uint16_t>(in.lensAdjustId - 2573) > 51;
}

// Blocks of W/8 pixels and the row of each of the 16 slots of the four-row sensor
// read in four or eight segments: {block, odd pixel of the pair, row 1..4}.
struct FourRowSlot {
  uint8_t block;
  uint8_t odd;
  uint8_t row;
};
constexpr FourRowSlot kFourRowSlots[16] = {
    {4, 0, 3}, {0, 0, 4}, {4, 1, 2}, {0, 1, 1}, {5, 0, 3}, {1, 0, 4}, {5, 1, 2}, {1, 1, 1},
    {6, 0, 3}, {2, 0, 4}, {6, 1, 2}, {2, 1, 1}, {7, 0, 3}, {3, 0, 4}, {7, 1, 2}, {3, 1, 1},
};

}  // namespace

int RingBuffer::Get_LensAdjustLineOffsetForSFS(int id, int yResolution, unsigned char which) {
  if (which > 1 || (id >= 2573 && id <= 2624)) return 0;
  int lines = 0;
  switch (yResolution) {
    case 1200: lines = which == 0 ? 0 : 1; break;
    case 2400: lines = 1; break;
    case 4800: lines = 2; break;
    case 9600: lines = 4; break;
    default: lines = 0; break;
  }
  return id > 2624 ? -lines : lines;
}

void RingBuffer::SetPlainSegmentStarts(uint32_t n, bool spread) {
  const uint64_t w = in_.deviceWidth, b = bytes_per_pixel_;
  const uint32_t m = in_.bitsPerPixel / 24;
  for (uint32_t k = 0; k < n; ++k) {
    const uint64_t x = static_cast<uint64_t>(phase_) + k;
    const uint64_t pixel = (x % n) * (w / n) + x / n;
    slots_[k][0] = static_cast<int64_t>(pixel * b);
    if (spread) Spread(slots_[k], m);
  }
}

bool RingBuffer::SetCISOffset() {
  if (in_.divisionMode > 3) return Fail(kErrSetup);
  const uint32_t n = SegmentsOfMode(in_.divisionMode);
  segment_bytes_ = n == 1 ? bytes_per_pixel_ : raw_line_bytes_ / n;
  // The three samples of a pixel lie side by side in one raw line.
  SetPlainSegmentStarts(n, true);
  plan_ = {ReaderShape::kPlain, n, in_.bitsPerPixel == 8 ? 1u : 3u,
           in_.bitsPerPixel == 48 ? 2u : 1u};
  return StoreLag(1);
}

bool RingBuffer::SetCCDOffset() {
  const bool twoRow = in_.staggerDistance2 != 0;
  const bool fourRow = !twoRow && (in_.staggerDistance4[0] | in_.staggerDistance4[1] |
                                   in_.staggerDistance4[2] | in_.staggerDistance4[3]) != 0;
  if (in_.divisionMode > 3) return Fail(kErrSetup);
  const uint32_t n = SegmentsOfMode(in_.divisionMode);
  segment_bytes_ = n == 1 ? bytes_per_pixel_ : raw_line_bytes_ / n;
  const uint32_t m = in_.bitsPerPixel / 24;
  plan_ = {ReaderShape::kPlain, 1, in_.bitsPerPixel == 8 ? 1u : 3u,
           in_.bitsPerPixel == 48 ? 2u : 1u};

  lens_active_ = LensAdjustActive(in_);
  int64_t lagLines = 2 * static_cast<int64_t>(in_.colorLineDistance) + 1;
  if (lens_active_) {
    lagLines += Get_LensAdjustLineOffsetForSFS(in_.lensAdjustId, in_.yResolution, 0) +
                Get_LensAdjustLineOffsetForSFS(in_.lensAdjustId, in_.yResolution, 1);
  }
  bool ok = false;
  if (twoRow) {
    lagLines += in_.staggerDistance2;
    ok = Set2LineChidori(m);
  } else if (fourRow) {
    lagLines += in_.staggerDistance4[3];
    ok = in_.divisionMode >= 2 ? Set4LineChidori_4Separate() : Set4LineChidori();
  } else {
    ok = SetNoChidori(m);
  }
  if (!ok || !SetLineAdjust()) return false;
  if (lagLines <= 0) return Fail(kErrSetup);
  return StoreLag(static_cast<uint64_t>(lagLines));
}

bool RingBuffer::SetNoChidori(uint32_t) {
  if (in_.divisionMode > 3) return Fail(kErrSetup);
  const uint32_t n = SegmentsOfMode(in_.divisionMode);
  SetPlainSegmentStarts(n, true);
  plan_.shape = ReaderShape::kPlain;
  plan_.slots = n;
  return true;
}

bool RingBuffer::Set2LineChidori(uint32_t m) {
  const int64_t t = static_cast<int64_t>(in_.staggerDistance2) * raw_line_bytes64_;
  const uint64_t b = bytes_per_pixel_;
  pixel_step_ = 2 * bytes_per_pixel_;
  bool flip = false;
  if (in_.twoRowBySegmentPhase && in_.divisionMode <= 3) {
    const uint32_t odd_arrangement = (phase_ >> in_.divisionMode) % 2 == 0 ? 1 : 0;
    flip = odd_arrangement != phase_ % 2;
  }
  switch (in_.divisionMode) {
    case 0:  // one segment; even device pixels on the later row
      for (uint32_t k = 0; k < 2; ++k) {
        const uint64_t x = static_cast<uint64_t>(phase_) + k;
        slots_[k][0] = static_cast<int64_t>(x * b);
        Spread(slots_[k], m);
        if ((x % 2 == 0) != flip) AddToSlot(slots_[k], t);
      }
      plan_.shape = ReaderShape::kPlain;
      plan_.slots = 2;
      return true;
    case 1:  // two segments; pixels at even segment positions on the later row
      for (uint32_t k = 0; k < 4; ++k) {
        const uint64_t x = static_cast<uint64_t>(phase_) + k;
        const uint64_t position = x / 2;
        slots_[k][0] = static_cast<int64_t>((x % 2) * segment_bytes_ + position * b);
        Spread(slots_[k], m);
        if ((position % 2 == 0) != flip) AddToSlot(slots_[k], t);
      }
      plan_.shape = ReaderShape::kPlain;
      plan_.slots = 4;
      return true;
    case 2: {  // four segments of W/4 pixels, sent in pairs
      if (flip) return Fail(kErrSetup);
      const uint64_t w4 = in_.deviceWidth / 4;
      auto place = [&](int64_t* slot, uint64_t x) {
        const uint64_t segment = (x / 2) % 4, position = 2 * (x / 8) + x % 2;
        slot[0] = static_cast<int64_t>((segment * w4 + position) * b);
        Spread(slot, m);
        if (x % 2 == 0) AddToSlot(slot, t);
      };
      uint64_t first = phase_;
      if (phase_ % 2 == 1) place(leading_, first++);
      for (uint32_t k = 0; k < 8; ++k) place(slots_[k], first + k);
      plan_.shape = ReaderShape::kTwoRow;
      plan_.slots = 8;
      return true;
    }
    default:
      return Fail(kErrSetup);
  }
}

bool RingBuffer::Set4LineChidori() {
  const uint64_t l = raw_line_bytes64_, b = bytes_per_pixel_;
  const uint32_t m = in_.bitsPerPixel / 24;
  const int64_t rows[4] = {static_cast<int64_t>(in_.staggerDistance4[0] * l),
                           static_cast<int64_t>(in_.staggerDistance4[1] * l),
                           static_cast<int64_t>(in_.staggerDistance4[2] * l),
                           static_cast<int64_t>(in_.staggerDistance4[3] * l)};
  pixel_step_ = 4 * bytes_per_pixel_;
  if (in_.divisionMode == 0) {
    // Device pixel x on row x mod 4.
    for (uint32_t k = 0; k < 4; ++k) {
      const uint64_t x = static_cast<uint64_t>(phase_) + k;
      slots_[k][0] = static_cast<int64_t>(x * b);
      Spread(slots_[k], m);
      AddToSlot(slots_[k], rows[x % 4]);
    }
    plan_.shape = ReaderShape::kPlain;
    plan_.slots = 4;
    return true;
  }
  // Two segments that alternate in groups of four pixels; the second segment's
  // pixels all lie on the first row.
  for (uint32_t k = 0; k < 8; ++k) {
    const uint64_t x = static_cast<uint64_t>(phase_) + k;
    const uint64_t segment = (x / 4) % 2, position = 4 * (x / 8) + x % 4;
    slots_[k][0] = static_cast<int64_t>(segment * segment_bytes_ + position * b);
    Spread(slots_[k], m);
    AddToSlot(slots_[k], segment == 0 ? rows[x % 4] : rows[0]);
  }
  plan_.shape = ReaderShape::kPlain;
  plan_.slots = 8;
  return true;
}

bool RingBuffer::Set4LineChidori_4Separate() {
  const uint64_t l = raw_line_bytes64_, b = bytes_per_pixel_;
  const uint32_t m = in_.bitsPerPixel / 24;
  const uint64_t w8 = in_.deviceWidth / 8, q = phase_ / 16;
  pixel_step_ = 2 * bytes_per_pixel_;
  for (uint32_t k = 0; k < 16; ++k) {
    const FourRowSlot& s = kFourRowSlots[k];
    slots_[k][0] = static_cast<int64_t>((2 * q + s.block * w8 + s.odd) * b);
    Spread(slots_[k], m);
    AddToSlot(slots_[k], static_cast<int64_t>(in_.staggerDistance4[s.row - 1] * l));
  }
  plan_.shape = ReaderShape::kFourRow;
  plan_.slots = 16;
  return true;
}

bool RingBuffer::SetLineAdjust() {
  uint8_t order = 0;
  switch (in_.source) {
    case 0: order = in_.lineOrder[0]; break;
    case 1: case 3: case 4: case 5: order = in_.lineOrder[1]; break;
    case 2: order = in_.lineOrder[2]; break;
    default: return Fail(kErrSetup);
  }
  if (order > 1) return Fail(kErrSetup);
  line_order_ = order;

  const int64_t l = static_cast<int64_t>(raw_line_bytes64_), d = in_.colorLineDistance;
  int64_t a = 0, e = 0;
  if (lens_active_) {
    a = Get_LensAdjustLineOffsetForSFS(in_.lensAdjustId, in_.yResolution, 0);
    e = Get_LensAdjustLineOffsetForSFS(in_.lensAdjustId, in_.yResolution, 1);
  }
  // Red, green, blue; order 0 has red as the oldest row, order 1 blue. Signed 64
  // bits like the slots they are added to.
  int64_t shifts[3];
  if (order == 0) {
    shifts[0] = 0;
    shifts[1] = (d + e) * l;
    shifts[2] = (d + e) * l + (d + a) * l;
  } else {
    shifts[2] = 0;
    shifts[1] = (d + a) * l;
    shifts[0] = (d + a) * l + (d + e) * l;
  }
  // Exactly the slots the chosen reader walks get the shifts.
  auto shift = [&](int64_t* slot) {
    for (int c = 0; c < 3; ++c) slot[c] += shifts[c];
  };
  if (plan_.shape == ReaderShape::kTwoRow && phase_ % 2 == 1) shift(leading_);
  for (uint32_t k = 0; k < plan_.slots; ++k) shift(slots_[k]);
  return true;
}

void RingBuffer::exhangeOffset(int64_t* r1, int64_t* g1, int64_t* b1, int64_t* r2, int64_t* g2,
                               int64_t* b2) {
  const int64_t t[3] = {*r1, *g1, *b1};
  *r1 = *r2;
  *g1 = *g2;
  *b1 = *b2;
  *r2 = t[0] + pixel_step_;
  *g2 = t[1] + pixel_step_;
  *b2 = t[2] + pixel_step_;
}

void RingBuffer::offsetValue_shift() {
  for (int k = 1; k < 15; ++k) slots_[k][0] = slots_[k + 1][0];
}

}  // namespace dravix::acquisition
