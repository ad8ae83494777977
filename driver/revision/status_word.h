// The status word of an answer in the earlier revision, decoded without side effects.
#ifndef DRAVIX_REVISION_STATUS_WORD_H
#define DRAVIX_REVISION_STATUS_WORD_H

#include <cstdint>

namespace dravix::revision {

enum : uint32_t { kBusyRetryLimit = 201, kBusySleepMs = 100 };

struct StatusDecision {
  uint16_t number = 0;  // the error number, 0 for success
  bool retry = false;   // busy with reason 0x21: send again after the sleep
  bool sense = false;   // error answer: the number comes from the sense data
};

// Decodes the first `count` bytes of an answer. `retries` counts the retries made so
// far. An answer shorter than min_length or than its status word, or a busy answer
// without its reason byte (byte 3), gives 155; only bytes received are read.
StatusDecision decodeStatusWord(const uint8_t* answer, uint32_t count, uint32_t min_length, uint32_t retries);

}  // namespace dravix::revision

#endif
