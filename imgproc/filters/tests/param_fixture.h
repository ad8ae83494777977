// Test-time writers of parameter files and their filter sub-blocks.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace filters_test {

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits, low byte first; higher bits are dropped. There is no bounds check, so
// the buffer must already have its full size.
inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Splits the value by shifts, so the file is little-endian whatever the host's byte order, and
// memcpy accepts offsets that are not multiples of four.
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  const uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::memcpy(b.data() + at, le, 4);
}
// Copies exactly n bytes and adds no terminator, so s must hold at least n characters.
inline void PutText(Bytes& b, size_t at, const char* s, size_t n) { std::memcpy(&b[at], s, n); }

// Pads with spaces to 16 characters, and cuts a longer name to 16: "KT683" gets 11 spaces.
inline std::string PaddedProduct(const std::string& name) {
  std::string p = name;
  p.resize(16, ' ');
  return p;
}

// One module block with one product entry pointing at `sub`.
inline Bytes BuildParamFile(uint32_t moduleId, const std::string& product, const Bytes& sub, uint16_t subId = 0,
                            uint32_t entryWord = 0x11223344) {
  // The block follows a 32-byte header and one 16-byte directory entry. subAt counts from the
  // block's start: 32 bytes of block header plus one 32-byte product entry.
  const size_t blockAt = 48, subAt = 64;
  const size_t blockSize = subAt + sub.size();
  Bytes f(blockAt + blockSize, 0);
  PutText(f, 0, "RJIPPDEF", 8);
  Put32(f, 8, 0x10000);
  Put32(f, 12, uint32_t(f.size()));
  Put32(f, 16, 1);
  Put32(f, 32, moduleId);
  Put32(f, 40, uint32_t(blockSize));
  // The directory holds the block's offset from the start of the file, while the product entry
  // below holds the sub-block's offset from the start of the block.
  Put32(f, 44, uint32_t(blockAt));
  PutText(f, blockAt, "IPPB    ", 8);
  Put32(f, blockAt + 8, moduleId);
  Put32(f, blockAt + 12, uint32_t(blockSize));
  Put32(f, blockAt + 16, 1);
  std::string p = PaddedProduct(product);
  PutText(f, blockAt + 32, p.data(), 16);
  Put32(f, blockAt + 48, entryWord);
  Put16(f, blockAt + 54, subId);
  Put32(f, blockAt + 56, uint32_t(sub.size()));
  Put32(f, blockAt + 60, uint32_t(subAt));
  std::memcpy(&f[blockAt + subAt], sub.data(), sub.size());
  return f;
}
// 48 + 64 = 112 repeats blockAt and subAt from BuildParamFile; the values must change together, or
// tests that edit a built file touch the wrong bytes.
inline constexpr size_t kSubAt = 48 + 64;      // where BuildParamFile puts the sub-block
inline constexpr size_t kEntryWordAt = 48 + 48;

// ---- AUPPSB ----
struct AuChannel {
  uint16_t low = 0, mid = 0, high = 0, lowT = 0, midT = 0, highT = 0;  // thresholds x 10
};
// The defaults leave smoothOn and sharpenOn at 0, so a test sets only the fields it is about.
// BuildAuppsb gives each field its own offset, so padding in the struct never reaches the file.
struct AuEntry {
  uint8_t a = 0, c = 0, b = 0, cls = 0, d = 0;
  uint32_t maxRes = 1200;
  uint8_t e = 1;
  uint8_t smoothOn = 0;
  uint16_t smoothR10 = 20;
  uint32_t curve = 0;
  uint8_t sharpenOn = 0;
  uint16_t sharpenR10 = 20;
  uint8_t kind = 0;
  AuChannel ch[3];
};
// Five points; by default y stays at 1000 while x runs evenly from 0 to 1000.
struct AuCurve {
  uint16_t y[5] = {1000, 1000, 1000, 1000, 1000};
  uint16_t x[5] = {0, 250, 500, 750, 1000};
};
struct AuClass {
  uint16_t sourceClass;
  uint8_t number;
};

