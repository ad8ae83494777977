#include "imgproc/engine/zoom.h"

#include "imgproc/engine/zoom_pairs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>


namespace dravix::img {

// Both lists follow their closed forms, b / n and b mod n for b = i x m and so on,
// but step the quotients and remainders from one position to the next: no division
// per position (a 64-bit division per output costs as much as the whole 2:1 pass).
namespace {

// The shrinking list of `count` outputs for n outputs over m sources, n and m possibly
// divided by a common factor (the positions stay, the weights are divided by it).
void ReduceSteps(std::vector<ReduceParam>& list, int32_t count, int32_t n, int32_t m) {
  list.resize(static_cast<size_t>(count));
  if (n <= 0) return;
  const int64_t stepQ = m / n, stepR = m % n;
  int64_t q = 0, r = 0;  // b = i m = q n + r
  for (int32_t i = 0; i < count; ++i) {
    int64_t nq = q + stepQ, nr = r + stepR;  // e = b + m = nq n + nr
    if (nr >= n) {
      nr -= n;
      nq += 1;
    }
    ReduceParam& p = list[static_cast<size_t>(i)];
    p.first = static_cast<int32_t>(q);
    p.firstWeight = static_cast<uint32_t>(n - r);
    // (m + b mod n - n - e mod n) / n: the numerator is (nq - q - 1) n exactly.
    p.middle = static_cast<int32_t>(nq - q - 1);
    p.lastWeight = static_cast<uint32_t>(nr);
    q = nq;
    r = nr;
  }
}

}  // namespace

void CalcReduceParam(std::vector<ReduceParam>& list, int32_t n, int32_t m) { ReduceSteps(list, n, n, m); }

void CalcExpandParam(std::vector<ExpandParam>& list, std::vector<int32_t>& groups, int32_t n, int32_t m,
                     uint32_t one) {
  list.resize(static_cast<size_t>(n));
  groups.assign(static_cast<size_t>(m), 0);
  if (m == 1) {
    // Every output copies the single source sample (the newer one, vertically).
    for (auto& p : list) p = {-1, 0, one};
    groups[0] = n;
    return;
  }
  // Output j: j (m - 1) = at (n - 1) + rest, and rest x one = f (n - 1) + g.
  const int64_t d = n - 1;
  const int64_t stepAt = (m - 1) / d, stepRest = (m - 1) % d;
  const int64_t stepF = stepRest * one / d, stepG = stepRest * one % d;
  int64_t at = 0, rest = 0, f = 0, g = 0;
  for (int32_t j = 0; j < n; ++j) {
    ExpandParam& p = list[static_cast<size_t>(j)];
    if (j == 0) {
      p = {0, one, 0};
    } else if (rest == 0) {
      p = {static_cast<int32_t>(at) - 1, 0, one};
    } else {
      const uint32_t w = static_cast<uint32_t>(f);
      p = {static_cast<int32_t>(at), one - w, w};
    }
    // Ready once the sample after `before` has been seen.
    groups[static_cast<size_t>(p.before + 1)] += 1;
    at += stepAt;
    rest += stepRest;
    f += stepF;
    g += stepG;
    if (g >= d) {
      g -= d;
      f += 1;
    }
    if (rest >= d) {
      // rest drops by d, so rest x one drops by one x d: f by exactly one.
      rest -= d;
      at += 1;
      f -= one;
    }
  }
}

}  // namespace dravix::img

using dravix::img::ExpandParam;
using dravix::img::ReduceParam;

