// Driver error codes: 16 bits, category in the high byte, detail in the low byte.
// 0 is success.
#ifndef DRAVIX_CORE_ERROR_CODES_H
#define DRAVIX_CORE_ERROR_CODES_H

#include <cstdint>

namespace dravix {

// Categories used across the driver.
enum ErrorCategory : uint16_t {
  kCatNone = 0,
  kCatDocumentTooLong = 9,
  kCatFeederJam = 103,
  kCatFeederCoverOpen = 104,
  kCatNoFeederDocument = 105,
  kCatCommandAborted = 110,
  kCatFeederPageAborted = 111,
  kCatSizeMismatch = 118,
  kCatInitialising = 120,
  kCatBusy = 140,
  kCatNoImageData = 148,
  kCatCalibrating = 150,
  kCatInvalid = 151,
  kCatNoMemory = 152,
  kCatCommunication = 155,
  kCatLampFailure = 178,
  kCatCarriageLocked = 179,
  kCatHardware = 190,
  kCatUnknown = 250,
  kCatPlugin = 252,
};

}  // namespace dravix

// Composes (category << 8) | detail, each taken modulo 256.
uint16_t CreateDetailErrorCode(uint16_t category, uint16_t detail);
uint8_t GetHighByte(uint16_t code);
uint8_t GetLowByte(uint16_t code);

#endif
