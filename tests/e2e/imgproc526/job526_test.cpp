// Whole jobs of libdraviximg526 through its exported functions, each output checked
// against a reference built from the stage rules: widening through the power table,
// gamma 2.2, the R/B swapping P table, the gamma lookup tables of the parameter file,
// the user tone tables over the gamma table, the high byte, the area-average resize and
// the first-sample black and white.
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/e2e/imgproc526/older_job.h"

using older_job::Job;
namespace fx = dravix::fixtures;

namespace {

// trunc((n - 1) x pow(i / (count - 1), 1 / g)) with n = 65536.
uint16_t Power(double g, uint32_t count, uint32_t i) {
  // The ends stay put for any positive g: i = 0 gives 0 and i = count - 1 gives 65535. In between,
  // g above 1 raises the values and g below 1 lowers them.
  return static_cast<uint16_t>(65535.0 * std::pow(static_cast<double>(i) / (count - 1), 1.0 / g));
}
// Passing 1 / gamma makes the exponent gamma itself, so 2.2 darkens the middle: 128 becomes
// roughly 14400 of 65535. With gamma 1 the result is about 257 x v.
uint16_t Widen(uint8_t v, double gamma) { return Power(1.0 / gamma, 256, v); }
// Takes the exponent 1 / 2.2 and so undoes Widen(v, 2.2), apart from what the two truncations
// lose.
uint16_t Gamma22(uint16_t v) { return Power(2.2, 65536, v); }
// A sample of the swapping table: the two-point cell, fraction v x 1024 / 65535.
uint16_t Swap(uint16_t v) { return static_cast<uint16_t>((65535u * (v * 1024u / 65535u)) >> 10); }

// Repeatable input without a random generator. The seed shifts the whole line by 101 per step, so
// neighbouring lines differ and a line delivered twice or out of order shows up.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 37 + seed * 101 + (i * i) % 13) & 0xFF);
  return v;
}

TEST(Job526Test, FinalColourThroughEveryStage) {
  Job job;
  job.s->scanKind = 0;
  job.s->colorMode = 0;
  // Fills effectiveGamma and gammaTable from the scan kind, colour mode and gamma mode, so it has
  // to follow those assignments and come before Init.
  ASSERT_EQ(IMG_FN(job.lib, VrexParamSetOptionGammaTable)(job.s.get()), 0);
  EXPECT_EQ(job.s->effectiveGamma, 2.2);
  ASSERT_EQ(job.Init(), 0);
  const int W = job.s->cropInWidth;
  for (int y = 0; y < job.s->cropInHeight; ++y) {
    const std::vector<uint8_t> in = Pattern(3 * W, y);
    ASSERT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(in.data(), job.work), 0);
    const auto lines = job.Take(3 * W);
    ASSERT_EQ(lines.size(), 1u);
    for (int x = 0; x < W; ++x) {
      uint16_t e[3];
      for (int c = 0; c < 3; ++c) e[c] = Gamma22(Widen(in[3 * x + c], 2.2));
      // Besides exchanging red and blue, the table costs precision, which the reference has to
      // repeat: 32768 falls in step 512 of 1024 and comes out as 32767, and values below 64 come
      // out as 0.
      const uint16_t swapped[3] = {Swap(e[2]), Swap(e[1]), Swap(e[0])};
      for (int c = 0; c < 3; ++c) {
        const uint16_t tone = fx::DefaultGammaLutValue(0x10E00, "RGB"[c], swapped[c]);
        // The user stage has its own gamma of 1.8, although effectiveGamma is 2.2 here; the result
        // of that curve is the index into userTone.
        const uint16_t user = job.s->userTone[c][Power(1.8, 65536, tone)];
        EXPECT_EQ(lines[0][3 * x + c], user >> 8) << "x " << x << " c " << c << " y " << y;
      }
    }
  }
  // Every crop line has been delivered: a further one is refused.
  const std::vector<uint8_t> extra(3 * W, 0);
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(extra.data(), job.work), -128);
}