namespace {

enum class Kind { Equal, Reduce, Expand };

// One axis. Shrinking weights and the divisor share the factor gcd(n, m); the lists
// hold the weights divided by it, which leaves every quotient unchanged and keeps the
// sums small enough for 32-bit lanes.
struct Axis {
  Kind kind = Kind::Equal;
  int32_t n = 0, m = 0;
  uint32_t divisor = 1;   // as the rules state it: decides whether the divisions combine
  uint32_t factor = 1;    // common factor taken out of the shrinking weights
  uint32_t middle = 1;    // shrinking: weight of a middle source sample (n / factor)
  std::vector<ReduceParam> reduce;
  std::vector<ExpandParam> expand;
  std::vector<int32_t> groups;
  uint32_t reducedDivisor() const { return divisor / factor; }
  // Sum of the (reduced) weights of one output: the largest multiple of a sample.
  uint64_t weightSum() const { return kind == Kind::Equal ? 1 : reducedDivisor(); }
};

void BuildAxis(Axis& a, int32_t n, int32_t m) {
  a.n = n;
  a.m = m;
  if (n < m) {
    a.kind = Kind::Reduce;
    a.divisor = static_cast<uint32_t>(m);
    a.factor = static_cast<uint32_t>(std::gcd(n, m));
    // Every remainder of i m by n is a multiple of the common factor: stepping with
    // n / factor and m / factor gives the same positions and the weights divided by it.
    const int32_t g = static_cast<int32_t>(a.factor);
    dravix::img::ReduceSteps(a.reduce, n, n / g, m / g);
    a.middle = static_cast<uint32_t>(n) / a.factor;
  } else if (n > m) {
    a.kind = Kind::Expand;
    dravix::img::CalcExpandParam(a.expand, a.groups, n, m, 0x10000);
    a.divisor = 0x10000;
  }
}

// Horizontal weights laid out for streaming: every output pixel reads `count`
// consecutive source pixels from its start, unused taps weigh 0.
struct Taps {
  int32_t count = 1;
  std::vector<int32_t> start;    // first source sample of each output pixel
  std::vector<uint32_t> weight;  // count weights per output pixel
};

void BuildTaps(Taps& t, const Axis& a, int32_t channels) {
  if (a.kind == Kind::Equal) return;
  const int32_t n = a.n;
  // Source pixel and weight of tap j of output i.
  auto first = [&a](int32_t i) {
    if (a.kind == Kind::Reduce) return a.reduce[static_cast<size_t>(i)].first;
    return std::max(a.expand[static_cast<size_t>(i)].before, 0);
  };
  auto count = [&a](int32_t i) {
    if (a.kind == Kind::Reduce) {
      const ReduceParam& p = a.reduce[static_cast<size_t>(i)];
      return 1 + p.middle + (p.lastWeight ? 1 : 0);
    }
    return a.expand[static_cast<size_t>(i)].before < 0 ? 1 : 2;
  };
  auto weight = [&a](int32_t i, int32_t j) {
    if (a.kind == Kind::Reduce) {
      const ReduceParam& p = a.reduce[static_cast<size_t>(i)];
      return j == 0 ? p.firstWeight : j <= p.middle ? a.middle : p.lastWeight;
    }
    const ExpandParam& p = a.expand[static_cast<size_t>(i)];
    return p.before < 0 ? p.w1 : j == 0 ? p.w0 : p.w1;
  };
  int32_t taps = 1;
  for (int32_t i = 0; i < n; ++i) taps = std::max(taps, count(i));
  t.count = taps;
  t.start.resize(static_cast<size_t>(n));
  t.weight.assign(static_cast<size_t>(n) * taps, 0);
  for (int32_t i = 0; i < n; ++i) {
    // Near the end the window starts earlier so it never reads past the line.
    const int32_t f = first(i), s = std::min(f, a.m - taps);
    t.start[static_cast<size_t>(i)] = s * channels;
    for (int32_t j = 0; j < count(i); ++j) t.weight[static_cast<size_t>(i) * taps + (f - s) + j] = weight(i, j);
  }
}

// Exact unsigned division by a divisor fixed at open: one multiply and shifts.
struct Divider {
  uint32_t d = 1, magic = 0;
  int shift = 0;
  bool power = true;
  void Set(uint32_t div) {
    d = div;
    power = (div & (div - 1)) == 0;
    shift = 0;
    while ((uint64_t{1} << shift) < div) ++shift;
    if (!power) magic = static_cast<uint32_t>(((uint64_t{1} << 32) * ((uint64_t{1} << shift) - div)) / div + 1);
  }
  uint32_t operator()(uint32_t x) const { return power ? x >> shift : Magic(x); }
  uint32_t Magic(uint32_t x) const {
    uint32_t t = static_cast<uint32_t>((uint64_t{magic} * x) >> 32);
    return (t + ((x - t) >> 1)) >> (shift - 1);
  }
  // out[i] = in[i] / d for n values (in place allowed); the loops carry no branch so
  // they vectorise.
  template <typename R>
  void Apply(R* out, const uint32_t* in, int32_t n) const {
    // Locals: the samples could alias the divider's own fields otherwise.
    const int s = shift;
    if (power) {
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<R>(in[i] >> s);
    } else {
      const uint64_t m = magic;
      for (int32_t i = 0; i < n; ++i) {
        uint32_t x = in[i];
        uint32_t t = static_cast<uint32_t>((m * x) >> 32);
        out[i] = static_cast<R>((t + ((x - t) >> 1)) >> (s - 1));
      }
    }
  }
};

}  // namespace

