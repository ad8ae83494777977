// Generations 4, 5 and 6 of libdravixlld526 through the entries a host calls by name:
// discovery of the generation, the operations of one flatbed page, and the commands
// each generation's read thread sends, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/older/context.h"
#include "tests/e2e/driver526/driver526_library.h"
#include "tools/emulator/older_device.h"
#include "tools/emulator/wire_fields.h"

namespace dravix_e2e {
namespace {

using dravix::older::DIRECTIONCONTROL;
using dravix::older::SCANPARAMETER_07;
using dravix::older::tagDataStatus;

// Scans one small flatbed page per generation through the driver's handle-based entries, against
// an emulated device that logs each exchange. The image is compared with the emulator's chart,
// then the logged requests with byte sequences built here by hand. The library and the table of
// entry pointers are shared by the whole suite, while emulator, device and handle are new for each
// test. The entries work on the handle that a find call returns, and TearDown gives it back. They
// report success as 1, unlike init_driver, which returns 0.
struct ByName {
  int (*find[3])(void**, char*) = {};
  int (*initialise)(void*) = nullptr;
  int (*lock)(void*, uint8_t) = nullptr;
  int (*lamp)(void*, uint8_t) = nullptr;
  int (*gamma)(void*, const uint16_t*, uint8_t, int32_t) = nullptr;
  int (*parameters)(void*, SCANPARAMETER_07*) = nullptr;
  int (*start)(void*) = nullptr;
  int (*data_status)(void*, tagDataStatus*) = nullptr;
  int (*read)(void*, uint8_t*, uint8_t*, uint32_t) = nullptr;
  int (*stop)(void*, const DIRECTIONCONTROL*) = nullptr;
  int (*unlock)(void*) = nullptr;
  int (*terminate)(void**) = nullptr;
};

class Generations526 : public ::testing::TestWithParam<uint8_t> {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(lib().open(&error)) << error;
    ByName& n = names();
    n.find[0] = lib().symbol<int (*)(void**, char*)>("FindScannerEx2004");
    n.find[1] = lib().symbol<int (*)(void**, char*)>("FindScannerEx2005");
    n.find[2] = lib().symbol<int (*)(void**, char*)>("FindScannerEx2006");
    n.initialise = lib().symbol<int (*)(void*)>("InitializeScanner");
    n.lock = lib().symbol<int (*)(void*, uint8_t)>("LockScanner");
    n.lamp = lib().symbol<int (*)(void*, uint8_t)>("SetLamp");
    n.gamma = lib().symbol<int (*)(void*, const uint16_t*, uint8_t, int32_t)>("SetGamma");
    n.parameters = lib().symbol<int (*)(void*, SCANPARAMETER_07*)>("SetScanParameter");
    n.start = lib().symbol<int (*)(void*)>("StartScanEx");
    n.data_status = lib().symbol<int (*)(void*, tagDataStatus*)>("GetDataStatus");
    n.read = lib().symbol<int (*)(void*, uint8_t*, uint8_t*, uint32_t)>("ReadScan");
    n.stop = lib().symbol<int (*)(void*, const DIRECTIONCONTROL*)>("StopScanEx");
    n.unlock = lib().symbol<int (*)(void*)>("UnlockScanner");
    n.terminate = lib().symbol<int (*)(void**)>("TerminateScanner");
    for (auto f : n.find) ASSERT_NE(f, nullptr);
    ASSERT_NE(n.terminate, nullptr);
  }
  // A function-local static, so the library is opened once for the suite and each test sees the
  // same copy, with whatever state the driver keeps in its globals.
  static Driver526Library& lib() {
    static Driver526Library l;
    return l;
  }
  static ByName& names() {
    static ByName n;
    return n;
  }

