// A long feeder run holds no more memory than its first page: the emulator's log
// keeps no image blocks and its status side keeps a bounded number of command blocks.
#include <gtest/gtest.h>

#include "tests/e2e/scan/scan_session.h"
#include "tests/support/process_usage.h"

namespace scan_e2e {
namespace {

TEST(FeederMemory, FiftyPagesPeakWithinAFixedBoundOfTheFirst) {
  constexpr uint32_t kPages = 50;
  // Each page is 2 x 2 inches at 300 dpi in colour: 1 MB of image data, so a run that
  // kept every page would grow by about 50 MB.
  constexpr uint64_t kBoundKilobytes = 8 * 1024;
  ScanSession session;
  std::string error;
  ASSERT_TRUE(session.open(true, kPages, &error)) << error;
  uint64_t firstPeak = 0;
  for (uint32_t page = 0; page < kPages; ++page) {
    ASSERT_EQ(session.setPage(1, 2.0, 2.0), 0) << page;
    ASSERT_EQ(session.scan(), 0) << page;
    if (page == 0) firstPeak = dravix_test::PeakResidentKilobytes();
  }
  EXPECT_EQ(session.device().pagesFinished(), kPages);
  EXPECT_EQ(session.driver().end_scan(), 0);
  const uint64_t peak = dravix_test::PeakResidentKilobytes();
  std::printf("peak resident memory: %llu kB after the first page, %llu kB after %u pages\n",
              static_cast<unsigned long long>(firstPeak), static_cast<unsigned long long>(peak), kPages);
  if (!dravix_test::kResidentMemoryMeaningful) GTEST_SKIP() << "resident memory is not meaningful under sanitizers";
  ASSERT_GT(firstPeak, 0u);
  EXPECT_LE(peak, firstPeak + kBoundKilobytes);
}

}  // namespace
}  // namespace scan_e2e
