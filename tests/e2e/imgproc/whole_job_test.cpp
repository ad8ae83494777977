// A whole final colour job through libdraviximg601 with every filter module at work:
// peak-and-valley smoothing on the base chain, then the crop chain with the 3-D table,
// moire reduction by 2 and the unsharp mask's smoothing pass. The expected image is
// built here from each stage's rules on a plain sample array.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/e2e/imgproc/imgproc_lib.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

namespace fx = dravix::fixtures;

namespace {

constexpr int kWi = 40, kHi = 28;           // scanned at 600 x 600 dpi
constexpr int kWo = kWi / 2, kHo = kHi / 2;  // delivered at 300 dpi

struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> s;  // three samples per pixel
  Image(int w_, int h_) : w(w_), h(h_), s(size_t(w_) * h_ * 3) {}
  uint32_t& at(int x, int y, int c) { return s[(size_t(y) * w + x) * 3 + c]; }
  uint32_t at(int x, int y, int c) const { return s[(size_t(y) * w + x) * 3 + c]; }
};

// Random colours in 2 x 2 blocks: every inner pixel sees at least three neighbours of its
// own colour, so the chroma median of the smoothing (centre counted three times) is the
// pixel's own chroma.
Image BlockImage(uint32_t seed) {
  Image im(kWi, kHi);
  std::mt19937 rng(seed);
  for (int by = 0; by < kHi; by += 2)
    for (int bx = 0; bx < kWi; bx += 2) {
      uint32_t rgb[3];
      for (uint32_t& v : rgb) v = (rng() % 5 == 0) ? 65535 - rng() % 8192 : rng() % 65536;
      for (int y = by; y < by + 2; ++y)
        for (int x = bx; x < bx + 2; ++x)
          for (int c = 0; c < 3; ++c) im.at(x, y, c) = rgb[c];
    }
  return im;
}

uint32_t Clamp16(double v) { return uint32_t(std::clamp<double>(std::trunc(v), 0, 65535)); }

// Peak-and-valley smoothing, strength 1, on this block image: luma kept, each inner
// chroma sample proposed as its high byte x 257 and kept between itself and neutral;
// edge pixels only pass through the two conversions.
Image Smoothed(const Image& in) {
  Image out(in.w, in.h);
  const double n = 32768;
  auto limit = [n](uint32_t v, uint32_t m) {
    const uint32_t lo = std::min<uint32_t>(v, uint32_t(n)), hi = std::max<uint32_t>(v, uint32_t(n));
    return std::clamp(m, lo, hi);
  };
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      const double r = in.at(x, y, 0), g = in.at(x, y, 1), b = in.at(x, y, 2);
      const uint32_t Y = Clamp16(0.299 * r + 0.587 * g + 0.114 * b);
      uint32_t cb = Clamp16(-0.1687 * r - 0.3313 * g + 0.5 * b + n);
      uint32_t cr = Clamp16(0.5 * r - 0.4187 * g - 0.0813 * b + n);
      if (x > 0 && y > 0 && x + 1 < in.w && y + 1 < in.h) {
        cb = limit(cb, (cb >> 8) * 257);
        cr = limit(cr, (cr >> 8) * 257);
      }
      out.at(x, y, 0) = Clamp16(Y + 1.402 * (cr - n));
      out.at(x, y, 1) = Clamp16(Y - 0.34414 * (cb - n) - 0.71414 * (cr - n));
      out.at(x, y, 2) = Clamp16(Y + 1.772 * (cb - n));
    }
  return out;
}

// A gamma stage's table entry: (65535 x (v / 65535) ^ (1 / gamma)), truncated.
uint32_t Gamma(uint32_t v, double gamma) { return uint32_t(65535.0 * std::pow(v / 65535.0, 1.0 / gamma)); }

// 17 evenly spaced grid points on 16 bits: i x 4096, the last 65535.
uint32_t Grid(uint32_t i) { return i < 16 ? i * 4096 : 65535; }

// Tetrahedral interpolation of a table whose points hold grid coordinates: the weights of
// the points one step up an axis always add up to that axis's fraction, so each output
// is its own axis's grid value plus fraction x cell width / 1024.
uint32_t AlongAxis(uint32_t v) {
  const uint32_t k = std::min<uint32_t>(v / 4096, 15);
  const uint32_t width = Grid(k + 1) - Grid(k);
  const uint32_t fraction = (v - Grid(k)) * 1024 / width;
  return Grid(k) + ((fraction * width) >> 10);
}

// The table used here: point (i1, i2, i3) holds (grid[i3], grid[i1], grid[i2]), so the
// output pixel is the input's (B, R, G) along their axes.
fx::PTable RotatedTable(uint16_t modeWord) {
  fx::PTable t{modeWord, 17, {}};
  for (uint32_t i = 0; i < 17; ++i)
    for (uint32_t j = 0; j < 17; ++j)
      for (uint32_t k = 0; k < 17; ++k)
        for (uint32_t v : {k, i, j}) t.data.push_back(uint16_t(Grid(v)));
  return t;
}

