/*
 * Checks the byte layouts the older driver exchanges with devices of generations 4 to 7, calling
 * its encoders and decoders directly on plain buffers, with no device or context. The cases go
 * from command sizes and frames, through status replies, sense data and read answers, to the
 * payloads of the set-up commands. Two framings run through them: generation 4 has a 10-byte
 * command header and a 2-byte status reply, the later ones a 16-byte header and an 8-byte status
 * reply, so the same field sits at different offsets. The tests share no state, only small helpers
 * that build input or add up a payload.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/core/byte_order.h"
#include "driver/older/blocks.h"
#include "driver/older/commands.h"
#include "driver/older/replies.h"
#include "driver/older/sense.h"

using namespace dravix::older;

namespace {

// Adds the bytes modulo 256. `length` is the end index of the whole frame, not a count from
// `from`: sumFrom(b, 16, 72) covers the 56 payload bytes after a 16-byte header. A result of 0
// means that the payload carries a byte that balances all the others.
uint8_t sumFrom(const uint8_t* b, uint32_t from, uint32_t length) {
  uint8_t s = 0;
  for (uint32_t i = from; i < length; ++i) s = static_cast<uint8_t>(s + b[i]);
  return s;
}

// The sizes follow from the payload length. A command that carries data sends header plus payload
// and gets a bare status back: 52 bytes give 16 + 52 = 68 and 8 in generation 7, but 10 + 52 = 62
// and 2 in generation 4. One that fetches data sends the bare header and gets status plus payload,
// as in 8 + 16 = 24 or 2 + 12 = 14.
TEST(OlderCommands, ShapesPerGeneration) {
  struct Case {
    Command command;
    uint8_t generation;
    uint8_t opcode;
    uint32_t length, send, reply;
  } cases[] = {
      {Command::GetScannerStatus, 7, 0xF3, 16, 16, 24}, {Command::GetScannerStatus, 6, 0xF3, 16, 16, 24},
      {Command::GetScannerStatus, 5, 0xF3, 12, 16, 20}, {Command::GetScannerStatus, 4, 0xF3, 12, 10, 14},
      {Command::SetAGData, 7, 0xEA, 52, 68, 8},         {Command::SetAGData, 4, 0xEA, 52, 62, 2},
      {Command::SetSecondGamma, 7, 0xEE, 2056, 2072, 8}, {Command::SetSecondGamma, 5, 0xEE, 4104, 4120, 8},
      {Command::SetMemory, 4, 0xCF, 10, 20, 2},         {Command::SetScannerUnit, 5, 0xDD, 12, 28, 8},
      {Command::SetScannerUnit, 4, 0xDD, 10, 20, 2},    {Command::SetScanningWindow, 4, 0xDE, 46, 56, 2},
      {Command::SetScanningWindow, 6, 0xDE, 48, 64, 8}, {Command::SetScanParameter, 7, 0xD8, 56, 72, 8},
      {Command::GetErrorInformation, 4, 0xFF, 16, 10, 18}, {Command::GetErrorInformation, 7, 0xFF, 16, 16, 24},
      {Command::GetAGData, 4, 0xF5, 52, 10, 54},        {Command::Stop, 4, 0xEF, 0, 10, 2},
      {Command::GetCalibrationStatus, 7, 0xDA, 8, 16, 16},
  };
  for (const Case& c : cases) {
    CommandShape s{};
    ASSERT_TRUE(commandShape(c.command, c.generation, &s)) << int(c.command) << " " << int(c.generation);
    EXPECT_EQ(s.opcode, c.opcode);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.send_bytes, c.send);
    EXPECT_EQ(s.reply_bytes, c.reply);
  }
  // A command that a generation does not have is refused, and so is a generation below 4, even for
  // Stop, which generation 4 does have.
  CommandShape s{};
  EXPECT_FALSE(commandShape(Command::StartScan, 5, &s));
  EXPECT_FALSE(commandShape(Command::SetMemory, 7, &s));
  EXPECT_FALSE(commandShape(Command::Stop, 3, &s));
}

TEST(OlderCommands, FramesOfBothGenerations) {
  CommandRecord* r4 = newCommand(Command::SetMemory, 4);
  ASSERT_NE(r4, nullptr);
  // Only the 10 header bytes are compared. The payload length, 10, stands in byte 8, the low end
  // of the length field that the read command below fills completely.
  const std::vector<uint8_t> frame4(r4->send, r4->send + 10);
  EXPECT_EQ(frame4, (std::vector<uint8_t>{0xCF, 0x60, 0, 0, 0, 0, 0, 0, 10, 0}));
  EXPECT_STREQ(r4->name, "[MFP Command] Set Memory");
  deleteCommandRecord(r4);
  CommandRecord* r7 = newCommand(Command::GetScannerStatus, 7);
  ASSERT_NE(r7, nullptr);
  EXPECT_EQ(r7->send[0], 0xF3);
  EXPECT_EQ(r7->send[1], 0x20);
  // The later header keeps its length in bytes 12 to 15. For a fetching command this is the
  // payload expected back, 16, while receive_length also counts the 8 status bytes.
  EXPECT_EQ(get_DWORD(r7->send + 12), 16u);
  EXPECT_EQ(r7->receive_length, 24u);
  deleteCommandRecord(r7);

  uint8_t read[16];
  // Generation 4 has three length bytes, 6 to 8, high byte first, so a read there cannot ask for
  // 16 MiB or more. The 16-byte form has a full 32-bit length.
  EXPECT_EQ(buildReadCommand(4, 0x123456, read), 10u);
  EXPECT_EQ((std::vector<uint8_t>(read, read + 10)), (std::vector<uint8_t>{0xD4, 0x20, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0}));
  EXPECT_EQ(buildReadCommand(7, 1048584, read), 16u);
  EXPECT_EQ(read[0], 0xD4);
  EXPECT_EQ(get_DWORD(read + 12), 1048584u);
}

// A result of 0 means that the reason has no code of its own. Generation 5 knows 0x28 and 0x42,
// which 6 and 7 do not, and generation 4 gives no code for any reason listed here.
TEST(OlderReplies, BusyReasonsPerGeneration) {
  struct Case {
    uint8_t reason;
    uint16_t gen5, gen67;
  } cases[] = {{0x01, 112, 112}, {0x11, 113, 113}, {0x18, 114, 114}, {0x28, 115, 0},
               {0x41, 116, 116}, {0x42, 117, 0},   {0x21, 0, 0},     {0x00, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(busyReasonCode(5, c.reason), c.gen5) << int(c.reason);
    EXPECT_EQ(busyReasonCode(6, c.reason), c.gen67);
    EXPECT_EQ(busyReasonCode(7, c.reason), c.gen67);
    EXPECT_EQ(busyReasonCode(4, c.reason), 0);
  }
}

TEST(OlderReplies, StatusWords) {
  uint8_t reply[8] = {0x06, 0x06, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(decodeStatusReply(7, reply, 8, 8).kind, ReplyKind::Acknowledged);
  // The last two arguments are the bytes received and the bytes expected. Two good status bytes
  // out of eight still fail with 155, while the same two are a complete reply in generation 4.
  StatusOutcome shortReply = decodeStatusReply(7, reply, 2, 8);
  EXPECT_EQ(shortReply.kind, ReplyKind::Failed);
  EXPECT_EQ(shortReply.code, 155);
  EXPECT_EQ(decodeStatusReply(4, reply, 2, 2).kind, ReplyKind::Acknowledged);
  reply[0] = reply[1] = 0x15;
  EXPECT_EQ(decodeStatusReply(7, reply, 8, 8).kind, ReplyKind::ErrorInformation);
  reply[0] = reply[1] = 0x14;
  EXPECT_EQ(decodeStatusReply(4, reply, 2, 2).kind, ReplyKind::Retry);  // bare busy
  // Byte 3 holds the busy reason. Generation 5 has a code for 0x28 and reports it as 115;
  // generation 7 has none, so the same reply only asks for a retry.
  reply[3] = 0x28;
  EXPECT_EQ(decodeStatusReply(5, reply, 8, 8).code, 115);
  EXPECT_EQ(decodeStatusReply(7, reply, 8, 8).kind, ReplyKind::Retry);
  EXPECT_EQ(decodeStatusReply(3, reply, 8, 8).code, 250);
  // The two status bytes now differ, 0x12 and 0x14, which matches no known word and ends in 250.
  reply[0] = 0x12;
  EXPECT_EQ(decodeStatusReply(7, reply, 8, 8).code, 250);
}

// Builds fixed-format SCSI sense data. The low four bits of byte 2 are the sense key; 0x20 in the
// same byte is the ILI flag and 0x40 the EOM flag, so 0x23 is key 3 with ILI set.
std::vector<uint8_t> sense(uint8_t byte2, uint8_t asc, uint8_t ascq) {
  std::vector<uint8_t> s(16, 0);
  s[0] = 0x70;
  s[2] = byte2;
  s[12] = asc;
  s[13] = ascq;
  return s;
}

uint16_t numberOf(uint8_t generation, const std::vector<uint8_t>& bytes, bool feeder = false) {
  SenseData d{};
  EXPECT_TRUE(decodeSense(bytes.data(), static_cast<uint32_t>(bytes.size()), &d));
  return lookupSense(generation, d, feeder);
}

// 250 is the answer when no row gives a number, and 0 means no error. The flags in byte 2 take
// part in the match, so one extra bit turns a known error into 250. Generation 4 is looked up
// differently: 04/60/00 has a number in generation 5 but not in 4, and 04/80/04 has one in 4 but
// not in 7.
TEST(OlderSense, TablesPerGeneration) {
  EXPECT_EQ(numberOf(7, sense(0x03, 0x3A, 0x00)), 105);
  EXPECT_EQ(numberOf(7, sense(0x23, 0x3A, 0x00)), 250);  // ILI set: no row
  EXPECT_EQ(numberOf(7, sense(0x20, 0x00, 0x00)), 250);  // ILI row without number
  EXPECT_EQ(numberOf(7, sense(0x00, 0x00, 0x00)), 0);
  // The same sense bytes give 110 or 111, depending on the feeder argument alone.
  EXPECT_EQ(numberOf(7, sense(0x0B, 0x00, 0x00)), 110);
  EXPECT_EQ(numberOf(7, sense(0x0B, 0x00, 0x00), true), 111);
  EXPECT_EQ(numberOf(5, sense(0x04, 0x60, 0x00)), 178);
  EXPECT_EQ(numberOf(4, sense(0x04, 0x60, 0x00)), 250);
  EXPECT_EQ(numberOf(7, sense(0x04, 0x80, 0x04)), 250);
  EXPECT_EQ(numberOf(4, sense(0x04, 0x80, 0x04)), 178);
  EXPECT_EQ(numberOf(6, sense(0x05, 0x2C, 0x00)), 155);
  EXPECT_EQ(numberOf(6, sense(0x03, 0x3B, 0x05)), 103);
  EXPECT_EQ(numberOf(6, sense(0x43, 0x3B, 0x05)), 250);  // EOM set: no row
  SenseData d{};
  // Thirteen bytes end just before index 13, where the qualifier stands, so decoding must refuse
  // them.
  EXPECT_FALSE(decodeSense(sense(0, 0, 0).data(), 13, &d));
  EXPECT_EQ(ErrorNumberTable[71].lun_class, 0xFF);
  EXPECT_EQ(ErrorNumberTable2004[71].lun_class, 0xFF);
  EXPECT_STREQ(ErrorNumberTable[1].message, "Inadequate block length specificaiton");
}

TEST(OlderReplies, ReadAnswers) {
  std::vector<uint8_t> a(16 + 100, 0);
  a[0] = a[1] = 0x06;
  // The lowest bit is set on purpose: page_bits must come back as 0x28, without it.
  a[8] = 0x28 | 0x01;
  set_DWORD(a.data() + 12, 100);
  bool info = false;
  ReadAnswer r{};
  // The two 8s are the status part and the data header, together the 16 bytes before the data;
  // generation 4 passes 2 and 4 for its 6. The next argument is the buffer size, here 1 MiB plus
  // the 16-byte header.
  ASSERT_EQ(decodeReadAnswer(7, a.data(), 116, 8, 8, 1048592, &info, &r), 0);
  EXPECT_EQ(r.page_bits, 0x28);
  EXPECT_EQ(r.data_length, 100u);
  EXPECT_EQ(r.data_offset, 16u);
  EXPECT_EQ(r.block_length, 116u);
  // Seven bytes do not fill the status part and twelve do not fill the 16-byte header, so no
  // length may be taken from either.
  EXPECT_EQ(decodeReadAnswer(7, a.data(), 7, 8, 8, 1048592, &info, &r), 155);
  EXPECT_EQ(decodeReadAnswer(7, a.data(), 12, 8, 8, 1048592, &info, &r), 155);
  EXPECT_EQ(decodeReadAnswer(7, a.data(), 116, 8, 8, 100, &info, &r), 155);  // larger than the buffer
  a[0] = a[1] = 0x14;
  EXPECT_EQ(decodeReadAnswer(7, a.data(), 116, 8, 8, 1048592, &info, &r), 162);
  // A negative answer may stop after its status bytes. It returns 0 like a good one, so a caller
  // must look at `info` before using the decoded fields.
  a[0] = a[1] = 0x15;
  EXPECT_EQ(decodeReadAnswer(7, a.data(), 8, 8, 8, 1048592, &info, &r), 0);
  EXPECT_TRUE(info);
  a[0] = 0x33;
  EXPECT_EQ(decodeReadAnswer(7, a.data(), 116, 8, 8, 1048592, &info, &r), 250);

  // Generation 4: page bits at byte 2, 16-bit length at 4..5 (byte 3 is not part of it).
  std::vector<uint8_t> g(6 + 50, 0);
  g[0] = g[1] = 0x06;
  g[2] = 0x38;
  g[3] = 0x7F;
  set_WORD(g.data() + 4, 50);
  ASSERT_EQ(decodeReadAnswer(4, g.data(), 56, 2, 4, 66560, &info, &r), 0);
  EXPECT_EQ(r.page_bits, 0x38);
  EXPECT_EQ(r.data_length, 50u);
  EXPECT_EQ(r.data_offset, 6u);
  EXPECT_EQ(r.block_length, 56u);
}

WindowInput window(uint16_t x, uint16_t y, uint32_t left, uint32_t width, uint8_t bits) {
  WindowInput in{};
  in.x_resolution = x;
  in.y_resolution = y;
  in.resolution_flag = 0x8000;
  in.left_pixels = left;
  in.width_pixels = width;
  in.device_lines = 10;
  in.bits = bits;
  return in;
}

TEST(OlderBlocks, ScanParameterBlock) {
  uint8_t b[kScanParameterBytes];
  DeviceWindow w{};
  const char* name = nullptr;
  ASSERT_TRUE(encodeScanParameter(window(600, 1200, 100, 1000, 24), b, &w, &name));
  EXPECT_STREQ(name, "Set Scan Parameter(Book)");
  EXPECT_EQ(b[0], 0xD8);
  EXPECT_EQ(get_DWORD(b + 12), 56u);
  EXPECT_EQ(get_WORD(b + 24), 0x8258);
  EXPECT_EQ(get_WORD(b + 26), 0x84B0);
  // The left edge goes down to a multiple of 32, from 100 to 96. The 4 pixels gained there join
  // the width, and 1004 goes up to 1024, so the window still covers what was asked for.
  EXPECT_EQ(w.left, 96u);
  EXPECT_EQ(w.width, 1024u);
  EXPECT_EQ(get_DWORD(b + 28), 96u);
  EXPECT_EQ(get_DWORD(b + 36), 1024u);
  EXPECT_EQ(b[44], 8);
  EXPECT_EQ(b[45], 24);
  EXPECT_EQ(b[16], 1);
  EXPECT_EQ(b[21], 1);
  EXPECT_EQ(b[48], 0xFF);
  EXPECT_EQ(get_WORD(b + 49), 0x8100);
  EXPECT_EQ(sumFrom(b, 16, 72), 0);
  WindowInput feeder = window(300, 300, 0, 100, 8);
  feeder.source = 3;
  ASSERT_TRUE(encodeScanParameter(feeder, b, &w, &name));
  EXPECT_STREQ(name, "Set Scan Parameter(ADF Both Side)");
  EXPECT_EQ((std::vector<uint8_t>(b + 16, b + 20)), (std::vector<uint8_t>{2, 1, 3, 3}));
  EXPECT_EQ(b[44], 4);
  EXPECT_FALSE(encodeScanParameter(window(300, 300, 0, 100, 16), b, &w, &name));
}

TEST(OlderBlocks, ScanningWindows) {
  uint8_t b[kWindowBytes];
  DeviceWindow w{};
  // Without alignments in the input, 1001 pixels become 1008 and 5 become 8, the next multiples of
  // 8. Generation 6 below sets both alignments to 32 and so also moves its left edge.
  ASSERT_TRUE(encodeScanningWindow(5, window(300, 300, 0, 1001, 8), 0, b, &w));
  EXPECT_EQ(w.width, 1008u);
  EXPECT_EQ(get_DWORD(b + 12), 48u);
  EXPECT_EQ(sumFrom(b, 16, 64), 0);
  ASSERT_TRUE(encodeScanningWindow(5, window(300, 300, 0, 5, 24), 0, b, &w));
  EXPECT_EQ(w.width, 8u);
  WindowInput six = window(300, 300, 100, 1000, 24);
  six.left_align = six.width_align = 32;
  ASSERT_TRUE(encodeScanningWindow(6, six, 2, b, &w));
  EXPECT_EQ(w.left, 96u);
  EXPECT_EQ(w.width, 1024u);
  EXPECT_EQ(b[42], 2);
  EXPECT_EQ(get_WORD(b + 51), 0x8100);

  uint8_t c[kWindowBytes2004];
  WindowInput four = window(300, 300, 0, 1001, 8);
  four.byte37 = 2;
  ASSERT_TRUE(encodeScanningWindow2004(four, 0, c, &w));
  EXPECT_EQ(w.width, 1008u);
  // This frame has the 10-byte header, with the payload length in bytes 7 and 8, so its payload
  // sum runs from 10 to 56.
  EXPECT_EQ(get_WORD(c + 7), 46u);
  EXPECT_EQ(c[40], 127);
  EXPECT_EQ(c[51], 2);
  EXPECT_EQ(sumFrom(c, 10, 56), 0);
  EXPECT_FALSE(encodeScanningWindow2004(window(300, 300, 0, 10, 1), 0, c, &w));

  EXPECT_EQ(filmCode(2, 0, 0, true), 2);
  EXPECT_EQ(filmCode(2, 5, 1, true), 2);
  EXPECT_EQ(filmCode(2, 4, 0, false), 1);
  EXPECT_EQ(filmCode(0, 4, 0, false), 0);
}

TEST(OlderBlocks, SetUpCommands) {
  uint16_t values[21];
  for (int i = 0; i < 21; ++i) values[i] = static_cast<uint16_t>(0x0100 + i);
  std::vector<uint8_t> ag4(62, 0), ag7(68, 0);
  encodeAGData(4, values, ag4.data(), 62);
  encodeAGData(7, values, ag7.data(), 68);
  // Generation 4 takes each value low byte first and generation 7 high byte first. 0x0100 shows
  // the difference, being 00 01 in one and 01 00 in the other.
  EXPECT_EQ(ag4[10], 0x00);
  EXPECT_EQ(ag4[11], 0x01);
  EXPECT_EQ(ag7[16], 0x01);
  EXPECT_EQ(ag7[17], 0x00);
  EXPECT_EQ(sumFrom(ag4.data(), 10, 62), 0);
  EXPECT_EQ(sumFrom(ag7.data(), 16, 68), 0);

  std::vector<uint8_t> points(8192);
  for (size_t i = 0; i < points.size(); ++i) points[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> g5(4120, 0);
  encodeSecondGamma(5, points.data(), g5.data(), 4120);
  EXPECT_EQ(g5[16], 0x10);
  // 4100 is the 4096 points plus 4. The points start at byte 20, so the last one taken from the
  // input lands at 4115, and the second half of the 8192 is not needed.
  EXPECT_EQ(get_WORD(g5.data() + 18), 4100);
  EXPECT_EQ(g5[20 + 4095], points[4095]);
  EXPECT_EQ(sumFrom(g5.data(), 16, 4120), 0);

  std::vector<uint8_t> unit(28, 0);
  EXPECT_STREQ(encodeScannerUnit(5, 1, 1, unit.data(), 28), "[MFP Command] Set Scanner Unit (ADF)");
  EXPECT_EQ((std::vector<uint8_t>{unit[16], unit[17], unit[21], unit[22]}), (std::vector<uint8_t>{2, 1, 3, 3}));
  std::vector<uint8_t> unit4(20, 0);
  EXPECT_STREQ(encodeScannerUnit(4, 2, 0, unit4.data(), 20), "[MFP Command] Set Scanner Unit (TPU, Transparency)");
  EXPECT_EQ(unit4[10], 4);
  EXPECT_EQ(unit4[11], 2);

  std::vector<uint8_t> memory(20, 0);
  encodeSetMemory(2097152, memory.data(), 20);
  EXPECT_EQ(memory[10], 1);
  EXPECT_EQ(get_DWORD(memory.data() + 12), 2097152u);
  EXPECT_EQ(sumFrom(memory.data(), 10, 20), 0);
}

TEST(OlderBlocks, GammaPointsInterpolateTheTable) {
  std::vector<uint16_t> table(65536);
  for (uint32_t i = 0; i < 65536; ++i) table[i] = static_cast<uint16_t>(i);
  std::vector<uint16_t> points(1024);
  // Point i stands for table position i * 65535 / 1023, and the identity table makes the value
  // equal to that position. Point 512 falls on 32799.53 and must give 32799, so the fraction is
  // cut off, not rounded. Point 1023 falls exactly on the last entry, with no neighbour after it
  // to interpolate with.
  gammaPoints1024(table.data(), points.data());
  EXPECT_EQ(points[0], 0);
  EXPECT_EQ(points[1], 64);  // 65535 / 1023 = 64.06
  EXPECT_EQ(points[512], 32799);
  EXPECT_EQ(points[1023], 65535);
}

}  // namespace
