/*
 * Maps the sense bytes of an error reply to an error number. decodeSense unpacks the flags and
 * codes into SenseData, and lookupSense looks for a row with the same five values in the
 * generation's table, then adjusts the result for feeder scans.
 */
#include "driver/older/sense.h"

#include "driver/core/sense_lookup.h"
#include "driver/older/error_numbers.h"
#include "driver/older/generation.h"

namespace dravix::older {

bool decodeSense(const uint8_t* sense, uint32_t count, SenseData* out) {
  if (!sense || count < 14) return false;
  // A byte of 0x45 splits into key 5, eom 1 and ili 0.
  out->key = sense[2] & 0x0F;
  out->eom = (sense[2] >> 6) & 1;
  out->ili = (sense[2] >> 5) & 1;
  out->asc = sense[12];
  out->ascq = sense[13];
  return true;
}

uint16_t lookupSense(uint8_t generation, const SenseData& s, bool feeder_source) {
  const ErrorNumberEntry* table = generation == kGeneration4 ? ErrorNumberTable2004 : ErrorNumberTable;
  const ErrorNumberEntry* row = findSenseRowWhere(table, [&](const ErrorNumberEntry& r) {
    return r.eom == s.eom && r.ili == s.ili && r.sense_key == s.key && r.asc == s.asc && r.ascq == s.ascq;
  });
  if (!row || row->number < 0) return kErrUnknownStatus;
  const uint16_t number = static_cast<uint16_t>(row->number);
  if (number == kErrForcedInterruption && feeder_source) return kErrFeederInterruption;
  return number;
}

}  // namespace dravix::older
