// A device context wired to the emulator, under a profile whose policies bind this
// revision's transport and one of the two earlier sense tables.
#ifndef DRAVIX_REVISION_TESTS_EARLIER_DEVICE_H
#define DRAVIX_REVISION_TESTS_EARLIER_DEVICE_H

#include "driver/core/profile.h"
#include "driver/core/tests/test_device.h"
#include "driver/revision/busy_wait.h"
#include "driver/revision/error_store.h"
#include "driver/revision/policies.h"
#include "driver/revision/sense_numbers.h"

namespace dravix::test {

enum class SenseTable { k547, k514 };

inline uint16_t lookup547(uint8_t key, uint8_t asc, uint8_t ascq) {
  return revision::numberAsCode(revision::lookupSenseNumber(revision::kErrorNumberTable547.data(), key, asc, ascq));
}

inline uint16_t lookup514(uint8_t key, uint8_t asc, uint8_t ascq) {
  return revision::numberAsCode(revision::lookupSenseNumber(revision::kErrorNumberTable514.data(), key, asc, ascq));
}

inline DriverPolicies earlierPolicies(SenseTable table) {
  DriverPolicies p{};
  revision::bindEarlierTransport(p);
  p.sense.lookup = table == SenseTable::k547 ? lookup547 : lookup514;
  return p;
}

// Installs the profile for the life of the object, before the device context exists.
struct EarlierProfile {
  explicit EarlierProfile(SenseTable table)
      : policies(earlierPolicies(table)), profile{"earlier", nullptr, 0, nullptr, &policies} {
    setDriverProfile(&profile);
  }
  ~EarlierProfile() { setDriverProfile(nullptr); }
  DriverPolicies policies;
  DriverProfile profile;
};

struct EarlierDevice : EarlierProfile, TestDevice {
  explicit EarlierDevice(SenseTable table = SenseTable::k547) : EarlierProfile(table) {}

  // One framed command through the earlier busy wait (a bare frame asking for `want`
  // data bytes).
  uint16_t command(uint8_t opcode, uint32_t want = 16) {
    CommandRecord* rec = newCommandRecord(ctx, kCmdScannerStatus, kFrameLength, 8 + want);
    buildCommandFrame(rec->send, opcode, want);
    const uint16_t e = revision::start_command_sequence_with_busy_wait(ctx, rec);
    last_received = rec->received_count;
    receive_length_after = rec->receive_length;
    deleteCommandRecord(rec);
    return e;
  }
};

}  // namespace dravix::test

#endif
