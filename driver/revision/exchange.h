// The plain command exchange of the earlier revision: one write and one read, the
// answer's status word as the result. It works on a host I/O channel only, so the
// older driver's own context and command records use it as well.
#ifndef DRAVIX_REVISION_EXCHANGE_H
#define DRAVIX_REVISION_EXCHANGE_H

#include <cstdint>

#include "driver/core/host_io.h"

struct LLDContext;
struct CommandRecord;

namespace dravix::revision {

enum : int32_t { kEmptyAnswer = -1 };

// Write, then read into receive (*receive_length: buffer size in, received count out,
// 0 after a callback failure).
// 0 for an acknowledged answer (0x0606); a callback's failure as it came; -1 for an
// empty answer; 155 for a one-byte answer or a missing buffer; else the status word
// (answer byte 0 << 8 | byte 1). The channel's mutex is taken around the pair; a
// channel without a mutex gives 155.
int32_t iom_write_and_read(const HostIoChannel& io, const uint8_t* send, uint32_t send_length, uint8_t* receive,
                           uint32_t* receive_length);
// The same for a caller that holds the channel's mutex.
int32_t iom_write_and_read_without_mutex(const HostIoChannel& io, const uint8_t* send, uint32_t send_length,
                                         uint8_t* receive, uint32_t* receive_length);

// The exchange on a command record's buffers (no busy handling). Any record with
// send, send_length, receive and receive_length members; receive_length becomes
// the received count.
template <class Record>
int32_t start_command_sequence(const HostIoChannel& io, Record* record) {
  if (!record) return 155;
  return iom_write_and_read(io, record->send, record->send_length, record->receive, &record->receive_length);
}

// The same on a device context's channel.
int32_t iom_write_and_read(LLDContext* ctx, const uint8_t* send, uint32_t send_length, uint8_t* receive,
                           uint32_t* receive_length);
int32_t iom_write_and_read_without_mutex(LLDContext* ctx, const uint8_t* send, uint32_t send_length,
                                         uint8_t* receive, uint32_t* receive_length);
// On the context's channel with a driver command record: the requested receive length
// is kept in the record and the received count goes to received_count.
int32_t start_command_sequence(LLDContext* ctx, CommandRecord* record);

}  // namespace dravix::revision

#endif
