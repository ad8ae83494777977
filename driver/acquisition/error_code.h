// Error codes of the acquisition modules: category in the high byte, detail in the
// low byte, as everywhere in the driver. Kept local until the core's error helpers
// are linked in; the values are the same.
#pragma once

#include <cstdint>

namespace dravix::acquisition {

constexpr uint16_t MakeDetailError(uint16_t category, uint16_t detail) {
  return static_cast<uint16_t>((category << 8) | (detail & 0xFF));
}

inline constexpr uint16_t kErrSetup = MakeDetailError(151, 0);        // geometry outside the cases
inline constexpr uint16_t kErrNoMemory = MakeDetailError(152, 0);     // a working buffer
inline constexpr uint16_t kErrRingMemory = MakeDetailError(152, 40);  // ring memory
inline constexpr uint16_t kErrBadArgument = MakeDetailError(151, 81); // null or short buffer
inline constexpr uint16_t kErrFilterSetup = MakeDetailError(151, 31); // line filter refused
inline constexpr uint16_t kErrFilterRecord = MakeDetailError(152, 12);
inline constexpr uint16_t kErrLinearityFile = MakeDetailError(252, 21);

}  // namespace dravix::acquisition
