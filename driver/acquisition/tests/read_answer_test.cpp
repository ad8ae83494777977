// Read answers the device gets wrong or hands out in pieces, and the page reads
// that have nothing to read from: the read thread must end with an error instead
// of overrunning its buffer, wait for bytes that have not arrived, and never spin.
#include "driver/acquisition/read_thread.h"
#include "driver/acquisition/signal_group.h"
#include "driver/acquisition/tests/page_fixture.h"
#include "driver/runtime/clock.h"
#include "tools/emulator/wire_fields.h"

namespace dravix::acquisition::page_tests {
namespace {

constexpr uint8_t kRead = 0xD4;

// A read answer with status bits, padding count and data length as given; `data`
// bytes follow the 16-byte header (at most what a test needs to send).
std::vector<uint8_t> Answer(uint8_t bits, uint8_t padding, uint32_t length, uint32_t data) {
  std::vector<uint8_t> a(16 + data, 0x5A);
  a[0] = a[1] = 0x06;
  for (int i = 2; i < 16; ++i) a[i] = 0;
  a[8] = bits;
  a[10] = padding;
  emu::putBE32(&a[12], length);
  return a;
}

std::pair<uint16_t, uint16_t> Error(uint16_t c, uint16_t d) { return {c, d}; }

uint32_t Asked(const std::vector<uint8_t>& request) { return emu::getBE32(&request[12]); }

class ReadAnswerTest : public PageOperationsTest {
 protected:
  // Serves every read command from `make` (installed ahead of the page device).
  void serveReads(std::function<std::vector<uint8_t>(uint32_t asked, uint32_t index)> make) {
    emu_.setHandler(kRead, [this, make](emu::Emulator&, const std::vector<uint8_t>& r) {
      return make(Asked(r), reads_++);
    });
  }
  void startGrayPage() {
    useGeometry(0, {{300, 300, 0}});
    uint32_t bytes = 0, lines = 0;
    startPage(request(300, 8, 1280, 64 * 32, 128 * 32), &bytes, &lines);  // holds a whole answer
    bytes_ = bytes;
  }
  uint32_t bytes_ = 0;
  std::atomic<uint32_t> reads_{0};
};

struct BadAnswerCase {
  const char* name;
  uint8_t padding;
  int64_t lengthOverAsked;  // data length announced: asked + this (or `length` when 0)
  uint32_t length;
  uint32_t data;            // bytes actually sent after the header
};

class BadAnswerTest : public ReadAnswerTest, public ::testing::WithParamInterface<BadAnswerCase> {};

// The thread ends with (155, 52) at the first such answer: no overrun, no further
// read command, and the read reports the error.
TEST_P(BadAnswerTest, EndsTheThreadWithAnError) {
  const BadAnswerCase& c = GetParam();
  serveReads([&c](uint32_t asked, uint32_t) {
    const uint32_t length = c.lengthOverAsked ? static_cast<uint32_t>(asked + c.lengthOverAsked) : c.length;
    return Answer(0, c.padding, length, c.data);
  });
  startGrayPage();
  std::vector<uint8_t> line(bytes_ + 16, 0xA5);
  EXPECT_FALSE(readLine(line.data(), bytes_));
  EXPECT_EQ(lastError(), Error(155, 52));
  EXPECT_EQ(reads_.load(), 1u);
  setLastErrorDetail(ctx_, 0, 0);
  DIRECTIONCONTROL stop{};
  ::StopScanEx(ctx_, &stop);
}

const BadAnswerCase kBadAnswers[] = {
    {"LengthOneAboveTheBuffer", 0, 1, 0, 64},
    {"LengthFarAboveTheBuffer", 0, 0, 0xFFFFFFF0u, 64},
    {"PaddingAboveTheLength", 10, 0, 4, 4},
};

INSTANTIATE_TEST_SUITE_P(Answers, BadAnswerTest, ::testing::ValuesIn(kBadAnswers),
                         [](const ::testing::TestParamInfo<BadAnswerCase>& info) { return std::string(info.param.name); });

// Read request sizes of the model table, by port kind: only the size of the port in
// use is asked for, so only that one must be usable (1 byte to 16 MiB).
struct RequestSizeCase {
  const char* name;
  uint8_t port;             // PortType of the ability
  uint32_t usb, network16;  // sizes of the plain port and of port kind 16
  bool reads;
};

class RequestSizeTest : public ReadAnswerTest, public ::testing::WithParamInterface<RequestSizeCase> {};

TEST_P(RequestSizeTest, OnlyThePortInUseCounts) {
  const RequestSizeCase& c = GetParam();
  ctx_->ability->PortType = c.port;
  ctx_->device_info->ReadRequestSize = c.usb;
  ctx_->device_info->ReadRequestSize16 = c.network16;
  auto reads = std::make_shared<std::atomic<uint32_t>>(0);
  emu_.addObserver([reads](uint8_t opcode, const std::vector<uint8_t>&) { *reads += opcode == kRead; });
  useGeometry(0, {{300, 300, 0}});
  SCANPARAMETER p = request(300, 8, 1280, 64 * 32, 8 * 32);
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  DIRECTIONCONTROL start{};
  if (!c.reads) {
    // Refused when the page starts, before any read command.
    EXPECT_EQ(::StartScanEx(ctx_, &start), 0);
    EXPECT_EQ(lastError(), Error(151, 0));
    EXPECT_EQ(reads->load(), 0u);
    setLastErrorDetail(ctx_, 0, 0);
    DIRECTIONCONTROL stop{};
    ::StopScanEx(ctx_, &stop);
    return;
  }
  ASSERT_EQ(::StartScanEx(ctx_, &start), 1) << lastError().first;
  uint32_t words[3] = {};
  ASSERT_EQ(GetDataStatus(ctx_, words), 1);
  std::vector<uint8_t> line(words[0] + 16, 0xA5);
  for (uint32_t j = 0; j < words[1]; ++j) ASSERT_TRUE(readLine(line.data(), words[0])) << "line " << j;
  EXPECT_GT(reads->load(), 0u);
  stopPage();
}

const RequestSizeCase kRequestSizes[] = {
    {"UsbWithoutNetworkSizes", 0, 6000, 0, true},
    {"UsbWithAnOversizedNetworkSize", 0, 6000, 0x7FFFFFFF, true},
    {"SixteenMiB", 0, 16u << 20, 0, true},
    {"UsbSizeZero", 0, 0, 6000, false},
    {"UsbSizeAboveSixteenMiB", 0, (16u << 20) + 1, 6000, false},
    {"NetworkSizeZero", 16, 6000, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Sizes, RequestSizeTest, ::testing::ValuesIn(kRequestSizes),
                         [](const ::testing::TestParamInfo<RequestSizeCase>& info) {
                           return std::string(info.param.name);
                         });

// The largest answer the buffer holds (h + 8 + L equal to it) is taken.
TEST_F(ReadAnswerTest, AnswerFillingTheBufferIsAccepted) {
  serveReads([](uint32_t asked, uint32_t) { return Answer(0x28, 0, asked, asked); });
  startGrayPage();
  std::vector<uint8_t> line(bytes_ + 16, 0xA5);
  ASSERT_TRUE(readLine(line.data(), bytes_)) << lastError().first << "," << lastError().second;
  EXPECT_EQ(line[0], 0x5A);
  stopPage();
}

// Every answer arrives in two reads, the first ending before the data length (bytes
// 12-15): the length is taken only once it is in, and the page comes out whole.
TEST_F(ReadAnswerTest, LengthArrivingInALaterReadIsWaitedFor) {
  useGeometry(0, {{300, 300, 2}});
  auto fresh = std::make_shared<bool>(false);
  emu_.addObserver([fresh](uint8_t opcode, const std::vector<uint8_t>&) { *fresh = opcode == kRead; });
  emu_.setReadLimiter([fresh](uint8_t opcode, uint32_t pending, uint32_t buffer) {
    if (opcode != kRead || !*fresh) return std::min(pending, buffer);
    *fresh = false;
    return std::min<uint32_t>({pending, buffer, 12});
  });
  const SCANPARAMETER p = request(300, 24, 1280, 64 * 32, 12 * 32);
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  const emu::PageRequest dev = page_->lastRequest();
  const int64_t left = p.Left / (kBase / 300);
  readAndCompare(bytes, lines, 64, 3, 1, [&](uint32_t j, uint32_t i, uint32_t k) -> uint32_t {
    return PageValue(dev, dev.top + j, left + i, static_cast<int>(k));
  });
  stopPage();
}

// A poll interval of 0 still sleeps after every empty answer.
TEST_F(ReadAnswerTest, ZeroPollIntervalDoesNotSpin) {
  constexpr uint32_t kEmpty = 40;
  ctx_->device_info->UsbPollInterval = 0;
  serveReads([](uint32_t, uint32_t index) { return Answer(index + 1 < kEmpty ? 0 : 0x28, 0, 0, 0); });
  VirtualClock clock;
  startGrayPage();
  clock.clear();
  ReadThread* t = ctx_->read_thread;
  ASSERT_NE(t, nullptr);
  RaiseSignal(ctx_->sync.start_reading);
  for (int i = 0; i < 20000 && !t->finished(); ++i) std::this_thread::sleep_for(100us);
  ASSERT_TRUE(t->finished());
  EXPECT_EQ(t->state(), kThreadPageEnd);
  EXPECT_EQ(reads_.load(), kEmpty);
  const std::vector<uint32_t> sleeps = clock.sleeps();
  EXPECT_EQ(sleeps.size(), kEmpty);
  for (uint32_t ms : sleeps) EXPECT_GE(ms, 1u);
  stopPage();
}

// A page whose start made no thread has nothing to read: (151, 0), nothing written.
TEST_F(ReadAnswerTest, ReadWithoutAThreadFails) {
  useGeometry(0, {{300, 300, 0}});
  SCANPARAMETER p = request(300, 8, 1280, 64 * 32, 8 * 32);
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  ASSERT_EQ(ctx_->read_thread, nullptr);
  std::vector<uint8_t> line(256, 0xA5);
  uint8_t status = 0;
  EXPECT_EQ(::ReadScan(ctx_, &status, line.data(), 64), 0);
  EXPECT_EQ(lastError(), Error(151, 0));
  for (uint8_t b : line) ASSERT_EQ(b, 0xA5);
}

// A length shorter than one output line is refused (151, 81) before anything is
// written; a whole line then reads as usual.
TEST_F(ReadAnswerTest, ShortLengthIsRefusedWithoutWriting) {
  startGrayPage();
  std::vector<uint8_t> line(bytes_ + 16, 0xA5);
  uint8_t status = 0;
  EXPECT_EQ(::ReadScan(ctx_, &status, line.data(), bytes_ - 1), 0);
  EXPECT_EQ(lastError(), Error(151, 81));
  for (uint8_t b : line) ASSERT_EQ(b, 0xA5);
  setLastErrorDetail(ctx_, 0, 0);
  EXPECT_TRUE(readLine(line.data(), bytes_)) << lastError().first;
  EXPECT_EQ(line[bytes_], 0xA5);
  stopPage();
}

}  // namespace
}  // namespace dravix::acquisition::page_tests
