// Encoders and decoders of the scanner commands, byte for byte.
#include "driver/core/operations/frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace dravix::ops;

namespace {

uint32_t be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Modes 1 and 2 swap on the wire: mode 1 is sent as code 2, and mode 2 as code 1. The length field
// stays 0, as no data follows the 16-byte frame.
TEST(Frames, ReserveCarriesTheLockCode) {
  const std::array<std::pair<uint8_t, uint8_t>, 3> cases{{{0, 0}, {1, 2}, {2, 1}}};
  for (auto [mode, code] : cases) {
    uint8_t f[16];
    encodeReserveFrame(f, mode);
    EXPECT_EQ(f[0], 0xDB);
    EXPECT_EQ(f[1], 0x20);
    EXPECT_EQ(f[3], code) << int(mode);
    EXPECT_EQ(be32(f + 12), 0u);
  }
}

TEST(Frames, ReleaseCarriesTheStopFlag) {
  uint8_t f[16];
  encodeReleaseFrame(f, true);
  EXPECT_EQ(f[0], 0xEF);
  EXPECT_EQ(f[6], 1);
  // The same buffer still holds a 1 from the call before, so the encoder has to write the 0
  // itself.
  encodeReleaseFrame(f, false);
  EXPECT_EQ(f[6], 0);
}

TEST(Frames, LampByteAndReadiness) {
  EXPECT_EQ(lampCommandByte(1), 0);
  EXPECT_EQ(lampCommandByte(2), 0);
  EXPECT_EQ(lampCommandByte(4), 1);
  EXPECT_EQ(lampCommandByte(8), 1);
  uint8_t a[16] = {0x06, 0x06};
  // Bit 0 of byte 8 satisfies modes 1 and 12 but not 4; bit 1 satisfies mode 8 but not 1.
  a[8] = 0x01;
  EXPECT_TRUE(lampReady(a, 16, 1));
  EXPECT_TRUE(lampReady(a, 16, 12));
  EXPECT_FALSE(lampReady(a, 16, 4));
  a[8] = 0x02;
  EXPECT_FALSE(lampReady(a, 16, 1));
  EXPECT_TRUE(lampReady(a, 16, 8));
  EXPECT_FALSE(lampReady(a, 8, 8));  // no data byte
}

TEST(Frames, ChecksumMakesTheBlockSumToZero) {
  uint8_t b[32];
  // The fill leaves 7 x 31 + 3 = 220 in the last byte, so a checksum that counted the old value
  // there would fail the test.
  for (int i = 0; i < 32; ++i) b[i] = static_cast<uint8_t>(7 * i + 3);
  checksumBlock(b, 32, 16);
  uint8_t sum = 0;
  for (int i = 16; i < 32; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  EXPECT_EQ(sum, 0);
  EXPECT_TRUE(checksumValid(b, 32, 16));
  checksumBlock(b, 32, 31);  // header reaches the last byte
  EXPECT_EQ(b[31], 0);
}

TEST(Frames, GammaBlockOfAnIdentityTable) {
  std::vector<uint16_t> table(65536);
  for (uint32_t k = 0; k < 65536; ++k) table[k] = static_cast<uint16_t>(k);
  uint16_t points[kGammaPoints];
  sampleGammaPoints(table.data(), points);
  EXPECT_EQ(points[0], 0);
  EXPECT_EQ(points[1], 64);
  EXPECT_EQ(points[1023], 65535);
  // 65535 / 1023 is about 64.06, so rounding down gives 64 for point 1, and the last point lands
  // exactly on 65535.
  for (uint32_t i = 0; i < kGammaPoints; ++i) ASSERT_EQ(points[i], i * 65535u / 1023u);

  std::vector<uint8_t> b(kGammaBlockBytes);
  encodeGammaBlock(b.data(), points, 16);
  EXPECT_EQ(b[0], 0xEE);
  EXPECT_EQ(b[1], 0x20);
  // 2056 bytes follow the frame: 4 ahead of the points, 1024 points of 2 bytes from offset 20 to
  // 2067, and 4 at the end, the last of them the checksum.
  EXPECT_EQ(be32(&b[12]), 2056u);
  EXPECT_EQ(b[16], 0x10);
  EXPECT_EQ(b[17], 0);
  EXPECT_EQ(b[18], 0x08);  // 2052
  EXPECT_EQ(b[19], 0x04);
  EXPECT_EQ(b[22], 64);  // point 1, low byte first
  EXPECT_EQ(b[23], 0);
  EXPECT_EQ(b[20 + 2 * 1023], 0xFF);
  EXPECT_EQ(b[21 + 2 * 1023], 0xFF);
  EXPECT_EQ(b[2068], 0);
  EXPECT_TRUE(checksumValid(b.data(), kGammaBlockBytes, 16));
}

// CCD flatbed, 300 dpi on a 9600 base, left 320 and width 9600 base units, x alignment
// 8, width unit 16, colour line distance 4. Worked out by hand: L = 320 / 32 = 10,
// aligned down to 8; W = 9600 / 32 = 300, plus the 2 pixels the left moved, rounded
// up to 304; H = 300 + 2 x 4 = 308.
TEST(Frames, ScanParameterBlockOfTheReferenceCase) {
  ScanParameterInputs in;
  in.source = 0;
  in.bits = 24;
  in.option25 = 1;  // set by the host layer on CCD sensors
  in.x_resolution = in.y_resolution = 300;
  in.left = 320;
  in.top = 0;
  in.width = 9600;
  in.height = 9600;
  in.conversion_resolution = 9600;
  in.lamp_mode = 1;
  in.x_alignment = 8;
  in.width_unit = 16;
  in.colour_line_distance = 4;
  in.header_length = 16;
  uint8_t block[72];
  ScanParameterArea sent;
  ASSERT_TRUE(encodeScanParameterBlock(block, in, &sent));
  // Bytes 16 to 70 add up to 879, which is 0x6F in one byte, so the checksum is 0x100 - 0x6F =
  // 0x91. Changing one of these bytes means changing the last one too.
  const uint8_t expected[72] = {
      0xD8, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x38,  // frame, 56 bytes follow
      0x01, 0x01, 0x01, 0x00,                                            // flatbed source codes
      0x00, 0x00, 0x00, 0x00,                                            // options
      0x81, 0x2C, 0x81, 0x2C,                                            // 300 | 0x8000 twice
      0x00, 0x00, 0x00, 0x08,                                            // left 8
      0x00, 0x00, 0x00, 0x00,                                            // top 0
      0x00, 0x00, 0x01, 0x30,                                            // width 304
      0x00, 0x00, 0x01, 0x34,                                            // height 308
      0x08, 0x18, 0x00, 0x00, 0xFF, 0x81, 0x00, 0x02, 0x01, 0x00,        // 24 bits, normal mode
      0x00, 0x00, 0x00, 0x00,                                            // 54-57
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                // 58-63
      0x01, 0x00,                                                        // 64, 65
      0x00, 0x00, 0x00, 0x00, 0x00,                                      // 66-70
      0x91,                                                              // checksum
  };
  for (int i = 0; i < 72; ++i) EXPECT_EQ(block[i], expected[i]) << "offset " << i;
  EXPECT_EQ(sent.left, 8u);
  EXPECT_EQ(sent.width, 304u);
  EXPECT_EQ(sent.height, 308u);
}

// A valid request to start from: the base of 1200 over 300 dpi gives a divisor of 4, so 1200 units
// are 300 pixels and a left of 4 x n is pixel n.
ScanParameterInputs basicInputs() {
  ScanParameterInputs in;
  in.bits = 24;
  in.x_resolution = in.y_resolution = 300;
  in.width = in.height = 1200;
  in.conversion_resolution = 1200;
  in.lamp_mode = 1;
  in.header_length = 16;
  return in;
}

TEST(Frames, ScanParameterSourceCodes) {
  struct Case {
    uint8_t source, lamp, byte28;
    std::array<uint8_t, 4> codes;
  };
  // Source 2 changes its first code with the lamp, 3 for lamp mode 8 and 4 for lamp mode 4, while
  // sources 1 and 5 share their codes. Source 4 differs from 3 in the last code and is run with a
  // first mode byte of 4.
  const Case cases[] = {
      {0, 1, 0, {1, 1, 1, 0}}, {1, 1, 0, {2, 1, 1, 1}}, {5, 1, 0, {2, 1, 1, 1}}, {2, 8, 0, {3, 2, 1, 0}},
      {2, 4, 0, {4, 2, 1, 0}}, {3, 1, 0, {2, 1, 3, 3}}, {4, 1, 4, {2, 1, 3, 1}},
  };
  for (const Case& c : cases) {
    ScanParameterInputs in = basicInputs();
    in.source = c.source;
    in.lamp_mode = c.lamp;
    in.mode_bytes[0] = c.byte28;
    uint8_t b[72];
    ASSERT_TRUE(encodeScanParameterBlock(b, in, nullptr)) << int(c.source);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[16 + i], c.codes[i]) << int(c.source) << " code " << i;
  }
  ScanParameterInputs in = basicInputs();
  in.source = 6;
  uint8_t b[72];
  EXPECT_FALSE(encodeScanParameterBlock(b, in, nullptr));
}

TEST(Frames, ScanParameterRefusesValuesWithoutEncoding) {
  uint8_t b[72];
  // Each refusal starts from fresh inputs; a bad value left from the step before would hide a
  // missing check.
  ScanParameterInputs in = basicInputs();
  in.bits = 1;
  EXPECT_FALSE(encodeScanParameterBlock(b, in, nullptr));
  in = basicInputs();
  in.source = 2;
  in.film_type = 2;
  EXPECT_FALSE(encodeScanParameterBlock(b, in, nullptr));
  in = basicInputs();
  in.mode_bytes[1] = 3;
  EXPECT_FALSE(encodeScanParameterBlock(b, in, nullptr));
  in = basicInputs();
  in.scan_mode = 4;
  EXPECT_FALSE(encodeScanParameterBlock(b, in, nullptr));
}

TEST(Frames, SpecialModeSkipsAlignmentAndExtraLines) {
  ScanParameterInputs in = basicInputs();
  in.scan_mode = 2;
  in.simple_read = true;
  in.mode_bytes[1] = 1;
  in.mode_bytes[2] = 3;
  in.mode_bytes[8] = 2;
  // With the usual alignment pixel 13 would drop to 8 and the width would grow to 305 and round up
  // to 320; the colour line distance would add 10 lines to the height. Scan mode 2 sends 13, 300
  // and 300 unchanged.
  in.left = 4 * 13;  // 13 pixels
  in.x_alignment = 8;
  in.width_unit = 16;
  in.colour_line_distance = 5;
  uint8_t b[72];
  ASSERT_TRUE(encodeScanParameterBlock(b, in, nullptr));
  EXPECT_EQ(b[49], 0x83);
  EXPECT_EQ(b[50], 0x00);
  EXPECT_EQ(b[47], 2);  // density code kept
  EXPECT_EQ(be32(b + 28), 13u);
  EXPECT_EQ(be32(b + 36), 300u);
  EXPECT_EQ(be32(b + 40), 300u);
  EXPECT_EQ(b[58], 1);
  EXPECT_EQ(b[59], 1);
  EXPECT_EQ(b[60], 0);
  EXPECT_EQ(b[64], 2);
  EXPECT_EQ(b[65], 1);
  EXPECT_TRUE(checksumValid(b, 72, 16));
}

TEST(Frames, DoubleResolutionDoublesTheRequestedArea) {
  ScanParameterInputs in = basicInputs();
  in.x_resolution = in.y_resolution = 150;
  in.requested_x = in.requested_y = 75;
  // The width alone could not show which area is used, since 1200 units at 150 dpi are 150 pixels
  // as well. The height can: 800 requested units give 2 x 800 / 16 = 100, while the working height
  // of 1200 would give 150.
  in.requested_left = 32, in.requested_top = 16, in.requested_width = 1200, in.requested_height = 800;
  in.double_resolution = true;
  uint8_t b[72];
  ASSERT_TRUE(encodeScanParameterBlock(b, in, nullptr));
  EXPECT_EQ(b[24], 0x80);
  EXPECT_EQ(b[25], 150);
  EXPECT_EQ(be32(b + 28), 4u);    // 2 x 32 / 16
  EXPECT_EQ(be32(b + 32), 2u);    // 2 x 16 / 16
  EXPECT_EQ(be32(b + 36), 150u);  // 2 x 1200 / 16
  EXPECT_EQ(be32(b + 40), 100u);
}

TEST(Frames, LensOffsets) {
  struct Case {
    uint16_t id, y;
    int32_t lines;
  };
  // The line count follows the y resolution: id 2500 gives 1 line at 1200, 2 at 2400, 4 at 4800
  // and 8 at 9600, but none at 600. Ids 2573, 2600 and 2624 give none, and 2700 moves the other
  // way.
  const Case cases[] = {{0, 2400, 0},    {2600, 2400, 0}, {2573, 2400, 0},  {2624, 2400, 0}, {2700, 2400, -2},
                        {2500, 2400, 2}, {2500, 1200, 1}, {2500, 4800, 4}, {2500, 9600, 8}, {2500, 600, 0}};
  for (const Case& c : cases) EXPECT_EQ(lensOffset(c.id, c.y), c.lines) << c.id << " at " << c.y;
}

TEST(Frames, NegativeLensOffsetNeverWrapsTheHeight) {
  ScanParameterInputs in = basicInputs();
  in.y_resolution = 1200;
  in.x_resolution = 1200;
  // With no height to subtract from, a negative offset must stop at 0; in unsigned arithmetic it
  // would wrap to nearly 2^32 lines.
  in.height = 0;
  in.lens_adjust = true;
  in.lens_id = 3000;
  uint8_t b[72];
  ASSERT_TRUE(encodeScanParameterBlock(b, in, nullptr));
  EXPECT_EQ(be32(b + 40), 0u);
}

TEST(Frames, ZeroAlignmentAndWidthUnitCountAsOne) {
  ScanParameterInputs in = basicInputs();
  in.left = 4 * 7;
  in.x_alignment = 0;
  in.width_unit = 0;
  uint8_t b[72];
  ASSERT_TRUE(encodeScanParameterBlock(b, in, nullptr));
  EXPECT_EQ(be32(b + 28), 7u);
  EXPECT_EQ(be32(b + 36), 300u);
}

std::vector<uint8_t> statusAnswer(uint8_t b8, uint8_t b9, uint8_t b10) {
  std::vector<uint8_t> a(24, 0);
  a[0] = a[1] = 0x06;
  a[8] = b8, a[9] = b9, a[10] = b10;
  // The same in each answer: 4 and 8 decode to unit modes 3 and 4, and 0x0A, 0x8C is the lens id
  // 2700, high byte first.
  a[19] = 4, a[20] = 8, a[21] = 0x0A, a[22] = 0x8C;
  return a;
}

TEST(Frames, ScannerStatusDecoding) {
  struct Case {
    uint8_t b8, b9, b10, method;
    bool last_page;
    uint16_t error;
    uint8_t byte2;
  };
  const Case cases[] = {
      {0x00, 0xFF, 0, 0x07, false, 0, 0},           // no feeder: state not read
      {0x02, 0x02, 0, 0x07, false, 103 << 8, 0},    // jam
      {0x02, 0x08, 0, 0x07, false, 9 << 8, 0},      // too long
      {0x02, 0x10, 0, 0x07, false, 118 << 8, 0},    // size mismatch
      {0x02, 0x01, 1, 0x07, false, 0, 1},           // both sides: empty
      {0x02, 0x01, 2, 0x07, false, 0, 0x10},        // both sides: second state
      {0x02, 0x01, 0, 0x03, false, 0, 1},           // feeder only: byte 9 itself
      {0x02, 0x00, 0, 0x03, true, 0, 1},            // last page announced by the thread
      {0x02, 0x00, 0, 0x01, false, 0, 0},           // no feeder method
  };
  for (const Case& c : cases) {
    OpuDecoded d;
    const std::vector<uint8_t> a = statusAnswer(c.b8, c.b9, c.b10);
    EXPECT_EQ(decodeScannerStatus(a.data(), 24, c.method, c.last_page, &d), c.error) << int(c.b9);
    // Byte 2 of the record is compared only in rows without an error; the fields below must be
    // right in error rows too, as GetOPUMode stores them before it looks at the failure.
    if (!c.error) {
      EXPECT_EQ(d.record[2], c.byte2) << int(c.b9) << "/" << int(c.b10);
    }
    EXPECT_EQ(d.unit_mode_a, 3);
    EXPECT_EQ(d.unit_mode_b, 4);
    EXPECT_EQ(d.lens_id, 0x0A8C);
    EXPECT_EQ(d.record[1], (c.b8 >> 1) & 1);
  }
  OpuDecoded d;
  const std::vector<uint8_t> a = statusAnswer(0, 0, 0);
  // Sixteen bytes end before the unit modes at 19 and 20, so the answer is refused with category
  // 155, detail 52.
  EXPECT_EQ(decodeScannerStatus(a.data(), 16, 7, false, &d), (155 << 8) | 52);
}

TEST(Frames, FeederStatusDecoding) {
  struct Case {
    uint8_t b8, b9, b10;
    uint16_t result;
  };
  // The results are bare categories, not shifted as in decodeScannerStatus. Category 105 needs a 1
  // in both byte 9 and byte 10; either alone gives 0.
  const Case cases[] = {{0x00, 0, 0, 250},   {0x02, 0x02, 0, 103}, {0x02, 0x08, 0, 9}, {0x02, 0x10, 0, 118},
                        {0x02, 0x01, 1, 105}, {0x02, 0x01, 0, 0},   {0x02, 0x00, 1, 0}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> a = statusAnswer(c.b8, c.b9, c.b10);
    EXPECT_EQ(decodeFeederStatus(a.data(), 24), c.result);
  }
}

TEST(Frames, AGBlockAndAnswer) {
  uint16_t values[21];
  for (int i = 0; i < 21; ++i) values[i] = static_cast<uint16_t>(0x1234 + 0x101 * i);
  uint8_t b[68];
  encodeAGBlock(b, values, 16);
  EXPECT_EQ(b[0], 0xEA);
  // The 52 bytes are 21 values of 2 bytes at 16 to 57, nine zeros and the checksum at 67.
  EXPECT_EQ(be32(b + 12), 52u);
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(b[16 + 2 * i], values[i] >> 8);
    EXPECT_EQ(b[17 + 2 * i], values[i] & 0xFF);
  }
  for (int i = 58; i < 67; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_TRUE(checksumValid(b, 68, 16));

  std::vector<uint8_t> answer(60, 0);
  std::memcpy(answer.data() + 8, b + 16, 42);
  uint16_t back[21] = {};
  ASSERT_TRUE(decodeAGAnswer(answer.data(), 60, back));
  for (int i = 0; i < 21; ++i) EXPECT_EQ(back[i], values[i]);
  // The values start at byte 8 and end before byte 50, so 49 bytes are one short.
  EXPECT_FALSE(decodeAGAnswer(answer.data(), 49, back));
}

TEST(Frames, ButtonStates) {
  uint8_t idx[64];
  const std::array<std::array<uint8_t, 3>, 4> cases{{{0, 0, 0}, {1, 0x80, 1}, {2, 0x80, 2}, {0xFF, 0x80, 4}}};
  for (auto c : cases) {
    ASSERT_TRUE(decodeButtonState(c[0], idx));
    EXPECT_EQ(idx[0], c[1]);
    EXPECT_EQ(idx[3], c[2]);
  }
  EXPECT_FALSE(decodeButtonState(3, idx));
}

TEST(Frames, HostErrorBlock) {
  for (uint16_t kind = 0; kind <= 4; ++kind) {
    uint8_t b[32];
    encodeErrorBlock(b, kind, 16);
    EXPECT_EQ(b[0], 0xDF);
    EXPECT_EQ(be32(b + 12), 16u);
    // Kinds 1 to 3 set one byte each at 16 to 18; kinds 0 and 4 set none but still give a valid
    // block.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b[16 + i], kind == i + 1 ? 1 : 0) << kind;
    EXPECT_TRUE(checksumValid(b, 32, 16));
  }
}

}  // namespace