TEST(Job526Test, FinalGrayWithSecondBaseGammaAndResize) {
  Job job;
  job.s->scanKind = 0;
  job.s->colorMode = 2;
  job.s->secondBaseGamma = 1;
  job.s->channels = 1;
  job.Size(8, 4, 4, 2);
  ASSERT_EQ(IMG_FN(job.lib, VrexParamSetOptionGammaTable)(job.s.get()), 0);
  ASSERT_EQ(job.Init(), 0);
  std::vector<std::vector<uint8_t>> in, out;
  for (int y = 0; y < 4; ++y) {
    in.push_back(Pattern(8, y + 7));
    ASSERT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(in.back().data(), job.work), 0);
    // Two source lines make one output line, so Take may return nothing after a set call; only the
    // total of two lines is checked.
    for (auto& l : job.Take(4)) out.push_back(l);
  }
  ASSERT_EQ(out.size(), 2u);
  // The value of one source pixel just before the resize, already reduced to its high byte.
  auto value = [&](int x, int y) {
    const uint16_t tone = fx::DefaultGammaLutValue(0x10700, 'M', Gamma22(Widen(in[y][x], 2.2)));
    return job.s->userTone[0][Power(1.8, 65536, tone)] >> 8;
  };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // The resize averages bytes, not 16-bit samples. Samples 0x00FF, 0x00FF, 0x01FF and 0x02FF
      // become 0, 0, 1 and 2 with a mean of 0; averaging them first would give 447, whose high
      // byte is 1.
      const int sum = value(2 * x, 2 * y) + value(2 * x + 1, 2 * y) + value(2 * x, 2 * y + 1) +
                      value(2 * x + 1, 2 * y + 1);
      EXPECT_EQ(out[y][x], sum / 4) << x << "," << y;
    }
}

