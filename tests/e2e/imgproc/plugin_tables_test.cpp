// The function tables that VrexOpenPluginInfo fills, called as a front end calls them:
// with argument records laid out as the tables' callers know them, written out here
// independently of the public header.
#include <cstddef>
#include <cstring>
#include <vector>

#include "dravix_filters.h"
#include "tests/e2e/imgproc/imgproc_lib.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

namespace fx = dravix::fixtures;

namespace {

// Image description of the unsharp mask: the seven fields a caller passes and
// receives, and its mode record.
struct CallerFilterImage {
  uint32_t width, stride, height, xResolution, yResolution;
  uint8_t channels, bits;
};
struct CallerAusmMode {
  uint8_t selectorA, selectorB, selectorC, reserved;
  uint16_t sourceClass, selectorD, selectorE;
};
// Colour conversion set-up record: mode, bits, dimensions, three grid point counts,
// three grid arrays.
struct CallerFshHeader {
  uint16_t mode, bits, dimensions, points[3];
  const uint16_t* grid[3];
};
// Moire image: the eight fields a caller passes and receives.
struct CallerMoireImage {
  uint16_t channels, bits;
  uint32_t width, stride, height, xResolution, yResolution;
  uint16_t alignment;
};
struct CallerMoireCalc {
  CallerMoireImage dest, source;
  uint16_t xFactor, yFactor;
  const uint8_t* data;
  uint32_t size;
  const char* product;
};
struct CallerMoireExec {
  CallerMoireImage dest;
  uint8_t* destPtr;
  CallerMoireImage source;
  const uint8_t* sourcePtr;
  uint16_t xFactor, yFactor, first, last;
  const uint8_t* data;
  uint32_t size;
  const char* product;
};

// The public header agrees with the callers' layout.
static_assert(sizeof(FSHHeader) == sizeof(CallerFshHeader) && offsetof(FSHHeader, grid) == offsetof(CallerFshHeader, grid));
static_assert(sizeof(MoireImage) == sizeof(CallerMoireImage));
static_assert(sizeof(MoireCalcArgs) == sizeof(CallerMoireCalc) &&
              offsetof(MoireCalcArgs, source) == offsetof(CallerMoireCalc, source) &&
              offsetof(MoireCalcArgs, product) == offsetof(CallerMoireCalc, product));
static_assert(sizeof(MoireExecArgs) == sizeof(CallerMoireExec) &&
              offsetof(MoireExecArgs, sourcePtr) == offsetof(CallerMoireExec, sourcePtr) &&
              offsetof(MoireExecArgs, product) == offsetof(CallerMoireExec, product));

static_assert(offsetof(FilterImageDesc, channels) == offsetof(CallerFilterImage, channels) &&
              offsetof(FilterImageDesc, bits) == offsetof(CallerFilterImage, bits));
static_assert(sizeof(AusmMode) == sizeof(CallerAusmMode));

const char* const kLibs[] = {"draviximg601", "draviximg568", "draviximg508", "draviximg541"};

struct OpenInfo {
  OpenInfo(const ImgLib& lib, int32_t type, const char* path) : lib(lib) {
    rc = IMG_FN(lib, VrexOpenPluginInfo)(&info, type, path);
  }
  ~OpenInfo() { IMG_FN(lib, VrexClosePluginInfo)(&info); }
  template <typename Fn>
  Fn Slot(int i) const {
    return reinterpret_cast<Fn>((*info.holder)[i]);
  }
  const ImgLib& lib;
  ParamInfo_struct info{};
  int32_t rc = -1;
};

TEST(PluginTables, ColourConversionTable) {
  TempDir dir;
  const std::string pFile = dir.path() + "/p.dat";
  ASSERT_TRUE(fx::WriteBytes(pFile, fx::DefaultPFile(2)));
  const fx::PTable identity = fx::IdentityPTable(0x8001, 17);  // grid points 4096 apart
  for (const char* name : kLibs) {
    SCOPED_TRACE(name);
    ImgLib lib(name);
    OpenInfo t(lib, 2, pFile.c_str());
    ASSERT_EQ(t.rc, 0);
    auto alloc = t.Slot<int32_t (*)(void**, const CallerFshHeader*)>(1);
    auto release = t.Slot<int32_t (*)(void**)>(2);
    auto exec = t.Slot<int32_t (*)(void**, const void*, void*, const void*, int32_t, int16_t, int16_t)>(3);
    const CallerFshHeader header{0xF101, 16, 3, {17, 17, 17}, {nullptr, nullptr, nullptr}};
    void* h = nullptr;
    ASSERT_EQ(alloc(&h, &header), 0);
    ASSERT_NE(h, nullptr);
    // A pixel on grid points (i x 4096, the last 65535) gives the table's point, whose
    // samples are i x 65535 / 16; others come within the truncations of the table and
    // of the interpolation.
    auto point = [](uint32_t i) { return static_cast<uint16_t>(i * 65535u / 16u); };
    const std::vector<uint16_t> in = {0, 4096, 61440, 65535, 65535, 65535, 1000, 30000, 50001, 8192, 8192, 8192};
    const std::vector<uint16_t> onGrid = {point(0), point(1), point(15), point(16), point(16), point(16),
                                          0, 0, 0, point(2), point(2), point(2)};
    std::vector<uint16_t> out(in.size(), 0xEEEE);
    ASSERT_EQ(exec(&h, in.data(), out.data(), identity.data.data(), 4, 3, 3), 0);
    for (size_t i : {0, 1, 2, 3, 4, 5, 9, 10, 11}) EXPECT_EQ(out[i], onGrid[i]) << i;
    for (size_t i : {6, 7, 8}) EXPECT_NEAR(out[i], in[i], 2) << i;
    EXPECT_EQ(exec(&h, in.data(), out.data(), nullptr, 4, 3, 3), -1);
    EXPECT_EQ(release(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(release(&h), -1);
  }
}

TEST(PluginTables, MoireTable) {
  const fx::Bytes param = fx::DefaultParameterFile("KT153");  // 3 x 3 box kernel at 600 dpi
  const std::string product = fx::PaddedProduct("KT153");
  // 8 x 4 pixels of three 16-bit samples: sample c of column x is 1000 x + c in every row.
  constexpr uint32_t kW = 8, kH = 4, kStride = kW * 6;
  std::vector<uint16_t> image(kW * 3 * kH);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      for (uint32_t c = 0; c < 3; ++c) image[(y * kW + x) * 3 + c] = static_cast<uint16_t>(1000 * x + c);
  const CallerMoireImage source{3, 16, kW, kStride, kH, 600, 600, 2};
  for (const char* name : kLibs) {
    SCOPED_TRACE(name);
    ImgLib lib(name);
    OpenInfo t(lib, 3, nullptr);
    ASSERT_EQ(t.rc, 0);
    auto calc = t.Slot<uint32_t (*)(CallerMoireCalc*)>(1);
    auto exec = t.Slot<int32_t (*)(CallerMoireExec*)>(2);
    auto cancel = t.Slot<int32_t (*)()>(3);

    CallerMoireCalc c{};
    c.dest.alignment = 4;
    c.source = source;
    c.xFactor = c.yFactor = 2;
    c.data = param.data();
    c.size = static_cast<uint32_t>(param.size());
    c.product = product.c_str();
    // Four pixels of 6 bytes, rows padded to 4 bytes, two rows.
    ASSERT_EQ(calc(&c), 24u * 2);
    EXPECT_EQ(c.dest.channels, 3);
    EXPECT_EQ(c.dest.bits, 16);
    EXPECT_EQ(c.dest.width, 4u);
    EXPECT_EQ(c.dest.stride, 24u);
    EXPECT_EQ(c.dest.height, 2u);
    EXPECT_EQ(c.dest.xResolution, 300u);
    EXPECT_EQ(c.dest.yResolution, 300u);
    EXPECT_EQ(c.dest.alignment, 4);
    EXPECT_EQ(c.source.width, kW);  // the source is left as it was

    std::vector<uint16_t> out(4 * 3 * 2 + 8, 0xEEEE);
    CallerMoireExec e{};
    e.dest = c.dest;
    e.destPtr = reinterpret_cast<uint8_t*>(out.data());
    e.source = source;
    e.sourcePtr = reinterpret_cast<const uint8_t*>(image.data());
    e.xFactor = e.yFactor = 2;
    e.first = e.last = 1;  // the whole image in one call
    e.data = param.data();
    e.size = static_cast<uint32_t>(param.size());
    e.product = product.c_str();
    ASSERT_EQ(exec(&e), 0);
    EXPECT_EQ(e.dest.width, 4u);
    EXPECT_EQ(e.dest.height, 2u);
    EXPECT_EQ(e.dest.stride, 24u);
    EXPECT_EQ(e.destPtr, reinterpret_cast<uint8_t*>(out.data()));  // only the descriptor is written
    // Every kept pixel is the mean of its 3 x 3 neighbourhood inside the image: the
    // ramp's own value, except at the left edge, where only columns 0 and 1 count.
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 4; ++x)
        for (uint32_t ch = 0; ch < 3; ++ch) {
          const uint32_t want = x == 0 ? 500 + ch : 2000 * x + ch;
          EXPECT_EQ(out[y * 12 + x * 3 + ch], want) << "x " << x << " y " << y << " c " << ch;
        }
    EXPECT_EQ(out[24], 0xEEEE);  // nothing past the two rows
    // A factor outside 1..8 is the module's error 32, in the low byte.
    e.first = 1;
    e.xFactor = 9;
    EXPECT_EQ(exec(&e), 32);
    EXPECT_EQ(cancel(), 0);
  }
}

TEST(PluginTables, UnsharpMaskTable) {
  const fx::Bytes param = fx::DefaultParameterFile("KT153");
  const std::string product = fx::PaddedProduct("KT153");
  constexpr uint32_t kW = 8, kH = 4, kStride = kW * 3;
  // Each descriptor is followed by words the module must leave alone.
  struct Guarded {
    CallerFilterImage desc;
    uint32_t guard[2] = {0xA5A5A5A5u, 0x5A5A5A5Au};
    bool intact() const { return guard[0] == 0xA5A5A5A5u && guard[1] == 0x5A5A5A5Au; }
  };
  const CallerFilterImage image{kW, kStride, kH, 300, 300, 3, 8};
  std::vector<uint8_t> source(kStride * kH, 0x80), dest(kStride * kH * 2, 0);
  for (const char* name : kLibs) {
    SCOPED_TRACE(name);
    ImgLib lib(name);
    OpenInfo t(lib, 1, nullptr);
    ASSERT_EQ(t.rc, 0);
    auto init = t.Slot<int32_t (*)(const uint8_t*, uint32_t, const char*, const CallerAusmMode*,
                                   const CallerFilterImage*, const CallerFilterImage*)>(1);
    auto end = t.Slot<int32_t (*)()>(2);
    auto exec = t.Slot<int32_t (*)(uint8_t*, uint32_t, const CallerFilterImage*, uint8_t*, uint32_t,
                                   CallerFilterImage*)>(3);
    const CallerAusmMode mode{0, 0, 0, 0, 0, 0, 1};  // the entry of a final scan
    Guarded in{image}, out{image}, band{image}, written{};
    ASSERT_EQ(init(param.data(), static_cast<uint32_t>(param.size()), product.c_str(), &mode, &in.desc, &out.desc),
              0);
    ASSERT_EQ(exec(source.data(), static_cast<uint32_t>(source.size()), &band.desc, dest.data(),
                   static_cast<uint32_t>(dest.size()), &written.desc),
              0);
    // The whole image in one band: every row comes out, described as the output.
    EXPECT_EQ(written.desc.width, kW);
    EXPECT_EQ(written.desc.stride, kStride);
    EXPECT_EQ(written.desc.height, kH);
    EXPECT_EQ(written.desc.channels, 3);
    EXPECT_EQ(written.desc.bits, 8);
    EXPECT_TRUE(written.intact());
    EXPECT_TRUE(in.intact() && out.intact() && band.intact());
    EXPECT_EQ(end(), 0);
    EXPECT_NE(end(), 0);  // ended once
  }
}

}  // namespace
