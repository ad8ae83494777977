// Ring mechanics (sizing, wrap, fill accounting, simple read, tone step, infrared)
// and the set-ups the ring refuses.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "driver/acquisition/error_code.h"
#include "driver/acquisition/ring_buffer.h"

namespace dravix::acquisition {
namespace {

// CIS 8-bit, one segment: lag is one raw line of w bytes.
RingSetupInputs SmallCis(uint32_t w, uint32_t lines) {
  RingSetupInputs in;
  in.bitsPerPixel = 8;
  // The ring takes positions in base units of conversionResolution. With all three resolutions
  // equal, one base unit is one scan pixel, so left, deviceLeft and the widths can be read
  // directly as pixels.
  in.xResolution = in.yResolution = in.conversionResolution = 300;
  in.width = w;
  // The device line is exactly as wide as the output line, which leaves no room on either side.
  // The refused set-ups below depend on this: moving left by 8 is enough to run past the device
  // line.
  in.deviceWidth = w;
  in.deviceLines = lines;
  in.sensorType = kSensorCIS;
  return in;
}

std::vector<uint8_t> Line(uint32_t w, uint8_t value) { return std::vector<uint8_t>(w, value); }

// Traces one full trip round the smallest ring. Positions run from 0 to 80: 64 bytes of ring plus
// a 16-byte overflow area that repeats the first 16 bytes after a wrap. The order of the writes
// and reads matters, since each expected position builds on the one before.
TEST(RingBuffer, SmallPageGetsExactlyItsSizeAndWrapsThroughTheOverflowArea) {
  RingBuffer ring;
  ASSERT_TRUE(ring.InitRingBuffer(SmallCis(16, 4)));
  EXPECT_EQ(ring.Lag(), 16u);
  // Four page lines of 16 bytes plus one lag of 16 give 80 bytes. RingSize is the allocation
  // without that lag, 64, and it is also the most the ring holds at once.
  EXPECT_EQ(ring.AllocationSize(), 16u * 4 + 16);
  EXPECT_EQ(ring.RingSize(), 64u);

  std::vector<uint8_t> out(16);
  EXPECT_EQ(ring.RingRead(out.data(), 16), 0u);  // below the lag
  for (uint8_t i = 0; i < 4; ++i) ASSERT_EQ(ring.RingWrite(Line(16, i).data(), 16), 16u);
  EXPECT_EQ(ring.RingWrite(Line(1, 9).data(), 1), 0u);  // full: nothing written
  EXPECT_EQ(ring.FillCount(), 64u);

  // Reading one line frees 16 bytes, which makes room for the fifth line below. That line lands in
  // bytes 64 to 79, the overflow area.
  ASSERT_EQ(ring.RingRead(out.data(), 16), 16u);
  EXPECT_EQ(out, Line(16, 0));
  // Ends exactly at the allocation end: no wrap yet.
  ASSERT_EQ(ring.RingWrite(Line(16, 4).data(), 16), 16u);
  EXPECT_EQ(ring.WritePosition(), ring.AllocationSize());
  for (uint8_t i = 1; i < 4; ++i) {
    ASSERT_EQ(ring.RingRead(out.data(), 16), 16u);
    EXPECT_EQ(out, Line(16, i));
  }
  EXPECT_EQ(ring.ReadPosition(), ring.RingSize());  // next line from the overflow area
  // The next write wraps first: overflow area mirrored, data continue at lag.
  ASSERT_EQ(ring.RingWrite(Line(16, 5).data(), 16), 16u);
  EXPECT_EQ(ring.WritePosition(), 32u);
  ASSERT_EQ(ring.RingRead(out.data(), 16), 16u);
  EXPECT_EQ(out, Line(16, 4));
  EXPECT_EQ(ring.ReadPosition(), 16u);
  ASSERT_EQ(ring.RingRead(out.data(), 16), 16u);
  EXPECT_EQ(out, Line(16, 5));
  EXPECT_EQ(ring.FillCount(), 0u);
}

TEST(RingBuffer, WriteCrossingTheEndIsSplit) {
  RingBuffer ring;
  ASSERT_TRUE(ring.InitRingBuffer(SmallCis(16, 4)));
  std::vector<uint8_t> page(48);
  std::iota(page.begin(), page.end(), 0);
  // Three lines leave the write position at 48, which is 32 bytes short of the allocation end at
  // 80.
  ASSERT_EQ(ring.RingWrite(page.data(), 48), 48u);
  std::vector<uint8_t> out(16);
  ASSERT_EQ(ring.RingRead(out.data(), 16), 16u);
  ASSERT_EQ(ring.RingRead(out.data(), 16), 16u);
  std::vector<uint8_t> more(40);
  std::iota(more.begin(), more.end(), 48);
  ASSERT_EQ(ring.RingWrite(more.data(), 40), 40u);  // 32 up to the end, 8 after the wrap
  // 48 bytes written less 32 read leave 16, and the 40 new ones make 56. Bytes mirrored by the
  // wrap must not be counted twice.
  EXPECT_EQ(ring.FillCount(), 56u);
  EXPECT_EQ(ring.WritePosition(), 16u + 8u);
  // Each byte carries its place in the stream, so a misplaced split shows as a jump in the values.
  // The line starting with 64 is the one that fills the overflow area. The last 8 bytes written
  // are half a line and stay in the ring.
  for (uint8_t first : {32, 48, 64}) {
    ASSERT_EQ(ring.RingRead(out.data(), 16), 16u);
    for (uint8_t i = 0; i < 16; ++i) ASSERT_EQ(out[i], first + i);
  }
}

// One ring object is set up again and again here, so each InitRingBuffer has to work out the lag
// and the allocation afresh and keep nothing from the larger or smaller set-up before it.
TEST(RingBuffer, SizingFollowsTheLagAndThePage) {
  RingBuffer ring;
  // A page beyond 32 bits leaves the allocation at max(3 x lag, 32 MiB).
  RingSetupInputs in = SmallCis(4096, 0x7FFFFFFF);
  // The lag is only 4096 bytes, three of them being 12288, so the 32 MiB side of the maximum
  // decides.
  ASSERT_TRUE(ring.InitRingBuffer(in));
  EXPECT_EQ(ring.AllocationSize(), 0x2000000u);
  // A large lag: three lags.
  in = SmallCis(4096, 0x7FFFFFFF);
  in.bitsPerPixel = 24;
  in.sensorType = kSensorCCD;
  in.colorLineDistance = 1000;  // lag = 2001 lines of 12288 bytes
  ASSERT_TRUE(ring.InitRingBuffer(in));
  EXPECT_EQ(ring.Lag(), 2001u * 12288);
  // 2001 x 12288 is 24588288 bytes, and three times that, 73764864, is above the 33554432 bytes of
  // the floor.
  EXPECT_EQ(ring.AllocationSize(), 3u * 2001 * 12288);
  // A larger floor asked for (benchmarks); a smaller one keeps 32 MiB.
  in = SmallCis(4096, 0x7FFFFFFF);
  in.minimumAllocation = 64u << 20;
  ASSERT_TRUE(ring.InitRingBuffer(in));
  EXPECT_EQ(ring.AllocationSize(), 64u << 20);
  in.minimumAllocation = 1024;
  ASSERT_TRUE(ring.InitRingBuffer(in));
  EXPECT_EQ(ring.AllocationSize(), 0x2000000u);
}

// Every case starts from the same accepted 64-pixel, 8-line page and edits only the fields that
// break one rule. Keep the starting page valid when adding a case, or the refusal may come from
// something else.
TEST(RingBuffer, RefusedSetups) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*edit)(RingSetupInputs&);
    uint16_t error;
  };
  const Case cases[] = {
      {"zero width", [](RingSetupInputs& in) { in.width = 0; }, kErrSetup},
      {"bits", [](RingSetupInputs& in) { in.bitsPerPixel = 16; }, kErrSetup},
      {"sensor type", [](RingSetupInputs& in) { in.sensorType = 4; }, kErrSetup},
      {"division mode", [](RingSetupInputs& in) { in.divisionMode = 4; }, kErrSetup},
      {"ccd division mode", [](RingSetupInputs& in) { in.sensorType = 0; in.divisionMode = 5; }, kErrSetup},
      {"two-row mode 3",
       [](RingSetupInputs& in) { in.sensorType = 0; in.staggerDistance2 = 2; in.divisionMode = 3; },
       kErrSetup},
      {"source", [](RingSetupInputs& in) { in.sensorType = 0; in.source = 6; }, kErrSetup},
      {"line order", [](RingSetupInputs& in) { in.sensorType = 0; in.lineOrder[0] = 2; }, kErrSetup},
      {"left of the device start", [](RingSetupInputs& in) { in.deviceLeft = 8; }, kErrSetup},
      {"wider than the device line", [](RingSetupInputs& in) { in.left = 8; }, kErrSetup},
      {"four-row rows beyond the lag",
       [](RingSetupInputs& in) {
         in.sensorType = 0;
         in.divisionMode = 2;
         in.staggerDistance4[0] = 9;  // S4 (the lag's row) is smaller
         in.staggerDistance4[3] = 1;
       },
       kErrSetup},
      {"lens lines below zero",
       [](RingSetupInputs& in) {
         // Two colour rows one line apart add 2 lines, while this lens id at 9600 takes away 4 for
         // each of the two colour steps: 2 - 4 - 4 = -6.
         in.sensorType = 0;
         in.colorLineDistance = 1;
         in.lensAdjust = 1;
         in.lensAdjustId = 2700;
         in.yResolution = 9600;
       },
       kErrSetup},
      {"raw line beyond 32 bits", [](RingSetupInputs& in) { in.bitsPerPixel = 48; in.deviceWidth = 0x40000000; }, kErrSetup},
      {"lag beyond 32 bits",
       [](RingSetupInputs& in) { in.sensorType = 0; in.bitsPerPixel = 24; in.colorLineDistance = 0x10000000; },
       kErrRingMemory},
      {"simple read larger than the ring",
       [](RingSetupInputs& in) { in.simpleRead = true; in.deviceLines = 0x7FFFFFFF; }, kErrSetup},
  };
  for (const Case& c : cases) {
    RingSetupInputs in = SmallCis(64, 8);
    c.edit(in);
    RingBuffer ring;
    EXPECT_FALSE(ring.InitRingBuffer(in)) << c.name;
    // The code separates inputs that make no sense from a lag too large to allocate, so callers
    // can tell the two apart.
    EXPECT_EQ(ring.LastError(), c.error) << c.name;
    std::vector<uint8_t> out(1024);
    // The output buffer is large enough for any of these lines, so the 0 comes from the refused
    // set-up and not from a short length.
    EXPECT_EQ(ring.RingRead(out.data(), 1024), 0u) << c.name;
  }
}