  void SetUp() override {
    const uint8_t g = GetParam();
    model_ = dravix::fixtures::find_older_model(0x2a6c);
    emulator_ = std::make_unique<dravix::emu::Emulator>(dravix::emu::olderEmulatorModel(*model_, g));
    device_ = std::make_unique<dravix::emu::OlderDevice>(*emulator_, *model_, g);
    // The callbacks are static and carry no object; installing comes first so that they reach this
    // test's emulator.
    emulator_->install();
    ASSERT_EQ(lib().init_driver(dravix::emu::Emulator::readCallback, dravix::emu::Emulator::writeCallback), 0);
    *lib().product_id = 0x2a6c;
  }
  void TearDown() override {
    // Also runs after a failed assertion in the middle of a page. The handle is null if no scanner
    // was found, and then there is nothing to terminate.
    if (handle_) names().terminate(&handle_);
  }

  // One flatbed page of 60 x 30 colour pixels at 300 dpi from (300, 300).
  void scanPage(std::vector<uint8_t>* image, uint32_t* line_bytes) {
    ByName& n = names();
    char port[] = "USB";
    // Generations 4, 5 and 6 use find entries 0, 1 and 2.
    ASSERT_EQ(n.find[GetParam() - 4](&handle_, port), 1);
    ASSERT_EQ(n.initialise(handle_), 1);
    ASSERT_EQ(n.lock(handle_, 2), 1);
    ASSERT_EQ(n.lamp(handle_, 1), 1);
    std::vector<uint16_t> gamma(65536);
    for (uint32_t i = 0; i < gamma.size(); ++i) gamma[i] = static_cast<uint16_t>(i);
    // An identity curve for each of the three colours; 0x20000 is its size in bytes, 65536 entries
    // of 2.
    for (uint8_t c = 1; c <= 3; ++c) ASSERT_EQ(n.gamma(handle_, gamma.data(), c, 0x20000), 1);
    SCANPARAMETER_07 request{};
    request.x_resolution = request.y_resolution = 300;
    // Positions and sizes are in 1/9600 inch, so at 300 dpi a pixel is 32 units: 9600 is pixel
    // 300, 1920 is 60 pixels and 960 is 30 lines.
    request.left = request.top = 9600;
    request.width = 1920;
    request.height = 960;
    request.bits = 24;
    request.byte22 = 0xFF;
    ASSERT_EQ(n.parameters(handle_, &request), 1);
    ASSERT_EQ(n.start(handle_), 1);
    tagDataStatus status{};
    ASSERT_EQ(n.data_status(handle_, &status), 1);
    // 60 pixels of 3 bytes.
    ASSERT_EQ(status.bytes_per_line, 180u);
    ASSERT_EQ(status.lines, 30u);
    *line_bytes = status.bytes_per_line;
    image->assign(size_t{status.bytes_per_line} * status.lines, 0);
    uint8_t flag = 0;
    for (uint32_t y = 0; y < status.lines; ++y)
      ASSERT_EQ(n.read(handle_, &flag, image->data() + size_t{y} * status.bytes_per_line, status.bytes_per_line), 1)
          << "line " << y;
    DIRECTIONCONTROL dc{};
    ASSERT_EQ(n.stop(handle_, &dc), 1);
    ASSERT_EQ(n.unlock(handle_), 1);
  }

  // The framed requests with this opcode, in the order they were sent.
  std::vector<std::vector<uint8_t>> requests(uint8_t opcode) const {
    std::vector<std::vector<uint8_t>> out;
    for (const dravix::emu::Exchange& e : emulator_->log())
      if (e.kind == dravix::emu::ExchangeKind::Framed && e.opcode == opcode) out.push_back(e.request);
    return out;
  }
  // The order of framed commands, with a run of 0xD4 reads folded into one, so that the expected
  // list does not depend on how many reads a page takes. Other repeats are kept, such as the two
  // 0xCF in a row of generation 4.
  std::vector<uint8_t> opcodes() const {
    std::vector<uint8_t> out;
    for (const dravix::emu::Exchange& e : emulator_->log())
      if (e.kind == dravix::emu::ExchangeKind::Framed && (out.empty() || out.back() != e.opcode || e.opcode != 0xD4))
        out.push_back(e.opcode);
    return out;
  }

