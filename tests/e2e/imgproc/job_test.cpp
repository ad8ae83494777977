// Whole jobs through the deliverables: modes, chains, histograms, original data and
// the differences between the four libraries.
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/e2e/imgproc/imgproc_lib.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

namespace fx = dravix::fixtures;

namespace {

constexpr uint16_t kC[3] = {0x9000, 0x5000, 0x2000};  // constant output of the P table

uint16_t Power(uint32_t v, double gamma) { return static_cast<uint16_t>(65535.0 * std::pow(v / 65535.0, 1.0 / gamma)); }

// Expected 8-bit output of a final colour job over the constant table with identity user
// tones and user gamma 1.0: gamma 1/2.2, then the gamma table, then the high byte.
uint8_t ExpectedByte(int c) { return static_cast<uint8_t>(Power(Power(kC[c], 0.45454545454545453), 1.0) >> 8); }

struct Job {
  explicit Job(const std::string& libName, bool pWithSourceBit = true) : lib(libName) {
    std::vector<fx::PTable> tables;
    for (uint16_t word : fx::EngineModeWords())
      if (pWithSourceBit || !(word & 0x1000)) tables.push_back(fx::ConstantPTable(word, 3, kC[0], kC[1], kC[2]));
    EXPECT_TRUE(fx::WriteBytes(dir.path() + "/QRT153.DAT", fx::DefaultParameterFile("KT153")));
    EXPECT_TRUE(fx::WriteBytes(dir.path() + "/QRT153P.DAT", fx::BuildPFile(tables)));
    s->modelName = "KT153 series";
    s->paramDir = dir.path().c_str();
    s->pFileDir = dir.path().c_str();
    s->outResolution = 300;
    s->scanResX = s->scanResY = 300;
    s->userGamma = 1.0;
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 65536; ++i) s->userTone[c][i] = static_cast<uint16_t>(i);
    s->bits = 16;
    Size(8, 4, 8, 4);
  }
  void Size(int wi, int hi, int wo, int ho) {
    s->cropInWidth = wi, s->cropInHeight = hi, s->cropOutWidth = wo, s->cropOutHeight = ho;
    s->fullWidth = wi, s->fullHeight = hi, s->fullOutWidth = wo;
    s->scanAreaWidth = wi, s->scanAreaHeight = hi;
  }
  int32_t Init() {
    auto init = IMG_FN(lib, VrexImgProcWorkInit);
    auto mod = IMG_FN(lib, VrexImgProcModInit);
    int32_t rc = init(s.get(), &work);
    if (rc) return rc;
    return mod(work);
  }
  ~Job() {
    if (work) IMG_FN(lib, VrexImgProcTerminate)(work);
  }
  // Sends one crop line of `width` pixels and returns the lines produced.
  std::vector<const uint8_t*> Crop(int width, int channels) {
    std::vector<uint16_t> line(static_cast<size_t>(width) * channels, 0x4321);
    EXPECT_EQ(IMG_FN(lib, VrexImgProcCorrectSetCrop)(line.data(), work), 0);
    return Take();
  }
  std::vector<const uint8_t*> Take() {
    std::vector<const uint8_t*> out;
    void* p = nullptr;
    while (IMG_FN(lib, VrexImgProcCorrectGet)(&p, work) == 0 && p) out.push_back(static_cast<const uint8_t*>(p));
    return out;
  }
  ImgLib lib;
  TempDir dir;
  std::unique_ptr<ProcSettings> s = NewSettings();
  ProcWork* work = nullptr;
};

TEST(Modes, RefusedCombinations) {
  struct Case {
    int kind, gamma, color, channels;
  } refused[] = {
      {0, 3, 3, 1},  // final black and white with a gamma mode
      {2, 1, 3, 3},  // preview black and white with a gamma mode
      {0, 0, 1, 3},  // colour mode 1 is known to the option calls only
      {0, 0, 4, 3},
      {0, 0, 2, 3},  // final gray delivers one channel, not three
      {2, 0, 2, 1},  // previews deliver three
  };
  for (const Case& c : refused) {
    Job job("draviximg601");
    job.s->scanKind = c.kind, job.s->gammaMode = c.gamma, job.s->colorMode = c.color, job.s->channels = c.channels;
    EXPECT_EQ(job.Init(), -128) << c.kind << " " << c.gamma << " " << c.color;
  }
}

