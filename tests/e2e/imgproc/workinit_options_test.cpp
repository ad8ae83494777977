// Job creation (model table, parameter and P files) and the option calls.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/e2e/imgproc/imgproc_lib.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

namespace fx = dravix::fixtures;

namespace {

struct Job {
  std::unique_ptr<ProcSettings> s = NewSettings();
  std::string model, paramDir, pDir;
  void Point(const TempDir& d, const std::string& name) {
    model = name;
    paramDir = pDir = d.path();
    s->modelName = model.c_str();
    s->paramDir = paramDir.c_str();
    s->pFileDir = pDir.c_str();
  }
};

class WorkInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.ok());
    ASSERT_TRUE(fx::WriteBytes(dir_.path() + "/QRT683.DAT", fx::DefaultParameterFile("KT683")));
    ASSERT_TRUE(fx::WriteBytes(dir_.path() + "/QRT683P.DAT", fx::DefaultPFile(2)));
    ASSERT_TRUE(fx::WriteBytes(dir_.path() + "/qrt333.dat", fx::DefaultParameterFile("KT333")));
  }
  ImgLib lib_{"draviximg601"};
  TempDir dir_;
};

TEST_F(WorkInitTest, ModelNamesMatchByPrefix) {
  auto init = IMG_FN(lib_, VrexImgProcWorkInit);
  auto term = IMG_FN(lib_, VrexImgProcTerminate);
  struct Case {
    const char* model;
    int32_t result;
  } cases[] = {
      {"KT683 series", 0},
      {"KT683 series Mk II", 0},  // continues after the prefix
      {"KT683", -128},            // shorter than every matching prefix
      {"KT333", -128},            // row without a P file
      {"ZZ999 series", -128},     // no row at all
  };
  for (const Case& c : cases) {
    Job job;
    job.Point(dir_, c.model);
    ProcWork* w = reinterpret_cast<ProcWork*>(0x1);
    std::string err = CaptureStderr([&] { EXPECT_EQ(init(job.s.get(), &w), c.result) << c.model; });
    EXPECT_EQ(err, "") << c.model;
    if (c.result == 0) {
      EXPECT_NE(w, nullptr);
    } else {
      EXPECT_EQ(w, nullptr) << c.model;
    }
    term(w);
  }
}