struct zoom {
  int32_t bpp = 0;
  int32_t channels = 1;
  int32_t srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
  int32_t samples = 0;  // per destination line
  int32_t sent = 0, read = 0, haveLine = 0;
  Axis h, v;
  Taps taps;
  uint32_t hDivisor = 1, vDivisor = 1;  // as the rules state them, after combining
  bool hDivides = false;  // each line is divided horizontally (not combined at the end)
  Divider hDiv;           // reduced horizontal divisor
  Divider vDiv;           // reduced vertical (or combined) divisor
  uint64_t vDivisor64 = 1;
  // Horizontal results of the newest lines, 16-bit when every value provably fits
  // (a horizontally divided line never exceeds the largest sample).
  bool narrow = true;
  std::vector<uint16_t> rows16[2];
  std::vector<uint32_t> rows32[2];
  std::vector<uint32_t> sums;  // horizontal sums before the division
  // Vertical accumulators (shrinking): 32-bit when the largest sum fits.
  bool acc32 = true;
  std::vector<uint32_t> acc32v;
  std::vector<uint64_t> acc64v;
  int newer = 0;
  int32_t vOut = 0;        // shrinking: output line being built
  bool carry = false;      // shrinking: last line also starts the next output
  bool pairs16 = false;    // horizontal 2:1 of 16-bit RGB into 16-bit rows
  bool vPairs = false;     // vertical 2:1 of 16-bit rows divided by 2: the mean of two rows
  bool fusedPairs = false;  // both: an odd line's pairs and their mean with the row before in one pass
  dravix::img::PairsRgb16Fn pairsKernel = dravix::img::PairsRgb16Portable;

  bool sixteen() const { return bpp == 16 || bpp == 48; }
};