// ModInit over the sizes of the settings. Crop sizes must be positive; the full-area
// sizes only matter to a preview, the one kind of job that sends full-area lines.
TEST(Modes, SizeTable) {
  constexpr int kSame = -1;  // full-area sizes equal to the crop sizes
  struct Sizes {
    int kind, wi, hi, wo, ho, wf, hf, wfo;
    int32_t result;
  } sizes[] = {
      {0, 0, 4, 8, 4, kSame, kSame, kSame, -128},
      {0, 8, 0, 8, 4, kSame, kSame, kSame, -128},
      {0, 8, 4, 0, 4, kSame, kSame, kSame, -128},
      {0, 8, 4, 8, 0, kSame, kSame, kSame, -128},
      {0, -8, 4, 8, 4, kSame, kSame, kSame, -128},
      {0, 8, -4, 8, 4, kSame, kSame, kSame, -128},
      {0, 8, 4, -8, 4, kSame, kSame, kSame, -128},
      {0, 8, 4, 8, -4, kSame, kSame, kSame, -128},
      {0, INT32_MIN, 4, 8, 4, kSame, kSame, kSame, -128},
      {0, 8, 4, 8, 4, 0, 0, 0, 0},      // a final scan has no full-area road
      {0, 16, 8, 8, 4, 0, 0, 0, 0},     // also with a resize
      {2, 8, 4, 8, 4, 0, 0, 0, -128},   // a preview needs its full area
      {2, 8, 4, 8, 4, 8, 0, 8, -128},
      {2, 8, 4, 8, 4, 8, 4, 0, 0},      // full-area output width only sizes buffers
  };
  for (const char* name : {"draviximg601", "draviximg568", "draviximg508", "draviximg541"}) {
    for (const Sizes& z : sizes) {
      Job job(name);
      if (!job.lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
      job.s->channels = 3;
      job.s->scanKind = z.kind;
      job.Size(z.wi, z.hi, z.wo, z.ho);
      if (z.wf != kSame) job.s->fullWidth = z.wf, job.s->fullHeight = z.hf, job.s->fullOutWidth = z.wfo;
      EXPECT_EQ(job.Init(), z.result) << name << " kind " << z.kind << " " << z.wi << "x" << z.hi << " to " << z.wo
                                      << "x" << z.ho << " full " << job.s->fullWidth << "x" << job.s->fullHeight;
      if (z.result != 0 || z.kind != 0) continue;
      // The crop road runs; a full-area line has no road to take.
      for (int y = 0; y < z.hi; ++y) {
        job.Crop(z.wi, 3);
        IMG_FN(job.lib, VrexImgProcCorrectComplete)(job.work);
      }
      std::vector<uint16_t> line(static_cast<size_t>(z.wi) * 3);
      EXPECT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetFull)(line.data(), job.work), -128) << name;
    }
  }
}

