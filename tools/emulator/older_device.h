// The older-generation scanners behind the emulator: generation 7 with its command
// set, generations 5 and 6 whose page starts at the scanning window, and generation 4
// with its 10-byte frames and 2-byte answers. Set up from the older model
// description, so the device and the driver's built-in tables agree.
#ifndef DRAVIX_TOOLS_OLDER_DEVICE_H
#define DRAVIX_TOOLS_OLDER_DEVICE_H

#include <cstdint>
#include <memory>
#include <mutex>

#include "tools/emulator/emulator.h"
#include "tools/emulator/page_device.h"
#include "tools/fixtures/models/older_models.h"

namespace dravix::emu {

// The emulator's frame shape and header lengths of a generation.
ModelDescription olderEmulatorModel(const fixtures::OlderModel& model, uint8_t generation);
// The page geometry of the model: one entry per resolution at the x resolution the
// device scans (half the setting's for a half-width one).
PageDeviceConfig olderPageConfig(const fixtures::OlderModel& model, uint8_t generation);

class OlderDevice {
 public:
  OlderDevice(Emulator& emulator, const fixtures::OlderModel& model, uint8_t generation);
  OlderDevice(Emulator& emulator, const fixtures::OlderModel& model, uint8_t generation, PageDeviceConfig page);

  // The next `queries` status (and calibration) answers report calibration running.
  void notReadyFor(uint32_t queries);
  PageDevice& page() { return *page_; }
  uint8_t generation() const { return generation_; }

 private:
  std::vector<uint8_t> status(const std::vector<uint8_t>& request);
  std::vector<uint8_t> calibration(const std::vector<uint8_t>& request);
  std::vector<uint8_t> withData(uint32_t data_bytes) const;

  Emulator& emulator_;
  uint8_t generation_;
  std::unique_ptr<PageDevice> page_;
  mutable std::mutex mutex_;
  uint32_t not_ready_ = 0;
};

}  // namespace dravix::emu

#endif