namespace {

template <typename R>
R* Row(zoom& z, int i);
template <>
uint16_t* Row<uint16_t>(zoom& z, int i) { return z.rows16[i].data(); }
template <>
uint32_t* Row<uint32_t>(zoom& z, int i) { return z.rows32[i].data(); }

// sum over the taps of weight x sample, per channel, for every output pixel.
template <int C, int T, typename S>
void TapSums(const Taps& t, uint32_t* out, const S* src, int32_t n) {
  const int32_t* start = t.start.data();
  const uint32_t* w = t.weight.data();
  for (int32_t i = 0; i < n; ++i, w += T) {
    const S* s = src + start[i];
    for (int k = 0; k < C; ++k) {
      uint32_t sum = 0;
      for (int j = 0; j < T; ++j) sum += w[j] * s[j * C + k];
      out[i * C + k] = sum;
    }
  }
}

template <int C, typename S>
void TapSumsAny(const Taps& t, uint32_t* out, const S* src, int32_t n) {
  const int32_t* start = t.start.data();
  const uint32_t* w = t.weight.data();
  const int32_t taps = t.count;
  for (int32_t i = 0; i < n; ++i, w += taps) {
    const S* s = src + start[i];
    uint32_t sum[C] = {};
    for (int32_t j = 0; j < taps; ++j)
      for (int k = 0; k < C; ++k) sum[k] += w[j] * s[j * C + k];
    for (int k = 0; k < C; ++k) out[i * C + k] = sum[k];
  }
}

template <int C, typename S>
void Sums(const zoom& z, uint32_t* out, const S* src) {
  const int32_t n = z.dstWidth;
  switch (z.taps.count) {
    case 1: TapSums<C, 1>(z.taps, out, src, n); break;
    case 2: TapSums<C, 2>(z.taps, out, src, n); break;
    case 3: TapSums<C, 3>(z.taps, out, src, n); break;
    default: TapSumsAny<C>(z.taps, out, src, n); break;
  }
}

template <typename S>
void HorizontalSums(const zoom& z, uint32_t* out, const S* src) {
  if (z.channels == 3) Sums<3>(z, out, src);
  else Sums<1>(z, out, src);
}

// One source line into the horizontal result row of type R.
template <typename R, typename S>
void Horizontal(zoom& z, R* row, const S* src) {
  const int32_t n = z.samples;
  if (z.h.kind == Kind::Equal) {
    for (int32_t i = 0; i < n; ++i) row[i] = src[i];
    return;
  }
  if constexpr (sizeof(R) == 2 && sizeof(S) == 2) {
    if (z.pairs16) {
      z.pairsKernel(row, src, nullptr, z.dstWidth);
      return;
    }
  }
  if (!z.hDivides) {
    if constexpr (sizeof(R) == 4) {
      HorizontalSums(z, row, src);
      return;
    }
  }
  uint32_t* sums = z.sums.data();
  HorizontalSums(z, sums, src);
  if (z.hDivides) z.hDiv.Apply(row, sums, n);
  else for (int32_t i = 0; i < n; ++i) row[i] = static_cast<R>(sums[i]);
}

template <typename S>
void HorizontalInto(zoom& z, int rowIndex, const void* line) {
  const S* src = static_cast<const S*>(line);
  if (z.narrow) Horizontal(z, Row<uint16_t>(z, rowIndex), src);
  else Horizontal(z, Row<uint32_t>(z, rowIndex), src);
}

void SendHorizontal(zoom& z, int rowIndex, const void* line) {
  if (z.sixteen()) HorizontalInto<uint16_t>(z, rowIndex, line);
  else HorizontalInto<uint8_t>(z, rowIndex, line);
}

template <typename A, typename R>
void Accumulate(A* acc, const R* row, int32_t n, uint32_t w, bool start) {
  if (w == 1) {
    if (start) for (int32_t i = 0; i < n; ++i) acc[i] = row[i];
    else for (int32_t i = 0; i < n; ++i) acc[i] += row[i];
  } else {
    const A wa = w;
    if (start) for (int32_t i = 0; i < n; ++i) acc[i] = wa * row[i];
    else for (int32_t i = 0; i < n; ++i) acc[i] += wa * row[i];
  }
}

void AccumulateRow(zoom& z, uint32_t w, bool start) {
  const int32_t n = z.samples;
  if (z.narrow) {
    if (z.acc32) Accumulate(z.acc32v.data(), Row<uint16_t>(z, 0), n, w, start);
    else Accumulate(z.acc64v.data(), Row<uint16_t>(z, 0), n, w, start);
  } else {
    if (z.acc32) Accumulate(z.acc32v.data(), Row<uint32_t>(z, 0), n, w, start);
    else Accumulate(z.acc64v.data(), Row<uint32_t>(z, 0), n, w, start);
  }
}

// Pixel-by-pixel output with a byte stride; value(s) gives the undivided sample s.
template <typename T, typename F>
void EmitStrided(const zoom& z, T* out, ptrdiff_t pixelStride, F value) {
  // The stride may be any byte count: samples are written bytewise, never through a
  // misaligned pointer.
  const int c = z.channels;
  for (int32_t i = 0; i < z.dstWidth; ++i) {
    uint8_t* px = reinterpret_cast<uint8_t*>(out) + i * pixelStride;
    for (int k = 0; k < c; ++k) {
      const T v = static_cast<T>(value(i * c + k));
      std::memcpy(px + k * sizeof(T), &v, sizeof(T));
    }
  }
}

// Shrinking heights: out = accumulator / divisor.
template <typename T>
void EmitAcc(const zoom& z, T* out, ptrdiff_t pixelStride) {
  const bool contiguous = pixelStride == static_cast<ptrdiff_t>(sizeof(T)) * z.channels;
  if (z.acc32) {
    const uint32_t* a = z.acc32v.data();
    const Divider& d = z.vDiv;
    if (contiguous) d.Apply(out, a, z.samples);
    else EmitStrided(z, out, pixelStride, [&](int32_t s) { return d(a[s]); });
  } else {
    const uint64_t* a = z.acc64v.data();
    const uint64_t d = z.vDivisor64;
    if (contiguous) for (int32_t i = 0; i < z.samples; ++i) out[i] = static_cast<T>(a[i] / d);
    else EmitStrided(z, out, pixelStride, [&](int32_t s) { return a[s] / d; });
  }
}

// (w0 a + w1 b) >> 16 for 16-bit rows and weights, in 16-bit lanes: the high halves
// of both products plus the carry out of their low halves. The result never exceeds
// the larger row value, so the additions cannot wrap. Kept out of line: inlined, the
// compiler loses the 16-bit multiplies.
template <typename T>
[[gnu::noinline]] void Lerp16(T* __restrict out, const uint16_t* __restrict a, const uint16_t* __restrict b,
                              uint16_t w0, uint16_t w1, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t pl = static_cast<uint16_t>(a[i] * w0), ql = static_cast<uint16_t>(b[i] * w1);
    const uint16_t ph = static_cast<uint16_t>((uint32_t{a[i]} * w0) >> 16);
    const uint16_t qh = static_cast<uint16_t>((uint32_t{b[i]} * w1) >> 16);
    const uint16_t carry = static_cast<uint16_t>(pl + ql) < pl;
    out[i] = static_cast<T>(ph + qh + carry);
  }
}