TEST(RingBuffer, ShortLengthIsRefusedWithoutWriting) {
  RingBuffer ring;
  ASSERT_TRUE(ring.InitRingBuffer(SmallCis(16, 4)));
  ASSERT_EQ(ring.RingWrite(Line(16, 7).data(), 16), 16u);
  std::vector<uint8_t> out(16, 0);
  // A complete line is waiting, so only the length, one byte below the line, can be the reason for
  // the 0. The line must stay in the ring for a later read.
  EXPECT_EQ(ring.RingRead(out.data(), 15), 0u);
  EXPECT_EQ(ring.LastError(), kErrBadArgument);
  EXPECT_EQ(out, Line(16, 0));
  EXPECT_EQ(ring.FillCount(), 16u);
}

TEST(RingBuffer, SimpleReadCopiesWhatIsThere) {
  RingBuffer ring;
  RingSetupInputs in = SmallCis(16, 4);
  in.simpleRead = true;
  ASSERT_TRUE(ring.InitRingBuffer(in));
  std::vector<uint8_t> data(40);
  std::iota(data.begin(), data.end(), 1);
  ASSERT_EQ(ring.RingWrite(data.data(), 40), 40u);
  std::vector<uint8_t> out(64);
  // Asking for more than the 40 bytes present returns nothing at all and consumes nothing, as the
  // next two reads show.
  EXPECT_EQ(ring.RingReadSimple(out.data(), 41), 0u);
  EXPECT_EQ(ring.RingReadSimple(out.data(), 10), 10u);
  EXPECT_EQ(out[9], 10);
  EXPECT_EQ(ring.RingReadSimple(out.data(), 0), 30u);  // everything left
  // The data count up from 1, so after 10 bytes the next value is 11 and the last of the remaining
  // 30 is 40.
  EXPECT_EQ(out[0], 11);
  EXPECT_EQ(out[29], 40);
  EXPECT_EQ(ring.FillCount(), 0u);
}