TEST(Job526Test, PreviewBlackAndWhiteWithHistogramsAndOriginalData) {
  Job job;
  job.s->scanKind = 2;
  job.s->colorMode = 3;
  // The two thresholds differ so that a mix-up of the crop and full chains is visible: a high byte
  // of 120 is white in the crop line and black in the full line.
  job.s->bwThresholdCrop = 100;
  job.s->bwThresholdFull = 160;
  ASSERT_EQ(IMG_FN(job.lib, VrexParamSetOptionGammaTable)(job.s.get()), 0);
  ASSERT_EQ(job.Init(), 0);
  const int W = job.s->cropInWidth, H = job.s->cropInHeight;
  // Row 0 counts all three channels together, rows 1 to 3 one channel each, and row 4 one value
  // per pixel. The 16-bit set is taken from the gray before the threshold, the 8-bit set from the
  // finished crop line.
  uint32_t hist16[5][256] = {}, hist8[5][256] = {};
  std::vector<uint16_t> grays;
  for (int y = 0; y < H; ++y) {
    const std::vector<uint8_t> in = Pattern(3 * W, y + 3);
    ASSERT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(in.data(), job.work), 0);
    const auto crop = job.Take(3 * W);
    ASSERT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetFull)(in.data(), job.work), 0);
    const auto full = job.Take(3 * W);
    ASSERT_EQ(crop.size(), 1u);
    ASSERT_EQ(full.size(), 1u);
    for (int x = 0; x < W; ++x) {
      const uint32_t r = Widen(in[3 * x], 2.2), g = Widen(in[3 * x + 1], 2.2), b = Widen(in[3 * x + 2], 2.2);
      // The weighted sum is at most 655350, which is why the samples are held in 32 bits. Pure red
      // of 65535 gives 19660 after truncation.
      const uint16_t gray = static_cast<uint16_t>((3 * r + 6 * g + b) / 10);
      grays.push_back(gray);
      const uint8_t high = gray >> 8;
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(crop[0][3 * x + c], high >= 100 ? 255 : 0) << x;
        EXPECT_EQ(full[0][3 * x + c], high >= 160 ? 255 : 0) << x;
        // Each pixel is counted once although it passes through both chains: the full lines must
        // not add to the histograms. Row 0 ends up with three counts per pixel.
        hist16[1 + c][high]++, hist16[0][high]++;
        hist8[1 + c][crop[0][3 * x + c]]++, hist8[0][crop[0][3 * x + c]]++;
      }
      hist16[4][high]++;
      hist8[4][crop[0][3 * x + 1]]++;
    }
  }
  std::vector<uint32_t> got16(5 * 256), got8(5 * 256);
  ASSERT_EQ(IMG_FN(job.lib, VrexImgProcGetHistogram)(got16.data(), got8.data(), job.work), 0);
  for (auto [want, got] : {std::pair{&hist16, &got16}, std::pair{&hist8, &got8}}) {
    for (int k = 0; k < 5; ++k) {
      // The library caps every bin at a fiftieth of its own row's total, taken before the cap. A
      // total of 3000 limits each bin to 60, and one below 50 would empty the whole row.
      uint32_t total = 0;
      for (int i = 0; i < 256; ++i) total += (*want)[k][i];
      for (int i = 0; i < 256; ++i)
        EXPECT_EQ((*got)[256 * k + i], std::min((*want)[k][i], total / 50)) << k << " " << i;
    }
  }
  // The caller owns this object and gives it back through the dispose call below, which also
  // clears the pointer.
  OriginalRGBData* o = IMG_FN(job.lib, VrexImgProcOriginalDataPGet)(job.work);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->width, W);
  EXPECT_EQ(o->height, H);
  EXPECT_EQ(o->bytesPerLine, W * 6);
  EXPECT_EQ(o->linesCopied, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Starting from -1, which is no valid sample, exposes a channel that the call leaves unset.
      int32_t r = -1, g = -1, b = -1;
      ASSERT_EQ(IMG_FN(job.lib, VrexImgProcGetOriginalRGB)(o, x, y, &r, &g, &b), 0);
      // The original data keeps the gray from before the threshold, so it is compared with the
      // stored gray's high byte and not with 0 or 255. Six bytes per pixel hold three 16-bit
      // samples.
      const int32_t want = grays[static_cast<size_t>(y) * W + x] >> 8;
      EXPECT_EQ(r, want);
      EXPECT_EQ(g, want);
      EXPECT_EQ(b, want);
    }
  IMG_FN(job.lib, VrexImgProcOriginalDataPDispose)(&o);
  EXPECT_EQ(o, nullptr);
}

TEST(Job526Test, OptionCallsOfThisLibrary) {
  Job job;
  ProcSettings& s = *job.s;
  auto table = IMG_FN(job.lib, VrexParamSetOptionGammaTable);
  // Gamma mode 2 matters only to a final scan: colour takes the user gamma 1.8 and gray takes 1.0,
  // while scan kind 1 stays at 2.2. Colour mode 3 gets 1.0 even with gamma mode 0.
  const struct {
    int32_t scanKind, colorMode, gammaMode;
    double want;
  } cases[] = {{0, 0, 2, 1.8}, {0, 0, 0, 2.2}, {0, 2, 2, 1.0}, {0, 3, 0, 1.0}, {1, 0, 2, 2.2}, {0, 2, 0, 2.2}};
  for (const auto& c : cases) {
    s.scanKind = c.scanKind, s.colorMode = c.colorMode, s.gammaMode = c.gammaMode;
    ASSERT_EQ(table(&s), 0);
    EXPECT_EQ(s.effectiveGamma, c.want) << c.scanKind << c.colorMode << c.gammaMode;
    // The ends of the table are the same for every gamma, so an entry near the middle is compared.
    EXPECT_EQ(s.gammaTable[30000], Power(c.want, 65536, 30000));
  }
  // No 600 x 600 rule for moire reduction: the library has none.
  std::vector<int32_t> ability(564 / 4, 0);
  ability[5] = 3;
  for (int i = 0; i < 3; ++i) ability[6 + i] = ability[22 + i] = 150 << i;
  s.scanKind = 0, s.colorMode = 0, s.outResolution = 300;
  s.areaWidth = s.targetWidth = 100, s.areaHeight = s.targetHeight = 100;
  // The ability lists offer 150, 300 and 600. With reduction switched on, the scan must still stay
  // at the output's 300.
  s.moireReduction = 1;
  ASSERT_EQ(IMG_FN(job.lib, VrexParamSetOptionResolution)(&s, ability.data()), 0);
  EXPECT_EQ(s.scanResX, 300);
  EXPECT_EQ(s.scanResY, 300);
}

