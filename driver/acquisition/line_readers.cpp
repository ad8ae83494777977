// Line readers: build one output line by walking the reader slots in turn, each
// slot advancing by the pixel step after every pixel it gives. The slots already
// hold segment, colour row and staggered row; a reader only knows how many slots
// make a cycle and how the first and last cycles are cut.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "driver/acquisition/ring_buffer.h"

namespace dravix::acquisition {
namespace {

// One slot as the readers walk it: where its next pixel's first sample is, and how
// far its other two colours lie from it (rows apart on a CCD, side by side on a CIS).
struct SlotCursor {
  const uint8_t* p;
  ptrdiff_t d1, d2;
};

template <int Samples, int SampleBytes>
inline void CopyPixel(uint8_t*& out, const SlotCursor& s) {
  if constexpr (Samples == 1) {
    std::memcpy(out, s.p, SampleBytes);
  } else {
    std::memcpy(out, s.p, SampleBytes);
    std::memcpy(out + SampleBytes, s.p + s.d1, SampleBytes);
    std::memcpy(out + 2 * SampleBytes, s.p + s.d2, SampleBytes);
  }
  out += Samples * SampleBytes;
}

// 8-bit readers use the green row only.
template <int Samples>
SlotCursor Cursor(const uint8_t* base, const int64_t* offsets) {
  if constexpr (Samples == 1) return {base + offsets[1], 0, 0};
  return {base + offsets[0], static_cast<ptrdiff_t>(offsets[1] - offsets[0]),
          static_cast<ptrdiff_t>(offsets[2] - offsets[0])};
}

// Whole cycles of n slots, then the first `tail` slots once more.
template <int N, int Samples, int SampleBytes>
void WalkSlots(uint8_t* out, SlotCursor* s, uint32_t step, uint32_t cycles, uint32_t tail) {
  for (uint32_t c = 0; c < cycles; ++c) {
    for (int k = 0; k < N; ++k) {
      CopyPixel<Samples, SampleBytes>(out, s[k]);
      s[k].p += step;
    }
  }
  for (uint32_t k = 0; k < tail; ++k) CopyPixel<Samples, SampleBytes>(out, s[k]);
}

// The same walk when every slot's colours lie equally far apart (the usual case): the
// two distances stay in registers and a pixel is one store of 4 or 8 bytes, the extra
// bytes overwritten by the next pixel. The line's last pixel is copied exactly.
template <int N, int SampleBytes>
void WalkSlotsShared(uint8_t* out, SlotCursor* s, uint32_t step, uint32_t cycles, uint32_t tail) {
  using Word = std::conditional_t<SampleBytes == 1, uint32_t, uint64_t>;
  using Sample = std::conditional_t<SampleBytes == 1, uint8_t, uint16_t>;
  constexpr uint32_t kPixelBytes = 3 * SampleBytes;
  if (std::endian::native != std::endian::little || (cycles == 0)) {
    WalkSlots<N, 3, SampleBytes>(out, s, step, cycles, tail);
    return;
  }
  const ptrdiff_t d1 = s[0].d1, d2 = s[0].d2;
  const uint8_t* p[N];
  for (int k = 0; k < N; ++k) p[k] = s[k].p;
  auto sample = [](const uint8_t* q) {
    Sample v;
    std::memcpy(&v, q, sizeof v);
    return Word{v};
  };
  // Every pixel but the last of the line takes the wide store.
  const uint32_t wide = tail == 0 ? cycles - 1 : cycles;
  for (uint32_t c = 0; c < wide; ++c) {
    for (int k = 0; k < N; ++k) {
      const uint8_t* q = p[k];
      const Word v = sample(q) | sample(q + d1) << (8 * SampleBytes) | sample(q + d2) << (16 * SampleBytes);
      std::memcpy(out, &v, sizeof v);
      out += kPixelBytes;
      p[k] = q + step;
    }
  }
  for (int k = 0; k < N; ++k) s[k].p = p[k];
  WalkSlots<N, 3, SampleBytes>(out, s, step, cycles - wide, tail);
}

// The walk over pixels whose samples lie side by side: each pixel is one word loaded
// and stored (the extra bytes overwritten by the next pixel). `padded` sources may be
// read past their last pixel; others keep the last cycle for the exact copy, and so
// does a line whose last pixel closes a cycle.
template <int N, int SampleBytes>
void WalkContiguous(uint8_t* out, SlotCursor* s, uint32_t step, uint32_t cycles, uint32_t tail, bool padded) {
  using Word = std::conditional_t<SampleBytes == 1, uint32_t, uint64_t>;
  constexpr uint32_t kPixelBytes = 3 * SampleBytes;
  const uint32_t wide = cycles == 0 ? 0 : (padded && tail != 0) ? cycles : cycles - 1;
  const uint8_t* p[N];
  for (int k = 0; k < N; ++k) p[k] = s[k].p;
  for (uint32_t c = 0; c < wide; ++c) {
    for (int k = 0; k < N; ++k) {
      Word v;
      std::memcpy(&v, p[k], sizeof v);
      std::memcpy(out, &v, sizeof v);
      out += kPixelBytes;
      p[k] += step;
    }
  }
  for (int k = 0; k < N; ++k) s[k].p = p[k];
  WalkSlots<N, 3, SampleBytes>(out, s, step, cycles - wide, tail);
}

template <int N, int Samples, int SampleBytes>
void Walk(bool shared, uint8_t* out, SlotCursor* s, uint32_t step, uint32_t cycles, uint32_t tail) {
  if constexpr (Samples == 3) {
    if (shared) {
      WalkSlotsShared<N, SampleBytes>(out, s, step, cycles, tail);
      return;
    }
  }
  WalkSlots<N, Samples, SampleBytes>(out, s, step, cycles, tail);
}

}  // namespace

void RingBuffer::SetReadKernels(const RingReadKernels& kernels) { kernels_ = kernels; }

template <int N, int Samples, int SampleBytes>
void RingBuffer::ReadPlain(uint8_t* out) {
  constexpr uint32_t kPixelBytes = Samples * SampleBytes;
  const uint8_t* base = ring_memory_ + read_position_;
  const uint32_t step = pixel_step_, w = output_width_;
  uint32_t cycles = w / N;
  const uint32_t tail = w % N;
  SlotCursor s[N];
  for (int k = 0; k < N; ++k) s[k] = Cursor<Samples>(base, slots_[k]);
  if (N == 1 && step == kPixelBytes && (Samples == 1 || rgb_contiguous_)) {
    std::memcpy(out, s[0].p, static_cast<size_t>(w) * kPixelBytes);
    return;
  }
  if (Samples == 1 && N > 1 && step == 1) {
    // Segments of 8-bit pixels: whole runs of 16 cycles interleaved at once.
    const uint32_t bulk = cycles / 16 * 16;
    const uint8_t* src[N];
    for (int k = 0; k < N; ++k) src[k] = s[k].p;
    kernels_.interleaveBytes(out, src, N, bulk);
    for (int k = 0; k < N; ++k) s[k].p += bulk;
    out += static_cast<size_t>(bulk) * N;
    cycles -= bulk;
  } else if (Samples == 3 && N > 1 && rgb_contiguous_) {
    WalkContiguous<N, SampleBytes>(out, s, step, cycles, tail, false);
    return;
  } else if (Samples == 3 && N > 1 && step == kPixelBytes && shared_colours_ && !blend_line_.empty()) {
    // Segments of a CCD line: the colour rows of the segments' span merged into one
    // line of whole pixels first, then the segments walked over that line.
    int64_t lo = slots_[0][0], end = 0;
    for (int k = 0; k < N; ++k) {
      const int64_t uses = cycles + (static_cast<uint32_t>(k) < tail ? 1 : 0);
      if (uses == 0) continue;
      lo = std::min(lo, slots_[k][0]);
      end = std::max(end, slots_[k][0] + (uses - 1) * int64_t{step} + kPixelBytes);
    }
    if (end > lo && static_cast<size_t>(end - lo) + 16 <= blend_line_.size()) {
      uint8_t* line = blend_line_.data();
      // All but the span's last pixel by masks (reading no further than its samples),
      // that pixel sample by sample.
      const size_t span = static_cast<size_t>(end - lo), merged = span - kPixelBytes;
      const uint8_t* first = base + lo;
      const uint8_t* rows[3] = {first, first + s[0].d1 - SampleBytes, first + s[0].d2 - 2 * SampleBytes};
      const size_t bulk = merged / 96 * 96;
      kernels_.blendRows(line, rows, bulk, SampleBytes);
      const uint8_t* rest[3] = {rows[0] + bulk, rows[1] + bulk, rows[2] + bulk};
      PortableRingReadKernels().blendRows(line + bulk, rest, merged - bulk, SampleBytes);
      SlotCursor last{first + merged, s[0].d1, s[0].d2};
      uint8_t* tailPixel = line + merged;
      CopyPixel<3, SampleBytes>(tailPixel, last);
      for (int k = 0; k < N; ++k) s[k] = {line + (slots_[k][0] - lo), SampleBytes, 2 * SampleBytes};
      WalkContiguous<N, SampleBytes>(out, s, step, cycles, tail, true);
      return;
    }
  } else if (Samples == 3 && N == 1 && step == kPixelBytes) {
    // Colour rows of whole lines: merged by masks, all but the last pixel (whose
    // neighbouring bytes in the other rows need not be inside the ring's lag).
    constexpr size_t kRound = 96;
    const size_t bulk = w > 1 ? (size_t{w - 1} * kPixelBytes) / kRound * kRound : 0;
    const uint8_t* rows[3] = {s[0].p, s[0].p + s[0].d1 - SampleBytes, s[0].p + s[0].d2 - 2 * SampleBytes};
    kernels_.blendRows(out, rows, bulk, SampleBytes);
    const uint32_t pixels = static_cast<uint32_t>(bulk / kPixelBytes);
    s[0].p += static_cast<size_t>(pixels) * step;
    out += bulk;
    cycles -= pixels;
  }
  Walk<N, Samples, SampleBytes>(shared_colours_, out, s, step, cycles, tail);
}

template <int Samples, int SampleBytes>
void RingBuffer::ReadTwoRow(uint8_t* out) {
  const uint8_t* base = ring_memory_ + read_position_;
  const uint32_t step = pixel_step_, w = output_width_;
  SlotCursor s[8];
  for (int k = 0; k < 8; ++k) s[k] = Cursor<Samples>(base, slots_[k]);
  uint32_t cycles = w / 8, tail = w % 8;
  if (phase_ & 1) {
    CopyPixel<Samples, SampleBytes>(out, Cursor<Samples>(base, leading_));
    if (tail == 0) {
      cycles -= 1;
      tail = 7;
    } else {
      tail -= 1;
    }
  }
  Walk<8, Samples, SampleBytes>(shared_colours_, out, s, step, cycles, tail);
}

template <int Samples, int SampleBytes>
void RingBuffer::ReadFourRow(uint8_t* out) {
  const uint8_t* base = ring_memory_ + read_position_;
  const uint32_t step = pixel_step_, w = output_width_;
  const uint32_t f = phase_ % 16;
  SlotCursor s[16];
  for (int k = 0; k < 16; ++k) s[k] = Cursor<Samples>(base, slots_[k]);
  uint32_t remaining = w;
  if (f != 0) {
    // The first cycle starts f pixels before the line; a line shorter than the
    // rest of that cycle ends inside it.
    const uint32_t first = remaining < 16 - f ? remaining : 16 - f;
    for (uint32_t k = f; k < f + first; ++k) CopyPixel<Samples, SampleBytes>(out, s[k]);
    for (int k = 0; k < 16; ++k) s[k].p += step;
    remaining -= first;
  }
  Walk<16, Samples, SampleBytes>(shared_colours_, out, s, step, remaining / 16, remaining % 16);
}
void RingBuffer::read_div0_8bpp(uint8_t* out) { ReadPlain<1, 1, 1>(out); }
void RingBuffer::read_div2_8bpp(uint8_t* out) { ReadPlain<2, 1, 1>(out); }
void RingBuffer::read_div4_8bpp(uint8_t* out) { ReadPlain<4, 1, 1>(out); }
void RingBuffer::read_div8_8bpp(uint8_t* out) { ReadPlain<8, 1, 1>(out); }
void RingBuffer::read_div0_24bpp(uint8_t* out) { ReadPlain<1, 3, 1>(out); }
void RingBuffer::read_div2_24bpp(uint8_t* out) { ReadPlain<2, 3, 1>(out); }
void RingBuffer::read_div4_24bpp(uint8_t* out) { ReadPlain<4, 3, 1>(out); }
void RingBuffer::read_div8_24bpp(uint8_t* out) { ReadPlain<8, 3, 1>(out); }
void RingBuffer::read_div0_48bpp(uint8_t* out) { ReadPlain<1, 3, 2>(out); }
void RingBuffer::read_div2_48bpp(uint8_t* out) { ReadPlain<2, 3, 2>(out); }
void RingBuffer::read_div4_48bpp(uint8_t* out) { ReadPlain<4, 3, 2>(out); }
void RingBuffer::read_div8_48bpp(uint8_t* out) { ReadPlain<8, 3, 2>(out); }
void RingBuffer::chidori_read_div4_8bpp(uint8_t* out) { ReadTwoRow<1, 1>(out); }
void RingBuffer::chidori_read_div4_24bpp(uint8_t* out) { ReadTwoRow<3, 1>(out); }
void RingBuffer::chidori_read_div4_48bpp(uint8_t* out) { ReadTwoRow<3, 2>(out); }
void RingBuffer::fourLine_chidori_read_div4_8bpp(uint8_t* out) { ReadFourRow<1, 1>(out); }
void RingBuffer::fourLine_chidori_read_div4_24bpp(uint8_t* out) { ReadFourRow<3, 1>(out); }
void RingBuffer::fourLine_chidori_read_div4_48bpp(uint8_t* out) { ReadFourRow<3, 2>(out); }

// One reader per set-up, chosen by the slots the offset rule filled.
bool RingBuffer::ChooseReader() {
  const int depth = in_.bitsPerPixel == 8 ? 0 : in_.bitsPerPixel == 24 ? 1 : 2;
  static constexpr Reader kPlain[4][3] = {
      {&RingBuffer::read_div0_8bpp, &RingBuffer::read_div0_24bpp, &RingBuffer::read_div0_48bpp},
      {&RingBuffer::read_div2_8bpp, &RingBuffer::read_div2_24bpp, &RingBuffer::read_div2_48bpp},
      {&RingBuffer::read_div4_8bpp, &RingBuffer::read_div4_24bpp, &RingBuffer::read_div4_48bpp},
      {&RingBuffer::read_div8_8bpp, &RingBuffer::read_div8_24bpp, &RingBuffer::read_div8_48bpp}};
  static constexpr Reader kTwoRow[3] = {&RingBuffer::chidori_read_div4_8bpp,
                                        &RingBuffer::chidori_read_div4_24bpp,
                                        &RingBuffer::chidori_read_div4_48bpp};
  static constexpr Reader kFourRow[3] = {&RingBuffer::fourLine_chidori_read_div4_8bpp,
                                         &RingBuffer::fourLine_chidori_read_div4_24bpp,
                                         &RingBuffer::fourLine_chidori_read_div4_48bpp};
  switch (plan_.shape) {
    case ReaderShape::kPlain: {
      const int index = plan_.slots == 1 ? 0 : plan_.slots == 2 ? 1 : plan_.slots == 4 ? 2
                        : plan_.slots == 8 ? 3 : -1;
      if (index < 0) return false;
      reader_ = kPlain[index][depth];
      break;
    }
    case ReaderShape::kTwoRow: reader_ = kTwoRow[depth]; break;
    case ReaderShape::kFourRow: reader_ = kFourRow[depth]; break;
  }
  const int64_t m = in_.bitsPerPixel / 24;
  kernels_ = BestRingReadKernels();
  rgb_contiguous_ = m != 0;
  for (uint32_t k = 0; k < plan_.slots && rgb_contiguous_; ++k)
    rgb_contiguous_ = slots_[k][1] == slots_[k][0] + m && slots_[k][2] == slots_[k][0] + 2 * m;
  shared_colours_ = true;
  for (uint32_t k = 1; k < plan_.slots; ++k)
    shared_colours_ = shared_colours_ && slots_[k][1] - slots_[k][0] == slots_[0][1] - slots_[0][0] &&
                      slots_[k][2] - slots_[k][0] == slots_[0][2] - slots_[0][0];
  // Segmented CCD lines merge their colour rows into a line of whole pixels first.
  blend_line_.clear();
  if (plan_.shape == ReaderShape::kPlain && plan_.slots > 1 && m != 0 && !rgb_contiguous_ && shared_colours_ &&
      pixel_step_ == bytes_per_pixel_)
    blend_line_.assign(size_t{raw_line_bytes_} + 16, 0);
  return true;
}

}  // namespace dravix::acquisition
