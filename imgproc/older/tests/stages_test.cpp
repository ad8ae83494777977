// The oldest library's own line stages and its forms of the shared ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dravix_filters.h"
#include "imgproc/engine/lut_stages.h"
#include "imgproc/filters/direct_entries.h"
#include "imgproc/older/older_stages.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

using namespace dravix::fixtures;

namespace {

// Runs each line stage on a few hand-picked pixels and compares the result with values worked out
// from its formula. Mask and Sharpen carry a whole stage life, from an opened handle to the last
// line, so the tests only supply files and pixels. Parameter files and P files are built in memory
// by the fixtures. The last test feeds the same image through two ways of opening the unsharp mask
// and expects equal rows.
const std::string kPadded = PaddedProduct("KT153");

// Coefficients are stored as integers over a divisor. The default of 1 suits whole numbers only; a
// divisor of 1024 lets 0.25 be stored exactly as 256.
Bytes MaskFile(const double rows[3][9], uint32_t divisor = 1) {
  MaskSpec spec;
  MaskEntry e;
  e.set = '9';
  // The type 777 equals the value rgbmask_initialize puts in its request.
  e.matrixType = 777;
  e.divisor = divisor;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 9; ++k) e.coefficients[r][k] = static_cast<int32_t>(rows[r][k] * divisor);
  spec.entries.push_back(e);
  return BuildParameterFile({{0x10B00, 0, {{"KT153", 0x1080, 0, 0, ColorMaskingSubBlock(spec)}}}});
}

// The pixels are taken by value, so the caller's input stays unchanged for comparison although the
// stage works in place.
std::vector<uint16_t> Mask(const Bytes& file, std::vector<uint16_t> pixels) {
  rgbmask* h = nullptr;
  EXPECT_EQ(rgbmask_initialize(&h, 0, file.data(), static_cast<uint32_t>(file.size()), kPadded.c_str(),
                               static_cast<int32_t>(pixels.size() / 3)),
            0);
  // EXPECT does not stop the test, so a failed initialize must be caught here before the line call
  // uses the handle.
  if (!h) return {};
  EXPECT_EQ(rgbmask_set_and_get_line(h, pixels.data()), 1);
  rgbmask_terminate(&h);
  EXPECT_EQ(h, nullptr);
  return pixels;
}

// A coefficient of 1 becomes 8192, and 8192 x v shifted right by 13 is v again, so even 1 and
// 65534 must come back exactly.
TEST(OlderStagesTest, ColorMaskingIdentityKeepsPixels) {
  const double identity[3][9] = {{1}, {0, 1}, {0, 0, 1}};
  const std::vector<uint16_t> in = {0, 1, 2, 65535, 32768, 7, 1234, 40000, 65534};
  EXPECT_EQ(Mask(MaskFile(identity), in), in);
}

TEST(OlderStagesTest, ColorMaskingSumsInSixtyFourBits) {
  // 8 R + 8 R x R / 65535 reaches about 2^33 / 8192 for a bright pixel: the sum of the
  // products passes 32 bits and must saturate, not wrap.
  const double bright[3][9] = {{8, 0, 0, 8}, {0, -8, 0, 0, -8}, {0, 0, 0.5, 0, 0, 0.25}};
  const std::vector<uint16_t> out = Mask(MaskFile(bright, 1024), {65535, 65535, 40000, 100, 100, 100});
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], 0xFFFF);
  EXPECT_EQ(out[1], 0);
  // The square term is 24414, so the sum is 163840000 + 49999872 = 213839872, and the shift gives
  // 26103.
  const int64_t b = 40000, b2 = b * b / 65535;
  EXPECT_EQ(out[2], static_cast<uint16_t>((4096 * b + 2048 * b2) >> 13));
  // 100 x 100 / 65535 is 0 in integers, so the square term drops out and the result is 800.
  EXPECT_EQ(out[3], (8 * 8192 * 100 + 8 * 8192 * (100 * 100 / 65535)) >> 13);
  EXPECT_EQ(out[4], 0);
}

