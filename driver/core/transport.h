// The command sequence: one framed or XML command with its mode shift, busy retries,
// status word and sense data.
#ifndef DRAVIX_CORE_TRANSPORT_H
#define DRAVIX_CORE_TRANSPORT_H

#include <cstdint>

#include "driver/core/command_record.h"

struct LLDContext;

// Answer status words of framed commands.
enum AnswerStatus : uint16_t { kStatusAck = 0x0606, kStatusError = 0x1515, kStatusBusy = 0x1414 };

enum { kBusyRetryLimit = 200, kBusyRetrySleepMs = 100, kSenseAnswerLength = 24 };

// Runs one command: returns the error code, 0 for success.
uint16_t start_command_sequence_with_busy_wait(LLDContext* ctx, CommandRecord* record);
// The same, storing the result as the last error; 1 when it is success.
int start_command_sequence_with_busy_wait_and_LastError(LLDContext* ctx, CommandRecord* record);

// Request sense and its table lookup (takes the I/O mutex itself).
uint16_t Get_NG_Error(LLDContext* ctx);
// For the read thread, which holds the I/O mutex: no mode shift, no stop-flag request.
uint16_t Get_NG_Error_Without_Mutex(LLDContext* ctx);

// Last byte := two's complement of the sum of block[h .. length-2] (h: the model's
// command header length), or 0 when there is no such byte.
void set_checksum(LLDContext* ctx, uint8_t* block, uint32_t length);

// Sleeps on the driver clock.
void Sleep(uint32_t milliseconds);

int get_SingleCmdOrNot(const LLDContext* ctx);  // 1 while no job is started
int get_mpModeOrNot(const LLDContext* ctx);     // 1 while the mode is shifted

namespace dravix {

// Decodes a framed answer's status; pure. Returns 0 for acknowledge, the error code
// otherwise; sets *retry for busy reasons that are retried and *sense when sense data
// must be fetched. retries is the count of retries made so far.
uint16_t decodeAnswerStatus(const uint8_t* answer, uint32_t count, uint32_t min_length, uint32_t retries,
                            bool* retry, bool* sense);

// Decodes a 24-byte sense answer into key, ASC, ASCQ; false when it is too short.
bool decodeSenseAnswer(const uint8_t* answer, uint32_t count, uint8_t* key, uint8_t* asc, uint8_t* ascq);

}  // namespace dravix

#endif