TEST(Job526Test, ScaleFromMemoryWithoutPluginInfo) {
  Job job;
  const uint8_t src[4] = {10, 20, 30, 41};
  uint8_t dst[1] = {0};
  const int32_t from[2] = {2, 2}, to[2] = {1, 1};
  // Job only supplies the library here; no work object is set up. The four pixels add up to 101,
  // and 101 / 4 truncates to 25.
  ASSERT_EQ(IMG_FN(job.lib, VrexImgScaleFromMemory)(src, dst, 8, from, to), 0);
  EXPECT_EQ(dst[0], (10 + 20 + 30 + 41) / 4);
}

}  // namespace

namespace {

TEST(Job526Test, ExtraStagesThroughTheExportedNames) {
  older_job::Job job;
  // Colour masking over the model's matrix: R' = R / 2 + B / 2, G' = G x G / 65535,
  // B' = 2 R (saturating).
  const int32_t rows[3][9] = {{512, 0, 512}, {0, 0, 0, 0, 1024}, {2048}};
  // Coefficients are fixed-point with 1024 for 1.0, so 512 is a half and 2048 doubles. The first
  // three of a row weight R, G and B, and the fifth weights G x G.
  const fx::Bytes file = fx::BuildParameterFile({fx::ColorMaskingModule("KT683", rows)});
  const std::string product = fx::PaddedProduct("KT683");
  rgbmask* mask = nullptr;
  ASSERT_EQ(IMG_FN(job.lib, rgbmask_initialize)(&mask, 1, file.data(), static_cast<uint32_t>(file.size()),
                                                 product.c_str(), 2),
            0);
  uint16_t px[6] = {1000, 3000, 5000, 40000, 65535, 20000};
  EXPECT_EQ(IMG_FN(job.lib, rgbmask_set_and_get_line)(mask, px), 1);
  IMG_FN(job.lib, rgbmask_terminate)(&mask);
  EXPECT_EQ(mask, nullptr);
  // The line is changed in place, but every output comes from the old samples: B' of the first
  // pixel is 2 x 1000, not twice the new red of 3000. In the second pixel, 2 x 40000 stops at
  // 65535.
  const uint16_t want[6] = {3000, 3000u * 3000 / 65535, 2000, 30000, 65535, 0xFFFF};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(px[i], want[i]) << i;
  // The film sources have no matrix in that file.
  EXPECT_EQ(IMG_FN(job.lib, rgbmask_initialize)(&mask, 3, file.data(), static_cast<uint32_t>(file.size()),
                                                 product.c_str(), 2),
            0x30000000 | 214);

  auto* tables = static_cast<uint16_t*>(std::malloc(3 * 65536 * sizeof(uint16_t)));
  // Operators of equal rank group from the left, so table c holds the index divided by c + 1. The
  // same input of 60000 then tells the three tables apart.
  for (uint32_t v = 0; v < 3 * 65536; ++v) tables[v] = static_cast<uint16_t>(v % 65536 / (1 + v / 65536));
  tone_adjust* tone = nullptr;
  ASSERT_EQ(IMG_FN(job.lib, tone_adjust_initialize)(&tone, tables, 1, 1, 3, 3), 0);
  uint16_t rgb[3] = {60000, 60000, 60000};
  IMG_FN(job.lib, tone_adjust_set_and_get_line)(tone, rgb);
  EXPECT_EQ(rgb[0], 60000);
  EXPECT_EQ(rgb[1], 30000);
  EXPECT_EQ(rgb[2], 20000);
  IMG_FN(job.lib, tone_adjust_terminate)(&tone);

  // The first sample alone decides. A mean would turn both results round: 128, 0, 0 averages 42
  // yet becomes white, and 127, 255, 255 averages 212 yet becomes black.
  uint8_t bw[6] = {128, 0, 0, 127, 255, 255};
  IMG_FN(job.lib, smLineConvertBW)(bw, 2, 128, 3);
  const uint8_t bwWant[6] = {255, 255, 255, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bw, bwWant, 6), 0);
}