  const dravix::fixtures::OlderModel* model_ = nullptr;
  // Declared before device_, which is built on it and so must be destroyed first.
  std::unique_ptr<dravix::emu::Emulator> emulator_;
  std::unique_ptr<dravix::emu::OlderDevice> device_;
  void* handle_ = nullptr;
};

// The last byte of a block, chosen so that the bytes from `from` to the end add up to 0 modulo
// 256. A payload sum of 0x30 gives 0xD0, and a sum of 0 gives 0. The last byte itself is left out
// of the sum, so it may hold anything beforehand.
uint8_t checksum(const std::vector<uint8_t>& b, size_t from) {
  uint8_t s = 0;
  for (size_t i = from; i + 1 < b.size(); ++i) s = static_cast<uint8_t>(s + b[i]);
  return static_cast<uint8_t>(0x100 - s);
}

std::vector<uint8_t> expectedWindow(uint8_t generation) {
  using dravix::emu::putBE16;
  using dravix::emu::putBE32;
  // Generation 4 frames the window with 10 bytes and a 16-bit length at byte 7: 10 + 46 = 56. The
  // later ones use 16 bytes and a 32-bit length at byte 12: 16 + 48 = 64.
  if (generation == 4) {
    std::vector<uint8_t> b(56, 0);
    b[0] = 0xDE;
    b[1] = 0x20;
    putBE16(&b[7], 46);
    // 0x812C is 300 (0x012C) with the top bit set.
    putBE16(&b[14], 0x812C);
    putBE16(&b[16], 0x812C);
    putBE32(&b[18], 300);
    putBE32(&b[22], 300);
    putBE32(&b[26], 60);
    putBE32(&b[30], 30);
    b[34] = 8;
    b[35] = 24;
    b[40] = b[41] = 127;
    b[42] = 0xFF;
    putBE16(&b[45], 0x8100);
    b[48] = 2;
    b[49] = 1;
    // Must come after all other fields are set, since it sums the payload from byte 10.
    b[55] = checksum(b, 10);
    return b;
  }
  // The fields lie at the same payload offsets as in generation 4, so each index is 6 higher: the
  // resolution moves from 14 to 20. The two bytes of 127 have no counterpart and stay 0.
  std::vector<uint8_t> b(64, 0);
  b[0] = 0xDE;
  b[1] = 0x20;
  putBE32(&b[12], 48);
  putBE16(&b[20], 0x812C);
  putBE16(&b[22], 0x812C);
  // Generation 6 aligns the window on 32 pixels: from 288, 12 + 60 pixels -> 96.
  putBE32(&b[24], generation == 6 ? 288 : 300);
  putBE32(&b[28], 300);
  putBE32(&b[32], generation == 6 ? 96 : 60);
  putBE32(&b[36], 30);
  b[40] = 8;
  b[41] = 24;
  b[48] = 0xFF;
  putBE16(&b[51], 0x8100);
  b[54] = 2;
  b[55] = 1;
  b[63] = checksum(b, 16);
  return b;
}

TEST_P(Generations526, FlatbedPageAndItsCommands) {
  const uint8_t g = GetParam();
  std::vector<uint8_t> image;
  uint32_t line_bytes = 0;
  scanPage(&image, &line_bytes);
  // An ASSERT in scanPage leaves only that function, so the test has to stop here itself.
  if (HasFatalFailure()) return;

  dravix::emu::PageRequest page;
  page.xResolution = page.yResolution = 300;
  page.bitsPerPixel = 24;
  // The page starts at pixel 300 in each generation. In generation 6 the window starts at 288 and
  // is 96 wide, so this also checks that the extra pixels on both sides are dropped.
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 60; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(image[y * line_bytes + 3 * x + c], dravix::emu::TestChart(page, 300 + y, 300 + x, c))
            << y << " " << x << " " << c;

  // Status at initialise; the thread's set-up, poll, feeder check and reads; the Stop
  // and the status of the unlock.
  std::vector<uint8_t> expected;
  if (g == 4) expected = {0xF3, 0xCF, 0xCF, 0xDB, 0xDD, 0xDE, 0xF3, 0xF3, 0xD4, 0xEF, 0xF3};
  if (g == 5) expected = {0xF3, 0xDB, 0xDD, 0xEE, 0xDE, 0xF3, 0xF3, 0xD4, 0xEF, 0xF3};
  if (g == 6) expected = {0xF3, 0xDB, 0xDD, 0xEE, 0xDE, 0xF3, 0xF3, 0xD4, 0xEF, 0xF3};
  EXPECT_EQ(opcodes(), expected);

  const auto windows = requests(0xDE);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0], expectedWindow(g));

  const auto units = requests(0xDD);
  ASSERT_EQ(units.size(), 1u);
  // Length of the frame before the payload, as in expectedWindow.
  const size_t frame = g == 4 ? 10 : 16;
  ASSERT_EQ(units[0].size(), frame + (g == 4 ? 10 : 12));
  EXPECT_EQ(units[0][frame], 1);  // the flatbed ("Book")
  EXPECT_EQ(units[0][frame + 1], g == 4 ? 0 : 1);
  EXPECT_EQ(units[0].back(), checksum(units[0], frame));

  const auto reads = requests(0xD4);
  ASSERT_FALSE(reads.empty());
  if (g == 4) {
    // 24-bit request size: the table's 1 MiB + the 4-byte read header of generation 4.
    EXPECT_EQ(reads[0], (std::vector<uint8_t>{0xD4, 0x20, 0, 0, 0, 0, 0x10, 0x00, 0x04, 0}));
    const auto memory = requests(0xCF);
    ASSERT_EQ(memory.size(), 2u);
    // A 10-byte frame and a 10-byte payload; the payload's only other non-zero byte is 1, hence
    // the checksum 0xFF.
    EXPECT_EQ(memory[0], (std::vector<uint8_t>{0xCF, 0x60, 0, 0, 0, 0, 0, 0, 10, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(dravix::emu::getBE32(&memory[1][12]), 2097152u);
    EXPECT_TRUE(requests(0xEE).empty());
  } else {
    EXPECT_EQ(reads[0].size(), 16u);
    // The same 1 MiB of data as in generation 4, but with 8 bytes added instead of 4, and the
    // length in a 32-bit field.
    EXPECT_EQ(dravix::emu::getBE32(&reads[0][12]), 1048576u + 8u);
    const auto gamma = requests(0xEE);
    ASSERT_EQ(gamma.size(), 1u);
    ASSERT_EQ(gamma[0].size(), g == 5 ? 4120u : 2072u);
    EXPECT_EQ(gamma[0][16], 0x10);
    // The length at byte 18 counts what follows it: 4120 - 20 = 4100 and 2072 - 20 = 2052.
    EXPECT_EQ(dravix::emu::getBE16(&gamma[0][18]), g == 5 ? 4100 : 2052);
    // Point i comes from curve entry 16 * i, whose high byte is i / 16: point 255 is entry 4080,
    // 0x0FF0, so 15 is expected. The step of 255 samples 17 points, from 0 to 4080.
    if (g == 5) {
      // 4096 points, the whole curve: the high byte of every 16th entry.
      for (uint32_t i = 0; i < 4096; i += 255) EXPECT_EQ(gamma[0][20 + i], i / 16) << i;
    } else {
      // Here 1024 points of two bytes each. The last must be the full 0xFFFF; plainly taking every
      // 64th entry would end at 65472, 0xFFC0.
      EXPECT_EQ(gamma[0][20], 0);
      EXPECT_EQ(gamma[0][20 + 2 * 1023], 0xFF);
      EXPECT_EQ(gamma[0][20 + 2 * 1023 + 1], 0xFF);
    }
    EXPECT_EQ(gamma[0].back(), checksum(gamma[0], 16));
  }
}

// The values also select the find entry, as value minus 4, so another generation needs its own
// entry in ByName::find.
INSTANTIATE_TEST_SUITE_P(Generation, Generations526, ::testing::Values(4, 5, 6),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return "Generation" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace dravix_e2e