// -0.00009 x 8192 is about -0.74, which truncates to 0 where rounding down would give -1. The last
// case is NaN.
TEST(OlderStagesTest, ColorMaskingCoefficientsAreClamped) {
  EXPECT_EQ(dravix::older::MaskCoefficient(1.0), 8192);
  EXPECT_EQ(dravix::older::MaskCoefficient(-0.00009), 0);
  EXPECT_EQ(dravix::older::MaskCoefficient(1e12), INT32_MAX);
  EXPECT_EQ(dravix::older::MaskCoefficient(-1e12), INT32_MIN);
  EXPECT_EQ(dravix::older::MaskCoefficient(0.0 / 0.0), 0);
}

TEST(OlderStagesTest, ColorMaskingWithoutAMatrixKeepsNothing) {
  const Bytes file = BuildParameterFile({{0x10F00, 0, {{"KT153", 0, 0, 0, Bytes(64, 0)}}}});
  // The false non-null start value shows that initialize clears the handle when it fails. It is
  // never followed.
  rgbmask* h = reinterpret_cast<rgbmask*>(1);
  EXPECT_EQ(rgbmask_initialize(&h, 0, file.data(), static_cast<uint32_t>(file.size()), kPadded.c_str(), 4),
            0x30000000 | 211);
  EXPECT_EQ(h, nullptr);
}

// In the three-channel row, 127 turns its pixel black although the other two samples are 255. The
// same input goes through the plain function and through the stage, which must agree.
TEST(OlderStagesTest, BlackAndWhiteFirstSampleDecides) {
  struct Case {
    std::vector<uint8_t> in, out;
    int32_t channels;
  } cases[] = {
      {{128, 0, 0, 127, 255, 255}, {255, 255, 255, 0, 0, 0}, 3},
      {{127, 128, 255, 0}, {0, 255, 255, 0}, 1},
  };
  for (auto& c : cases) {
    const int32_t count = static_cast<int32_t>(c.in.size()) / c.channels;
    std::vector<uint8_t> direct = c.in;
    smLineConvertBW(direct.data(), count, 128, c.channels);
    EXPECT_EQ(direct, c.out);
    blackwhite* h = nullptr;
    ASSERT_EQ(dravix::older::blackwhite_initialize(&h, count, c.channels, 128), 0);
    std::vector<uint8_t> staged = c.in;
    EXPECT_EQ(dravix::older::BlackWhiteLine(h, staged.data()), 1);
    EXPECT_EQ(staged, c.out);
    blackwhite_terminate(&h);
  }
}

TEST(OlderStagesTest, ToneAdjustTableCounts) {
  for (int32_t count : {1, 3}) {
    // Three tables are filled even for a count of 1. The second and third differ from the first,
    // so a stage that used them by mistake would give other values.
    auto* t = static_cast<uint16_t*>(std::malloc(3 * 65536 * sizeof(uint16_t)));
    for (uint32_t v = 0; v < 65536; ++v) {
      t[v] = static_cast<uint16_t>(65535 - v);
      t[65536 + v] = static_cast<uint16_t>(v / 2);
      t[2 * 65536 + v] = static_cast<uint16_t>(v / 4);
    }
    tone_adjust* h = nullptr;
    ASSERT_EQ(tone_adjust_initialize(&h, t, 2, 1, 3, count), 0);
    std::vector<uint16_t> line = {100, 100, 100, 4000, 4000, 4000};
    tone_adjust_set_and_get_line(h, line.data());
    if (count == 3) EXPECT_EQ(line, (std::vector<uint16_t>{65435, 50, 25, 61535, 2000, 1000}));
    else EXPECT_EQ(line, (std::vector<uint16_t>{65435, 65435, 65435, 61535, 61535, 61535}));
    // The stage owns the block, so the test must not free it itself.
    tone_adjust_terminate(&h);
    EXPECT_EQ(h, nullptr);
  }
}

