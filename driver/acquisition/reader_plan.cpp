/*
 * Works out how far a reader reaches into the lag for a line of w positions. SlotLastIndex finds
 * the last index each slot is used at, and SlotsWithinLag turns these into byte ends and compares
 * them with the lag.
 */
#include "driver/acquisition/reader_plan.h"

namespace dravix::acquisition {

void SlotLastIndex(const ReaderPlan& plan, uint32_t w, uint32_t phase, int64_t last[17]) {
  for (int k = 0; k < 17; ++k) last[k] = -1;
  if (w == 0) return;
  switch (plan.shape) {
    case ReaderShape::kPlain: {
      // Slots take turns: w = 10 over 4 slots gives 2 cycles and a tail of 2, so the last indices
      // are 2, 2, 1, 1. The slot count must not be 0.
      const uint32_t n = plan.slots, cycles = w / n, tail = w % n;
      for (uint32_t k = 0; k < n; ++k) {
        const int64_t uses = cycles + (k < tail ? 1 : 0);
        last[k] = uses - 1;
      }
      return;
    }
    case ReaderShape::kTwoRow: {
      uint32_t cycles = w / 8, tailCount = w % 8;
      // An odd phase spends one position on the leading slot and spreads w - 1 over the eight. For
      // w = 8 that leaves slot 7 unused at -1.
      if (phase & 1) {
        last[kLeadingSlot] = 0;
        if (tailCount == 0) {
          cycles -= 1;  // w >= 8 here, so cycles >= 1
          tailCount = 7;
        } else {
          tailCount -= 1;
        }
      }
      for (uint32_t k = 0; k < 8; ++k) {
        const int64_t uses = cycles + (k < tailCount ? 1 : 0);
        last[k] = uses - 1;
      }
      return;
    }
    case ReaderShape::kFourRow: {
      const uint32_t f = phase % 16;
      int64_t next = 0;  // index every slot is at
      uint32_t remaining = w;
      // A start inside the cycle uses up index 0. With f = 14 and w = 20, slots 14 and 15 get 0
      // and 18 positions remain: all slots reach 1, and slots 0 and 1 reach 2.
      if (f != 0) {
        const uint32_t first = remaining < 16 - f ? remaining : 16 - f;
        for (uint32_t k = f; k < f + first; ++k) last[k] = 0;
        remaining -= first;
        next = 1;
      }
      const uint32_t cycles = remaining / 16, tail = remaining % 16;
      for (uint32_t k = 0; k < 16; ++k) {
        if (cycles > 0) last[k] = next + cycles - 1;
        if (k < tail) last[k] = next + cycles;
      }
      return;
    }
  }
}

bool SlotsWithinLag(const ReaderPlan& plan, uint32_t w, uint32_t phase, const int64_t slots[16][3],
                    const int64_t leading[3], uint32_t step, uint64_t lag) {
  int64_t last[17];
  SlotLastIndex(plan, w, phase, last);
  const int firstColour = plan.samples == 1 ? 1 : 0;  // 8-bit readers use green only
  const int lastColour = plan.samples == 1 ? 1 : 2;
  for (int k = 0; k < 17; ++k) {
    if (last[k] < 0) continue;
    const int64_t* offsets = k == kLeadingSlot ? leading : slots[k];
    for (int c = firstColour; c <= lastColour; ++c) {
      if (offsets[c] < 0) return false;
      // Offsets grow with the index, so the last use covers the earlier ones: 100 + 2 * 48 + 2 =
      // 198 just fits a lag of 198.
      const uint64_t end = static_cast<uint64_t>(offsets[c]) +
                           static_cast<uint64_t>(last[k]) * step + plan.sampleBytes;
      if (end > lag) return false;
    }
  }
  return true;
}

}  // namespace dravix::acquisition
