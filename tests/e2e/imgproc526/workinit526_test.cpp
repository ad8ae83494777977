// Job creation and set-up failures of libdraviximg526, and the faults it mends: paths
// that do not fit, a caller's record that ends at the P-file directory, original data
// too large to hold, per-job unsharp-mask geometry, gamma tables and P-file entries
// outside their files.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/e2e/imgproc526/older_job.h"

using older_job::Files;
using older_job::Job;
namespace fx = dravix::fixtures;

namespace {

TEST(WorkInit526Test, ModelRows) {
  const struct {
    const char* product;
    const char* model;
    int32_t rc;
  } cases[] = {
      {"KT683", "KT683 series", 0},   {"KT153", "KT153 series II", 0}, {"KT783", "KT783 series", 0},
      {"KT543", "KT543 series", 0},   {"KT683", "KT333", -128},        {"KT683", "KT983", -128},
      {"KT683", "KT713", -128},       {"KT683", "KT193 series", -128}, {"KT683", "KT893 series", -1},
      {"KT683", "KT6", -1},
  };
  for (const auto& c : cases) {
    Job job(Files{}, c.product);
    job.s->modelName = c.model;
    ProcWork* w = reinterpret_cast<ProcWork*>(1);
    std::string err = CaptureStderr([&] { EXPECT_EQ(IMG_FN(job.lib, VrexImgProcWorkInit)(job.s.get(), &w), c.rc); });
    // A name no row matches leaves the parameter-file path at its directory, which
    // cannot be loaded.
    if (c.rc == -1) EXPECT_EQ(err, "[VrexImgProcWorkInit] file error.[" + job.dir.path() + "/]\n") << c.model;
    else EXPECT_TRUE(err.empty()) << c.model << ": " << err;
    if (c.rc == 0) IMG_FN(job.lib, VrexImgProcTerminate)(w);
    else EXPECT_EQ(w, nullptr);
  }
}

TEST(WorkInit526Test, MissingFilesAndLongPaths) {
  Job job;
  auto init = IMG_FN(job.lib, VrexImgProcWorkInit);
  ProcWork* w = nullptr;
  const std::string dir = job.dir.path();
  // No parameter file: the message and -1.
  job.s->paramDir = "/nonexistent-dravix";
  std::string err = CaptureStderr([&] { EXPECT_EQ(init(job.s.get(), &w), -1); });
  EXPECT_EQ(err, "[VrexImgProcWorkInit] file error.[/nonexistent-dravix/QRT683.DAT]\n");
  // No P file: the loader's -1, no message.
  job.s->paramDir = dir.c_str();
  job.s->pFileDir = "/nonexistent-dravix";
  err = CaptureStderr([&] { EXPECT_EQ(init(job.s.get(), &w), -1); });
  EXPECT_TRUE(err.empty());
  // A directory that leaves no room for the file name is refused, not overrun.
  const std::string longDir(4096 - 6, 'd');
  for (const char** field : {&job.s->paramDir, &job.s->pFileDir}) {
    job.s->paramDir = job.s->pFileDir = dir.c_str();
    *field = longDir.c_str();
    EXPECT_EQ(init(job.s.get(), &w), -128);
    EXPECT_EQ(w, nullptr);
  }
}

TEST(WorkInit526Test, CopiesOnlyUpToThePFileDirectory) {
  Job job;
  ASSERT_EQ(DRAVIX_IMG526_SETTINGS_BYTES, sizeof(void*) == 8 ? 534720u : 534704u);
  // A host record that ends right behind the P-file directory pointer: reading past it
  // is caught by the address sanitizer build.
  auto* host = static_cast<ProcSettings*>(std::malloc(DRAVIX_IMG526_SETTINGS_BYTES));
  ASSERT_NE(host, nullptr);
  std::memcpy(host, job.s.get(), DRAVIX_IMG526_SETTINGS_BYTES);
  host->scanKind = 0;
  host->colorMode = 0;
  host->effectiveGamma = 2.2;
  ProcWork* w = nullptr;
  ASSERT_EQ(IMG_FN(job.lib, VrexImgProcWorkInit)(host, &w), 0);
  std::free(host);
  // The switch at 534704 is not read: the unsharp mask follows the word at 124 only.
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcModInit)(w), 0);
  IMG_FN(job.lib, VrexImgProcTerminate)(w);
}

