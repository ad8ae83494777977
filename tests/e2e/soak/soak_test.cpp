// Soak: a feeder run of DRAVIX_SOAK_PAGES pages (100 unless set) and as many start and
// cancel cycles, printing resident memory and threads every tenth of the run. Resident
// memory may not grow past a small bound from the first tenth on, and no thread may be
// left when the run ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/e2e/scan/scan_session.h"
#include "tests/support/process_usage.h"

namespace scan_e2e {
namespace {

constexpr uint64_t kGrowthBoundKilobytes = 4 * 1024;

uint32_t SoakPages() {
  const char* v = std::getenv("DRAVIX_SOAK_PAGES");
  const long n = v ? std::strtol(v, nullptr, 10) : 100;
  return n >= 10 ? static_cast<uint32_t>(n) : 100;
}

// Prints the run's state every tenth and checks its growth against the first tenth.
class Checkpoints {
 public:
  Checkpoints(const char* what, uint32_t total) : what_(what), every_(total / 10) {}
  void after(uint32_t done) {
    if (done % every_ != 0) return;
    const uint64_t rss = dravix_test::ResidentKilobytes();
    const size_t threads = dravix_test::ThreadCount();
    if (done == every_) first_ = rss;
    std::printf("%s %5u: resident %7llu kB (%+lld kB since %u), %zu threads\n", what_, done,
                static_cast<unsigned long long>(rss), static_cast<long long>(rss) - static_cast<long long>(first_),
                every_, threads);
    std::fflush(stdout);
    if (dravix_test::kResidentMemoryMeaningful) {
      EXPECT_LE(rss, first_ + kGrowthBoundKilobytes) << what_ << " " << done;
    }
  }

 private:
  const char* what_;
  uint32_t every_;
  uint64_t first_ = 0;
};

TEST(Soak, LongFeederRun) {
  const uint32_t pages = SoakPages();
  const size_t threads = dravix_test::ThreadCount();
  {
    ScanSession session;
    std::string error;
    ASSERT_TRUE(session.open(true, pages, &error)) << error;
    Checkpoints check("page", pages);
    for (uint32_t page = 1; page <= pages; ++page) {
      // A 1 x 1 inch colour page: 270 kB of image data.
      ASSERT_EQ(session.setPage(1, 1.0, 1.0), 0) << page;
      ASSERT_EQ(session.scan(), 0) << page;
      // The emulator's exchange log is the test's record, not the driver's memory.
      session.emulator().clearLog();
      check.after(page);
    }
    EXPECT_EQ(session.device().pagesFinished(), pages);
    EXPECT_EQ(session.driver().end_scan(), 0);
  }
  EXPECT_EQ(dravix_test::ThreadCount(), threads) << "a thread was left";
}

TEST(Soak, StartAndCancelCycles) {
  const uint32_t cycles = SoakPages();
  const size_t threads = dravix_test::ThreadCount();
  {
    ScanSession session;
    std::string error;
    ASSERT_TRUE(session.open(false, 1, &error)) << error;
    Checkpoints check("cycle", cycles);
    for (uint32_t cycle = 1; cycle <= cycles; ++cycle) {
      ASSERT_EQ(session.setPage(0), 0) << cycle;
      // Every other cycle cancels before the first line, the others after a few.
      ASSERT_EQ(session.scan(cycle % 2 ? 0 : 5), 0) << cycle;
      ASSERT_EQ(session.driver().do_cancel(), 0) << cycle;
      session.emulator().clearLog();
      check.after(cycle);
    }
  }
  EXPECT_EQ(dravix_test::ThreadCount(), threads) << "a thread was left";
}

}  // namespace
}  // namespace scan_e2e
