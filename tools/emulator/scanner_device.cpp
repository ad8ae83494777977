/*
 * Answers device commands from one switch: the constructor registers a lambda per listed opcode
 * with the emulator, and each passes its opcode and request bytes to answer(). That method holds
 * the mutex for the whole command, so changes made through script() or feederEmptied() fall
 * between answers and show in later ones. Every answer starts with an 8-byte header, so answer
 * data begin at byte 8.
 */
#include "tools/emulator/scanner_device.h"

#include "tools/emulator/wire_fields.h"

namespace dravix::emu {
namespace {

// Bytes that a case leaves unset go out as zero; ack(8) gives 16 bytes in all.
std::vector<uint8_t> ack(size_t data_bytes = 0) {
  std::vector<uint8_t> a = Emulator::statusHeader(0x0606);
  a.resize(8 + data_bytes, 0);
  return a;
}

void keepBlock(std::vector<std::vector<uint8_t>>& kept, const std::vector<uint8_t>& block) {
  // Dropping the oldest first keeps the bound: with 16 blocks held, the 17th pushes out the first.
  if (kept.size() >= ScannerState::kKeptBlocks) kept.erase(kept.begin());
  kept.push_back(block);
}

}  // namespace

ScannerDevice::ScannerDevice(Emulator& emulator) {
  for (uint8_t op : {0xDB, 0xEF, 0xD5, 0xDD, 0xD7, 0xDE, 0xEE, 0xD8, 0xF3, 0xDA, 0xDC, 0xED, 0xF5, 0xEA, 0xEC,
                     0xDF}) {
    // The handler keeps this pointer, so the device must stay alive while the emulator can still
    // call it.
    emulator.setHandler(op, [this, op](Emulator&, const std::vector<uint8_t>& request) {
      return answer(op, request);
    });
  }
}

ScannerState ScannerDevice::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void ScannerDevice::feederEmptied() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only bit 0 is set, so scripted jam or size bits survive; it stays set until a script clears
  // it.
  state_.feeder_state |= 0x01;
}

std::vector<uint8_t> ScannerDevice::answer(uint8_t opcode, const std::vector<uint8_t>& req) {
  std::lock_guard<std::mutex> lock(mutex_);
  ScannerState& s = state_;
  switch (opcode) {
    case 0xDB:
      s.reserved = true;
      s.lock_code = req[3];
      return ack();
    case 0xEF:
      s.reserved = false;
      s.last_stop_flag = req[6];
      return ack();
    case 0xD5:
      s.lamp = req[3];
      // Byte 3 = 2: the earlier devices decide document or film themselves.
      if (s.lamp == 2) s.auto_mode = true;
      return ack();
    case 0xDD:
      s.auto_mode = true;
      return ack();
    case 0xD7: {
      std::vector<uint8_t> a = ack(8);
      a[8] = static_cast<uint8_t>((s.document_lamp_ready ? 1 : 0) | (s.film_lamp_ready ? 2 : 0));
      // Each query uses up one count: with 2 and both lamps ready, the answers are 0, 0, then 3.
      if (s.lamp_warming_queries > 0) {
        --s.lamp_warming_queries;
        a[8] = 0;
      }
      // The decision of a device told to decide by the lamp command (earlier devices).
      if (s.lamp == 2) a[9] = s.auto_decision;
      return a;
    }
    case 0xDE: {
      std::vector<uint8_t> a = ack(8);
      a[8] = s.auto_decision;
      return a;
    }
    case 0xEE:
      keepBlock(s.gamma_blocks, req);
      return ack();
    case 0xD8:
      keepBlock(s.parameter_blocks, req);
      return ack();
    case 0xF3: {
      std::vector<uint8_t> a = ack(16);
      a[8] = static_cast<uint8_t>((s.feeder_present ? 0x02 : 0) | (s.status_bit2 ? 0x04 : 0));
      a[9] = s.feeder_state;
      a[10] = s.feeder_substate;
      a[19] = s.unit_mode_a;
      a[20] = s.unit_mode_b;
      putBE16(&a[21], s.lens_id);
      return a;
    }
    case 0xDA: {
      std::vector<uint8_t> a = ack(8);
      // An empty script means ready: a script of 2, 4 answers 2, 4, then 1 from there on.
      a[8] = 1;
      if (!s.calibration_script.empty()) {
        a[8] = s.calibration_script.front();
        s.calibration_script.pop_front();
      }
      return a;
    }
    case 0xDC: {
      std::vector<uint8_t> a = ack(8);
      putBE32(&a[8], s.data_status_value);
      return a;
    }
    case 0xED: {
      std::vector<uint8_t> a = ack(8);
      a[8] = s.crop_valid;
      a[9] = s.crop_value;
      return a;
    }
    case 0xF5: {
      // The 21 words fill bytes 8 to 49; bytes 50 to 59 stay zero.
      std::vector<uint8_t> a = ack(52);
      for (int i = 0; i < 21; ++i) {
        putBE16(&a[8 + 2 * i], s.ag_values[i]);
      }
      return a;
    }
    case 0xEA:
      // The words start at request byte 16 here but at answer byte 8 in 0xF5, which returns them
      // in the same order.
      for (int i = 0; i < 21; ++i) s.ag_values[i] = getBE16(&req[16 + 2 * i]);
      return ack();
    case 0xEC: {
      std::vector<uint8_t> a = ack(8);
      a[8] = s.button_state;
      return a;
    }
    case 0xDF:
      for (int i = 0; i < 3; ++i) s.last_host_error[i] = req[16 + i];
      return ack();
    default:
      return ack();
  }
}

}  // namespace dravix::emu