inline Bytes BuildAuppsb(const std::vector<AuEntry>& entries, const std::vector<AuCurve>& curves,
                         const std::vector<AuClass>& classes = {}, uint32_t count1 = 1) {
  // Each offset is that of a list's first record; the list's count sits 16 bytes before it. With
  // count1 = 1, no classes, one curve and one entry: l2 = 80, l3 = 96, l4 = 144 and size = 256.
  size_t l2 = 48 + 16 * count1 + 16, l3 = l2 + 16 * classes.size() + 16, l4 = l3 + 32 * curves.size() + 16;
  size_t size = l4 + 96 * entries.size() + 16;
  Bytes b(size, 0);
  PutText(b, 0, "AUPPSB  ", 8);
  Put32(b, 8, 0x20000);
  Put32(b, 12, uint32_t(size));
  // The count1 records themselves stay zero; only their number is written and their room reserved.
  Put32(b, 32, count1);
  Put32(b, l2 - 16, uint32_t(classes.size()));
  for (size_t i = 0; i < classes.size(); ++i) {
    Put16(b, l2 + 16 * i, classes[i].sourceClass);
    b[l2 + 16 * i + 2] = classes[i].number;
  }
  Put32(b, l3 - 16, uint32_t(curves.size()));
  for (size_t i = 0; i < curves.size(); ++i)
    for (int k = 0; k < 5; ++k) {
      // A curve record is 32 bytes: the y values first, the x values 16 bytes further on.
      Put16(b, l3 + 32 * i + 2 * k, curves[i].y[k]);
      Put16(b, l3 + 32 * i + 16 + 2 * k, curves[i].x[k]);
    }
  // This count is written as 16 bits, unlike the 32-bit counts of the other lists.
  Put16(b, l4 - 16, uint32_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const AuEntry& e = entries[i];
    size_t at = l4 + 96 * i;
    b[at] = e.a, b[at + 1] = e.c, b[at + 2] = e.b, b[at + 3] = e.cls, b[at + 4] = e.d;
    Put32(b, at + 6, e.maxRes);
    b[at + 10] = e.e;
    b[at + 16] = e.smoothOn;
    Put16(b, at + 18, e.smoothR10);
    Put32(b, at + 20, e.curve);
    b[at + 32] = e.sharpenOn;
    Put16(b, at + 34, e.sharpenR10);
    b[at + 36] = e.kind;
    // Three channels of 16 bytes from offset 48 end exactly at the record's 96 bytes; the last
    // four bytes of each channel stay zero.
    for (int c = 0; c < 3; ++c) {
      size_t ca = at + 48 + 16 * c;
      const AuChannel& v = e.ch[c];
      Put16(b, ca, v.low), Put16(b, ca + 2, v.mid), Put16(b, ca + 4, v.high);
      Put16(b, ca + 6, v.lowT), Put16(b, ca + 8, v.midT), Put16(b, ca + 10, v.highT);
    }
  }
  PutText(b, size - 16, "AUPPSB  ", 8);
  Put32(b, size - 8, 0xFFFFFFFF);
  PutText(b, size - 4, "/end", 4);
  return b;
}

// ---- SMPPSB ----
struct SmRange {
  uint32_t lo, hi;
  uint8_t cls;
};
struct SmClass {
  uint16_t sourceClass;
  uint8_t number;
};
struct SmEntry {
  uint8_t mode, number, resClass, strength;
};

