// The image side of the emulated scanner: the start command (0xD9) and the read
// command (0xD4). After a start it serves the page that the last scan parameter
// block (0xD8) asked for, as raw lines laid out by the model's sensor arrangement,
// cut into blocks of random size that do not follow line boundaries, with zero-length
// answers, padding counts, answers split over several reads, the page-end
// announcement and the last block.
#ifndef DRAVIX_TOOLS_PAGE_DEVICE_H
#define DRAVIX_TOOLS_PAGE_DEVICE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "tools/emulator/emulator.h"
#include "tools/emulator/scan_layout/scan_layout.h"
#include "tools/emulator/scanner_device.h"

namespace dravix::emu {

// Line geometry of the sensor at one resolution pair.
struct PageGeometry {
  uint16_t x = 0, y = 0;
  uint32_t colourLineDistance = 0;
  uint32_t stagger2 = 0;
  uint32_t stagger4[4] = {0, 0, 0, 0};
  uint8_t divisionMode = 0;  // 0..3 = 1, 2, 4, 8 segments
};

// The page the device scans: one sample at absolute page line y and pixel x (at the
// scan resolution), colour c; 16-bit samples for 48-bit data, else 0..255.
struct PageRequest;
using PageChart = std::function<uint16_t(const PageRequest& page, int64_t y, int64_t x, int c)>;

struct PageDeviceConfig {
  bool cis = false;
  uint16_t minResponseLength = 8;
  std::vector<PageGeometry> resolutions;
  uint8_t lineOrder[3] = {0, 0, 0};  // flatbed, feeder, film unit: 1 blue row first
  bool lensAdjust = false;
  int16_t lensId = 0;
  uint32_t feederPages = 1;  // documents in the feeder
  // With the last page the status answer reports the feeder empty. Off: it goes on
  // reporting a document, and only the read answer's last-page bits (0x38) tell the
  // host that the feeder has run out.
  bool feederReportsEmpty = true;
  uint32_t seed = 1;
  // Block shaping: random block sizes below the request, some empty answers, some
  // padding, answers split over several reads. Off: every block is as large as asked.
  bool irregular = true;
  uint32_t announceBlocks = 3;  // blocks before the last that carry the announcement
  PageChart chart;              // null: the test chart
  // An older device generation (4 to 7; 0 the newer devices). Generation 7 sends no
  // padding counts; 5 and 6 start the page at the 64-byte scanning window (0xDE)
  // instead of a start command; 4 at its 56-byte window, reads with the 10-byte read
  // command and answers with a 6-byte header (page bits at 2, 16-bit length at 4).
  uint8_t olderGeneration = 0;
};

// What one scan parameter block asked for (the device's own decoding of it).
struct PageRequest {
  uint16_t xResolution = 0, yResolution = 0;
  uint32_t left = 0, top = 0, width = 0, height = 0;  // device pixels and lines
  uint8_t bitsPerPixel = 24;
  uint8_t sourceCode = 1;  // 1 flatbed, 2 feeder, 3 and 4 film unit
  bool feeder() const { return sourceCode == 2; }
};

bool DecodeParameterBlock(const std::vector<uint8_t>& block, PageRequest* out);
// The scanning window of the older generations: 64 bytes (5, 6) or 56 bytes (4).
bool DecodeWindowBlock(const std::vector<uint8_t>& block, PageRequest* out);

// The test chart a row at a time, keeping for the page every row that recurs: the
// rows of the bars, the gray steps and the vertical lines are the same all down their
// band, those of the horizontal lines and of the target one of a few.
class TestChartRows {
 public:
  void reset();
  // Returns a token shared by the rows of the same samples (0 for a row of its own);
  // `out` is left alone when it holds that token's row already (`held`).
  uint64_t draw(const PageRequest& page, int64_t y, int64_t x0, uint32_t count, int c, uint16_t* out,
                uint64_t held);

 private:
  int64_t x0_ = 0;
  uint32_t count_ = 0;
  std::map<uint64_t, std::vector<uint16_t>> kept_;  // by token
};

class PageDevice {
 public:
  // Installs the start and read handlers and an observer of parameter blocks. With
  // `scanner` (and feederReportsEmpty), the feeder goes empty there when its last
  // page has been sent, so the status query reports it as such a feeder does.
  PageDevice(Emulator& emulator, PageDeviceConfig config, ScannerDevice* scanner = nullptr);

  // Pages started, pages whose last block was sent, and the raw layout of the current page.
  uint32_t pagesStarted() const;
  uint32_t pagesFinished() const;
  PageRequest lastRequest() const;
  scan_layout::SensorLayout layoutOf(const PageRequest& request) const;
  // Raw lines the device sends for a request (its height).
  static uint32_t rawLines(const PageRequest& request) { return request.height; }

  // Holds the current page once `bytes` data bytes are out: the next `answers` read
  // answers carry no data, then the page goes on. For a host that finds the data
  // stopping part-way through what it needs.
  void holdAt(uint64_t bytes, uint32_t answers);
  // Empty answers given while holding.
  uint32_t heldAnswers() const;

 private:
  std::vector<uint8_t> start(const std::vector<uint8_t>& request);
  std::vector<uint8_t> startWindow(const std::vector<uint8_t>& request);
  void beginPage();
  std::vector<uint8_t> read(const std::vector<uint8_t>& request);
  void fillStream(uint8_t* out, uint32_t bytes);
  uint32_t limitRead(uint8_t opcode, uint32_t pending, uint32_t buffer);

  mutable std::mutex mutex_;
  PageDeviceConfig config_;
  std::mt19937 rng_;
  ScannerDevice* scanner_ = nullptr;
  std::vector<uint8_t> parameter_block_;
  bool active_ = false;
  PageRequest page_;
  scan_layout::SensorLayout layout_;
  uint64_t total_bytes_ = 0, sent_bytes_ = 0;
  std::vector<uint8_t> line_;
  bool custom_chart_ = false;                         // the caller's chart, sample by sample
  std::unique_ptr<scan_layout::RowLineWriter> rows_;  // the test chart, a row at a time
  TestChartRows chart_rows_;
  int64_t line_index_ = -1;
  uint32_t blocks_sent_ = 0;
  uint32_t pages_started_ = 0, pages_finished_ = 0, feeder_pages_done_ = 0;
  bool split_next_ = false;
  bool holding_ = false;
  uint64_t hold_at_ = 0;
  uint32_t hold_left_ = 0, held_answers_ = 0;
};

// The default page: colour bars, gray steps, fine lines and a frame, laid out in
// inches so that it looks the same at every resolution.
uint16_t TestChart(const PageRequest& page, int64_t y, int64_t x, int c);
uint8_t TestChart8(double xInch, double yInch, int c);
// The same chart, `count` samples of one row from pixel x0, drawn a row at a time.
void TestChartRow(const PageRequest& page, int64_t y, int64_t x0, uint32_t count, int c, uint16_t* out);

}  // namespace dravix::emu

#endif