TEST(WorkInit526Test, GammaTablesAndPFileEntriesOutsideTheirFilesFailSetUp) {
  const struct {
    const char* what;
    Files files;
    int32_t secondBase;
    int32_t rc;
  } cases[] = {
      {"no gamma modules", {fx::GammaLutFault::kNone, false}, 0, 0x30000000 | 211},
      {"table offset outside", {fx::GammaLutFault::kOffsetOutside}, 0, 0x30000000 | 208},
      {"entry list past the sub-block", {fx::GammaLutFault::kEntryListOverrun}, 1, 0x30000000 | 208},
      {"bytes per entry 3", {fx::GammaLutFault::kBadEntrySize}, 1, 0x30000000 | 208},
      {"no green table", {fx::GammaLutFault::kNoGreen}, 0, 0x30000000 | 80},
      {"second base table without green", {fx::GammaLutFault::kNoGreen}, 1, 0x30000000 | 80},
      {"P-file table past the end", {fx::GammaLutFault::kNone, true, fx::PFault::kOffsetPastEnd}, 0, 0x50010000},
      {"P-file entry count past the end", {fx::GammaLutFault::kNone, true, fx::PFault::kShortEntries}, 0, 0x50010000},
  };
  for (const auto& c : cases) {
    Job job(c.files);
    job.s->scanKind = 0;
    job.s->colorMode = 0;
    job.s->secondBaseGamma = c.secondBase;
    job.s->effectiveGamma = 2.2;
    EXPECT_EQ(job.Init(), c.rc) << c.what;
  }
}

TEST(WorkInit526Test, OriginalDataTooLargeIsRefused) {
  Job job;
  job.s->scanKind = 2;
  job.s->colorMode = 3;
  job.s->scanResY = 1200;  // no smoothing
  job.s->effectiveGamma = 2.2;
  // (height x 6 + 30) x width bytes: about 2^61, far past 32 bits and past any memory.
  const int32_t wide = INT32_MAX / 12;
  job.Size(wide, 0x7FFFFFFF, wide, 0x7FFFFFFF);
  job.s->fullWidth = job.s->fullHeight = job.s->fullOutWidth = 0;
  EXPECT_EQ(job.Init(), -128);
  // Lines wider than a line node can hold are refused before any stage is made.
  Job wider;
  wider.s->scanKind = 0;
  wider.s->effectiveGamma = 2.2;
  wider.Size(wide + 1, 4, wide + 1, 4);
  EXPECT_EQ(wider.Init(), -128);
}

TEST(WorkInit526Test, EachJobKeepsItsOwnUnsharpGeometry) {
  Job first, second;
  for (Job* j : {&first, &second}) {
    j->s->scanKind = 0;
    j->s->colorMode = 0;
    j->s->olderUnsharpMask = 1;
    j->s->effectiveGamma = 2.2;
    ASSERT_EQ(IMG_FN(j->lib, VrexImgProcWorkInit)(j->s.get(), &j->work), 0);
  }
  // The first job ends before the second is set up.
  IMG_FN(first.lib, VrexImgProcTerminate)(first.work);
  first.work = nullptr;
  ASSERT_EQ(IMG_FN(second.lib, VrexImgProcModInit)(second.work), 0);
  const int W = second.s->cropInWidth;
  size_t lines = 0;
  std::vector<uint8_t> in(3 * W, 0x80);
  for (int y = 0; y < second.s->cropInHeight; ++y) {
    ASSERT_EQ(IMG_FN(second.lib, VrexImgProcCorrectSetCrop)(in.data(), second.work), 0);
    lines += second.Take(3 * W).size();
  }
  EXPECT_LE(lines, static_cast<size_t>(second.s->cropOutHeight));
  EXPECT_GT(lines, 0u);
}

TEST(WorkInit526Test, NullArguments) {
  Job job;
  ProcWork* w = nullptr;
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcWorkInit)(nullptr, &w), -128);
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcWorkInit)(job.s.get(), nullptr), -128);
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcModInit)(nullptr), -128);
  EXPECT_EQ(IMG_FN(job.lib, VrexImgProcCorrectSetCrop)(nullptr, nullptr), -128);
  IMG_FN(job.lib, VrexImgProcTerminate)(nullptr);
  IMG_FN(job.lib, VrexImgProcCorrectComplete)(nullptr);
  // Colour mode 1 is a colour scan here; mode 4 is not a mode.
  job.s->colorMode = 4;
  EXPECT_EQ(job.Init(), -128);
}

}  // namespace
