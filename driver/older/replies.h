// Decoders of the older devices' replies: the status word of a command reply and the
// header of a read answer. Pure functions over the received bytes.
#ifndef DRAVIX_OLDER_REPLIES_H
#define DRAVIX_OLDER_REPLIES_H

#include <cstdint>

namespace dravix::older {

enum : uint16_t { kWordAck = 0x0606, kWordError = 0x1515, kWordBusy = 0x1414 };

enum class ReplyKind { Acknowledged, ErrorInformation, Retry, Failed };

struct StatusOutcome {
  ReplyKind kind;
  uint16_t code;  // for Failed
};

// The error number of a busy reason, or 0 when the reason is retried. Generation 4
// replies carry no reason and are always retried.
uint16_t busyReasonCode(uint8_t generation, uint8_t reason);

// A reply shorter than the minimum reply length (or than its status word) fails with
// 155 before its status is read.
StatusOutcome decodeStatusReply(uint8_t generation, const uint8_t* reply, uint32_t received,
                                uint32_t min_reply_length);

// A read answer: page status bits at byte d, the data length after them (bytes 4..5 in
// generation 4, 12..15 otherwise) and the data from byte d + e.
struct ReadAnswer {
  uint8_t page_bits;     // masked with 0x38
  uint32_t data_length;  // L
  uint32_t data_offset;  // d + e
  uint32_t block_length; // d + e + L: the bytes that make the block complete
};

// Returns 0 with *answer filled, or the code that ends the read: 155 for fewer than d
// bytes, a header shorter than d + e, or a block larger than capacity; 162 for busy;
// 250 for a word other than acknowledge. A 0x1515 word sets *error_information and
// returns 0: the caller fetches the error information.
uint16_t decodeReadAnswer(uint8_t generation, const uint8_t* bytes, uint32_t received, uint32_t d, uint32_t e,
                          uint32_t capacity, bool* error_information, ReadAnswer* answer);

}  // namespace dravix::older

#endif