TEST(OlderStagesTest, SharedStageForms) {
  // The widening table exists also for gamma 1.0: entries trunc(65535 x i / 255).
  degamma* d = nullptr;
  ASSERT_EQ(degammma_initialize(&d, 1.0, 2, 3), 0);
  ASSERT_NE(d->table, nullptr);
  // Six input bytes become six 16-bit samples in the same memory, so the line needs 12 bytes
  // although only the first half is filled.
  std::vector<uint8_t> line(12, 0);
  const uint8_t px[6] = {0, 1, 128, 254, 255, 17};
  std::memcpy(line.data(), px, 6);
  degamma_set_and_get_line(d, line.data());
  const uint16_t* wide = reinterpret_cast<const uint16_t*>(line.data());
  // 65535 / 255 is exactly 257, so 128 becomes 32896 and 255 becomes 65535.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(wide[i], 65535 * px[i] / 255) << i;
  degamma_terminate(&d);

  // Three equal user tables stay three.
  auto* t = static_cast<uint16_t*>(std::calloc(3 * 65536, sizeof(uint16_t)));
  user_gamma* u = nullptr;
  ASSERT_EQ(dravix::older::UserGammaStage(&u, t, 4, 1, 3, 3), 0);
  // The tables are all zero and thus equal, yet the count must stay 3 and the pointers must stay
  // apart.
  EXPECT_EQ(u->count, 3);
  EXPECT_NE(u->tables[1], u->tables[0]);
  user_gamma_terminate(&u);

  conv16to8* c = nullptr;
  ASSERT_EQ(dravix::older::conv16to8_initialize(&c, 2, 1), 0);
  // The high byte is kept and the results are packed to the front: two samples shrink to the first
  // two bytes.
  uint16_t samples[2] = {0x1234, 0xFF01};
  conv16to8_set_and_get_line(c, samples);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(samples)[0], 0x12);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(samples)[1], 0xFF);
  conv16to8_terminate(&c);
}

// Each file holds a single table under one word, so initialize can only succeed if the type was
// mapped to that word. The table gives 11, 22, 33 whatever goes in, so black and bright pixels
// must come out alike.
TEST(OlderStagesTest, ColorConversionModeWordsAndPFileChecks) {
  using dravix::older::PFileRecord;
  const struct {
    int32_t type;
    uint16_t word;
  } types[] = {{0, 0x8001}, {3, 0x2001}, {4, 0x4001}, {5, 0x8001}, {6, 0x8001}, {1, 0x8001}};
  for (const auto& c : types) {
    Bytes file = BuildPFile({ConstantPTable(c.word, 2, 11, 22, 33)});
    PFileRecord rec{};
    rec.file = file.data();
    rec.size = file.size();
    void* h = nullptr;
    ASSERT_EQ(dravix::older::ijfshlib_initialize(&h, &rec, c.type, 1, 2, 1, 16), 0) << c.type;
    uint16_t line[6] = {0, 0, 0, 65535, 30000, 100};
    EXPECT_EQ(dravix::older::ijfshlib_set_and_get_line(h, line), 1);
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(line[3 * x], 11);
      EXPECT_EQ(line[3 * x + 1], 22);
      EXPECT_EQ(line[3 * x + 2], 33);
    }
    dravix::older::ijfshlib_terminate(&h);
    EXPECT_EQ(h, nullptr);
  }
  // Damaged tables must be refused when the stage is opened, not when a line is processed, and the
  // handle must stay null.
  for (PFault fault : {PFault::kShortEntries, PFault::kOffsetPastEnd}) {
    Bytes file = BuildPFile({ConstantPTable(0x8001, 2, 1, 2, 3)}, fault);
    PFileRecord rec{};
    rec.file = file.data();
    rec.size = file.size();
    void* h = nullptr;
    EXPECT_EQ(dravix::older::ijfshlib_initialize(&h, &rec, 0, 1, 2, 1, 16), 0x50010000);
    EXPECT_EQ(h, nullptr);
  }
  // This file is sound but holds only word 0x8011, so type 0, which looks for 0x8001, has to fail.
  Bytes other = BuildPFile({ConstantPTable(0x8011, 2, 1, 2, 3)});
  PFileRecord rec{};
  rec.file = other.data();
  rec.size = other.size();
  void* h = nullptr;
  EXPECT_EQ(dravix::older::ijfshlib_initialize(&h, &rec, 0, 1, 2, 1, 16), 0x50010000) << "no entry for 0x8001";
}

}  // namespace

