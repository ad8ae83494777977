// Images as plain sample arrays for the independent references, and helpers that
// feed a module band by band.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "dravix_filters.h"

namespace filters_test {

struct Image {
  int w = 0, h = 0, ch = 0, bits = 0;
  std::vector<uint32_t> s;
  Image() = default;
  Image(int w_, int h_, int ch_, int bits_) : w(w_), h(h_), ch(ch_), bits(bits_), s(size_t(w_) * h_ * ch_) {}
  uint32_t& at(int x, int y, int c) { return s[(size_t(y) * w + x) * ch + c]; }
  uint32_t at(int x, int y, int c) const { return s[(size_t(y) * w + x) * ch + c]; }
  uint32_t maxValue() const { return bits == 8 ? 255 : 65535; }
  size_t rowBytes() const { return size_t(w) * ch * bits / 8; }

  std::vector<uint8_t> bytes(size_t stride) const {
    std::vector<uint8_t> b(stride * h, 0xEE);
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w * ch; ++i) {
        uint32_t v = s[size_t(y) * w * ch + i];
        if (bits == 8)
          b[y * stride + i] = uint8_t(v);
        else {
          uint16_t u = uint16_t(v);
          std::memcpy(&b[y * stride + 2 * i], &u, 2);
        }
      }
    return b;
  }
  static Image fromBytes(const uint8_t* b, size_t stride, int w, int h, int ch, int bits) {
    Image im(w, h, ch, bits);
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w * ch; ++i) {
        if (bits == 8)
          im.s[size_t(y) * w * ch + i] = b[y * stride + i];
        else {
          uint16_t u;
          std::memcpy(&u, b + y * stride + 2 * i, 2);
          im.s[size_t(y) * w * ch + i] = u;
        }
      }
    return im;
  }
};

inline Image RandomImage(int w, int h, int ch, int bits, uint32_t seed) {
  Image im(w, h, ch, bits);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> d(0, im.maxValue());
  // Smooth areas with noise and a few hard edges, so every table region is used.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        uint32_t base = ((x / 5 + y / 4 + c) % 3) * (im.maxValue() / 3);
        uint32_t noise = d(rng) % (im.maxValue() / 8 + 1);
        im.at(x, y, c) = (rng() % 9 == 0) ? d(rng) : std::min(im.maxValue(), base + noise);
      }
  return im;
}

// Band heights: 0 means "one band"; -1 one row per band; otherwise a seed for random heights.
inline std::vector<uint32_t> BandPlan(int h, int plan) {
  std::vector<uint32_t> bands;
  if (plan == 0) return {uint32_t(h)};
  if (plan == -1) {
    for (int i = 0; i < h; ++i) bands.insert(bands.end(), {1u, 0u});
    return bands;
  }
  std::mt19937 rng(plan);
  int left = h;
  while (left > 0) {
    int b = std::min<int>(left, int(rng() % 7));  // may be 0: a flush in the middle
    bands.push_back(uint32_t(b));
    left -= b;
  }
  return bands;
}

using ExecFn = int32_t (*)(uint8_t*, uint32_t, const FilterImageDesc*, uint8_t*, uint32_t, FilterImageDesc*);

// Feeds `in` to an initialised filter module band by band, flushes until no row
// comes out, and returns the output rows (rowBytes each). destRows bounds each call.
inline std::vector<uint8_t> FeedBands(ExecFn exec, const Image& in, const FilterImageDesc& desc, int plan,
                                      uint32_t destRows, int32_t* error) {
  std::vector<uint8_t> all = in.bytes(desc.stride), out;
  std::vector<uint8_t> dest;
  size_t rowBytes = in.rowBytes();
  uint32_t y = 0;
  *error = 0;
  auto run = [&](uint32_t rows) -> uint32_t {
    std::vector<uint8_t> src(std::max<uint32_t>(rows, 1) * desc.stride, 0);
    if (rows) std::memcpy(src.data(), all.data() + size_t(y) * desc.stride, size_t(rows) * desc.stride);
    uint32_t room = std::max(destRows, rows);
    dest.assign(size_t(room) * desc.stride, 0);
    FilterImageDesc band = desc, written{};
    band.height = rows;
    int32_t rc = exec(src.data(), uint32_t(src.size()), &band, dest.data(), uint32_t(dest.size()), &written);
    if (rc) *error = rc;
    for (uint32_t r = 0; r < written.height && !rc; ++r)
      out.insert(out.end(), dest.begin() + r * written.stride, dest.begin() + r * written.stride + rowBytes);
    y += rows;
    return rc ? 0 : written.height;
  };
  for (uint32_t b : BandPlan(in.h, plan)) run(b);
  for (int guard = 0; guard < in.h + 40 && run(0) > 0; ++guard) {
  }
  return out;
}

}  // namespace filters_test
