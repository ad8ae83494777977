#include "imgproc/engine/zoom.h"

#include <cstring>
#include <new>

namespace dravix::img {

void CalcReduceParam(std::vector<ReduceParam>& list, int32_t n, int32_t m) {
  list.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    int64_t b = int64_t{i} * m, e = b + m;
    ReduceParam& p = list[static_cast<size_t>(i)];
    p.first = static_cast<int32_t>(b / n);
    p.firstWeight = static_cast<uint32_t>(n - b % n);
    p.middle = static_cast<int32_t>((m + b % n - n - e % n) / n);
    p.lastWeight = static_cast<uint32_t>(e % n);
  }
}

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
  for (int32_t j = 0; j < n; ++j) {
    int64_t q = int64_t{j} * (m - 1);
    int32_t at = static_cast<int32_t>(q / (n - 1));
    int64_t rest = q % (n - 1);
    ExpandParam& p = list[static_cast<size_t>(j)];
    if (j == 0) {
      p = {0, one, 0};
    } else if (rest == 0) {
      p = {at - 1, 0, one};
    } else {
      uint32_t f = static_cast<uint32_t>(rest * one / (n - 1));
      p = {at, one - f, f};
    }
    // Ready once the sample after `before` has been seen.
    groups[static_cast<size_t>(p.before + 1)] += 1;
  }
}

}  // namespace dravix::img

using dravix::img::ExpandParam;
using dravix::img::ReduceParam;