namespace {

// Rows out of an unsharp-mask stage fed `rows` lines, whichever form opened it.
template <typename SetLine>
std::vector<std::vector<uint8_t>> Sharpen(void* h, const std::vector<std::vector<uint8_t>>& rows, SetLine set) {
  // The stage may hold rows back, so output is drained after each input line and collected here
  // rather than matched one to one with the input.
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> buf(2 * rows[0].size());
  for (const auto& r : rows) {
    set(h, r.data());
    int32_t g;
    while ((g = ausm_get_line(h, buf.data())) == 1) out.emplace_back(buf.begin(), buf.begin() + r.size());
    // Once the last line is in, the rows held back are flushed and the image completes.
    EXPECT_EQ(g, &r == &rows.back() ? 0x05030000 : 0);
  }
  // The loop above has already drained the rows, so this call checks that completion is still
  // reported when asked again.
  int32_t g;
  while ((g = ausm_get_line(h, buf.data())) == 1) out.emplace_back(buf.begin(), buf.begin() + rows[0].size());
  EXPECT_EQ(g, 0x05030000);
  return out;
}

TEST(OlderStagesTest, UnsharpMaskWithItsGeometryMatchesTheNewerStage) {
  const Bytes file = BuildParameterFile(DefaultFilterModules("KT153"));
  const int32_t W = 16, H = 9;
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < H; ++y) {
    std::vector<uint8_t> r(3 * W);
    // The pattern changes along and across the rows, so a swapped or shifted row would show in the
    // comparison.
    for (int i = 0; i < 3 * W; ++i) r[i] = static_cast<uint8_t>((i * 29 + y * 71) % 251);
    rows.push_back(r);
  }
  const auto size = static_cast<uint32_t>(file.size());
  const dravix::older::AusmGeometry g{W, H, 3, 8, 300, 300, 3 * W};
  void* h = nullptr;
  ASSERT_EQ(dravix::older::ausm_initialize(&h, &g, 0, 0, 2, 0, file.data(), size, kPadded.c_str()), 0);
  const auto older = Sharpen(h, rows, [](void* s, const uint8_t* l) {
    EXPECT_GE(dravix::older::ausm_set_line(s, l), 0);
  });
  ausm_terminate(&h);

  void* table[4] = {};
  FillAusmFunctionTable(table);
  // The info record takes the address of a pointer to the function table, hence this extra
  // variable. It must outlive the stage's use of the record.
  void** holder = table;
  const ParamInfo_struct info{nullptr, &holder};
  // The image repeats the values of the geometry above. Any difference in size, resolution or line
  // bytes would make the comparison meaningless.
  StageImageInfo image{};
  image.width = W, image.height = H, image.channels = 3, image.bits = 8;
  image.xResolution = image.yResolution = 300, image.bytesPerLine = 3 * W;
  image.paramData = file.data(), image.paramSize = size, image.product = kPadded.c_str();
  image.scanClass = 2;
  ASSERT_EQ(ausm_initialize(&h, &info, &image), 0);
  const auto newer = Sharpen(h, rows, [](void* s, const uint8_t* l) { ::ausm_set_line(s, l); });
  ausm_terminate(&h);
  // Without the row count, two empty results would compare equal and the test would pass.
  EXPECT_EQ(older.size(), static_cast<size_t>(H));
  EXPECT_EQ(older, newer);
}

}  // namespace