// Lays out five tagged sections one after another, so each offset follows from the sizes before
// it. One range, one class and rcc = scc = 1 give r2 = 48, r3 = 80, r4 = 112, r5 = 192 and 224
// bytes in all.
inline Bytes BuildSmppsb(const std::vector<SmRange>& ranges, uint16_t rcc, const std::vector<SmClass>& classes,
                         uint16_t scc, const std::vector<SmEntry>& entries) {
  size_t r2 = 48, r3 = r2 + 16 + 16 * ranges.size(), r4 = r3 + 16 + 16 * classes.size();
  // Every pair of resolution class and source class has two 32-byte records, hence 64 bytes a pair
  // after the 16-byte section header.
  size_t r4size = 16 + 64 * size_t(rcc) * scc;
  size_t r5 = r4 + r4size;
  Bytes b(r5 + 32, 0);
  // The tag is stored high byte first, but the size after it low byte first.
  auto tag = [&](size_t at, uint16_t t, uint32_t size) {
    b[at] = uint8_t(t >> 8);
    b[at + 1] = uint8_t(t);
    Put32(b, at + 2, size);
  };
  tag(0, 0xFF01, 48);
  PutText(b, 16, "SMPPSB  ", 8);
  Put32(b, 24, 0x10000);
  Put32(b, 28, uint32_t(b.size()));
  tag(r2, 0xFF03, uint32_t(16 + 16 * ranges.size()));
  Put16(b, r2 + 6, uint32_t(ranges.size()));
  // rcc comes from the caller and is not derived from the ranges, so several ranges can share one
  // class.
  Put16(b, r2 + 8, rcc);
  for (size_t i = 0; i < ranges.size(); ++i) {
    Put32(b, r2 + 16 + 16 * i, ranges[i].lo);
    Put32(b, r2 + 20 + 16 * i, ranges[i].hi);
    b[r2 + 24 + 16 * i] = ranges[i].cls;
  }
  tag(r3, 0xFF04, uint32_t(16 + 16 * classes.size()));
  Put16(b, r3 + 6, uint32_t(classes.size()));
  Put16(b, r3 + 8, scc);
  for (size_t i = 0; i < classes.size(); ++i) {
    Put16(b, r3 + 16 + 16 * i, classes[i].sourceClass);
    b[r3 + 18 + 16 * i] = classes[i].number;
  }
  tag(r4, 0xFF05, uint32_t(r4size));
  Put16(b, r4 + 6, uint32_t(2 * rcc * scc));
  // Entries beyond the 2 * rcc * scc slots are dropped, which keeps the writes inside the section;
  // missing ones leave zero records.
  for (size_t i = 0; i < entries.size() && i < size_t(2 * rcc * scc); ++i) {
    size_t at = r4 + 16 + 32 * i;
    b[at] = entries[i].mode, b[at + 1] = entries[i].number, b[at + 2] = entries[i].resClass;
    b[at + 16] = entries[i].strength;
  }
  tag(r5, 0xFF02, 32);
  PutText(b, r5 + 16, "SMPPSB  ", 8);
  Put32(b, r5 + 24, 0xFFFFFFFF);
  PutText(b, r5 + 28, "/end", 4);
  return b;
}

// A smoothing sub-block that gives `strength` for every mode at 1..1200 dpi.
inline Bytes SimpleSmppsb(uint8_t strength) {
  // One resolution class and one source class need 2 * 1 * 1 = 2 records, here one for mode 0 and
  // one for mode 1.
  return BuildSmppsb({{1, 1200, 0}}, 1, {{0, 0}}, 1, {{0, 0, 0, strength}, {1, 0, 0, strength}});
}

// ---- MOPPSB ----
struct MoItem {
  uint16_t xres, yres;
  uint8_t xf, yf, record;
};
using MoKernel = std::vector<uint8_t>;  // 13 x 13 weights, row by row

// Writes front to back with a running offset, so the order of the steps must match the terms of
// size. Three empty lists still take 32 + 3 * 16 + 16 = 96 bytes.
inline Bytes BuildMoppsb(const std::vector<uint32_t>& resolutions, const std::vector<MoItem>& items,
                         const std::vector<MoKernel>& kernels) {
  size_t size = 32 + 16 + 16 * resolutions.size() + 16 + 16 * items.size() + 16 + 208 * kernels.size() + 16;
  Bytes b(size, 0);
  PutText(b, 0, "MOPPSB  ", 8);
  Put32(b, 8, 0x50000);
  Put32(b, 12, uint32_t(size));
  size_t at = 32;
  Put32(b, at, uint32_t(resolutions.size()));
  at += 16;
  for (uint32_t r : resolutions) Put32(b, at, r), at += 16;
  Put32(b, at, uint32_t(items.size()));
  at += 16;
  for (const MoItem& it : items) {
    Put16(b, at, it.xres), Put16(b, at + 2, it.yres);
    b[at + 8] = it.xf, b[at + 9] = it.yf, b[at + 10] = it.record;
    at += 16;
  }
  Put32(b, at, uint32_t(kernels.size()));
  at += 16;
  for (const MoKernel& k : kernels) {
    // A row of 13 weights takes 16 bytes, so a kernel fills 13 * 16 = 208 and the last three bytes
    // of each row stay zero. The kernel must hold 169 weights.
    for (int r = 0; r < 13; ++r)
      for (int c = 0; c < 13; ++c) b[at + 16 * r + c] = k[13 * r + c];
    at += 208;
  }
  PutText(b, at, "MOPPSB  ", 8);
  PutText(b, at + 12, "/end", 4);
  return b;
}

// The same seed repeats the same samples with one standard library, though the distribution may
// differ between libraries. maxValue is included and must fit in T, or the cast cuts it.
template <typename T>
std::vector<T> RandomSamples(size_t n, uint32_t seed, uint32_t maxValue) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> d(0, maxValue);
  std::vector<T> v(n);
  for (auto& x : v) x = T(d(rng));
  return v;
}

}  // namespace filters_test