// Growing or equal heights: out = (wa a + wb b) / divisor. The weights add up to
// 0x10000 and the rows stay within 16 bits, so every sum fits 32 bits.
template <typename T, typename R>
void EmitNear(const zoom& z, T* out, ptrdiff_t pixelStride, const R* a, const R* b, uint32_t wa, uint32_t wb) {
  const int32_t n = z.samples;
  const Divider& d = z.vDiv;
  if (pixelStride != static_cast<ptrdiff_t>(sizeof(T)) * z.channels) {
    if (b) EmitStrided(z, out, pixelStride, [&](int32_t s) { return d(wa * a[s] + wb * b[s]); });
    else EmitStrided(z, out, pixelStride, [&](int32_t s) { return d(a[s]); });
    return;
  }
  if constexpr (sizeof(R) == 2) {
    if (b && d.power && d.shift == 16 && wa < 0x10000 && wb < 0x10000) {
    // Both weights within 16 bits: 16 x 16-bit products, the common growing case.
      Lerp16(out, a, b, static_cast<uint16_t>(wa), static_cast<uint16_t>(wb), n);
      return;
    }
  }
  if (b && wb == 0 && wa == d.d) {
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(a[i]);
    return;
  }
  if (b && wa == 0 && wb == d.d) {
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(b[i]);
    return;
  }
  if (b) {
    if (d.power) {
      const int s = d.shift;
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>((wa * a[i] + wb * b[i]) >> s);
    } else {
      const Divider dl = d;
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(dl.Magic(wa * a[i] + wb * b[i]));
    }
    return;
  }
  if constexpr (sizeof(R) == 4) {
    d.Apply(out, a, n);
  } else {
    const int s = d.shift;
    if (d.power) {
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(a[i] >> s);
    } else {
      const Divider dl = d;
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(dl.Magic(a[i]));
    }
  }
}

template <typename T, typename R>
void EmitRows(zoom& z, T* out, ptrdiff_t pixelStride) {
  const R* a = Row<R>(z, 0);
  const R* b = nullptr;
  uint32_t wa = 1, wb = 0;
  if (z.v.kind == Kind::Expand) {
    const ExpandParam& p = z.v.expand[static_cast<size_t>(z.read)];
    a = Row<R>(z, 1 - z.newer);
    b = Row<R>(z, z.newer);
    wa = p.w0;
    wb = p.w1;
  }
  EmitNear(z, out, pixelStride, a, b, wa, wb);
}

// floor((a + b) / 2) in 16-bit lanes.
template <typename T>
[[gnu::noinline]] void MeanRows(T* __restrict out, const uint16_t* __restrict a, const uint16_t* __restrict b,
                                int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>((a[i] & b[i]) + ((a[i] ^ b[i]) >> 1));
}

template <typename T>
void Emit(zoom& z, void* out, ptrdiff_t pixelStride) {
  T* o = static_cast<T*>(out);
  if (z.fusedPairs) {
    // The odd line's send left the finished line in the second row.
    const uint16_t* r = Row<uint16_t>(z, 1);
    if (pixelStride == static_cast<ptrdiff_t>(sizeof(T)) * z.channels) {
      if constexpr (sizeof(T) == 2) std::memcpy(o, r, sizeof(T) * static_cast<size_t>(z.samples));
      else for (int32_t i = 0; i < z.samples; ++i) o[i] = static_cast<T>(r[i]);
    } else {
      EmitStrided(z, o, pixelStride, [&](int32_t s) { return r[s]; });
    }
  } else if (z.vPairs) {
    const uint16_t* a = Row<uint16_t>(z, 0);
    const uint16_t* b = Row<uint16_t>(z, 1);
    if (pixelStride == static_cast<ptrdiff_t>(sizeof(T)) * z.channels) MeanRows(o, a, b, z.samples);
    else EmitStrided(z, o, pixelStride, [&](int32_t s) { return (a[s] + b[s]) >> 1; });
  } else if (z.v.kind == Kind::Reduce) EmitAcc(z, o, pixelStride);
  else if (z.narrow) EmitRows<T, uint16_t>(z, o, pixelStride);
  else EmitRows<T, uint32_t>(z, o, pixelStride);
}

