/*
 * Tests the conversion of pixels through a three-dimensional colour table, both in the core
 * (FSHAlloc, FSHExec and their helpers) and in the line stage around it. BuildPFile packs
 * reference tables into a file image, Stage places that image in a plug-in data block with a
 * function table, and ijfshlib_initialize picks a table by its mode word. Lines are then converted
 * in place and compared with Ref::convert, a direct form of the same integer arithmetic. Other
 * tests damage the file or the headers and expect the matching error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/filters/fsh_kernels.h"
#include "imgproc/filters/plugin_data.h"
#include "param_fixture.h"

using namespace filters_test;

namespace {

// ---- Reference: evenly spaced grid, 1/1024 fractions, tetrahedral walk ----
struct Ref {
  int n, bits;
  std::vector<uint16_t> table;  // n^3 points of three samples
  // The last point is the largest sample, not the power of two above it. With 17 points and 16
  // bits the steps are 4096, point 15 is 61440 and point 16 is 65535, so the last cell is one
  // narrower.
  uint32_t grid(int i) const {
    uint32_t full = 1u << bits;
    return i == n - 1 ? full - 1 : uint32_t(uint64_t(i) * full / (n - 1));
  }
  // Finds the last cell whose low point does not exceed v, stopping at n - 2 so that an upper
  // point exists. The value 65535 therefore stays in cell 15 of 17 points with the full fraction
  // 4095 x 1024 / 4095 = 1024.
  void cell(uint32_t v, int* k, uint32_t* f) const {
    int c = 0;
    while (c < n - 2 && v >= grid(c + 1)) ++c;
    *k = c;
    *f = (v - grid(c)) * 1024 / (grid(c + 1) - grid(c));
  }
  // The first axis varies slowest and the three samples of a point lie together.
  uint16_t point(int a, int b, int c, int s) const { return table[((size_t(a) * n + b) * n + c) * 3 + s]; }
  void convert(const uint32_t in[3], uint16_t out[3]) const {
    int k[3];
    uint32_t f[3];
    for (int i = 0; i < 3; ++i) cell(in[i], &k[i], &f[i]);
    // Walk from the cell's low corner along the axes in order of falling fraction.
    int order[3] = {0, 1, 2};
    // Equal fractions may be taken in either order, because the corner between them gets weight 0.
    std::stable_sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    int corner[3] = {0, 0, 0};
    // The four weights add up to 1024: fractions 700, 300 and 100 give 324, 400, 200 and 100. The
    // sums stay below 2^26, so 32 bits hold them, and the final shift by 10 rounds down.
    uint32_t weights[4] = {1024 - f[order[0]], f[order[0]] - f[order[1]], f[order[1]] - f[order[2]], f[order[2]]};
    uint32_t acc[3] = {};
    for (int step = 0; step < 4; ++step) {
      if (step > 0) corner[order[step - 1]] = 1;
      for (int s = 0; s < 3; ++s)
        acc[s] += weights[step] * point(k[0] + corner[0], k[1] + corner[1], k[2] + corner[2], s);
    }
    for (int s = 0; s < 3; ++s) out[s] = uint16_t(acc[s] >> 10);
  }
};

Ref RandomTable(int n, uint32_t seed) {
  Ref r{n, 16, std::vector<uint16_t>(size_t(n) * n * n * 3)};
  std::mt19937 rng(seed);
  for (auto& v : r.table) v = uint16_t(rng());
  return r;
}
Ref IdentityTable(int n) {
  Ref r{n, 16, std::vector<uint16_t>(size_t(n) * n * n * 3)};
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c) {
        size_t i = ((size_t(a) * n + b) * n + c) * 3;
        // Each point stores its own coordinates, so a swapped axis or sample is easy to recognise
        // in a failing line.
        r.table[i] = uint16_t(r.grid(a)), r.table[i + 1] = uint16_t(r.grid(b)), r.table[i + 2] = uint16_t(r.grid(c));
      }
  return r;
}

// P file: 20 bytes, count, entries, then the tables.
Bytes BuildPFile(const std::vector<std::pair<uint16_t, const Ref*>>& tables) {
  // Tables start after a 24-byte header and one 24-byte entry per table. An entry holds the mode
  // word at 0, the points per axis at 2 and the table's offset at 20.
  size_t at = 24 + 24 * tables.size();
  Bytes f(at, 0);
  Put32(f, 20, uint32_t(tables.size()));
  for (size_t i = 0; i < tables.size(); ++i) {
    Put16(f, 24 + 24 * i, tables[i].first);
    Put16(f, 26 + 24 * i, uint32_t(tables[i].second->n));
    // Must be written before the resize, while the file's size is still the start of this table.
    Put32(f, 44 + 24 * i, uint32_t(f.size()));
    const auto& t = tables[i].second->table;
    size_t old = f.size();
    f.resize(old + 2 * t.size());
    std::memcpy(&f[old], t.data(), 2 * t.size());
  }
  return f;
}

struct Stage {
  void* table[4] = {};
  void** holderWord = table;
  ParamInfo_struct info{nullptr, &holderWord};
  Bytes pfile;
  // The P file as the loader leaves it: a plug-in data block that knows its size.
  Stage(Bytes p) : pfile(std::move(p)) {
    FillFshFunctionTable(table);
    // The block records its size, which is what lets the stage test counts and offsets against the
    // end of the file.
    info.data = dravix::filters::NewPluginData(pfile.size());
    Reload();
  }
  ~Stage() { dravix::filters::FreePluginData(info.data); }
  // Takes over edits of `pfile`.
  void Reload() { std::memcpy(info.data, pfile.data(), pfile.size()); }
  // `info` and `holderWord` point into the object, and the destructor frees info.data, so a copy
  // would refer to the wrong table and free the block twice.
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
};

TEST(ColorTable, AgreesWithTheReferenceOnRandomAndIdentityTables) {
  for (int n : {2, 5, 17, 33}) {
    Ref tables[2] = {RandomTable(n, uint32_t(n)), IdentityTable(n)};
    for (const Ref& ref : tables) {
      // The first entry has a different mode word, so the search has to go on to the second. Type
      // 0 with mode 1 asks for 0x8001.
      Stage st(BuildPFile({{0x1234, &ref}, {0x8001, &ref}}));
      void* h = nullptr;
      ASSERT_EQ(ijfshlib_initialize(&h, &st.info, 0, 0x0001, 300, 1, 16, 3, 3), 0);
      std::mt19937 rng(7);
      std::vector<uint16_t> line(900), want(900);
      for (int i = 0; i < 300; ++i) {
        uint32_t px[3];
        for (int s = 0; s < 3; ++s) {
          // Pixels 0 to 7 are the corners of the colour cube, one axis per bit of i; 8 to 15 lie
          // exactly on grid points; 16 to 23 are gray; the rest are random.
          uint32_t v = i < 8 ? (i & (1 << s) ? 65535 : 0) : (i < 16 ? ref.grid(int(rng() % n)) : rng() & 0xFFFF);
          if (i >= 16 && i < 24) v = (rng() & 0xFFF) * 16;  // equal fractions on the cube diagonal
          px[s] = v;
          line[3 * i + s] = uint16_t(v);
        }
        if (i >= 16 && i < 24) px[1] = px[2] = px[0], line[3 * i + 1] = line[3 * i + 2] = line[3 * i];
        ref.convert(px, &want[3 * i]);
      }
      ASSERT_EQ(ijfshlib_set_and_get_line(h, line.data()), 1);
      ASSERT_EQ(line, want) << "n " << n;
      ijfshlib_terminate(&h);
      EXPECT_EQ(h, nullptr);
    }
  }
}

// The vector form against the portable loop on the same lines: random pixels, the
// range's ends, equal fractions; lengths that end inside a vector; in place and not.
TEST(ColorTable, VectorFormGivesThePortableSamples) {
  const dravix::filters::FshKernels avx2 = dravix::filters::Avx2FshKernels();
  if (avx2.rgb16 == nullptr) GTEST_SKIP() << "no vector form on this processor";
  for (int n : {2, 17, 33}) {
    const Ref ref = RandomTable(n, uint32_t(n) * 3);
    void* h = nullptr;
    FSHHeader hd{0xF101, 16, 3, {uint16_t(n), uint16_t(n), uint16_t(n)}, {}};
    ASSERT_EQ(FSHAlloc(&h, &hd), 0);
    auto* f = static_cast<dravix::filters::FshHandle*>(h);
    std::mt19937 rng{uint32_t(n)};
    // The vector form works on groups of pixels, so lengths just below and above 8, and 31, leave
    // a remainder at the end of the line.
    for (int count : {1, 7, 8, 9, 31, 1000}) {
      std::vector<uint16_t> line(size_t(count) * 3);
      for (size_t i = 0; i < line.size(); ++i) {
        const uint32_t r = rng();
        // Mixes the two range ends, copies of the pixel's first sample, which give equal
        // fractions, and random values.
        line[i] = uint16_t(r % 5 == 0 ? (r & 8 ? 65535 : 0) : r % 7 == 0 ? line[i - i % 3] : r >> 8);
      }
      for (bool inPlace : {true, false}) {
        std::vector<uint16_t> want = line, got = line, out(line.size());
        // With no vector function in the handle FSHExec runs the portable loop; setting the
        // pointer again switches the same handle and grid to the vector form.
        f->rgb16 = nullptr;
        ASSERT_EQ(FSHExec(&h, want.data(), want.data(), ref.table.data(), count, 3, 3), 0);
        f->rgb16 = avx2.rgb16;
        uint16_t* dst = inPlace ? got.data() : out.data();
        ASSERT_EQ(FSHExec(&h, got.data(), dst, ref.table.data(), count, 3, 3), 0);
        ASSERT_EQ(inPlace ? got : out, want) << "n " << n << " count " << count;
      }
    }
    FSHFree(&h);
  }
}

TEST(ColorTable, GridPointsAndTheLastValueMapOntoTablePoints) {
  Ref ref = RandomTable(17, 5);
  Stage st(BuildPFile({{0x8001, &ref}}));
  void* h = nullptr;
  ASSERT_EQ(ijfshlib_initialize(&h, &st.info, 0, 0x0001, 2, 1, 16, 3, 3), 0);
  // The first pixel sits on points 1, 2 and 15 of a 4096 step. The second has the largest sample
  // on all axes and must give the last table point exactly.
  std::vector<uint16_t> line = {4096, 8192, 61440, 65535, 65535, 65535};
  ASSERT_EQ(ijfshlib_set_and_get_line(h, line.data()), 1);
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(line[s], ref.point(1, 2, 15, s));
    EXPECT_EQ(line[3 + s], ref.point(16, 16, 16, s));
  }
  ijfshlib_terminate(&h);
}

TEST(ColorTable, OneChannelLinesConvertTheGrayPixel) {
  Ref ref = RandomTable(9, 8);
  Stage st(BuildPFile({{0x8001, &ref}}));
  void* h = nullptr;
  ASSERT_EQ(ijfshlib_initialize(&h, &st.info, 0, 1, 5, 1, 16, 1, 1), 0);
  auto line = std::make_unique<uint16_t[]>(5);  // exactly one channel: no room for more
  const uint16_t in[5] = {0, 1000, 30000, 50001, 65535};
  std::copy(in, in + 5, line.get());
  ASSERT_EQ(ijfshlib_set_and_get_line(h, line.get()), 1);
  for (int i = 0; i < 5; ++i) {
    uint32_t px[3] = {in[i], in[i], in[i]};
    uint16_t want[3];
    ref.convert(px, want);
    EXPECT_EQ(line[i], want[0]) << i;
  }
  ijfshlib_terminate(&h);
  // One channel in and three out is refused: the line is converted in place and has no room to
  // grow.
  EXPECT_EQ(ijfshlib_initialize(&h, &st.info, 0, 1, 5, 1, 16, 1, 3), 0x50010000);
  // Three channels in, one out: the first converted sample of each pixel.
  ASSERT_EQ(ijfshlib_initialize(&h, &st.info, 0, 1, 2, 1, 16, 3, 1), 0);
  std::vector<uint16_t> rgb = {100, 20000, 40000, 65535, 0, 12345};
  uint16_t want0[3], want1[3];
  uint32_t p0[3] = {100, 20000, 40000}, p1[3] = {65535, 0, 12345};
  ref.convert(p0, want0), ref.convert(p1, want1);
  ASSERT_EQ(ijfshlib_set_and_get_line(h, rgb.data()), 1);
  // Results are packed, so the second pixel's sample lands at index 1 and not at 3.
  EXPECT_EQ(rgb[0], want0[0]);
  EXPECT_EQ(rgb[1], want1[0]);
  ijfshlib_terminate(&h);
}

struct PCase {
  const char* name;
  void (*edit)(Bytes&);
  int32_t want;
};

TEST(ColorTable, PFileChecks) {
  Ref ref = RandomTable(5, 1);
  // Several values aim at overflow: 0x0AAAAAAB entries of 24 bytes are 2^32 + 8, which would look
  // like 8 in 32 bits, and 65535 points per axis need far more than 32 bits of table size. Moving
  // the table to 10 bytes before the end leaves too little for its 5 x 5 x 5 x 6 = 750 bytes.
  const PCase cases[] = {
      {"valid", [](Bytes&) {}, 0},
      {"no entry for the mode word", [](Bytes& f) { Put16(f, 24, 0x8002); }, 0x50010000},
      {"entry count 0", [](Bytes& f) { Put32(f, 20, 0); }, 0x50010000},
      {"entries past the file", [](Bytes& f) { Put32(f, 20, 0x0AAAAAAB); }, 0x50010000},
      {"table past the file", [](Bytes& f) { Put32(f, 44, uint32_t(f.size()) - 10); }, 0x50010000},
      {"offset past the file", [](Bytes& f) { Put32(f, 44, 0xFFFFFFF0u); }, 0x50010000},
      {"one grid point", [](Bytes& f) { Put16(f, 26, 1); }, 0x50010000},
      {"more points than the file holds", [](Bytes& f) { Put16(f, 26, 65535); }, 0x50010000},
      {"file shorter than its header", [](Bytes& f) { f.resize(10); }, 0x50010000},
  };
  for (const auto& c : cases) {
    Bytes p = BuildPFile({{0x8001, &ref}});
    c.edit(p);
    Stage st(p);
    void* h = nullptr;
    EXPECT_EQ(ijfshlib_initialize(&h, &st.info, 0, 1, 4, 1, 16, 3, 3), c.want) << c.name;
    ijfshlib_terminate(&h);
  }
  // The type picks the axis bit of the mode word.
  Stage st(BuildPFile({{0x2001, &ref}, {0x4001, &ref}}));
  void* h = nullptr;
  for (int type : {3, 4, 5, 6}) {
    EXPECT_EQ(ijfshlib_initialize(&h, &st.info, type, 1, 4, 1, 16, 3, 3), 0) << type;
    ijfshlib_terminate(&h);
  }
  EXPECT_EQ(ijfshlib_initialize(&h, &st.info, 0, 1, 4, 1, 16, 3, 3), 0x50010000);
}

// The stage takes at most 2^bits + 1 grid points per axis: 258 are refused for 8-bit
// input even when the file holds the whole table, and taken for 16. Below that limit
// the core decides: 257 even points over 256 values repeat the last value (-1), 256 fit.
TEST(ColorTable, GridPointsBeyondTheInputRangeAreRefused) {
  const uint32_t n = 258;
  // One entry ends at byte 48 and the table follows, 6 bytes per point, about 103 MB in all. The
  // file is really that long, so the refusal below must come from the point count and not from the
  // file size.
  Bytes p(48 + size_t(6) * n * n * n);
  Put32(p, 20, 1);
  Put16(p, 24, 0x8001);
  Put16(p, 26, n);
  Put32(p, 44, 48);
  Stage st(std::move(p));
  void* h = nullptr;
  EXPECT_EQ(ijfshlib_initialize(&h, &st.info, 0, 1, 4, 1, 8, 3, 3), 0x50010000);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ijfshlib_initialize(&h, &st.info, 0, 1, 4, 1, 16, 3, 3), 0);
  ijfshlib_terminate(&h);
  // Fewer points need a smaller table, so the unchanged file still holds it.
  Put16(st.pfile, 26, 257);
  st.Reload();
  EXPECT_EQ(ijfshlib_initialize(&h, &st.info, 0, 1, 4, 1, 8, 3, 3), -1);
  EXPECT_EQ(h, nullptr);
  Put16(st.pfile, 26, 256);
  st.Reload();
  EXPECT_EQ(ijfshlib_initialize(&h, &st.info, 0, 1, 4, 1, 8, 3, 3), 0);
  ijfshlib_terminate(&h);
}

TEST(ColorTable, EightBitInputWidensWithoutOverwritingInput) {
  Ref ref = RandomTable(5, 3);
  // Changes the input range only; table samples stay 16 bits wide. The five grid points become 0,
  // 64, 128, 192 and 255.
  ref.bits = 8;
  Stage st(BuildPFile({{0x8001, &ref}}));
  void* h = nullptr;
  ASSERT_EQ(ijfshlib_initialize(&h, &st.info, 0, 1, 4, 1, 8, 3, 3), 0);
  std::vector<uint16_t> line(12);
  auto* bytes = reinterpret_cast<uint8_t*>(line.data());
  const uint8_t px[12] = {0, 255, 64, 10, 20, 30, 200, 100, 50, 255, 255, 255};
  // Input fills the first 12 of the line's 24 bytes. The first pixel's output covers bytes 0 to 5,
  // where the second pixel's input still lies, so a plain forward pass would destroy it.
  std::memcpy(bytes, px, 12);
  ASSERT_EQ(ijfshlib_set_and_get_line(h, line.data()), 1);
  for (int i = 0; i < 4; ++i) {
    uint32_t p[3] = {px[3 * i], px[3 * i + 1], px[3 * i + 2]};
    uint16_t want[3];
    ref.convert(p, want);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(line[3 * i + s], want[s]) << i;
  }
  ijfshlib_terminate(&h);
}

TEST(ColorCore, HelpersAndErrors) {
  uint16_t grid[17];
  ASSERT_EQ(SetGridData(grid, 17, 16), 0);
  EXPECT_EQ(grid[1], 4096);
  EXPECT_EQ(grid[15], 61440);
  EXPECT_EQ(grid[16], 65535);
  EXPECT_EQ(SetGridData(grid, 1, 16), -1);
  EXPECT_EQ(SetGridData(grid, 17, 7), -1);
  EXPECT_EQ(SetGridData(grid, 17, 17), -1);
  std::vector<uint16_t> idx(65536), frac(65536), third(65536);
  ASSERT_EQ(SetGridRefTBL(idx.data(), frac.data(), nullptr, grid, 17), 0);
  EXPECT_EQ(idx[65535], 15);
  // Without a third table the fraction is scaled to 1024, and the largest sample belongs to the
  // last cell at full fraction.
  EXPECT_EQ(frac[65535], 1024);
  EXPECT_EQ(frac[4096 + 2048], 512);
  ASSERT_EQ(SetGridRefTBL(idx.data(), frac.data(), third.data(), grid, 17), 0);
  // With a third table the fraction is the plain distance from the grid point, 7, and the third
  // table holds the cell's width, 4096.
  EXPECT_EQ(frac[4096 + 7], 7);
  EXPECT_EQ(third[4096 + 7], 4096);
  // Two equal grid points would make a cell of width 0 and a division by it.
  const uint16_t flat[3] = {0, 10, 10};
  EXPECT_EQ(SetGridRefTBL(idx.data(), frac.data(), nullptr, flat, 3), -1);
  EXPECT_EQ(SetGridRefTBL(nullptr, frac.data(), nullptr, grid, 17), -1);
  uint8_t mem[4] = {};
  EXPECT_EQ(InitMemory(mem, 4, 0x1AB), 0);
  EXPECT_EQ(mem[3], 0xAB);
  EXPECT_EQ(InitMemory(mem, 0, 1), -1);
  EXPECT_EQ(InitMemory(nullptr, 4, 1), -1);

  struct HeaderCase {
    const char* name;
    FSHHeader header;
    int32_t want;
  };
  const uint16_t wide[2] = {0, 300};  // runs past the 256 entries of 8-bit input
  const HeaderCase cases[] = {
      {"stage header", {0xF101, 16, 3, {17, 17, 17}, {}}, 0},
      {"8-bit input", {0xF100, 8, 3, {9, 9, 9}, {}}, 0},
      {"no first axis", {0x7101, 16, 3, {17, 17, 17}, {}}, -1},
      {"bits 0", {0xF101, 0, 3, {17, 17, 17}, {}}, -1},
      {"bits 17", {0xF101, 17, 3, {17, 17, 17}, {}}, -1},
      {"one point", {0xF101, 16, 3, {17, 1, 17}, {}}, -1},
      {"caller grid past the tables", {0xF101, 8, 3, {2, 2, 2}, {wide, wide, wide}}, -1},
  };
  for (const auto& c : cases) {
    void* h = nullptr;
    EXPECT_EQ(FSHAlloc(&h, &c.header), c.want) << c.name;
    // Freeing is done for refused headers too; the handle must be null afterwards in both cases.
    FSHFree(&h);
    EXPECT_EQ(h, nullptr);
  }
  void* h = nullptr;
  FSHHeader hd{0xF101, 16, 3, {2, 2, 2}, {}};
  ASSERT_EQ(FSHAlloc(&h, &hd), 0);
  EXPECT_EQ(FSHAlloc(&h, &hd), -1);  // must be empty on entry
  uint16_t px[3] = {1, 2, 3}, tbl[24] = {};
  EXPECT_EQ(FSHExec(&h, nullptr, px, tbl, 1, 3, 3), -1);
  EXPECT_EQ(FSHExec(&h, px, px, nullptr, 1, 3, 3), -1);
  EXPECT_EQ(FSHExec(&h, px, px, tbl, 1, 3, 3), 0);
  // Re-arrangement: third axis slowest, samples reversed, in place.
  std::vector<uint16_t> t(24);
  for (int i = 0; i < 24; ++i) t[i] = uint16_t(i);
  ASSERT_EQ(FSHTable(&h, t.data(), t.data(), 2, 2), 0);
  // Point (a=1, b=0, c=0) is source index 4; with nesting 2 it lands at index 1.
  EXPECT_EQ(t[3], 4 * 3 + 2);
  EXPECT_EQ(t[5], 4 * 3 + 0);
  EXPECT_EQ(FSHTable(&h, t.data(), t.data(), 3, 1), -1);
  EXPECT_EQ(FSHFree(&h), 0);
  EXPECT_EQ(FSHFree(&h), -1);
  EXPECT_EQ(FSHExec(&h, px, px, tbl, 1, 3, 3), -1);
}

TEST(ColorTable, StartLoadsThePFile) {
  Ref ref = RandomTable(3, 2);
  Bytes p = BuildPFile({{0x8001, &ref}});
  std::string path = testing::TempDir() + "/pfile_test.dat";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(p.data(), 1, p.size(), f);
  std::fclose(f);
  ParamInfo_struct info{};
  info.data = dravix::filters::NewPluginData(4096);
  // On entry the data block holds the file's path; a successful start replaces it with a block of
  // exactly the file's size and contents.
  std::snprintf(static_cast<char*>(info.data), 4096, "%s", path.c_str());
  ASSERT_EQ(startIJFSHLIB(&info), 0);
  EXPECT_EQ(dravix::filters::PluginDataSize(info.data), p.size());
  EXPECT_EQ(std::memcmp(info.data, p.data(), p.size()), 0);
  dravix::filters::FreePluginData(info.data);
  std::remove(path.c_str());
  info.data = dravix::filters::NewPluginData(4096);
  std::snprintf(static_cast<char*>(info.data), 4096, "%s", testing::TempDir().c_str());  // a directory
  EXPECT_EQ(startIJFSHLIB(&info), 0x0400FFFF);
  // The block is freed here even though the start failed, so startIJFSHLIB must not leave a
  // pointer behind that it has already freed.
  dravix::filters::FreePluginData(info.data);
  info.data = nullptr;  // no path at all
  EXPECT_EQ(startIJFSHLIB(&info), 0x0400FFFF);
}

}  // namespace
