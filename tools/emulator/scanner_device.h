// The scanner side of the device commands for lock, lamp, gamma, scan parameters,
// status, calibration, AG data, buttons and host errors. It answers through the
// emulator's handlers, keeps the device state they change, and can be scripted:
// calibrating for a number of queries, feeder empty or jammed, lamp not ready, lens
// id, button state, crop state.
#ifndef DRAVIX_TOOLS_SCANNER_DEVICE_H
#define DRAVIX_TOOLS_SCANNER_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "tools/emulator/emulator.h"

namespace dravix::emu {

struct ScannerState {
  bool reserved = false;
  uint8_t lock_code = 0;        // byte 3 of the last reserve command
  uint8_t last_stop_flag = 0;   // byte 6 of the last release command
  uint8_t lamp = 0;             // byte 3 of the last lamp command
  bool auto_mode = false;       // 0xDD received
  uint8_t auto_decision = 1;    // 0xDE answer (and 0xD7 byte 9 after lamp byte 2): 1 document, 2 film
  bool document_lamp_ready = true;
  uint32_t lamp_warming_queries = 0;  // the next lamp-status answers report no lamp ready
  bool film_lamp_ready = true;
  // Calibration answers of the next queries in order (2 calibrating, 4 the state the
  // host waits 1 s on); once used up the device is ready (1).
  std::deque<uint8_t> calibration_script;
  bool feeder_present = false;
  uint8_t feeder_state = 0;     // answer byte 9: bit 0 empty, 1 jam, 3 too long, 4 size mismatch
  uint8_t feeder_substate = 1;  // answer byte 10
  uint8_t status_bit2 = 0;      // answer byte 8 bit 2
  uint8_t unit_mode_a = 0, unit_mode_b = 0;  // answer bytes 19, 20
  uint16_t lens_id = 0;         // answer bytes 21-22
  uint32_t data_status_value = 0;
  uint8_t crop_valid = 1;
  uint8_t crop_value = 0;
  uint8_t button_state = 0;
  uint16_t ag_values[21] = {};
  uint8_t last_host_error[3] = {};
  // The last kKeptBlocks accepted 0xEE and 0xD8 blocks, oldest first: enough for the
  // pages a test looks at, bounded so that a long feeder run does not grow.
  static constexpr size_t kKeptBlocks = 16;
  std::vector<std::vector<uint8_t>> gamma_blocks;
  std::vector<std::vector<uint8_t>> parameter_blocks;
};

class ScannerDevice {
 public:
  // Installs the handlers on `emulator`, which must outlive this object's use.
  explicit ScannerDevice(Emulator& emulator);

  // State access under the device's lock.
  ScannerState state() const;
  template <typename F>
  void script(F change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(state_);
  }
  // The last document has left the feeder: the status answer reports it empty.
  void feederEmptied();

 private:
  std::vector<uint8_t> answer(uint8_t opcode, const std::vector<uint8_t>& request);

  mutable std::mutex mutex_;
  ScannerState state_;
};

}  // namespace dravix::emu

#endif