TEST(Modes, EveryModePrepares) {
  struct Case {
    int kind, gamma, color;
  } modes[] = {{2, 0, 0}, {2, 0, 2}, {2, 0, 3}, {2, 1, 0}, {2, 1, 2},
               {0, 0, 0}, {0, 0, 2}, {0, 0, 3}, {0, 2, 0}, {0, 2, 2}};
  for (const Case& c : modes) {
    for (int switches : {0, 1}) {
      Job job("draviximg601");
      if (!job.lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
      job.s->scanKind = c.kind, job.s->gammaMode = c.gamma, job.s->colorMode = c.color;
      job.s->channels = (c.kind == 0 && c.color != 0) ? 1 : 3;
      job.s->unsharpMask = job.s->moireReduction = switches;
      EXPECT_EQ(job.Init(), 0) << c.kind << " " << c.gamma << " " << c.color << " switches " << switches;
      // A second set-up ends the first one's stages.
      EXPECT_EQ(IMG_FN(job.lib, VrexImgProcModInit)(job.work), 0);
    }
  }
}

TEST(Jobs, FinalColourConstantTable) {
  for (bool shrink : {false, true}) {
    Job job("draviximg601");
    if (!job.lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
    job.s->channels = 3;
    if (shrink) job.Size(16, 8, 8, 4);
    ASSERT_EQ(job.Init(), 0);
    int lines = 0;
    for (int y = 0; y < job.s->cropInHeight; ++y) {
      for (const uint8_t* p : job.Crop(job.s->cropInWidth, 3)) {
        ++lines;
        for (int x = 0; x < 8; ++x)
          for (int c = 0; c < 3; ++c) ASSERT_EQ(p[3 * x + c], ExpectedByte(c)) << "x " << x << " c " << c;
      }
      IMG_FN(job.lib, VrexImgProcCorrectComplete)(job.work);
    }
    EXPECT_EQ(lines, 4);
    // More lines than announced: refused.
    std::vector<uint16_t> extra(48);
    EXPECT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(extra.data(), job.work), -128);
  }
}

TEST(Jobs, PreviewHistogramsAndOriginalData) {
  Job job("draviximg601");
  if (!job.lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
  job.s->scanKind = 2;
  job.s->channels = 3;
  ASSERT_EQ(job.Init(), 0);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(job.Crop(8, 3).size(), 1u);
    IMG_FN(job.lib, VrexImgProcCorrectComplete)(job.work);
  }
  std::vector<uint32_t> h16(5 * 256), h8(5 * 256);
  ASSERT_EQ(IMG_FN(job.lib, VrexImgProcGetHistogram)(h16.data(), h8.data(), job.work), 0);
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcGetHistogram)(nullptr, h8.data(), job.work), -128);
  const uint16_t after = Power(Power(kC[0], 0.45454545454545453), 1.0);
  // 32 pixels in one bin: the clipped copy holds 2 percent of the total.
  EXPECT_EQ(h16[256 + (after >> 8)], 32u / 50);
  EXPECT_EQ(h16[after >> 8], 96u / 50);
  EXPECT_EQ(h8[256 + ExpectedByte(0)], 32u / 50);

  OriginalRGBData* o = IMG_FN(job.lib, VrexImgProcOriginalDataPGet)(job.work);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->width, 8);
  EXPECT_EQ(o->height, 4);
  EXPECT_EQ(o->linesCopied, 4);
  EXPECT_EQ(o->channels, 3);
  EXPECT_EQ(o->bytesPerLine, 8 * 3 * 2);
  auto get = IMG_FN(job.lib, VrexImgProcGetOriginalRGB);
  int32_t r = -1, g = -1, b = -1;
  ASSERT_EQ(get(o, 7, 3, &r, &g, &b), 0);
  EXPECT_EQ(r, ExpectedByte(0));
  EXPECT_EQ(g, ExpectedByte(1));
  EXPECT_EQ(b, ExpectedByte(2));
  r = -1;
  EXPECT_EQ(get(o, 8, 0, &r, &g, &b), -128);
  EXPECT_EQ(get(o, 0, 4, &r, &g, &b), -128);
  EXPECT_EQ(get(o, -1, 0, &r, &g, &b), -128);
  EXPECT_EQ(r, -1);
  // The record is the caller's now: terminate leaves it, dispose frees it.
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcOriginalDataPGet)(job.work), nullptr);
  IMG_FN(job.lib, VrexImgProcTerminate)(job.work);
  job.work = nullptr;
  EXPECT_EQ(get(o, 1, 1, &r, &g, &b), 0);
  IMG_FN(job.lib, VrexImgProcOriginalDataPDispose)(&o);
  EXPECT_EQ(o, nullptr);
  IMG_FN(job.lib, VrexImgProcOriginalDataPDispose)(&o);
}