TEST(RingBuffer, ToneTablesApplyToFlatbedAndFilmOnly) {
  std::vector<uint16_t> red(65536), green(65536), blue(65536);
  for (uint32_t i = 0; i < 65536; ++i) {
    // Each channel gets its own one-to-one table, so a sample that skips its table or goes through
    // another channel's comes out wrong.
    red[i] = static_cast<uint16_t>(i ^ 0x1111);
    green[i] = static_cast<uint16_t>(i ^ 0x2222);
    blue[i] = static_cast<uint16_t>(i ^ 0x4444);
  }
  struct Case {
    uint32_t bits, source;
    uint8_t film;
    bool toned;
  };
  // For source 2 the film flag decides, with all else equal. The last case shows that 24-bit data
  // pass untouched even from source 0, where 48-bit data are toned.
  for (const Case& c : {Case{48, 0, 0, true}, Case{48, 1, 0, false}, Case{48, 2, 0, false},
                        Case{48, 2, 1, true}, Case{24, 0, 0, false}}) {
    RingSetupInputs in = SmallCis(4, 2);
    in.bitsPerPixel = c.bits;
    in.source = c.source;
    in.filmFlag = c.film;
    in.toneTables[0] = red.data();
    in.toneTables[1] = green.data();
    in.toneTables[2] = blue.data();
    RingBuffer ring;
    ASSERT_TRUE(ring.InitRingBuffer(in));
    const uint32_t bytes = 4 * c.bits / 8;
    std::vector<uint8_t> raw(bytes);
    std::iota(raw.begin(), raw.end(), 0x30);
    ASSERT_EQ(ring.RingWrite(raw.data(), bytes), bytes);
    std::vector<uint8_t> out(bytes);
    ASSERT_EQ(ring.RingRead(out.data(), bytes), bytes);
    if (!c.toned) {
      EXPECT_EQ(out, raw);
      // The check below reads 12 samples of two bytes. The 24-bit line has only 12 bytes, so it
      // must not get there.
      continue;
    }
    for (uint32_t i = 0; i < 12; ++i) {
      // Samples are little-endian. The first one, bytes 0x30 and 0x31, is 0x3130 and leaves the
      // red table as 0x2021.
      const uint16_t in16 = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
      const uint16_t want = (i % 3 == 0 ? red : i % 3 == 1 ? green : blue)[in16];
      EXPECT_EQ(out[2 * i] | out[2 * i + 1] << 8, want);
    }
  }
}

