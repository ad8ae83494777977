// Every reader against raw lines laid out as the device sends them: the expected
// output is a known function of absolute page coordinates.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "driver/acquisition/error_code.h"
#include "driver/acquisition/ring_buffer.h"
#include "tools/emulator/scan_layout/scan_layout.h"

namespace dravix::acquisition {
namespace {

using scan_layout::Arrangement;

// One page to simulate. phase is the distance in pixels from the left edge of the device line to
// that of the output, so phase + width must not exceed deviceWidth.
struct LayoutCase {
  const char* name;
  uint32_t sensor;
  uint32_t bits;
  uint8_t mode;
  uint32_t deviceWidth;
  uint32_t phase;
  uint32_t width;  // output pixels
  uint32_t d = 0;
  uint32_t s = 0;
  // Any value other than zero selects four staggered rows, but only while s is zero. The last
  // entry has to be the largest, because the lag and the extra lines are taken from it.
  uint32_t rows[4] = {0, 0, 0, 0};
  uint8_t order = 0;
  int16_t lensId = 0;
  uint32_t yRes = 600;
  uint32_t lines = 12;
  uint32_t deviceLeft = 96;
};

uint16_t PageValue(uint32_t bits, int64_t y, int64_t x, int c) {
  if (bits == 48) return static_cast<uint16_t>(y * 1031 + x * 257 + c * 7919 + 12345);
  return static_cast<uint8_t>(y * 37 + x * 11 + c * 89 + 5);
}

// Lens lines of the two colour steps, as the sensor's lens adjustment gives them.
void LensLines(int16_t id, uint32_t yRes, int* a, int* e) {
  *a = *e = 0;
  // Ids 2573 to 2624 are neutral and, like id 0, add no lines at any resolution.
  if (id == 0 || (id >= 2573 && id <= 2624)) return;
  switch (yRes) {
    case 1200: *a = 0; *e = 1; break;
    case 2400: *a = *e = 1; break;
    case 4800: *a = *e = 2; break;
    case 9600: *a = *e = 4; break;
    default: break;
  }
  // Ids above the neutral range take lines away instead of adding them: id 2700 at 4800 gives -2
  // and -2.
  if (id > 2624) { *a = -*a; *e = -*e; }
}

scan_layout::SensorLayout LayoutOf(const LayoutCase& c) {
  scan_layout::SensorLayout s;
  s.bitsPerPixel = c.bits;
  s.cis = c.sensor == kSensorCIS;
  // Two-row stagger wins when both kinds of distance are set, in line with ExtraLines, which also
  // looks at s first.
  s.arrangement = c.s != 0 ? Arrangement::kTwoRow
                  : (c.rows[0] | c.rows[1] | c.rows[2] | c.rows[3]) != 0 ? Arrangement::kFourRow
                                                                         : Arrangement::kPlain;
  if (s.cis) s.arrangement = Arrangement::kPlain;
  s.divisionMode = c.mode;
  s.width = c.deviceWidth;
  s.deviceLeft = c.deviceLeft;
  int a = 0, e = 0;
  LensLines(c.lensId, c.yRes, &a, &e);
  scan_layout::ColourDelays(c.d, c.order, a, e, s.colourDelay);
  s.staggerDistance = c.s;
  for (int i = 0; i < 4; ++i) s.rowDistance[i] = c.rows[i];
  return s;
}

// Raw lines the device sends beyond the page: colour rows, staggered rows, lens lines.
uint32_t ExtraLines(const LayoutCase& c) {
  if (c.sensor == kSensorCIS) return 0;
  int a = 0, e = 0;
  LensLines(c.lensId, c.yRes, &a, &e);
  // The signed lens lines are added in unsigned arithmetic, which comes out right as long as the
  // total is not negative. Id 2700 at 9600 with d = 6 gives 12 - 4 - 4 = 4, and the four-row cases
  // give 4 + 4 = 8.
  return 2 * c.d + a + e + (c.s != 0 ? c.s : c.rows[3]);
}

RingSetupInputs InputsOf(const LayoutCase& c) {
  RingSetupInputs in;
  in.bitsPerPixel = c.bits;
  in.xResolution = 600;
  in.conversionResolution = 600;  // base units are scan pixels
  in.yResolution = c.yRes;
  in.left = c.deviceLeft + c.phase;
  in.width = c.width;
  in.deviceLeft = c.deviceLeft;
  in.deviceWidth = c.deviceWidth;
  // Without the extra lines the rows that lag behind would never arrive, and the last page lines
  // could not be completed.
  in.deviceLines = c.lines + ExtraLines(c);
  in.sensorType = c.sensor;
  in.colorLineDistance = c.d;
  in.staggerDistance2 = c.s;
  for (int i = 0; i < 4; ++i) in.staggerDistance4[i] = c.rows[i];
  in.divisionMode = c.mode;
  // Lens adjustment is switched on for every case. Those with lensId 0 get no lens lines from it,
  // so the id alone decides.
  in.lensAdjust = 1;
  in.lensAdjustId = c.lensId;
  in.lineOrder[0] = c.order;
  return in;
}

// Feeds the page in blocks of random size and checks every line that comes out.
void RunCase(const LayoutCase& c, uint32_t seed, const RingReadKernels& kernels) {
  SCOPED_TRACE(c.name);
  const RingSetupInputs in = InputsOf(c);
  RingBuffer ring;
  ASSERT_TRUE(ring.InitRingBuffer(in)) << "error " << ring.LastError();
  // The kernels are replaced before the first write or read, so the whole page goes through the
  // form under test.
  ring.SetReadKernels(kernels);
  const scan_layout::SensorLayout layout = LayoutOf(c);
  const auto page = [&](int64_t y, int64_t x, int col) { return PageValue(c.bits, y, x, col); };

  // The whole page is laid out as one byte stream first, so that the blocks written later can
  // begin and end anywhere inside a raw line.
  std::vector<uint8_t> stream;
  for (uint32_t n = 0; n < in.deviceLines; ++n) {
    const auto line = scan_layout::RawLine(layout, n, page);
    stream.insert(stream.end(), line.begin(), line.end());
  }
  const uint32_t pixelBytes = c.bits / 8, samples = c.bits == 8 ? 1 : 3;
  const uint32_t lineBytes = c.width * pixelBytes;
  // The bytes beyond the line are a guard. They keep 0xA5 unless a reader writes too far, and
  // drain checks the first of them after each line.
  std::vector<uint8_t> out(lineBytes + 16, 0xA5);
  std::mt19937 rng(seed);
  // Blocks range from nothing to three raw lines, so empty writes and partial lines both occur.
  std::uniform_int_distribution<uint32_t> blockSize(0, 3 * ring.RawLineBytes());
  uint32_t produced = 0;
  size_t at = 0;
  auto drain = [&] {
    while (ring.RingRead(out.data(), lineBytes) == lineBytes) {
      for (uint32_t i = 0; i < c.width; ++i) {
        for (uint32_t k = 0; k < samples; ++k) {
          // 8-bit pages carry a single sample, which is expected to be colour 1.
          const int colour = samples == 1 ? 1 : static_cast<int>(k);
          const uint16_t want = PageValue(c.bits, produced, c.deviceLeft + c.phase + i, colour);
          const uint8_t* got = out.data() + i * pixelBytes + k * (c.bits == 48 ? 2 : 1);
          const uint16_t value = c.bits == 48 ? static_cast<uint16_t>(got[0] | got[1] << 8) : got[0];
          ASSERT_EQ(value, want) << "line " << produced << " pixel " << i << " sample " << k;
        }
      }
      ASSERT_EQ(out[lineBytes], 0xA5) << "reader wrote past its line";
      ++produced;
    }
  };
  while (at < stream.size()) {
    const uint32_t n = std::min<uint32_t>(blockSize(rng), static_cast<uint32_t>(stream.size() - at));
    // A write takes the whole block or nothing. After a refusal the lines that are ready are read
    // out, and the same block must then fit.
    if (ring.RingWrite(stream.data() + at, n) != n) {
      drain();
      ASSERT_EQ(ring.RingWrite(stream.data() + at, n), n);
    }
    at += n;
    drain();
    // A failed ASSERT inside drain only leaves the lambda, so the feeding loop has to look for the
    // failure itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Catches a page that ends early as well as one that yields lines past its end.
  EXPECT_EQ(produced, c.lines);
}

std::vector<LayoutCase> Cases() {
  std::vector<LayoutCase> v;
  auto add = [&](LayoutCase c) { v.push_back(c); };
  // Contact sensor: samples side by side, segments only.
  for (uint8_t mode = 0; mode < 4; ++mode) {
    for (uint32_t phase : {0u, 3u, 5u}) {
      for (uint32_t bits : {8u, 24u, 48u}) {
        LayoutCase c{"cis", kSensorCIS, bits, mode, 256, phase, 200};
        add(c);
      }
    }
  }
  // CCD without stagger: colour rows, segments, both line orders.
  for (uint32_t sensor : {0u, 2u, 3u}) {
    for (uint8_t mode = 0; mode < 4; ++mode) {
      for (uint32_t bits : {8u, 24u, 48u}) {
        for (uint8_t order : {0, 1}) {
          LayoutCase c{"ccd plain", sensor, bits, mode, 256, mode == 3 ? 7u : 2u, 201};
          c.d = 3;
          c.order = order;
          add(c);
        }
      }
    }
  }
  // Lens adjustment: none inside the neutral ids, added, subtracted.
  for (auto [id, yRes] : std::vector<std::pair<int16_t, uint32_t>>{
           {2600, 4800}, {2000, 1200}, {2000, 2400}, {2700, 4800}, {2700, 9600}, {100, 9600}}) {
    for (uint8_t order : {0, 1}) {
      LayoutCase c{"lens", kSensorCCD, 24, 1, 128, 1, 100};
      // A distance of 6 keeps the line count above zero even for the largest subtraction, 4 + 4
      // lines.
      c.d = 6;
      c.lensId = id;
      c.yRes = yRes;
      c.order = order;
      add(c);
    }
  }
  // Two staggered rows.
  for (uint8_t mode = 0; mode < 3; ++mode) {
    // Odd and even phases start the output on different pixels of the stagger pattern.
    for (uint32_t phase : {0u, 1u, 2u, 3u, 6u, 7u, 9u}) {
      for (uint32_t bits : {8u, 24u, 48u}) {
        // Widths from a single pixel up to 101, odd ones among them, also reach the line ends that
        // do not fill a whole vector.
        for (uint32_t width : {1u, 7u, 8u, 16u, 101u}) {
          LayoutCase c{"two-row", kSensorCCD, bits, mode, 256, phase, width};
          c.d = 2;
          c.s = 3;
          add(c);
        }
      }
    }
  }
  // Four staggered rows.
  for (uint8_t mode = 0; mode < 4; ++mode) {
    for (uint32_t phase : {0u, 1u, 2u, 3u, 5u, 15u, 17u}) {
      for (uint32_t bits : {8u, 24u, 48u}) {
        for (uint32_t width : {1u, 5u, 13u, 29u, 40u, 150u}) {
          LayoutCase c{"four-row", kSensorCCD, bits, mode, 256, phase, width};
          c.d = 2;
          // The distances are deliberately not in ascending order, so a reader that mixes up the
          // inner rows gives wrong pixels.
          c.rows[0] = 1;
          c.rows[1] = 3;
          c.rows[2] = 2;
          c.rows[3] = 4;
          c.order = phase % 2;
          add(c);
        }
      }
    }
  }
  // A page much longer than the ring, so writes and reads wrap several times.
  LayoutCase wrap{"wrapping page", kSensorCCD, 24, 2, 4096, 3, 4000};
  wrap.d = 4;
  // With 8 extra lines for the colour rows the page is 6008 x 12288 = 73826304 bytes, about 2.2
  // times the 32 MiB allocation.
  wrap.lines = 6000;
  add(wrap);
  return v;
}

// The portable form and every vector form this processor runs, each on the same pages.
std::vector<RingReadKernels> Forms() {
  std::vector<RingReadKernels> forms{PortableRingReadKernels()};
  for (const RingReadKernels& k : {Sse2RingReadKernels(), Avx2RingReadKernels()})
    if (k.blendRows != nullptr) forms.push_back(k);
  return forms;
}

TEST(RingLayout, EveryArrangementGivesThePage) {
  for (const RingReadKernels& kernels : Forms()) {
    SCOPED_TRACE(kernels.name);
    // The seed starts again for each form, so all of them receive the same pages cut into the same
    // blocks, and a difference comes from the kernels alone.
    uint32_t seed = 1;
    for (const LayoutCase& c : Cases()) {
      RunCase(c, seed++, kernels);
      if (HasFatalFailure()) {
        // Many cases share a name, so the remaining fields are printed to identify the one that
        // failed. The run then stops, since later cases would mostly repeat the same failure.
        ADD_FAILURE() << c.name << " bits " << c.bits << " mode " << int(c.mode) << " phase " << c.phase
                      << " width " << c.width << " sensor " << c.sensor << " order " << int(c.order);
        return;
      }
    }
  }
}

TEST(RingLayout, TheFastestFormIsAVectorFormWhereThereIsOne) {
  const RingReadKernels best = BestRingReadKernels();
  if (Sse2RingReadKernels().blendRows != nullptr) {
    EXPECT_STRNE(best.name, "portable");
  }
}

}  // namespace
}  // namespace dravix::acquisition
