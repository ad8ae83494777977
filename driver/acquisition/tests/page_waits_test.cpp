// Waits of the caller's thread that the driver's own state could make endless: a
// page end announced while the ring is full and nobody reads, the drain of an
// unlock after a second announcement, and a read thread that ends before it is
// ready. Time is virtual, so every one-second round passes at once.
#include "driver/acquisition/read_thread.h"
#include "driver/acquisition/signal_group.h"
#include "driver/acquisition/tests/page_fixture.h"
#include "driver/runtime/clock.h"
#include "tools/emulator/wire_fields.h"

namespace dravix::acquisition::page_tests {
namespace {

constexpr uint8_t kRead = 0xD4;

// Full blocks, every one announcing the page end, and never a last block.
std::vector<uint8_t> AnnouncedBlock(const std::vector<uint8_t>& request) {
  const uint32_t asked = emu::getBE32(&request[12]);
  std::vector<uint8_t> a(16 + size_t{asked}, 0x33);
  std::fill(a.begin(), a.begin() + 16, 0);
  a[0] = a[1] = 0x06;
  a[8] = 0x20;
  emu::putBE32(&a[12], asked);
  return a;
}

enum class Ending { Stop, Unlock };

class FullRingTest : public PageOperationsTest, public ::testing::WithParamInterface<Ending> {};

// The page is larger than the ring, the host reads nothing: the thread stalls in
// the announced state with a full ring, and the stop (or the unlock, which first
// sets one block aside and reads on) still returns.
TEST_P(FullRingTest, AnnouncedPageWithAFullRingStillEnds) {
  VirtualClock clock;
  ctx_->device_info->ReadRequestSize = 0x40000;
  emu_.setHandler(kRead, [](emu::Emulator&, const std::vector<uint8_t>& r) { return AnnouncedBlock(r); });
  useGeometry(0, {{300, 300, 0}});
  uint32_t bytes = 0, lines = 0;
  startPage(request(300, 24, 0, 2048 * 32, 8000 * 32), &bytes, &lines);  // about 48 MiB
  ReadThread* t = ctx_->read_thread;
  ASSERT_NE(t, nullptr);
  RaiseSignal(ctx_->sync.start_reading);
  for (int i = 0; i < 100000 && !t->stalledForRoom(); ++i) std::this_thread::sleep_for(100us);
  ASSERT_TRUE(t->stalledForRoom());
  EXPECT_EQ(t->state(), kThreadPageEndAnnounced);
  DIRECTIONCONTROL stop{};
  if (GetParam() == Ending::Unlock) {
    EXPECT_EQ(UnlockScanner(ctx_), 1) << lastError().first << "," << lastError().second;
    EXPECT_EQ(ctx_->read_thread, nullptr);
  }
  EXPECT_EQ(::StopScanEx(ctx_, &stop), 1) << lastError().first << "," << lastError().second;
  EXPECT_EQ(ctx_->read_thread, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Waits, FullRingTest, ::testing::Values(Ending::Stop, Ending::Unlock),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param == Ending::Stop ? "Stop" : "Unlock");
                         });

// A thread that ends before it is ready (its ring, of a lag past 4 GiB, cannot be
// set up) ends the start with the thread's error instead of waiting for a ready
// signal that never comes; no start command is sent and no thread is left.
TEST_F(PageOperationsTest, ThreadEndingBeforeReadyEndsTheStart) {
  VirtualClock clock;
  useGeometry(0, {{300, 300, 0x4000000}});
  SCANPARAMETER p = request(300, 24, 1280, 64 * 32, 8 * 32);
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1) << lastError().first << "," << lastError().second;
  emu_.clearLog();
  DIRECTIONCONTROL start{};
  EXPECT_EQ(::StartScanEx(ctx_, &start), 0);
  EXPECT_EQ(lastError().first, 152) << lastError().second;
  for (const emu::Exchange& e : emu_.log()) EXPECT_NE(e.opcode, 0xD9);
  ASSERT_NE(ctx_->read_thread, nullptr);
  EXPECT_TRUE(ctx_->read_thread->finished());
  setLastErrorDetail(ctx_, 0, 0);
  DIRECTIONCONTROL stop{};
  ::StopScanEx(ctx_, &stop);
  EXPECT_EQ(ctx_->read_thread, nullptr);
}

}  // namespace
}  // namespace dravix::acquisition::page_tests