// Large positive rows: the nine products are summed past 32 bits and a coefficient
// past the fixed-point range is clamped, so bright pixels saturate instead of wrapping.
TEST(Job526Test, ColourMaskingBeyond32Bits) {
  older_job::Job job;
  const int32_t rows[3][9] = {{5 * 1024, 5 * 1024, 5 * 1024}, {INT32_MAX}, {-INT32_MAX, 0, 0, 0, 0, 0, 0, 0, 0}};
  const fx::Bytes file = fx::BuildParameterFile({fx::ColorMaskingModule("KT683", rows)});
  const std::string product = fx::PaddedProduct("KT683");
  rgbmask* mask = nullptr;
  ASSERT_EQ(IMG_FN(job.lib, rgbmask_initialize)(&mask, 0, file.data(), static_cast<uint32_t>(file.size()),
                                                 product.c_str(), 2),
            0);
  uint16_t px[6] = {65535, 65535, 65535, 1, 0, 0};
  EXPECT_EQ(IMG_FN(job.lib, rgbmask_set_and_get_line)(mask, px), 1);
  IMG_FN(job.lib, rgbmask_terminate)(&mask);
  // For white, row 0 would reach 5 x 3 x 65535 and stops at 65535; with R = 1 it gives exactly 5.
  // The huge coefficient saturates even at R = 1, and the negative row ends at 0.
  const uint16_t want[6] = {0xFFFF, 0xFFFF, 0, 5, 0xFFFF, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(px[i], want[i]) << i;
}

TEST(Job526Test, ExportsOnlyItsOwnForms) {
  older_job::Job job;
  for (const char* absent : {"VrexOpenPluginInfo", "VrexClosePluginInfo", "FSHTable", "moire_initialize",
                             "resize_initialze2", "gray2rgb_set_and_get_line16", "degamma_initialize",
                             "LoadGammaLUT", "Filter_Initialize"})
    EXPECT_EQ(job.lib.Symbol(absent), nullptr) << absent;
  // The triple m is the spelling this library exports, while the double m stands in the absent
  // list, so neither name may be tidied up.
  for (const char* present : {"degammma_initialize", "tone_adjust_initialize", "rgbmask_initialize",
                              "smLineConvertBW", "conv16to8_initialize", "blackwhite_initialize"})
    EXPECT_NE(job.lib.Symbol(present), nullptr) << present;
  // Its 4-argument black and white works on 8-bit lines.
  using BwInit = int32_t (*)(blackwhite**, int32_t, int32_t, int32_t);
  // Cast by hand to the four-argument form, because a call through a function type that does not
  // match the library's is undefined.
  auto init = reinterpret_cast<BwInit>(job.lib.Symbol("blackwhite_initialize"));
  blackwhite* h = nullptr;
  ASSERT_EQ(init(&h, 3, 1, 100), 0);
  uint8_t line[3] = {99, 100, 200};
  IMG_FN(job.lib, blackwhite_set_and_get_line)(h, line);
  EXPECT_EQ(line[0], 0);
  EXPECT_EQ(line[1], 255);
  EXPECT_EQ(line[2], 255);
  IMG_FN(job.lib, blackwhite_terminate)(&h);
}

}  // namespace