// Moire reduction by 2 with the 3 x 3 all-ones kernel: the mean (rounded down) of the
// points inside the image around every second pixel of every second row.
Image Moire(const Image& in) {
  Image out(in.w / 2, in.h / 2);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x)
      for (int c = 0; c < 3; ++c) {
        uint32_t sum = 0, count = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int sx = 2 * x + dx, sy = 2 * y + dy;
            if (sx < 0 || sy < 0 || sx >= in.w || sy >= in.h) continue;
            sum += in.at(sx, sy, c), ++count;
          }
        out.at(x, y, c) = sum / count;
      }
  return out;
}

// Unsharp-mask smoothing pass, radius 1.5 (ring = the eight neighbours), with a gain
// curve of 1.0: every point inside the image weighs 100 like the centre.
Image RingAverage(const Image& in) {
  Image out(in.w, in.h);
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x)
      for (int c = 0; c < 3; ++c) {
        uint32_t sum = 100 * in.at(x, y, c), weight = 100;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int sx = x + dx, sy = y + dy;
            if ((dx == 0 && dy == 0) || sx < 0 || sy < 0 || sx >= in.w || sy >= in.h) continue;
            sum += 100 * in.at(sx, sy, c), weight += 100;
          }
        out.at(x, y, c) = sum / weight;
      }
  return out;
}

// The whole crop chain of a final colour scan in mode 5 over the smoothed image.
std::vector<uint8_t> ExpectedOutput(const Image& smoothed) {
  Image converted(smoothed.w, smoothed.h);
  for (int y = 0; y < smoothed.h; ++y)
    for (int x = 0; x < smoothed.w; ++x) {
      uint32_t a[3];
      for (int c = 0; c < 3; ++c) a[c] = Gamma(smoothed.at(x, y, c), 2.2);
      converted.at(x, y, 0) = AlongAxis(a[2]);
      converted.at(x, y, 1) = AlongAxis(a[0]);
      converted.at(x, y, 2) = AlongAxis(a[1]);
    }
  Image reduced = Moire(converted);
  for (uint32_t& v : reduced.s) v = Gamma(Gamma(v, 0.45454545454545453), 1.0) >> 8;  // user gamma 1.0
  Image sharp = RingAverage(reduced);
  return std::vector<uint8_t>(sharp.s.begin(), sharp.s.end());
}

// The product's parameter file: smoothing strength 1 for final scans, the unsharp mask's
// smoothing pass only, moire items for 600 dpi with the all-ones 3 x 3 kernel.
fx::Bytes ParameterFile() {
  fx::SmacSpec smac;
  smac.entries = {{0, 0, 0, 0}, {1, 0, 0, 1}};
  fx::AusmSpec ausm;
  ausm.curves.push_back({1000, 1000, 1000, 1000, 1000, 0, 250, 500, 750, 1000});
  fx::AusmEntry e;
  e.smoothOn = 1;
  e.smoothRadius10 = 15;
  e.sharpenOn = 0;
  ausm.entries.push_back(e);
  fx::MoireSpec moire;
  std::array<uint8_t, 169> kernel{};
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) kernel[13 * (dy + 6) + dx + 6] = 1;
  moire.kernels.push_back(kernel);
  moire.items.push_back({600, 600, 2, 2, 0});
  return fx::BuildParameterFile({
      {0x10F00, 0, {{"KT153", 0, 0, 0, fx::SmacSubBlock(smac)}}},
      {0x10100, 0, {{"KT153", 0, 0, 0, fx::AusmSubBlock(ausm)}}},
      {0x10200, 0, {{"KT153", 0, 0, 0, fx::MoireSubBlock(moire)}}},
  });
}

struct JobResult {
  std::vector<uint16_t> smoothed;  // base chain output, samples
  std::vector<uint8_t> output;     // crop chain output, bytes
  int baseLines = 0, outLines = 0;
};

