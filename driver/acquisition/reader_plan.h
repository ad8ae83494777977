// Which slots a line reader walks, and in what order, for a line of w pixels.
// The ring's set-up picks one plan per scan; the validator uses it to prove that
// every address a reader forms lies within the lag past the read position.
#pragma once

#include <cstdint>

namespace dravix::acquisition {

enum class ReaderShape : uint8_t {
  kPlain,    // N slots per cycle, w div N cycles and a tail of w mod N
  kTwoRow,   // leading slot for an odd phase, then 8 slots per cycle
  kFourRow,  // 16 slots per cycle, the first cycle cut by phase mod 16
};

struct ReaderPlan {
  ReaderShape shape = ReaderShape::kPlain;
  uint32_t slots = 1;        // slots per cycle: 1, 2, 4, 8 or 16
  uint32_t samples = 3;      // samples per pixel: 1 or 3
  uint32_t sampleBytes = 1;  // bytes per sample: 1 or 2
};

inline constexpr int kLeadingSlot = 16;

// Highest pixel index (steps advanced before the last read) each slot reaches in
// one line; -1 for a slot the line never reads. Index kLeadingSlot is the leading slot.
void SlotLastIndex(const ReaderPlan& plan, uint32_t width, uint32_t phase, int64_t last[17]);

// True when every read of the plan stays within [0, lag): offset >= 0 and
// offset + last index * step + sample bytes <= lag for every offset in use.
bool SlotsWithinLag(const ReaderPlan& plan, uint32_t width, uint32_t phase,
                    const int64_t slots[16][3], const int64_t leading[3], uint32_t step,
                    uint64_t lag);

}  // namespace dravix::acquisition