int32_t ReadLine(zoom* z, void* out, ptrdiff_t pixelStride, int32_t* left) {
  if (z->read >= z->dstHeight || z->haveLine <= 0) {
    if (left) *left = 0;
    return 0;
  }
  if (z->sixteen()) Emit<uint16_t>(*z, out, pixelStride);
  else Emit<uint8_t>(*z, out, pixelStride);
  z->read += 1;
  z->haveLine -= 1;
  if (left) *left = z->haveLine;
  return 0;
}

// Decides the row and accumulator widths, the reduced divisors and the kernels.
void Plan(zoom& z) {
  const uint64_t maxSample = z.sixteen() ? 65535u : 255u;
  z.hDivides = z.h.kind != Kind::Equal && z.hDivisor > 1;
  const bool combined = z.h.kind != Kind::Equal && !z.hDivides;
  // Largest horizontal result: the sample itself once divided, else the weighted sum.
  const uint64_t rowMax = combined ? maxSample * z.h.weightSum() : maxSample;
  z.narrow = rowMax <= 0xFFFF;
  const uint64_t vReduced = z.v.weightSum();
  const uint64_t divisor = combined ? uint64_t{z.h.weightSum()} * vReduced : vReduced;
  z.acc32 = rowMax * vReduced <= 0xFFFFFFFFu;
  z.vDivisor64 = divisor;
  z.vDiv.Set(static_cast<uint32_t>(divisor));
  z.hDiv.Set(z.h.reducedDivisor());
  z.pairs16 = z.sixteen() && z.channels == 3 && z.narrow && z.hDivides && z.h.kind == Kind::Reduce &&
              int64_t{z.h.n} * 2 == z.h.m;
  z.vPairs = z.narrow && z.v.kind == Kind::Reduce && int64_t{z.v.n} * 2 == z.v.m && divisor == 2;
  z.fusedPairs = z.pairs16 && z.vPairs;
  if (z.pairs16) z.pairsKernel = dravix::img::SelectPairsRgb16();
  else BuildTaps(z.taps, z.h, z.channels);
}

}  // namespace

extern "C" {

int32_t kImg_ZoomOpen(zoom** h, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight,
                      int32_t bpp) {
  if (!h) return kZoomBadArgument;
  *h = nullptr;
  if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return kZoomBadArgument;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 48) return kZoomBadArgument;
  zoom* z = new (std::nothrow) zoom;
  if (!z) return kZoomNoMemory;
  try {
    z->bpp = bpp;
    z->channels = (bpp == 24 || bpp == 48) ? 3 : 1;
    z->srcWidth = srcWidth;
    z->srcHeight = srcHeight;
    z->dstWidth = dstWidth;
    z->dstHeight = dstHeight;
    z->samples = dstWidth * z->channels;
    BuildAxis(z->h, dstWidth, srcWidth);
    BuildAxis(z->v, dstHeight, srcHeight);
    const uint64_t limit = z->sixteen() ? 0x10000u : 0x1000000u;
    if (z->h.divisor > limit) {
      delete z;
      return kZoomDivisorLimit;
    }
    uint64_t product = uint64_t{z->h.divisor} * z->v.divisor;
    z->hDivisor = z->h.divisor;
    z->vDivisor = z->v.divisor;
    if (product - 1 < limit) {
      // One division at the end instead of two.
      z->vDivisor = static_cast<uint32_t>(product);
      z->hDivisor = 1;
    }
    Plan(*z);
    const size_t n = static_cast<size_t>(z->samples) + 3;
    const int rows = z->v.kind == Kind::Expand || z->vPairs ? 2 : 1;
    for (int i = 0; i < rows; ++i) {
      if (z->narrow) z->rows16[i].assign(n, 0);
      else z->rows32[i].assign(n, 0);
    }
    if (z->h.kind != Kind::Equal && !z->pairs16) z->sums.assign(n, 0);
    if (z->v.kind == Kind::Reduce && !z->vPairs) {
      if (z->acc32) z->acc32v.assign(n, 0);
      else z->acc64v.assign(n, 0);
    }
  } catch (const std::bad_alloc&) {
    delete z;
    return kZoomNoMemory;
  }
  *h = z;
  return 0;
}

