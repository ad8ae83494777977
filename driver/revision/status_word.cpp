/*
 * Turns the first bytes of an answer into a decision the caller acts on: success, an error number,
 * another send after a sleep, or a fetch of the sense data.
 */
#include "driver/revision/status_word.h"

#include "driver/core/byte_order.h"
#include "driver/core/error_codes.h"
#include "driver/core/transport.h"

namespace dravix::revision {

StatusDecision decodeStatusWord(const uint8_t* answer, uint32_t count, uint32_t min_length, uint32_t retries) {
  StatusDecision d;
  if (!answer || count < min_length || count < 2) {
    d.number = kCatCommunication;
    return d;
  }
  switch (get_WORD(answer)) {
    case kStatusAck:
      return d;
    case kStatusError:
      d.sense = true;
      return d;
    case kStatusBusy:
      if (count < 4) {
        d.number = kCatCommunication;
      } else if (answer[3] == 0x21) {
        // The limit is tested before a retry is granted: retries 0 to 200 ask for another send,
        // 201 gives the busy number.
        if (retries >= kBusyRetryLimit) {
          d.number = kCatBusy;
        } else {
          d.retry = true;
        }
      } else {
        d.number = answer[3] == 0xFF ? kCatInitialising : kCatBusy;
      }
      return d;
    default:
      d.number = kCatUnknown;
      return d;
  }
}

}  // namespace dravix::revision