TEST(Jobs, UncompletedBlocksStayValid) {
  {
    Job job("draviximg601");
    if (!job.lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
    job.s->channels = 3;
    ASSERT_EQ(job.Init(), 0);
    auto first = job.Crop(8, 3);
    auto second = job.Crop(8, 3);  // no Complete in between
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0][0], ExpectedByte(0));  // still readable
    IMG_FN(job.lib, VrexImgProcCorrectComplete)(job.work);
  }
  // Full-area and crop chains are 16-bit; 8-bit input is refused there (one job at a
  // time: the modules are process-wide).
  Job eight("draviximg601");
  eight.s->channels = 3;
  eight.s->bits = 8;
  eight.s->scanKind = 2;
  ASSERT_EQ(eight.Init(), 0);
  std::vector<uint8_t> line(64);
  EXPECT_EQ(IMG_FN(eight.lib, VrexImgProcCorrectSetCrop)(line.data(), eight.work), -128);
  EXPECT_EQ(IMG_FN(eight.lib, VrexImgProcCorrectSetFull)(line.data(), eight.work), -128);
}

TEST(Jobs, FullAreaPreviewLine) {
  Job job("draviximg601");
  if (!job.lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
  job.s->scanKind = 2;
  job.s->channels = 3;
  ASSERT_EQ(job.Init(), 0);
  std::vector<uint16_t> line(24, 0x1111);
  ASSERT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetFull)(line.data(), job.work), 0);
  auto out = job.Take();
  ASSERT_EQ(out.size(), 1u);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out[0][3 * 7 + c], ExpectedByte(c));
}

TEST(Jobs, BaseChainSmoothing) {
  for (int resY : {300, 1200}) {  // above 600 dpi there is no smoothing stage
    Job job("draviximg601");
    if (!job.lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
    job.s->channels = 3;
    job.s->bits = 8;
    job.s->scanResY = resY;
    job.Size(8, 6, 8, 6);
    ASSERT_EQ(job.Init(), 0);
    int lines = 0;
    for (int y = 0; y < 6; ++y) {
      std::vector<uint8_t> line(24, 90);  // neutral gray: nothing to pull back
      ASSERT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetBase)(line.data(), job.work), 0);
      for (const uint8_t* p : job.Take()) {
        ++lines;
        for (int i = 0; i < 24; ++i) ASSERT_NEAR(p[i], 90, 1) << i;
      }
      IMG_FN(job.lib, VrexImgProcCorrectComplete)(job.work);
    }
    EXPECT_EQ(lines, 6) << resY;
  }
}

TEST(Jobs, GrayPreviewIsSpreadToRgb) {
  Job job("draviximg601");
  if (!job.lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
  job.s->scanKind = 2;
  job.s->colorMode = 2;
  job.s->channels = 3;
  ASSERT_EQ(job.Init(), 0);
  auto out = job.Crop(8, 3);
  ASSERT_EQ(out.size(), 1u);
  // One gray channel after the colour conversion, spread to three at the end.
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(out[0][3 * x], out[0][0]);
    EXPECT_EQ(out[0][3 * x + 1], out[0][0]);
    EXPECT_EQ(out[0][3 * x + 2], out[0][0]);
  }
  // After the record has been handed over nothing writes into it.
  OriginalRGBData* o = IMG_FN(job.lib, VrexImgProcOriginalDataPGet)(job.work);
  ASSERT_NE(o, nullptr);
  const int copied = o->linesCopied;
  IMG_FN(job.lib, VrexImgProcOriginalDataPDispose)(&o);
  std::vector<uint16_t> line(24, 0x4321);
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(line.data(), job.work), -128);
  EXPECT_EQ(copied, 1);
}

// ---- the deliverables' differences ----

