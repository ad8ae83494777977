// Constants of the record scrambling. Table files written with one set of constants
// can only be read with the same set: these values are fixed for good and shared by
// the codec and the table writer. The golden vectors in tests/golden freeze them.
#pragma once

#include <cstdint>

namespace dravix::scramble {

// Weighted sum over the plain body, per 4-byte group:
//   sum += W0 * b0 + W1 * b1 + W2 * (b2 % MODULUS) + ADDEND + W3 * b3   (32-bit, wrapping)
inline constexpr uint32_t kSumInitial = 0x3C6EF372u;
inline constexpr uint32_t kWeight0 = 0x01000193u;
inline constexpr uint32_t kWeight1 = 0x9E3779B1u;
inline constexpr uint32_t kWeight2 = 0x85EBCA77u;
inline constexpr uint32_t kModulus2 = 251u;
inline constexpr uint32_t kAddend = 0x27D4EB2Fu;
inline constexpr uint32_t kWeight3 = 0xC2B2AE3Du;

// Shift register: after each left shift, bit 0 := bit kTapA XOR bit kTapB.
inline constexpr unsigned kTapA = 31;
inline constexpr unsigned kTapB = 21;

// Seed byte i = stored tail byte i XOR lane sum kSeedLane[i]; it becomes byte
// kSeedPlace[i] of the register (byte 0 = least significant).
inline constexpr unsigned kSeedLane[4] = {2, 0, 3, 1};
inline constexpr unsigned kSeedPlace[4] = {1, 3, 0, 2};

// Plain tail byte i = seed byte i - byte kTailSumByte[i] of the weighted sum.
inline constexpr unsigned kTailSumByte[4] = {3, 1, 0, 2};

// Block tree payloads use the same constants as records.

}  // namespace dravix::scramble
