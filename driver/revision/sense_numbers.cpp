/*
 * Extracts key, ASC and ASCQ from a sense answer and maps them to an error number, with unmatched
 * data reported as unknown.
 */
#include "driver/revision/sense_numbers.h"

#include "driver/core/error_codes.h"
#include "driver/core/sense_table.h"

namespace dravix::revision {
namespace {

enum : uint32_t { kSenseKeyByte = 10, kSenseAscByte = 20, kSenseAscqByte = 21 };

}  // namespace

uint16_t lookupSenseNumber(const SenseNumberRow* rows, uint8_t sense_key, uint8_t asc, uint8_t ascq) {
  const SenseNumberRow* row = rows ? findSenseRow(rows, sense_key, asc, ascq) : nullptr;
  if (!row || row->number < 0) return kCatUnknown;
  return static_cast<uint16_t>(row->number);
}

uint16_t senseNumber(const uint8_t* answer, uint32_t count, bool feeder) {
  // The last field sits at index 21, so at least 22 bytes are needed.
  if (!answer || count <= kSenseAscqByte) return kCatCommunication;
  const uint16_t code = lookupSenseError(answer[kSenseKeyByte] & 0x0F, answer[kSenseAscByte], answer[kSenseAscqByte]);
  // The lookup returns a composed code, and only its high byte carries the number.
  const uint16_t number = GetHighByte(code);
  if (number == 0) return kCatUnknown;
  return feeder && number == kCatCommandAborted ? uint16_t{kCatFeederPageAborted} : number;
}

}  // namespace dravix::revision
