// Sample formats of the neighbourhood filters: gray or RGB, 8 or 16 bits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dravix::filters {

template <typename T, int C>
struct SampleFormat {
  using Sample = T;
  static constexpr int kChannels = C;
  static constexpr int kBytesPerPixel = C * int(sizeof(T));
  static constexpr int32_t kMax = sizeof(T) == 1 ? 255 : 65535;
  static constexpr int32_t kNeutral = sizeof(T) == 1 ? 128 : 32768;

  // Sample `ch` of pixel x; rows may sit at any byte address.
  static uint32_t Load(const uint8_t* row, int32_t x, int ch) {
    if constexpr (sizeof(T) == 1) {
      return row[x * C + ch];
    } else {
      T v;
      std::memcpy(&v, row + (x * C + ch) * 2, 2);
      return v;
    }
  }
  // Sample i of a row of interleaved samples.
  static uint32_t LoadSample(const uint8_t* row, ptrdiff_t i) {
    if constexpr (sizeof(T) == 1) {
      return row[i];
    } else {
      T v;
      std::memcpy(&v, row + i * 2, 2);
      return v;
    }
  }
  static void StoreSample(uint8_t* row, size_t i, uint32_t v) {
    if constexpr (sizeof(T) == 1) {
      row[i] = uint8_t(v);
    } else {
      T s = T(v);
      std::memcpy(row + i * 2, &s, 2);
    }
  }
  static void Store(uint8_t* row, int32_t x, int ch, uint32_t v) {
    if constexpr (sizeof(T) == 1) {
      row[x * C + ch] = uint8_t(v);
    } else {
      T s = T(v);
      std::memcpy(row + (x * C + ch) * 2, &s, 2);
    }
  }
  // The byte that the difference table and the contrast sums look at.
  static uint32_t High(uint32_t v) {
    if constexpr (sizeof(T) == 1)
      return v;
    else
      return v >> 8;
  }
  static int32_t Clamp(int32_t v) { return v < 0 ? 0 : (v > kMax ? kMax : v); }
};

using Gray8 = SampleFormat<uint8_t, 1>;
using Gray16 = SampleFormat<uint16_t, 1>;
using Rgb8 = SampleFormat<uint8_t, 3>;
using Rgb16 = SampleFormat<uint16_t, 3>;

}  // namespace dravix::filters
