// Single error codes of the older driver (0 is success).
#ifndef DRAVIX_OLDER_ERROR_NUMBERS_H
#define DRAVIX_OLDER_ERROR_NUMBERS_H

#include <cstdint>

namespace dravix::older {

// A zeroed context already holds this value, so last_error starts out as no error.
inline constexpr uint16_t kErrNone = 0;
inline constexpr uint16_t kErrDocumentTooLong = 9;
inline constexpr uint16_t kErrFeederJam = 103;
inline constexpr uint16_t kErrFeederCoverOpen = 104;
inline constexpr uint16_t kErrNoDocument = 105;
inline constexpr uint16_t kErrForcedInterruption = 110;
inline constexpr uint16_t kErrFeederInterruption = 111;
inline constexpr uint16_t kErrBusyFirst = 112;  // busy reasons 112..117
inline constexpr uint16_t kErrSizeMismatch = 118;
inline constexpr uint16_t kErrBadParameter = 151;
inline constexpr uint16_t kErrNoMemory = 152;
inline constexpr uint16_t kErrCommand = 155;
// The one code on which InitializeScanner tries again.
inline constexpr uint16_t kErrBusyTooLong = 162;
inline constexpr uint16_t kErrTableLoad = 252;
// Also reported for a generation outside 4..7, and for a read thread that ended without a page end
// or an error of its own.
inline constexpr uint16_t kErrUnknownStatus = 250;

}  // namespace dravix::older

#endif