namespace {

// The smoothing record of this library is chosen by 1 for a preview: with strength 0
// (a copy) for mode 0 and 1 for mode 1, a final scan's base lines come back unchanged
// and a preview's do not.
TEST(Job526Test, SmoothingRecordChosenByOneForAPreview) {
  // The first number of an entry is the mode and the last its strength.
  fx::SmacSpec spec;
  spec.entries = {{0, 0, 0, 0}, {1, 0, 0, 1}};
  for (int32_t scanKind : {0, 2}) {
    older_job::Files files;
    files.smoothing = &spec;
    Job job(files);
    job.s->scanKind = scanKind;
    job.s->colorMode = 0;
    // The option call is not made in this test, so the widening gamma is set directly.
    job.s->effectiveGamma = 2.2;
    job.Size(16, 8, 16, 8);
    ASSERT_EQ(job.Init(), 0);
    const int W = job.s->scanAreaWidth;
    std::vector<std::vector<uint8_t>> in, out;
    for (int y = 0; y < job.s->scanAreaHeight; ++y) {
      std::vector<uint8_t> line(3 * W);
      for (int x = 0; x < W; ++x) {
        // A gray page with one red dot per line: chroma that stands out.
        line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = 120;
        // The dot moves five pixels per line, so it does not line up with the dot above.
        if (x == (y * 5) % W) line[3 * x] = 250;
      }
      in.push_back(line);
      ASSERT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetBase)(line.data(), job.work), 0);
      for (auto& l : job.Take(3 * W)) out.push_back(l);
    }
    // Output is gathered over all set calls and compared as a whole, so a line may arrive later
    // than it was fed, provided all are out after the last call.
    ASSERT_EQ(out.size(), in.size()) << scanKind;
    if (scanKind == 0) EXPECT_EQ(out, in);
    else EXPECT_NE(out, in);
  }
}

}  // namespace

