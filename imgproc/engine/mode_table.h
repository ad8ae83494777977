// The processing modes and the stage enable table.
#ifndef DRAVIX_IMGPROC_MODE_TABLE_H
#define DRAVIX_IMGPROC_MODE_TABLE_H

#include <cstdint>

#include "imgproc/engine/proc_work.h"

namespace dravix::img {

inline constexpr int32_t kModeRefused = -128;

// Mode 0..9 from scan kind, gamma mode and colour mode; kModeRefused otherwise.
constexpr int32_t ChooseMode(int32_t scanKind, int32_t gammaMode, int32_t colorMode) {
  int32_t column = colorMode == 0 ? 0 : colorMode == 2 ? 1 : colorMode == 3 ? 2 : -1;
  if (column < 0) return kModeRefused;
  const bool preview = scanKind != 0;
  const bool gamma = gammaMode != 0;
  if (gamma && column == 2) return kModeRefused;
  return (preview ? 0 : 5) + (gamma ? 3 : 0) + column;
}

// Rows are the stages in StageRow order, digits the modes 0..9.
inline constexpr const char* kStageEnableTable[kStageRows] = {
    "1111110010",  // peak-and-valley smoothing
    "1110011100",  // gamma 2.2 on 16 bits
    "0000001101",  // no stage
    "1111111111",  // colour conversion
    "0110101101",  // no stage
    "0000011111",  // resize
    "1110011100",  // gamma 1/2.2 on 16 bits
    "1101111011",  // gamma table
    "1111100000",  // histograms and original data
    "1101111011",  // user gamma
    "1101111011",  // 16-to-8-bit
    "0010000100",  // black and white
    "1101111011",  // unsharp mask
    "0000011011",  // moire reduction
    "0110100000",  // gray to RGB
};

constexpr bool StageEnabled(int row, int32_t mode) { return kStageEnableTable[row][mode] == '1'; }

// Only the preview modes (0..4) run the full-area chain; the full-area sizes of a
// final scan mean nothing and may be 0.
constexpr bool ModeRunsFullRoad(int32_t mode) { return mode >= 0 && mode < 5; }

// The mode chosen by the last ModInit (-128 before the first).
int32_t& ProcessingMode();

}  // namespace dravix::img

#endif
