// Line readers: build one output line by walking the reader slots in turn, each
// slot advancing by the pixel step after every pixel it gives. The slots already
// hold segment, colour row and staggered row; a reader only knows how many slots
// make a cycle and how the first and last cycles are cut.
#include <cstring>

#include "driver/acquisition/ring_buffer.h"

namespace dravix::acquisition {
namespace {

template <int Samples, int SampleBytes>
inline void CopyPixel(uint8_t*& out, const uint8_t* const* src) {
  if constexpr (Samples == 1) {
    std::memcpy(out, src[1], SampleBytes);
  } else {
    std::memcpy(out, src[0], SampleBytes);
    std::memcpy(out + SampleBytes, src[1], SampleBytes);
    std::memcpy(out + 2 * SampleBytes, src[2], SampleBytes);
  }
  out += Samples * SampleBytes;
}

inline void Advance(const uint8_t** src, uint32_t step) {
  src[0] += step;
  src[1] += step;
  src[2] += step;
}

}  // namespace

template <int N, int Samples, int SampleBytes>
void RingBuffer::ReadPlain(uint8_t* out) {
  constexpr uint32_t kPixelBytes = Samples * SampleBytes;
  const uint8_t* base = ring_memory_ + read_position_;
  const uint32_t step = pixel_step_, w = output_width_;
  const uint32_t cycles = w / N, tail = w % N;
  if (Samples == 1 || rgb_contiguous_) {
    // The samples of each pixel lie side by side: copy whole pixels.
    const uint8_t* src[N];
    for (int k = 0; k < N; ++k) src[k] = base + slots_[k][Samples == 1 ? 1 : 0];
    if (N == 1 && step == kPixelBytes) {
      std::memcpy(out, src[0], static_cast<size_t>(w) * kPixelBytes);
      return;
    }
    for (uint32_t c = 0; c < cycles; ++c) {
      for (int k = 0; k < N; ++k) {
        std::memcpy(out, src[k], kPixelBytes);
        out += kPixelBytes;
        src[k] += step;
      }
    }
    for (uint32_t k = 0; k < tail; ++k) {
      std::memcpy(out, src[k], kPixelBytes);
      out += kPixelBytes;
    }
    return;
  }
  const uint8_t* src[N][3];
  for (int k = 0; k < N; ++k)
    for (int c = 0; c < 3; ++c) src[k][c] = base + slots_[k][c];
  for (uint32_t c = 0; c < cycles; ++c) {
    for (int k = 0; k < N; ++k) {
      CopyPixel<Samples, SampleBytes>(out, src[k]);
      Advance(src[k], step);
    }
  }
  for (uint32_t k = 0; k < tail; ++k) CopyPixel<Samples, SampleBytes>(out, src[k]);
}

template <int Samples, int SampleBytes>
void RingBuffer::ReadTwoRow(uint8_t* out) {
  const uint8_t* base = ring_memory_ + read_position_;
  const uint32_t step = pixel_step_, w = output_width_;
  const uint8_t* src[8][3];
  for (int k = 0; k < 8; ++k)
    for (int c = 0; c < 3; ++c) src[k][c] = base + slots_[k][c];
  uint32_t cycles = w / 8, tail = w % 8;
  if (phase_ & 1) {
    const uint8_t* lead[3] = {base + leading_[0], base + leading_[1], base + leading_[2]};
    CopyPixel<Samples, SampleBytes>(out, lead);
    if (tail == 0) {
      cycles -= 1;
      tail = 7;
    } else {
      tail -= 1;
    }
  }
  for (uint32_t c = 0; c < cycles; ++c) {
    for (int k = 0; k < 8; ++k) {
      CopyPixel<Samples, SampleBytes>(out, src[k]);
      Advance(src[k], step);
    }
  }
  for (uint32_t k = 0; k < tail; ++k) CopyPixel<Samples, SampleBytes>(out, src[k]);
}

template <int Samples, int SampleBytes>
void RingBuffer::ReadFourRow(uint8_t* out) {
  const uint8_t* base = ring_memory_ + read_position_;
  const uint32_t step = pixel_step_, w = output_width_;
  const uint32_t f = phase_ % 16;
  const uint8_t* src[16][3];
  for (int k = 0; k < 16; ++k)
    for (int c = 0; c < 3; ++c) src[k][c] = base + slots_[k][c];
  uint32_t remaining = w;
  if (f != 0) {
    // The first cycle starts f pixels before the line; a line shorter than the
    // rest of that cycle ends inside it.
    const uint32_t first = remaining < 16 - f ? remaining : 16 - f;
    for (uint32_t k = f; k < f + first; ++k) CopyPixel<Samples, SampleBytes>(out, src[k]);
    for (int k = 0; k < 16; ++k) Advance(src[k], step);
    remaining -= first;
  }
  const uint32_t cycles = remaining / 16, tail = remaining % 16;
  for (uint32_t c = 0; c < cycles; ++c) {
    for (int k = 0; k < 16; ++k) {
      CopyPixel<Samples, SampleBytes>(out, src[k]);
      Advance(src[k], step);
    }
  }
  for (uint32_t k = 0; k < tail; ++k) CopyPixel<Samples, SampleBytes>(out, src[k]);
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
  rgb_contiguous_ = m != 0;
  for (uint32_t k = 0; k < plan_.slots && rgb_contiguous_; ++k)
    rgb_contiguous_ = slots_[k][1] == slots_[k][0] + m && slots_[k][2] == slots_[k][0] + 2 * m;
  return true;
}

}  // namespace dravix::acquisition
