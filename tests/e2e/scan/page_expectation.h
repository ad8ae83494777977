// The page the emulated device sees and what the driver must hand out for it, worked
// out from the page function alone (not from the code under test).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "tools/emulator/page_device.h"

namespace scan_e2e {

// The device's page: distinct values for neighbouring lines, pixels and colours.
inline uint16_t PageValue(const dravix::emu::PageRequest& page, int64_t y, int64_t x, int c) {
  const uint8_t v = static_cast<uint8_t>(y * 37 + x * 11 + c * 89 + 5);
  return page.bitsPerPixel == 48 ? static_cast<uint16_t>(v * 257 + (y & 0xFF)) : v;
}

// Expected output sample of a page line and pixel, from the page function alone.
struct Expectation {
  dravix::emu::PageRequest page;  // resolution and depth the device scanned
  int64_t top = 0, left = 0;      // absolute first line and pixel of the output
  bool colour = true, wide = false, grayFromColour = false;
  bool filter = false;
  uint32_t width = 0, lines = 0;

  // A device sample as the driver outputs it: 8-bit data widened by the identity
  // gamma's degamma table (v * 257) for 16-bit output.
  uint32_t raw(int64_t j, int64_t i, int c) const {
    const uint32_t v = PageValue(page, top + j, left + i, c);
    return wide ? v * 257 : v;
  }
  uint32_t sample(int64_t j, int64_t i, int c) const {
    if (grayFromColour) return (77 * raw(j, i, 0) + 151 * raw(j, i, 1) + 28 * raw(j, i, 2) + 128) >> 8;
    return raw(j, i, colour ? c : 1);
  }
  // 3 x 3 masked weighted mean {1 2 1; 2 4 2; 1 2 1}, the model's filter matrix.
  uint32_t filtered(int64_t j, int64_t i, int c) const {
    static const int w[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    uint32_t sum = 0, div = 0;
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) {
        const int64_t y = j + r - 1, x = i + k - 1;
        if (y < 0 || y >= lines || x < 0 || x >= width) continue;
        sum += w[r][k] * sample(y, x, c);
        div += w[r][k];
      }
    }
    return sum / div;
  }
  uint32_t value(int64_t j, int64_t i, int c) const {
    return filter ? filtered(j, i, c) : sample(j, i, c);
  }
};

// Line j as the host received it (samples per pixel of sampleBytes each, little-endian)
// against the expectation; the first differing sample is named.
inline ::testing::AssertionResult lineMatches(const uint8_t* line, const Expectation& want, uint32_t j,
                                              uint32_t samples, uint32_t sampleBytes) {
  for (uint32_t i = 0; i < want.width; ++i) {
    for (uint32_t k = 0; k < samples; ++k) {
      const uint8_t* at = line + (size_t{i} * samples + k) * sampleBytes;
      const uint32_t got = sampleBytes == 2 ? static_cast<uint32_t>(at[0] | at[1] << 8) : at[0];
      const uint32_t expected = want.value(j, i, static_cast<int>(k));
      if (got != expected) {
        return ::testing::AssertionFailure() << "line " << j << " pixel " << i << " sample " << k << ": " << got
                                             << ", expected " << expected;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace scan_e2e