namespace {

enum class Kind { Equal, Reduce, Expand };

struct Axis {
  Kind kind = Kind::Equal;
  int32_t n = 0, m = 0;
  uint32_t divisor = 1;
  std::vector<ReduceParam> reduce;
  std::vector<ExpandParam> expand;
  std::vector<int32_t> groups;
};

void BuildAxis(Axis& a, int32_t n, int32_t m) {
  a.n = n;
  a.m = m;
  if (n < m) {
    a.kind = Kind::Reduce;
    dravix::img::CalcReduceParam(a.reduce, n, m);
    a.divisor = static_cast<uint32_t>(m);
  } else if (n > m) {
    a.kind = Kind::Expand;
    dravix::img::CalcExpandParam(a.expand, a.groups, n, m, 0x10000);
    a.divisor = 0x10000;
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
  // Divides n values in place; the loops carry no branch so they vectorise.
  void Apply(uint32_t* v, int32_t n) const {
    // Locals: the samples could alias the divider's own fields otherwise.
    const int s = shift;
    if (power) {
      for (int32_t i = 0; i < n; ++i) v[i] >>= s;
    } else {
      const uint64_t m = magic;
      for (int32_t i = 0; i < n; ++i) {
        uint32_t x = v[i];
        uint32_t t = static_cast<uint32_t>((m * x) >> 32);
        v[i] = (t + ((x - t) >> 1)) >> (s - 1);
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
  uint32_t hDivisor = 1, vDivisor = 1;
  Divider hDiv;
  bool vFast = true;   // vertical results fit the 32-bit divider
  Divider vDiv32;
  std::vector<uint32_t> line;       // horizontal result of the last line sent
  std::vector<uint64_t> acc[2];     // vertical accumulators (shrinking)
  // Growing or equal heights: the horizontal results of the newest two lines. Their
  // samples and 16-bit weights keep every product inside 32 bits.
  std::vector<uint32_t> near[2];
  int newer = 0;
  int32_t vOut = 0;                 // shrinking: output line being built
  bool carry = false;               // shrinking: last line also starts the next output

  bool sixteen() const { return bpp == 16 || bpp == 48; }
};

namespace {

template <int C, typename T>
void HorizontalC(const zoom& z, uint32_t* out, const T* src) {
  const Axis& a = z.h;
  if (a.kind == Kind::Equal) {
    for (int32_t i = 0; i < z.samples; ++i) out[i] = src[i];
  } else if (a.kind == Kind::Expand) {
    const ExpandParam* p = a.expand.data();
    const int32_t lastIndex = a.m - 1;
    for (int32_t i = 0; i < a.n; ++i) {
      const T* s0 = src + (p[i].before < 0 ? 0 : p[i].before) * C;
      const T* s1 = src + (p[i].before < lastIndex ? p[i].before + 1 : lastIndex) * C;
      const uint32_t w0 = p[i].w0, w1 = p[i].w1;
      for (int k = 0; k < C; ++k) out[i * C + k] = w0 * s0[k] + w1 * s1[k];
    }
  } else {
    const ReduceParam* p = a.reduce.data();
    const uint32_t n = static_cast<uint32_t>(a.n);
    for (int32_t i = 0; i < a.n; ++i) {
      const T* s = src + p[i].first * C;
      uint32_t mid[C] = {};
      for (int32_t j = 1; j <= p[i].middle; ++j)
        for (int k = 0; k < C; ++k) mid[k] += s[j * C + k];
      const uint32_t fw = p[i].firstWeight, lw = p[i].lastWeight;
      const T* last = s + (p[i].middle + 1) * C;
      for (int k = 0; k < C; ++k) {
        uint32_t sum = fw * s[k] + n * mid[k];
        if (lw) sum += lw * last[k];
        out[i * C + k] = sum;
      }
    }
  }
  if (z.hDivisor > 1) z.hDiv.Apply(out, z.samples);
}

template <typename T>
void Horizontal(const zoom& z, uint32_t* out, const T* src) {
  if (z.channels == 3) HorizontalC<3>(z, out, src);
  else HorizontalC<1>(z, out, src);
}

// Contiguous output: branch-free loops over the samples.
template <typename T>
void EmitLine(const zoom& z, T* out, const uint64_t* a, const uint64_t* b, uint32_t wa, uint32_t wb) {
  const int32_t n = z.samples;
  if (z.vFast && z.vDiv32.power) {
    const int sh = z.vDiv32.shift;
    if (b) for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(static_cast<uint32_t>(wa * a[i] + wb * b[i]) >> sh);
    else for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(static_cast<uint32_t>(a[i]) >> sh);
  } else if (z.vFast) {
    const Divider d = z.vDiv32;
    if (b) for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(d.Magic(static_cast<uint32_t>(wa * a[i] + wb * b[i])));
    else for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(d.Magic(static_cast<uint32_t>(a[i])));
  } else {
    const uint64_t d = z.vDivisor;
    if (b) for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>((wa * a[i] + wb * b[i]) / d);
    else for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(a[i] / d);
  }
}

template <typename T>
void Emit(const zoom& z, T* out, ptrdiff_t pixelStride, const uint64_t* a, const uint64_t* b, uint32_t wa,
          uint32_t wb) {
  if (pixelStride == static_cast<ptrdiff_t>(sizeof(T)) * z.channels) {
    EmitLine(z, out, a, b, wa, wb);
    return;
  }
  const int c = z.channels;
  for (int32_t i = 0; i < z.dstWidth; ++i) {
    T* px = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(out) + i * pixelStride);
    for (int k = 0; k < c; ++k) {
      const int32_t s = i * c + k;
      uint64_t v = b ? wa * a[s] + wb * b[s] : a[s];
      uint64_t q = z.vFast ? z.vDiv32(static_cast<uint32_t>(v)) : v / z.vDivisor;
      px[k] = static_cast<T>(q);
    }
  }
}

// Growing or equal heights: out = (wa a + wb b) / divisor in 32 bits.
template <typename T>
void EmitNear(const zoom& z, T* out, ptrdiff_t pixelStride, const uint32_t* a, const uint32_t* b, uint32_t wa,
              uint32_t wb) {
  const int32_t n = z.samples;
  const Divider& d = z.vDiv32;
  if (pixelStride == static_cast<ptrdiff_t>(sizeof(T)) * z.channels) {
    if (b && d.power) {
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>((wa * a[i] + wb * b[i]) >> d.shift);
    } else if (b) {
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(d.Magic(wa * a[i] + wb * b[i]));
    } else if (d.power) {
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(a[i] >> d.shift);
    } else {
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(d.Magic(a[i]));
    }
    return;
  }
  const int c = z.channels;
  for (int32_t i = 0; i < z.dstWidth; ++i) {
    T* px = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(out) + i * pixelStride);
    for (int k = 0; k < c; ++k) {
      const int32_t s = i * c + k;
      px[k] = static_cast<T>(d(b ? wa * a[s] + wb * b[s] : a[s]));
    }
  }
}

int32_t ReadLine(zoom* z, void* out, ptrdiff_t pixelStride, int32_t* left) {
  if (z->read >= z->dstHeight || z->haveLine <= 0) {
    if (left) *left = 0;
    return 0;
  }
  if (z->v.kind == Kind::Reduce) {
    const uint64_t* a = z->acc[0].data();
    if (z->sixteen()) Emit(*z, static_cast<uint16_t*>(out), pixelStride, a, nullptr, 0, 0);
    else Emit(*z, static_cast<uint8_t*>(out), pixelStride, a, nullptr, 0, 0);
  } else {
    const uint32_t* a = z->near[0].data();
    const uint32_t* b = nullptr;
    uint32_t wa = 1, wb = 0;
    if (z->v.kind == Kind::Expand) {
      const ExpandParam& p = z->v.expand[static_cast<size_t>(z->read)];
      a = z->near[1 - z->newer].data();
      b = z->near[z->newer].data();
      wa = p.w0;
      wb = p.w1;
    }
    if (z->sixteen()) EmitNear(*z, static_cast<uint16_t*>(out), pixelStride, a, b, wa, wb);
    else EmitNear(*z, static_cast<uint8_t*>(out), pixelStride, a, b, wa, wb);
  }
  z->read += 1;
  z->haveLine -= 1;
  if (left) *left = z->haveLine;
  return 0;
}

void Accumulate(std::vector<uint64_t>& acc, const std::vector<uint32_t>& line, int32_t n, uint32_t w, bool start) {
  uint64_t* a = acc.data();
  const uint32_t* l = line.data();
  if (start)
    for (int32_t i = 0; i < n; ++i) a[i] = uint64_t{w} * l[i];
  else
    for (int32_t i = 0; i < n; ++i) a[i] += uint64_t{w} * l[i];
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
    z->hDiv.Set(z->hDivisor);
    // Every vertical value is below (max sample + 1) x divisor; the 32-bit divider
    // serves when that fits.
    const uint64_t maxSample = z->sixteen() ? 65535u : 255u;
    z->vFast = (maxSample + 1) * z->vDivisor <= (uint64_t{1} << 32);
    if (z->vFast) z->vDiv32.Set(z->vDivisor);
    const size_t n = static_cast<size_t>(z->samples) + 3;
    z->line.assign(n, 0);
    if (z->v.kind == Kind::Reduce) {
      z->acc[0].assign(n, 0);
    } else {
      z->near[0].assign(n, 0);
      z->near[1].assign(n, 0);
    }
  } catch (const std::bad_alloc&) {
    delete z;
    return kZoomNoMemory;
  }
  *h = z;
  return 0;
}

void kImg_ZoomWidth(zoom* z, uint32_t* acc, const void* line) {
  if (z->sixteen()) Horizontal(*z, acc, static_cast<const uint16_t*>(line));
  else Horizontal(*z, acc, static_cast<const uint8_t*>(line));
}

int32_t kImg_ZoomSend(zoom* z, const void* line, int32_t* ready) {
  if (ready) *ready = 0;
  if (!z || !line || z->haveLine || z->sent >= z->srcHeight) return kZoomPrecondition;
  const int32_t n = z->samples;
  const int32_t y = z->sent;
  z->sent += 1;
  switch (z->v.kind) {
    case Kind::Equal:
      kImg_ZoomWidth(z, z->near[0].data(), line);
      z->haveLine = 1;
      break;
    case Kind::Expand:
      z->newer ^= 1;
      kImg_ZoomWidth(z, z->near[z->newer].data(), line);
      z->haveLine = z->v.groups[static_cast<size_t>(y)];
      break;
    case Kind::Reduce: {
      if (z->carry) {
        // The previous line's first-weight part starts this output line.
        const ReduceParam& p = z->v.reduce[static_cast<size_t>(z->vOut)];
        Accumulate(z->acc[0], z->line, n, p.firstWeight, true);
        z->carry = false;
      }
      if (z->vOut >= z->dstHeight) break;
      kImg_ZoomWidth(z, z->line.data(), line);
      const ReduceParam& p = z->v.reduce[static_cast<size_t>(z->vOut)];
      const int32_t last = p.first + p.middle + (p.lastWeight ? 1 : 0);
      if (y == p.first) Accumulate(z->acc[0], z->line, n, p.firstWeight, true);
      else if (y <= p.first + p.middle) Accumulate(z->acc[0], z->line, n, static_cast<uint32_t>(z->v.n), false);
      else Accumulate(z->acc[0], z->line, n, p.lastWeight, false);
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
