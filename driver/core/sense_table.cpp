#include "driver/core/sense_table.h"

#include "driver/core/error_codes.h"
#include "driver/core/sense_lookup.h"

#define SENSE_ROW(lun, key, asc, ascq, cat, det) {lun, {0, 0}, key, asc, ascq, {0, 0}, cat, det, ""}

extern "C" const ErrorNumberRow ErrorNumberTable[] = {
    SENSE_ROW(0, 0x00, 0x00, 0x00, 250, 2),
    SENSE_ROW(0, 0x05, 0x20, 0x00, 155, 1),
    SENSE_ROW(0, 0x05, 0x24, 0x00, 155, 2),
    SENSE_ROW(0, 0x05, 0x25, 0x00, 155, 3),
    SENSE_ROW(0, 0x05, 0x26, 0x00, 151, 1),
    SENSE_ROW(0, 0x05, 0x26, 0x90, 155, 4),
    SENSE_ROW(0, 0x05, 0x2C, 0x00, 250, 3),
    SENSE_ROW(0, 0x0B, 0x21, 0x00, 152, 1),
    SENSE_ROW(0, 0x0B, 0x21, 0x80, 155, 5),
    SENSE_ROW(0, 0x0B, 0x00, 0x00, 110, 0),
    SENSE_ROW(1, 0x03, 0x3A, 0x00, 105, 0),
    SENSE_ROW(1, 0x03, 0x3A, 0x80, 118, 0),
    SENSE_ROW(1, 0x03, 0x3A, 0x81, 104, 0),
    SENSE_ROW(1, 0x03, 0x3A, 0x82, 9, 0),
    SENSE_ROW(1, 0x03, 0x3B, 0x05, 103, 0),
    SENSE_ROW(1, 0x03, 0x3A, 0x40, 122, 0),
    SENSE_ROW(1, 0x04, 0x60, 0x00, 178, 0),
    SENSE_ROW(1, 0x04, 0x80, 0x04, 250, 4),
    SENSE_ROW(1, 0x04, 0x80, 0x05, 179, 0),
    SENSE_ROW(1, 0x04, 0x80, 0x06, 190, 0),
    SENSE_ROW(3, 0x0B, 0x14, 0x00, 155, 6),
    SENSE_ROW(4, 0x0B, 0x14, 0x00, 155, 7),
    SENSE_ROW(4, 0x0B, 0x14, 0x80, 155, 8),
    SENSE_ROW(5, 0x0B, 0x14, 0x80, 155, 9),
    {0xFF, {0, 0}, 0, 0, 0, {0, 0}, -1, 0xFFFFFFFFu, nullptr},
};

namespace dravix {

uint16_t lookupSenseError(uint8_t sense_key, uint8_t asc, uint8_t ascq) {
  const ErrorNumberRow* row = findSenseRow(ErrorNumberTable, sense_key, asc, ascq);
  if (!row || row->category == -1) return CreateDetailErrorCode(kCatUnknown, 1);
  return CreateDetailErrorCode(static_cast<uint16_t>(row->category), static_cast<uint16_t>(row->detail));
}

}  // namespace dravix
