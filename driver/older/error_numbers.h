// Single error codes of the older driver (0 is success).
#ifndef DRAVIX_OLDER_ERROR_NUMBERS_H
#define DRAVIX_OLDER_ERROR_NUMBERS_H

#include <cstdint>

namespace dravix::older {

enum : uint16_t {
  kErrNone = 0,
  kErrDocumentTooLong = 9,
  kErrFeederJam = 103,
  kErrFeederCoverOpen = 104,
  kErrNoDocument = 105,
  kErrForcedInterruption = 110,
  kErrFeederInterruption = 111,
  kErrBusyFirst = 112,  // busy reasons 112..117
  kErrSizeMismatch = 118,
  kErrBadParameter = 151,
  kErrNoMemory = 152,
  kErrCommand = 155,
  kErrBusyTooLong = 162,
  kErrTableLoad = 252,
  kErrUnknownStatus = 250,
};

}  // namespace dravix::older

#endif