// Runs the job as a front end does: each scanned line through the base chain, each line
// it yields through the crop chain, every block completed before the next.
JobResult RunJob(const ImgLib& lib, const std::string& dir, const Image& in) {
  auto s = NewSettings();
  s->modelName = "KT153 series";
  s->paramDir = s->pFileDir = dir.c_str();
  s->scanKind = 0;
  s->colorMode = 0;
  s->gammaMode = 0;
  s->outResolution = 300;
  s->scanResX = s->scanResY = 600;
  s->scanAreaWidth = kWi, s->scanAreaHeight = kHi;
  s->fullWidth = kWi, s->fullHeight = kHi, s->fullOutWidth = kWo;
  s->cropInWidth = kWi, s->cropInHeight = kHi, s->cropOutWidth = kWo, s->cropOutHeight = kHo;
  s->userGamma = 1.0;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 65536; ++i) s->userTone[c][i] = uint16_t(i);
  s->channels = 3;
  s->bits = 16;
  s->unsharpMask = 1;
  s->moireReduction = 1;

  JobResult r;
  ProcWork* work = nullptr;
  EXPECT_EQ(IMG_FN(lib, VrexImgProcWorkInit)(s.get(), &work), 0);
  if (!work) return r;
  EXPECT_EQ(IMG_FN(lib, VrexImgProcModInit)(work), 0);
  auto setBase = IMG_FN(lib, VrexImgProcCorrectSetBase);
  auto setCrop = IMG_FN(lib, VrexImgProcCorrectSetCrop);
  auto get = IMG_FN(lib, VrexImgProcCorrectGet);
  auto complete = IMG_FN(lib, VrexImgProcCorrectComplete);
  auto take = [&](size_t bytes) {
    std::vector<std::vector<uint8_t>> lines;
    void* p = nullptr;
    while (get(&p, work) == 0 && p) {
      const auto* b = static_cast<const uint8_t*>(p);
      lines.emplace_back(b, b + bytes);
    }
    complete(work);
    return lines;
  };
  const size_t inBytes = size_t(kWi) * 3 * 2, outBytes = size_t(kWo) * 3;
  std::vector<uint16_t> line(size_t(kWi) * 3);
  for (int y = 0; y < kHi; ++y) {
    for (int i = 0; i < kWi * 3; ++i) line[i] = uint16_t(in.s[size_t(y) * kWi * 3 + i]);
    EXPECT_EQ(setBase(line.data(), work), 0) << "base line " << y;
    for (const auto& smooth : take(inBytes)) {
      ++r.baseLines;
      const size_t at = r.smoothed.size();
      r.smoothed.resize(at + kWi * 3);
      std::memcpy(r.smoothed.data() + at, smooth.data(), inBytes);
      EXPECT_EQ(setCrop(smooth.data(), work), 0) << "crop line " << r.baseLines;
      for (const auto& out : take(outBytes)) {
        ++r.outLines;
        r.output.insert(r.output.end(), out.begin(), out.end());
      }
    }
  }
  // Histograms are not collected in a final scan: both blocks stay empty.
  std::vector<uint32_t> h16(5 * 256, 7), h8(5 * 256, 7);
  EXPECT_EQ(IMG_FN(lib, VrexImgProcGetHistogram)(h16.data(), h8.data(), work), 0);
  EXPECT_TRUE(std::all_of(h16.begin(), h16.end(), [](uint32_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(h8.begin(), h8.end(), [](uint32_t v) { return v == 0; }));
  EXPECT_EQ(IMG_FN(lib, VrexImgProcOriginalDataPGet)(work), nullptr);
  IMG_FN(lib, VrexImgProcTerminate)(work);
  return r;
}

TEST(WholeJob, AllFourFilterModulesInAFinalColourScan) {
  ImgLib lib("draviximg601");
  ASSERT_TRUE(lib.ok());
  if (!lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
  TempDir dir;
  std::vector<fx::PTable> tables;
  for (uint16_t word : fx::EngineModeWords()) tables.push_back(RotatedTable(word));
  ASSERT_TRUE(fx::WriteBytes(dir.path() + "/QRT153.DAT", ParameterFile()));
  ASSERT_TRUE(fx::WriteBytes(dir.path() + "/QRT153P.DAT", fx::BuildPFile(tables)));

  const Image in = BlockImage(601);
  const Image smoothed = Smoothed(in);
  const std::vector<uint8_t> want = ExpectedOutput(smoothed);

  // Twice in one process: the modules' process-wide state is clean after a job.
  for (int run = 0; run < 2; ++run) {
    const JobResult r = RunJob(lib, dir.path(), in);
    EXPECT_EQ(r.baseLines, kHi) << "run " << run;
    EXPECT_EQ(r.outLines, kHo) << "run " << run;
    ASSERT_EQ(r.smoothed.size(), smoothed.s.size());
    for (size_t i = 0; i < r.smoothed.size(); ++i)
      ASSERT_EQ(r.smoothed[i], smoothed.s[i]) << "smoothed sample " << i << " (pixel " << i / 3 % kWi << ", "
                                              << i / 3 / kWi << ") run " << run;
    ASSERT_EQ(r.output.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(r.output[i], want[i]) << "output sample " << i << " (pixel " << i / 3 % kWo << ", " << i / 3 / kWo
                                      << ") run " << run;
  }
  // The smoothing really moved chroma and the chain really filtered: the expected image
  // differs from a plain decimation of the input.
  EXPECT_NE(smoothed.s, in.s);
}

}  // namespace