TEST(Deliverables, ModelRows) {
  struct Case {
    const char* lib;
    const char* lastRow;   // name, parameter file, P file
    const char* lastFile;
    const char* lastPFile;
    const char* beyond;
  } cases[] = {
      {"draviximg601", "KW803 series", "QRT803.DAT", "QRT803P.DAT", nullptr},
      {"draviximg568", "KT993 series", "QRT993.DAT", "QRT993P.DAT", "KW693 series"},
      {"draviximg508", "KT923 series", "QRT923.DAT", "QRT923P.DAT", "KW553 series"},
      {"draviximg541", "KW733 series", "QRT733.DAT", "QRT733P.DAT", "KT963 series"},
  };
  for (const Case& c : cases) {
    ImgLib lib(c.lib);
    TempDir dir;
    ASSERT_TRUE(fx::WriteBytes(dir.path() + "/" + c.lastFile, fx::DefaultParameterFile("X")));
    ASSERT_TRUE(fx::WriteBytes(dir.path() + "/" + c.lastPFile, fx::DefaultPFile(2)));
    auto s = NewSettings();
    s->paramDir = s->pFileDir = dir.path().c_str();
    s->modelName = c.lastRow;
    ProcWork* w = nullptr;
    EXPECT_EQ(IMG_FN(lib, VrexImgProcWorkInit)(s.get(), &w), 0) << c.lib;
    IMG_FN(lib, VrexImgProcTerminate)(w);
    if (c.beyond) {
      s->modelName = c.beyond;
      EXPECT_EQ(IMG_FN(lib, VrexImgProcWorkInit)(s.get(), &w), -128) << c.lib;
    }
    const bool earlier = std::string(c.lib) == "draviximg508" || std::string(c.lib) == "draviximg541";
    EXPECT_EQ(lib.Symbol("gray2rgb_set_and_get_line16") == nullptr, earlier) << c.lib;
  }
}

TEST(Deliverables, SourceBitOfTheModeWord) {
  for (const char* name : {"draviximg601", "draviximg568", "draviximg508", "draviximg541"}) {
    Job job(name, /*pWithSourceBit=*/false);
    if (!job.lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
    job.s->channels = 3;
    job.s->source = 1;
    // Only the newest library asks for a table with bit 0x1000, which this P file lacks.
    const int32_t rc = job.Init();
    if (std::string(name) == "draviximg601") EXPECT_EQ(rc, 0x50010000) << name;
    else EXPECT_EQ(rc, 0) << name;
  }
}

// A gray preview over the constant table: the colour conversion leaves the gray
// samples (the table's first output) at the front of the line and its converted RGB
// pixels behind them. Every library spreads the delivered line to RGB; the newer two
// also spread the original-data copy, the older two copy three samples per pixel of
// the line as it stands and keep a seven-word record.
TEST(Deliverables, GrayPreviews) {
  struct Case {
    const char* lib;
    bool spreadsOriginal;
  } cases[] = {{"draviximg601", true}, {"draviximg568", true}, {"draviximg508", false}, {"draviximg541", false}};
  const int width = 8;
  const uint16_t gray = Power(Power(kC[0], 0.45454545454545453), 1.0);
  for (const Case& c : cases) {
    Job job(c.lib);
    if (!job.lib.HasFilters()) GTEST_SKIP() << "filter modules not built in";
    job.s->scanKind = 2;
    job.s->colorMode = 2;
    job.s->channels = 3;
    ASSERT_EQ(job.Init(), 0) << c.lib;
    auto out = job.Crop(width, 3);
    ASSERT_EQ(out.size(), 1u) << c.lib;
    for (int i = 0; i < 3 * width; ++i) ASSERT_EQ(out[0][i], ExpectedByte(0)) << c.lib << " sample " << i;

    OriginalRGBData* o = IMG_FN(job.lib, VrexImgProcOriginalDataPGet)(job.work);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->linesCopied, 1) << c.lib;
    EXPECT_EQ(o->bytesPerLine, c.spreadsOriginal ? width * 2 : width * 6) << c.lib;
    EXPECT_EQ(o->samplesPerLine, c.spreadsOriginal ? width : width * 3) << c.lib;
    if (c.spreadsOriginal) {  // the older record ends before this word
      EXPECT_EQ(o->channels, 1) << c.lib;
    }
    for (int x = 0; x < width; ++x) {
      int32_t rgb[3];
      ASSERT_EQ(IMG_FN(job.lib, VrexImgProcGetOriginalRGB)(o, x, 0, &rgb[0], &rgb[1], &rgb[2]), 0);
      for (int k = 0; k < 3; ++k) {
        const int j = 3 * x + k;  // sample of the line behind this one of the record
        const uint16_t sample = c.spreadsOriginal || j < width ? gray : Power(kC[j % 3], 1.0);
        EXPECT_EQ(rgb[k], sample >> 8) << c.lib << " x " << x << " sample " << k;
      }
    }
    IMG_FN(job.lib, VrexImgProcOriginalDataPDispose)(&o);
  }
}

}  // namespace