TEST(RingBuffer, InfraredGivesOneGraySamplePerPixel) {
  RingSetupInputs in = SmallCis(4, 2);
  in.bitsPerPixel = 48;
  in.infrared = true;
  RingBuffer ring;
  ASSERT_TRUE(ring.InitRingBuffer(in));
  const uint16_t px[12] = {768, 768, 768, 65535, 65535, 65535, 0, 0, 0, 1000, 2000, 3000};
  ASSERT_EQ(ring.RingWrite(reinterpret_cast<const uint8_t*>(px), 24), 24u);
  std::vector<uint8_t> out(32, 0xEE);
  // The result counts pixels, not bytes: one gray byte for each 6-byte pixel asked for, with the
  // remainder dropped, so 25 gives 4.
  EXPECT_EQ(ring.RingRead(out.data(), 25), 25u / 6);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 0);
  // The unequal pixel 1000, 2000, 3000 would give 3 from red alone and 11 from blue alone, so 7
  // rules out both.
  EXPECT_EQ(out[3], 7);
  EXPECT_EQ(out[4], 0xEE);  // nothing past the gray line
}

TEST(RingBuffer, ReaderAndWriterOnTwoThreads) {
  RingSetupInputs in = SmallCis(64, 0x7FFFFFFF);
  RingBuffer ring;
  ASSERT_TRUE(ring.InitRingBuffer(in));
  constexpr uint32_t kLines = 20000;
  std::thread writer([&] {
    for (uint32_t n = 0; n < kLines; ++n) {
      // The fill value is the line number modulo 256, so a line that is lost, repeated or torn no
      // longer matches the reader's own count.
      auto line = Line(64, static_cast<uint8_t>(n));
      while (ring.RingWrite(line.data(), 64) != 64) std::this_thread::yield();
    }
  });
  std::vector<uint8_t> out(64);
  for (uint32_t n = 0; n < kLines; ++n) {
    while (ring.RingRead(out.data(), 64) != 64) std::this_thread::yield();
    ASSERT_EQ(out, Line(64, static_cast<uint8_t>(n)));
  }
  // The writer uses the ring by reference, so it has to finish before the ring goes out of scope.
  writer.join();
}

}  // namespace
}  // namespace dravix::acquisition
