// libdraviximg526 against hostile input: cut and scrambled parameter and P files, odd
// widths through every chain, zero, negative and huge sizes, calls out of order. Each
// job either runs or is refused with an error code; the sanitizer builds check that
// nothing is read or written out of bounds and nothing leaks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/imgproc526/older_job.h"

using older_job::Job;
namespace fx = dravix::fixtures;

namespace {

// Runs a whole job as far as it goes; returns ModInit's result (or WorkInit's).
int32_t RunJob(Job& job, int lines) {
  const int32_t rc = job.Init();
  const ProcSettings& s = *job.s;
  const size_t wide = static_cast<size_t>(std::max({s.cropInWidth, s.cropOutWidth, s.fullWidth, s.scanAreaWidth, 1}));
  // Lines of a refused page are fed only while the caller can hold them.
  if (!job.work || (rc != 0 && wide > 4096)) return rc;
  std::vector<uint8_t> line(3 * wide, 0x5A);
  for (int y = 0; y < lines; ++y) {
    IMG_FN(job.lib, VrexImgProcCorrectSetBase)(line.data(), job.work);
    job.Take(0);
    IMG_FN(job.lib, VrexImgProcCorrectSetFull)(line.data(), job.work);
    job.Take(0);
    IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(line.data(), job.work);
    job.Take(0);
  }
  uint32_t h16[5 * 256], h8[5 * 256];
  IMG_FN(job.lib, VrexImgProcGetHistogram)(h16, h8, job.work);
  OriginalRGBData* o = IMG_FN(job.lib, VrexImgProcOriginalDataPGet)(job.work);
  IMG_FN(job.lib, VrexImgProcOriginalDataPDispose)(&o);
  return rc;
}

void Settle(Job& job, int scanKind, int colorMode) {
  job.s->scanKind = scanKind;
  job.s->colorMode = colorMode;
  job.s->olderUnsharpMask = 1;
  job.s->bwThresholdCrop = job.s->bwThresholdFull = 128;
  IMG_FN(job.lib, VrexParamSetOptionGammaTable)(job.s.get());
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return b;
}

TEST(Hostile526Test, CutAndScrambledFilesAreRefusedOrRun) {
  for (const char* name : {"QRT683.DAT", "QRT683P.DAT"}) {
    Job probe;
    const std::vector<uint8_t> whole = ReadAll(probe.dir.path() + "/" + name);
    ASSERT_FALSE(whole.empty()) << name;
    std::vector<std::vector<uint8_t>> variants;
    for (size_t cut : {size_t{0}, size_t{3}, size_t{16}, size_t{40}, whole.size() / 3, whole.size() / 2,
                       whole.size() - 1})
      variants.emplace_back(whole.begin(), whole.begin() + std::min(cut, whole.size()));
    // Words of 0xFF dropped along the header and the first tables.
    for (size_t at = 0; at < 512 && at + 4 <= whole.size(); at += 12) {
      std::vector<uint8_t> v = whole;
      std::memset(&v[at], 0xFF, 4);
      variants.push_back(v);
    }
    for (size_t i = 0; i < variants.size(); ++i) {
      SCOPED_TRACE(testing::Message() << name << " variant " << i);
      Job job;
      Settle(job, i % 2 ? 0 : 2, 0);
      job.s->scanResY = 300;  // smoothing on
      ASSERT_TRUE(fx::WriteBytes(job.dir.path() + "/" + name, variants[i]));
      CaptureStderr([&] { RunJob(job, 3); });
    }
  }
}

TEST(Hostile526Test, OddWidthsThroughEveryChain) {
  for (int width : {1, 2, 3, 5, 7}) {
    for (int scanKind : {0, 1, 2, 3}) {
      for (int colorMode : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " kind " << scanKind << " colour " << colorMode);
        Job job;
        Settle(job, scanKind, colorMode);
        job.Size(width, 3, width + 2, 5);
        EXPECT_EQ(RunJob(job, 3), 0);
      }
    }
  }
}

TEST(Hostile526Test, ZeroNegativeAndHugeSizesAreRefused) {
  // A tall page streams through a final scan; only a preview keeps its original data,
  // which cannot be had at that size.
  const struct {
    int wi, hi, wo, ho;
    bool finalRuns;
  } cases[] = {
      {0, 4, 8, 4, false},       {8, 0, 8, 4, false},         {8, 4, 0, 4, false},
      {8, 4, 8, 0, false},       {-8, 4, 8, 4, false},        {8, -4, 8, 4, false},
      {8, 4, -8, 4, false},      {INT32_MAX, 4, 8, 4, false}, {8, 4, INT32_MAX, 4, false},
      {1 << 28, 1 << 28, 8, 4, false}, {1 << 17, 1 << 20, 1 << 17, 1 << 20, true},
  };
  for (const auto& c : cases) {
    for (int scanKind : {0, 2}) {
      SCOPED_TRACE(testing::Message() << c.wi << " x " << c.hi << " -> " << c.wo << " x " << c.ho << " kind "
                                      << scanKind);
      Job job;
      Settle(job, scanKind, 0);
      job.s->cropInWidth = c.wi, job.s->cropInHeight = c.hi;
      job.s->cropOutWidth = c.wo, job.s->cropOutHeight = c.ho;
      job.s->fullWidth = job.s->scanAreaWidth = 8;
      const int32_t rc = RunJob(job, 2);
      if (scanKind == 0 && c.finalRuns) EXPECT_EQ(rc, 0);
      else EXPECT_NE(rc, 0);
    }
  }
}

TEST(Hostile526Test, CallsOutOfOrder) {
  Job job;
  Settle(job, 2, 0);
  ASSERT_EQ(IMG_FN(job.lib, VrexImgProcWorkInit)(job.s.get(), &job.work), 0);
  std::vector<uint8_t> line(3 * 16, 7);
  // Lines before the set-up, two set-ups, lines after a failed one.
  IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(line.data(), job.work);
  job.Take(0);
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcModInit)(job.work), 0);
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcModInit)(job.work), 0);
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(line.data(), job.work), 0);
  // A set call without Complete: its list is kept until the next Complete or the end.
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(line.data(), job.work), 0);
  job.Take(0);
}

}  // namespace