// The horizontal pass with the weights as the rules state them, then the horizontal
// division.
void kImg_ZoomWidth(zoom* z, uint32_t* acc, const void* line) {
  if (z->h.kind == Kind::Equal) {
    for (int32_t i = 0; i < z->samples; ++i)
      acc[i] = z->sixteen() ? static_cast<const uint16_t*>(line)[i] : static_cast<const uint8_t*>(line)[i];
    return;
  }
  if (z->pairs16) {
    // No tap list: the pair kernel's weights n, n and divisor 2n.
    const auto* src = static_cast<const uint16_t*>(line);
    for (int32_t i = 0; i < z->samples; ++i) acc[i] = (src[i / 3 * 6 + i % 3] + src[i / 3 * 6 + i % 3 + 3]) >> 1;
    return;
  }
  if (z->sixteen()) HorizontalSums(*z, acc, static_cast<const uint16_t*>(line));
  else HorizontalSums(*z, acc, static_cast<const uint8_t*>(line));
  if (z->hDivides) z->hDiv.Apply(acc, acc, z->samples);
  else for (int32_t i = 0; i < z->samples; ++i) acc[i] *= z->h.factor;
}

int32_t kImg_ZoomSend(zoom* z, const void* line, int32_t* ready) {
  if (ready) *ready = 0;
  if (!z || !line || z->haveLine || z->sent >= z->srcHeight) return kZoomPrecondition;
  const int32_t y = z->sent;
  z->sent += 1;
  switch (z->v.kind) {
    case Kind::Equal:
      SendHorizontal(*z, 0, line);
      z->haveLine = 1;
      break;
    case Kind::Expand:
      z->newer ^= 1;
      SendHorizontal(*z, z->newer, line);
      z->haveLine = z->v.groups[static_cast<size_t>(y)];
      break;
    case Kind::Reduce: {
      if (z->vPairs) {
        // Every output line is the mean of an even and the next odd source line.
        if (z->fusedPairs && (y & 1))
          z->pairsKernel(Row<uint16_t>(*z, 1), static_cast<const uint16_t*>(line), Row<uint16_t>(*z, 0), z->dstWidth);
        else
          SendHorizontal(*z, y & 1, line);
        if (y & 1) {
          z->haveLine = 1;
          z->vOut += 1;
        }
        break;
      }
      if (z->carry) {
        // The previous line's first-weight part starts this output line.
        AccumulateRow(*z, z->v.reduce[static_cast<size_t>(z->vOut)].firstWeight, true);
        z->carry = false;
      }
      if (z->vOut >= z->dstHeight) break;
      SendHorizontal(*z, 0, line);
      const ReduceParam& p = z->v.reduce[static_cast<size_t>(z->vOut)];
      const int32_t last = p.first + p.middle + (p.lastWeight ? 1 : 0);
      if (y == p.first) AccumulateRow(*z, p.firstWeight, true);
      else if (y <= p.first + p.middle) AccumulateRow(*z, z->v.middle, false);
      else AccumulateRow(*z, p.lastWeight, false);
      if (y == last) {
        z->haveLine = 1;
        z->vOut += 1;
        z->carry = p.lastWeight != 0 && z->vOut < z->dstHeight;
      }
      break;
    }
  }
  if (ready) *ready = z->haveLine;
  return 0;
}

int32_t kImg_ZoomRead(zoom* z, void* out, int32_t* left) {
  if (left) *left = 0;
  if (!z || !out) return kZoomPrecondition;
  return ReadLine(z, out, (z->sixteen() ? 2 : 1) * z->channels, left);
}

int32_t kImg_ZoomRead2(zoom* z, void* out, int32_t stride, int32_t* left) {
  if (left) *left = 0;
  if (!z || !out || !z->haveLine || stride <= 0) return kZoomPrecondition;
  return ReadLine(z, out, stride, left);
}

int32_t kImg_ZoomClose(zoom** h) {
  if (!h) return 0;
  delete *h;
  *h = nullptr;
  return 0;
}

}  // extern "C"
