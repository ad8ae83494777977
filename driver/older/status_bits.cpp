/*
 * Fetches the scanner status and interprets its bits. queryScannerStatus strips the reply header,
 * and the other functions test the resulting data bytes without touching the device; the bytes
 * they look at and the priority of the bits depend on the generation.
 */
#include "driver/older/status_bits.h"

#include <cstring>

#include "driver/older/commands.h"
#include "driver/older/error_numbers.h"
#include "driver/older/generation.h"
#include "driver/older/transport.h"

namespace dravix::older {

uint16_t queryScannerStatus(LLDContext_07* ctx, uint8_t data[kStatusDataBytes]) {
  std::memset(data, 0, kStatusDataBytes);
  CommandRecord* rec = newCommand(Command::GetScannerStatus, ctx->generation);
  // A null record can mean an unknown generation or a lack of memory; checking the generation
  // tells them apart.
  if (!rec) return knownGeneration(ctx->generation) ? kErrNoMemory : kErrUnknownStatus;
  const uint16_t e = start_command_sequence_with_busy_wait(ctx, rec);
  if (!e) {
    const uint32_t header = frameShape(ctx->generation).reply_header;
    const uint32_t n = rec->receive_length - header;
    std::memcpy(data, rec->receive + header, n < kStatusDataBytes ? n : kStatusDataBytes);
  }
  deleteCommandRecord(rec);
  return e;
}

uint16_t feederStatusCode(uint8_t generation, const uint8_t* data, bool without_no_paper) {
  if (!(data[0] & 0x02)) return kErrUnknownStatus;
  const uint8_t b = data[1];
  uint16_t code = 0;
  if (generation == kGeneration7) {
    // The order decides when several bits are set: for 0x03 generation 7 reports a jam, the others
    // a missing document. Bit 0x04 has no code in generations 6 and 7.
    code = (b & 0x02) ? kErrFeederJam : (b & 0x08) ? kErrDocumentTooLong : (b & 0x01) ? kErrNoDocument : 0;
  } else if (generation == kGeneration6) {
    code = (b & 0x01) ? kErrNoDocument : (b & 0x02) ? kErrFeederJam : (b & 0x08) ? kErrDocumentTooLong : 0;
  } else {
    code = (b & 0x01)   ? kErrNoDocument
           : (b & 0x02) ? kErrFeederJam
           : (b & 0x04) ? kErrFeederCoverOpen
           : (b & 0x08) ? kErrDocumentTooLong
                        : 0;
  }
  if (without_no_paper && code == kErrNoDocument) return 0;
  return code;
}

uint16_t threadFeederCode(uint8_t generation, const uint8_t* data) {
  if (!(data[0] & 0x02)) return 0;
  const uint8_t b = data[1];
  if (b & 0x01) return kErrNoDocument;
  if (b & 0x02) return kErrFeederJam;
  // Generation 6 passes over this bit and goes on to the 0x08 test.
  if ((b & 0x04) && generation != kGeneration6) return kErrFeederCoverOpen;
  if (b & 0x08) return kErrDocumentTooLong;
  return 0;
}

bool unitReady(uint8_t generation, const uint8_t* data, uint8_t source) {
  const uint8_t byte = generation == kGeneration6 ? data[8] : data[7];
  // Source 2 has its own ready bit; the other sources share bit 0x01.
  return (byte & (source == 2 ? 0x02 : 0x01)) != 0;
}

bool calibrationFinished(uint8_t generation, const uint8_t* data, const ResolutionInfo_07& record) {
  if (generation == kGeneration5) return (data[8] & 1) != 0;
  if (generation == kGeneration6) return (data[9] & 1) != 0;
  // A calibration_byte above 1 adds both bytes: 0x01 and 0x02 give 0x03, which satisfies a mask of
  // 0x03. Every bit of the mask must be set.
  uint32_t v = record.calibration_byte == 0 ? data[8] : record.calibration_byte == 1 ? data[9] : data[8] + data[9];
  return (v & record.calibration_mask) == record.calibration_mask;
}

}  // namespace dravix::older
