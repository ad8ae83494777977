// Small helpers of the line stages.
#pragma once
#include <cstdint>

namespace dravix::filters {

// A 64-bit size from the engine as a 32-bit field; out-of-range values become 0,
// which the descriptor checks then refuse.
inline uint32_t FieldU32(int64_t v) { return (v < 0 || v > int64_t(UINT32_MAX)) ? 0u : uint32_t(v); }
// The same for a 16-bit field.
inline uint16_t FieldU16(int64_t v) { return (v < 0 || v > int64_t(UINT16_MAX)) ? 0u : uint16_t(v); }

// Slot `i` of the function table that a plug-in info's holder points to.
template <typename Fn>
Fn TableSlot(void*** holder, int i) {
  if (holder == nullptr || *holder == nullptr || (*holder)[i] == nullptr) return nullptr;
  return reinterpret_cast<Fn>((*holder)[i]);
}

}  // namespace dravix::filters