TEST_F(WorkInitTest, FileErrors) {
  auto init = IMG_FN(lib_, VrexImgProcWorkInit);
  ProcWork* w = nullptr;
  EXPECT_EQ(init(nullptr, &w), -128);
  EXPECT_EQ(init(nullptr, nullptr), -128);

  // Main parameter file missing: -1 and the file-error text.
  TempDir other;
  ASSERT_TRUE(fx::WriteBytes(other.path() + "/QRT683P.DAT", fx::DefaultPFile(2)));
  Job job;
  job.Point(other, "KT683 series");
  std::string err = CaptureStderr([&] { EXPECT_EQ(init(job.s.get(), &w), -1); });
  EXPECT_EQ(err, "[VrexImgProcWorkInit] file error.[" + other.path() + "/QRT683.DAT]\n");
  EXPECT_EQ(w, nullptr);

  // A directory in place of the main file: the same.
  ASSERT_EQ(mkdir((other.path() + "/QRT683.DAT").c_str(), 0700), 0);
  err = CaptureStderr([&] { EXPECT_EQ(init(job.s.get(), &w), -1); });
  EXPECT_EQ(err, "[VrexImgProcWorkInit] file error.[" + other.path() + "/QRT683.DAT]\n");

  // P file missing or a directory: -128, silently.
  TempDir third;
  ASSERT_TRUE(fx::WriteBytes(third.path() + "/QRT683.DAT", fx::DefaultParameterFile("KT683")));
  job.Point(third, "KT683 series");
  err = CaptureStderr([&] { EXPECT_EQ(init(job.s.get(), &w), -128); });
  EXPECT_EQ(err, "");
  ASSERT_EQ(mkdir((third.path() + "/QRT683P.DAT").c_str(), 0700), 0);
  EXPECT_EQ(init(job.s.get(), &w), -128);

  // FIFOs are refused without being opened (an open would wait for a writer): the main
  // file as a file error, the P file silently.
  TempDir fifos;
  ASSERT_EQ(mkfifo((fifos.path() + "/QRT683.DAT").c_str(), 0600), 0);
  ASSERT_TRUE(fx::WriteBytes(fifos.path() + "/QRT683P.DAT", fx::DefaultPFile(2)));
  job.Point(fifos, "KT683 series");
  err = CaptureStderr([&] { EXPECT_EQ(init(job.s.get(), &w), -1); });
  EXPECT_EQ(err, "[VrexImgProcWorkInit] file error.[" + fifos.path() + "/QRT683.DAT]\n");
  ASSERT_EQ(unlink((fifos.path() + "/QRT683.DAT").c_str()), 0);
  ASSERT_TRUE(fx::WriteBytes(fifos.path() + "/QRT683.DAT", fx::DefaultParameterFile("KT683")));
  ASSERT_EQ(unlink((fifos.path() + "/QRT683P.DAT").c_str()), 0);
  ASSERT_EQ(mkfifo((fifos.path() + "/QRT683P.DAT").c_str(), 0600), 0);
  err = CaptureStderr([&] { EXPECT_EQ(init(job.s.get(), &w), -128); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(w, nullptr);

  // Null pointers inside the settings, and paths that do not fit their buffers.
  Job nulls;
  nulls.Point(dir_, "KT683 series");
  nulls.s->pFileDir = nullptr;
  EXPECT_EQ(init(nulls.s.get(), &w), -128);
  nulls.s->pFileDir = nulls.pDir.c_str();
  nulls.s->paramDir = nullptr;
  EXPECT_EQ(init(nulls.s.get(), &w), -128);
  nulls.s->paramDir = nulls.paramDir.c_str();
  nulls.s->modelName = nullptr;
  EXPECT_EQ(init(nulls.s.get(), &w), -128);
  std::string longDir(9000, 'a');
  Job big;
  big.Point(dir_, "KT683 series");
  big.s->pFileDir = longDir.c_str();
  EXPECT_EQ(init(big.s.get(), &w), -128);
  std::string midDir = "/" + std::string(5000, 'b');  // fits 8192, not the 4096 path copy
  big.s->pFileDir = midDir.c_str();
  EXPECT_EQ(init(big.s.get(), &w), -128);
  EXPECT_EQ(w, nullptr);
}

// Ability record: resolution lists, base resolution and source records.
std::vector<uint8_t> Ability(std::vector<int32_t> xs, std::vector<int32_t> ys, int32_t base, int32_t maxW,
                             int32_t maxH, int32_t count = -1) {
  std::vector<uint8_t> a(564, 0);
  auto put = [&](size_t at, int32_t v) { std::memcpy(a.data() + at, &v, 4); };
  put(20, count < 0 ? static_cast<int32_t>(xs.size()) : count);
  for (size_t i = 0; i < xs.size(); ++i) put(24 + 4 * i, xs[i]);
  for (size_t i = 0; i < ys.size(); ++i) put(88 + 4 * i, ys[i]);
  put(152, base);
  for (int src = 0; src < 2; ++src) {  // feeder both sides absent
    put(160 + 92 * src, 1);
    put(160 + 92 * src + 4, maxW);
    put(160 + 92 * src + 8, maxH);
  }
  return a;
}

TEST(OptionCalls, Resolution) {
  ImgLib lib("draviximg601");
  auto res = IMG_FN(lib, VrexParamSetOptionResolution);
  auto ability = Ability({150, 300, 600}, {150, 300, 600}, 1200, 10200, 14040);
  struct Case {
    int32_t target, area, out, kind, color, moire;
    int32_t x, y;
  } cases[] = {
      // need = trunc(target / area x out + 0.99)
      {301, 100, 100, 0, 0, 0, 600, 600},   // need 301: first not below is 600
      {700, 100, 100, 0, 0, 0, 600, 600},   // need 700: the last entry
      {300, 100, 100, 0, 0, 0, 300, 300},   // need 300 exactly
      {200, 300, 100, 0, 0, 0, 150, 150},   // need trunc(66.66 + 0.99) = 67
      {50, 100, 100, 0, 1, 0, 150, 150},    // colour mode 1, need 50 -> 150
      {300, 100, 100, 0, 2, 1, 600, 600},   // moire on, final, need 300 -> 600
      {300, 100, 100, 2, 2, 1, 300, 300},   // preview: moire rule off
      {700, 100, 100, 0, 0, 1, 600, 600},   // need above 600
  };
  for (const Case& c : cases) {
    auto s = NewSettings();
    s->targetWidth = s->targetHeight = c.target;
    s->areaWidth = s->areaHeight = c.area;
    s->outResolution = c.out;
    s->scanKind = c.kind;
    s->colorMode = c.color;
    s->moireReduction = c.moire;
    EXPECT_EQ(res(s.get(), ability.data()), 0);
    EXPECT_EQ(s->scanResX, c.x) << c.target << "/" << c.area;
    EXPECT_EQ(s->scanResY, c.y) << c.target << "/" << c.area;
  }
  // Refused: no record, an empty area, counts outside 1..16.
  auto s = NewSettings();
  s->targetWidth = s->targetHeight = 100;
  s->outResolution = 100;
  EXPECT_EQ(res(s.get(), ability.data()), -128);  // area 0
  s->areaWidth = s->areaHeight = 100;
  EXPECT_EQ(res(s.get(), nullptr), -128);
  auto none = Ability({150}, {150}, 1200, 100, 100, 0);
  auto many = Ability({150}, {150}, 1200, 100, 100, 17);
  EXPECT_EQ(res(s.get(), none.data()), -128);
  EXPECT_EQ(res(s.get(), many.data()), -128);
  s->targetWidth = 2000000000;
  s->areaWidth = 1;
  EXPECT_EQ(res(s.get(), ability.data()), -128);  // need beyond 32 bits
}

TEST(OptionCalls, ScanArea) {
  ImgLib lib("draviximg601");
  auto area = IMG_FN(lib, VrexParamSetOptionScanArea);
  // Flatbed 8.5 x 11.7 inch at base 1200.
  auto ability = Ability({150, 300, 600}, {150, 300, 600}, 1200, 10200, 14040);
  auto s = NewSettings();
  s->scanKind = 0;
  s->outResolution = 200;
  s->scanResX = 300;
  s->scanResY = 600;
  s->areaWidth = 333;  // (300 x 333 + 100) / 200 = 500
  s->areaHeight = 101; // (600 x 101 + 100) / 200 = 303
  s->offsetH = 7;      // (300 x 7 + 100) / 200 = 11
  s->offsetV = 3;      // (600 x 3 + 100) / 200 = 9
  EXPECT_EQ(area(s.get(), ability.data()), 0);
  EXPECT_EQ(s->scanAreaWidth, 500);
  EXPECT_EQ(s->scanAreaHeight, 303);
  EXPECT_EQ(s->scanOffsetH, 11);
  EXPECT_EQ(s->scanOffsetV, 9);

  // Whole-source preview: the source's full area at the scan resolution.
  s->scanKind = 1;
  EXPECT_EQ(area(s.get(), ability.data()), 0);
  EXPECT_EQ(s->scanAreaWidth, (300 * 10200 + 600) / 1200);
  EXPECT_EQ(s->scanAreaHeight, (600 * 14040 + 600) / 1200);
  EXPECT_EQ(s->scanOffsetH, 0);

  // Too wide: the size text and -128.
  s->scanKind = 0;
  s->areaWidth = 1800;  // 9 inch at 200 dpi
  std::string err = CaptureStderr([&] { EXPECT_EQ(area(s.get(), ability.data()), -128); });
  EXPECT_EQ(err, "[VrexParamSetOptionScanArea]Size setting is wrong. Size: 1800 x 101, Offset: 7(H), 3(V).\n");

  // The feeder-both-sides record is absent; an unknown source has none at all.
  s->areaWidth = 333;
  s->source = 2;
  err = CaptureStderr([&] { EXPECT_EQ(area(s.get(), ability.data()), -128); });
  EXPECT_NE(err, "");
  s->source = 3;
  EXPECT_EQ(area(s.get(), ability.data()), -128);
  s->source = 0;
  // No division by zero, no 32-bit overflow.
  s->outResolution = 0;
  EXPECT_EQ(area(s.get(), ability.data()), -128);
  s->outResolution = 1;
  s->areaWidth = 2000000000;
  EXPECT_EQ(area(s.get(), ability.data()), -128);
  s->scanResX = 0;
  s->areaWidth = 333;
  EXPECT_EQ(area(s.get(), ability.data()), -128);
}

TEST(OptionCalls, ColorAndGammaTable) {
  ImgLib lib("draviximg601");
  auto color = IMG_FN(lib, VrexParamSetOptionColor);
  auto gamma = IMG_FN(lib, VrexParamSetOptionGammaTable);
  auto s = NewSettings();
  for (int kind : {0, 1, 2})
    for (int mode : {0, 1, 2, 3}) {
      s->scanKind = kind;
      s->colorMode = mode;
      EXPECT_EQ(color(s.get()), kind == 0 && mode >= 2 ? 1 : 0);
    }
  // Default effective gamma 2.2: the power curve of the gamma stages.
  s->scanKind = 0;
  s->gammaMode = 0;
  EXPECT_EQ(gamma(s.get()), 0);
  EXPECT_EQ(s->effectiveGamma, 2.2);
  for (int i : {0, 1, 100, 32768, 65534, 65535})
    EXPECT_EQ(s->gammaTable[i], static_cast<uint16_t>(65535.0 * std::pow(i / 65535.0, 1 / 2.2))) << i;
  // User gamma 1.0: the identity.
  s->gammaMode = 2;
  s->userGamma = 1.0;
  EXPECT_EQ(gamma(s.get()), 0);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(s->gammaTable[i], i);
  // A user gamma that is no positive finite number: identity, still 0.
  for (double bad : {0.0, -1.5, double(NAN), double(INFINITY)}) {
    s->userGamma = bad;
    std::memset(s->gammaTable, 0xAB, sizeof s->gammaTable);
    EXPECT_EQ(gamma(s.get()), 0);
    EXPECT_EQ(s->gammaTable[12345], 12345);
  }
}

}  // namespace

namespace {

// The caller's info record is two words; nothing behind it is written.
struct GuardedInfo {
  ParamInfo_struct info{};
  uintptr_t guard = kGuard;
  static constexpr uintptr_t kGuard = static_cast<uintptr_t>(0xA5C3A5C3A5C3A5C3ull);
};
static_assert(sizeof(ParamInfo_struct) == 2 * sizeof(void*), "the plug-in info is two words");

TEST(PluginInfo, OpenAndClose) {
  TempDir dir;
  ASSERT_TRUE(fx::WriteBytes(dir.path() + "/p.dat", fx::DefaultPFile(2)));
  const std::string pFile = dir.path() + "/p.dat";
  for (const char* name : {"draviximg601", "draviximg568", "draviximg508", "draviximg541"}) {
    SCOPED_TRACE(name);
    ImgLib lib(name);
    auto open = IMG_FN(lib, VrexOpenPluginInfo);
    auto close = IMG_FN(lib, VrexClosePluginInfo);
    GuardedInfo g;
    ParamInfo_struct& info = g.info;
    EXPECT_EQ(open(nullptr, 0, nullptr), -128);
    EXPECT_EQ(open(&info, 4, nullptr), -128);
    EXPECT_EQ(open(&info, 1, "/some/path"), -128);  // a path only for the colour conversion
    for (int type : {0, 1, 3}) {
      ASSERT_EQ(open(&info, type, nullptr), 0) << type;
      ASSERT_NE(info.holder, nullptr);
      ASSERT_NE(*info.holder, nullptr);
      EXPECT_EQ((*info.holder)[0], nullptr);  // slot 0 is never set
      const int slots = type == 0 ? 5 : 3;
      for (int slot = 1; slot <= slots; ++slot) EXPECT_NE((*info.holder)[slot], nullptr) << slot;
      close(&info);
      EXPECT_EQ(info.holder, nullptr);
    }
    // The colour conversion always loads its P file: without a path, or with one that
    // cannot be loaded, the loader's code, and nothing left allocated.
    for (const char* path : {static_cast<const char*>(nullptr), "/nonexistent/QRT153P.DAT"}) {
      EXPECT_EQ(open(&info, 2, path), static_cast<int32_t>(0x0400FFFF)) << (path ? path : "no path");
      EXPECT_EQ(info.holder, nullptr);
      EXPECT_EQ(info.data, nullptr);
    }
    ASSERT_EQ(open(&info, 2, pFile.c_str()), 0);
    ASSERT_NE(info.data, nullptr);
    const auto expected = fx::DefaultPFile(2);
    EXPECT_EQ(std::memcmp(info.data, expected.data(), expected.size()), 0);
    EXPECT_EQ(g.guard, GuardedInfo::kGuard);
    close(&info);
    close(&info);  // twice is harmless
    EXPECT_EQ(g.guard, GuardedInfo::kGuard);
  }
}

}  // namespace
