// Reference of the zoom's scaling rules for tests: area weights as overlap lengths of
// the output and input cells (shrinking), 16-bit fixed-point linear weights (growing),
// every sum in 64 bits and the divisions in the stated order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace dravix::img::testing {

// One axis: out[i] = sum of weight x in[index]; divisor.
struct RefAxis {
  std::vector<std::vector<std::pair<int, uint64_t>>> taps;
  uint64_t divisor = 1;
};

inline RefAxis MakeRefAxis(int n, int m) {
  RefAxis a;
  a.taps.resize(static_cast<size_t>(n));
  if (n == m) {
    for (int i = 0; i < n; ++i) a.taps[i] = {{i, 1}};
  } else if (n < m) {
    // Output cell i spans [i m, i m + m), input cell k spans [k n, k n + n): the
    // weight is their overlap.
    a.divisor = static_cast<uint64_t>(m);
    for (int i = 0; i < n; ++i) {
      const int64_t lo = int64_t{i} * m, hi = lo + m;
      for (int64_t k = lo / n; k * n < hi; ++k) {
        const int64_t w = std::min(hi, (k + 1) * n) - std::max(lo, k * n);
        if (w > 0) a.taps[i].push_back({static_cast<int>(k), static_cast<uint64_t>(w)});
      }
    }
  } else {
    a.divisor = 0x10000;
    for (int j = 0; j < n; ++j) {
      if (m == 1) {
        a.taps[j] = {{0, 0x10000}};
        continue;
      }
      const int64_t q = int64_t{j} * (m - 1);
      const int k = static_cast<int>(q / (n - 1));
      const uint64_t f = static_cast<uint64_t>((q % (n - 1)) * 0x10000 / (n - 1));
      if (f == 0) a.taps[j] = {{k, 0x10000}};
      else a.taps[j] = {{k, 0x10000 - f}, {k + 1, f}};
    }
  }
  return a;
}

// Scales an image of c samples per pixel; limit is the divisor limit of the format.
inline std::vector<uint32_t> Reference(const std::vector<uint32_t>& src, int sw, int sh, int dw, int dh, int c,
                                uint64_t limit) {
  const RefAxis h = MakeRefAxis(dw, sw), v = MakeRefAxis(dh, sh);
  const bool once = h.divisor * v.divisor - 1 < limit;
  const size_t rowLen = static_cast<size_t>(dw) * c;
  std::vector<uint64_t> rows(static_cast<size_t>(sh) * rowLen);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int k = 0; k < c; ++k) {
        uint64_t s = 0;
        for (auto [i, w] : h.taps[x]) s += w * src[(static_cast<size_t>(y) * sw + i) * c + k];
        rows[y * rowLen + static_cast<size_t>(x) * c + k] = once ? s : s / h.divisor;
      }
  const uint64_t vd = once ? h.divisor * v.divisor : v.divisor;
  std::vector<uint32_t> out(static_cast<size_t>(dh) * rowLen);
  for (int y = 0; y < dh; ++y)
    for (size_t x = 0; x < rowLen; ++x) {
      uint64_t s = 0;
      for (auto [i, w] : v.taps[y]) s += w * rows[static_cast<size_t>(i) * rowLen + x];
      out[y * rowLen + x] = static_cast<uint32_t>(s / vd);
    }
  return out;
}

}  // namespace dravix::img::testing
