// The status side of an emulated scanner, small enough for the page tests and the
// demo: scanner status (feeder present or empty, lens id) and calibration state.
#ifndef DRAVIX_TOOLS_STATUS_ANSWERS_H
#define DRAVIX_TOOLS_STATUS_ANSWERS_H

#include <mutex>
#include <vector>

#include "tools/emulator/emulator.h"

namespace dravix::emu {

// The status side of the scanner the page tests need: scanner status (feeder and
// lens), calibration state (ready) and data status.
class StatusAnswers {
 public:
  explicit StatusAnswers(Emulator& e) {
    e.setHandler(0xF3, [this](Emulator&, const std::vector<uint8_t>&) {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<uint8_t> a = Emulator::statusHeader(0x0606);
      a.resize(24, 0);
      a[8] = feeder_ ? 0x02 : 0x00;
      a[9] = feeder_empty_ ? 0x01 : 0x00;
      a[21] = static_cast<uint8_t>(lens_id_ >> 8);
      a[22] = static_cast<uint8_t>(lens_id_);
      return a;
    });
    e.setHandler(0xDA, [](Emulator&, const std::vector<uint8_t>&) {
      std::vector<uint8_t> a = Emulator::statusHeader(0x0606);
      a.resize(16, 0);
      a[8] = 0x01;  // calibrated
      return a;
    });
  }
  void feeder(bool present) {
    std::lock_guard<std::mutex> lock(mutex_);
    feeder_ = present;
  }
  void feederEmpty(bool empty) {
    std::lock_guard<std::mutex> lock(mutex_);
    feeder_empty_ = empty;
  }
  void lensId(uint16_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    lens_id_ = id;
  }

 private:
  std::mutex mutex_;
  bool feeder_ = false;
  bool feeder_empty_ = false;
  uint16_t lens_id_ = 0;
};

}  // namespace dravix::emu

#endif
