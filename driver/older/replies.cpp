/*
 * Turns the leading bytes of a device reply into a decision for the caller: go on, fetch error
 * information, try again, or stop with an error number. Both decoders check the received length
 * before they read the 16-bit status word, then branch on it. They differ on busy: a command reply
 * may be retried, depending on generation and reason, while a read answer ends with an error.
 */
#include "driver/older/replies.h"

#include "driver/core/byte_order.h"
#include "driver/older/error_numbers.h"
#include "driver/older/generation.h"

namespace dravix::older {

uint16_t busyReasonCode(uint8_t generation, uint8_t reason) {
  if (generation == kGeneration4) return 0;
  const bool gen5 = generation == kGeneration5;
  switch (reason) {
    case 0x01: return kErrBusyFirst;
    case 0x11: return kErrBusyFirst + 1;
    case 0x18: return kErrBusyFirst + 2;
    // Outside generation 5 this reason and 0x42 map to 0, which decodeStatusReply turns into a
    // retry.
    case 0x28: return gen5 ? kErrBusyFirst + 3 : 0;
    case 0x41: return kErrBusyFirst + 4;
    case 0x42: return gen5 ? kErrBusyFirst + 5 : 0;
    default: return 0;
  }
}

StatusOutcome decodeStatusReply(uint8_t generation, const uint8_t* reply, uint32_t received,
                                uint32_t min_reply_length) {
  if (!reply || received < min_reply_length || received < 2) return {ReplyKind::Failed, kErrCommand};
  switch (get_WORD(reply)) {
    case kWordAck:
      return {ReplyKind::Acknowledged, 0};
    case kWordError:
      return {ReplyKind::ErrorInformation, 0};
    case kWordBusy: {
      if (!knownGeneration(generation)) return {ReplyKind::Failed, kErrUnknownStatus};
      if (generation == kGeneration4) return {ReplyKind::Retry, 0};
      // The reason sits in byte 3, so four bytes are needed even when min_reply_length is smaller.
      if (received < 4) return {ReplyKind::Failed, kErrCommand};
      const uint16_t mapped = busyReasonCode(generation, reply[3]);
      if (mapped) return {ReplyKind::Failed, mapped};
      return {ReplyKind::Retry, 0};
    }
    default:
      return {ReplyKind::Failed, kErrUnknownStatus};
  }
}

uint16_t decodeReadAnswer(uint8_t generation, const uint8_t* bytes, uint32_t received, uint32_t d, uint32_t e,
                          uint32_t capacity, bool* error_information, ReadAnswer* answer) {
  *error_information = false;
  const bool gen4 = generation == kGeneration4;
  const uint32_t length_end = gen4 ? 6 : 16;
  if (!bytes || received < d || received < 2) return kErrCommand;
  switch (get_WORD(bytes)) {
    case kWordAck:
      break;
    case kWordBusy:
      return kErrBusyTooLong;
    case kWordError:
      *error_information = true;
      return 0;
    default:
      return kErrUnknownStatus;
  }
  const uint32_t header = d + e;
  // The header must reach length_end because the length field ends there; d >= header catches an e
  // of 0 and a sum that wrapped around.
  if (received < header || header < length_end || d >= header) return kErrCommand;
  answer->page_bits = bytes[d] & 0x38;
  answer->data_length = gen4 ? get_WORD(bytes + 4) : get_DWORD(bytes + 12);
  answer->data_offset = header;
  // Subtracting first avoids an overflowing sum: with capacity 1000 and header 16, a length of 984
  // passes and 985 fails.
  if (answer->data_length > capacity || capacity - answer->data_length < header) return kErrCommand;
  answer->block_length = header + answer->data_length;
  return 0;
}

}  // namespace dravix::older
