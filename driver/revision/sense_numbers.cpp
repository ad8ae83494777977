#include "driver/revision/sense_numbers.h"

#include <atomic>

#include "driver/core/error_codes.h"
#include "driver/core/sense_lookup.h"

namespace dravix::revision {
namespace {

std::atomic<const SenseNumberRow*> g_sense_table{nullptr};

enum : uint32_t { kSenseKeyByte = 10, kSenseAscByte = 20, kSenseAscqByte = 21 };

}  // namespace

void setSenseTable(const SenseNumberRow* table) { g_sense_table.store(table); }

const SenseNumberRow* senseTable() { return g_sense_table.load(); }

uint16_t senseNumber(const SenseNumberRow* table, const uint8_t* answer, uint32_t count, bool feeder) {
  if (!answer || count <= kSenseAscqByte) return kCatCommunication;
  const SenseNumberRow* row =
      findSenseRow(table, answer[kSenseKeyByte] & 0x0F, answer[kSenseAscByte], answer[kSenseAscqByte]);
  if (!row || row->number <= 0) return kCatUnknown;
  const uint16_t number = static_cast<uint16_t>(row->number);
  return feeder && number == kCatCommandAborted ? uint16_t{kCatFeederPageAborted} : number;
}

}  // namespace dravix::revision