namespace {

// The stage rules of this library, written out: which stages a job's settings switch
// on, and what they make of one crop pixel (no resize, no unsharp mask).
struct Rules {
  int32_t scanKind, colorMode, gammaMode, secondBaseWord;
};

// Works out one pixel from k input samples and returns k bytes. The rules pick the stages, while
// the settings supply the user gamma, tone tables and threshold. The stages run in the fixed order
// below, each reading what the one before left in v.
std::vector<uint8_t> ExpectedPixel(const Rules& r, const ProcSettings& s, const uint8_t* in) {
  const bool final = r.scanKind == 0, preview = !final;
  const int32_t cm = r.colorMode, gm = r.gammaMode;
  // Only final gray and black-and-white scans carry one sample per pixel; previews carry three in
  // every colour mode.
  const int k = (final && (cm == 2 || cm == 3)) ? 1 : 3;
  double effective = 2.2;
  if (final && cm == 0 && gm == 2) effective = s.userGamma;
  if (final && ((cm == 2 && gm == 2) || cm == 3)) effective = 1.0;
  // False only for a final black-and-white scan, whose samples stay 8-bit. Every stage that needs
  // 16-bit samples is off in that case too, and the last step must then not take a high byte.
  const bool widen = k == 3 || cm == 2;
  const bool gamma22 = gm == 0 && cm != 3;
  const bool convert = (cm == 0 || cm == 1) && gm == 0;
  const bool gray = preview && (cm == 2 || cm == 3);
  const bool tone = cm != 3 && gm != 2;
  const bool secondBase = r.secondBaseWord == 1 || preview;
  const bool user = cm != 3;
  // With one sample per pixel, in[1] and in[2] belong to the next pixels or lie past the end of
  // the line, so they are not read.
  uint32_t v[3] = {in[0], k == 3 ? in[1] : 0u, k == 3 ? in[2] : 0u};
  if (widen)
    for (int c = 0; c < k; ++c) v[c] = Widen(static_cast<uint8_t>(v[c]), effective);
  if (gamma22)
    for (int c = 0; c < k; ++c) v[c] = Gamma22(static_cast<uint16_t>(v[c]));
  if (convert) {
    // Red is saved first because v[0] is overwritten with blue before v[2] takes it.
    const uint32_t r0 = v[0];
    v[0] = Swap(static_cast<uint16_t>(v[2])), v[1] = Swap(static_cast<uint16_t>(v[1])), v[2] = Swap(static_cast<uint16_t>(r0));
  }
  if (gray) v[0] = v[1] = v[2] = (3 * v[0] + 6 * v[1] + v[2]) / 10;
  if (tone)
    for (int c = 0; c < k; ++c) {
      // Gray jobs take one table for every channel: M of the second base, R of the copy gamma.
      const char letter = cm == 2 ? (secondBase ? 'M' : 'R') : "RGB"[c];
      v[c] = fx::DefaultGammaLutValue(secondBase ? 0x10700 : 0x10E00, letter, v[c]);
    }
  // A one-sample line uses the first tone table; a gray preview still sends its three equal
  // samples through three separate tables, so they may differ afterwards.
  if (user)
    for (int c = 0; c < k; ++c) v[c] = s.userTone[k == 3 ? c : 0][Power(s.userGamma, 65536, v[c])];
  std::vector<uint8_t> out(k);
  for (int c = 0; c < k; ++c) out[c] = static_cast<uint8_t>(widen ? v[c] >> 8 : v[c]);
  if (cm == 3) {
    // The threshold itself counts as white, and the first sample decides for all channels.
    const uint8_t b = out[0] >= s.bwThresholdCrop ? 255 : 0;
    for (auto& o : out) o = b;
  }
  return out;
}

TEST(Job526Test, StageChoicesByTheSettings) {
  const Rules cases[] = {
      {0, 0, 0, 1}, {0, 0, 2, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {0, 2, 2, 0}, {0, 3, 0, 0},
      {1, 0, 0, 0}, {2, 2, 0, 0}, {2, 0, 1, 0}, {3, 3, 0, 0}, {0, 0, 1, 0},
  };
  for (const Rules& r : cases) {
    SCOPED_TRACE(testing::Message() << "scan kind " << r.scanKind << " colour " << r.colorMode << " gamma "
                                    << r.gammaMode << " word 12 " << r.secondBaseWord);
    // A fresh job per case keeps the stages and line counts of one case out of the next.
    Job job;
    job.s->scanKind = r.scanKind;
    job.s->colorMode = r.colorMode;
    job.s->gammaMode = r.gammaMode;
    job.s->secondBaseGamma = r.secondBaseWord;
    job.s->bwThresholdCrop = 90;
    job.s->scanResY = 1200;  // no smoothing
    ASSERT_EQ(IMG_FN(job.lib, VrexParamSetOptionGammaTable)(job.s.get()), 0);
    ASSERT_EQ(job.Init(), 0);
    const int k = (r.scanKind == 0 && (r.colorMode == 2 || r.colorMode == 3)) ? 1 : 3;
    const int W = job.s->cropInWidth;
    for (int y = 0; y < 2; ++y) {
      const std::vector<uint8_t> in = Pattern(static_cast<size_t>(k) * W, y + 11);
      ASSERT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(in.data(), job.work), 0);
      const auto lines = job.Take(static_cast<size_t>(k) * W);
      ASSERT_EQ(lines.size(), 1u);
      for (int x = 0; x < W; ++x) {
        const auto want = ExpectedPixel(r, *job.s, &in[static_cast<size_t>(k) * x]);
        for (int c = 0; c < k; ++c) ASSERT_EQ(lines[0][k * x + c], want[c]) << "x " << x << " c " << c;
      }
    }
  }
}

}  // namespace
