// The work record of one job and the helpers its parts share.
#ifndef DRAVIX_IMGPROC_PROC_WORK_H
#define DRAVIX_IMGPROC_PROC_WORK_H

#include <cstdint>

#include "dravix_imgproc.h"
#include "imgproc/engine/lut_stages.h"
#include "imgproc/engine/stage_info.h"

struct LineNode {
  uint8_t* buffer;  // owned
  size_t capacity;  // bytes of buffer
  LineNode* next;
};

// Stage rows of the mode table.
enum StageRow {
  kRowSmoothing, kRowGamma22, kRowSpare3, kRowColorConversion, kRowSpare5, kRowResize, kRowGamma045,
  kRowGammaTable, kRowHistogram, kRowUserGamma, kRowConv16to8, kRowBlackWhite, kRowUnsharpMask,
  kRowMoire, kRowGray2Rgb, kStageRows
};

enum Road { kFull = 0, kCrop = 1 };

struct ProcWork {
  uint8_t* paramFile;
  uint32_t paramSize;
  char product[17];
  char paramPath[4096];
  char pFilePath[8192];

  int32_t enable[kStageRows];
  void* smoothing;
  void* degammaSlots[2];  // always empty
  gamma_16* gamma22[2];
  void* colorConversion[2];
  conv16to8* conv8[2];
  user_gamma* userGamma[2];
  void* graySpare[2];     // always empty
  blackwhite* blackWhite[2];
  resize* resizer;
  void* unsharpMask;
  void* moire;
  gray2rgb* grayToRgb[2];
  gamma_16* gamma045[2];
  tone_16_8* lookupTail[2];  // gamma 1/2.2, user gamma and 16-to-8 folded into one table
  uint16_t* gammaTable;
  OriginalRGBData* original;

  int32_t channels16;
  int32_t channelsOut;
  int32_t bits;
  int32_t bitsReduced;
  int32_t smoothingLineBytes;
  int32_t cropLinesFed;

  ProcSettings settings;
  uint32_t hist16[5][256];
  uint32_t hist8[5][256];

  LineNode* head;
  LineNode* cursor;
  LineNode* retired;  // lists of set calls that came without a Complete
  LineNode* spare;    // nodes of ended lists, taken again before anything is allocated
  int32_t outputCount[3];

  ParamInfo_struct colorInfo, unsharpInfo, zoomInfo, moireInfo;
  StageImageInfo inInfo, outInfo;
  StageOutputSize outSize;
};

// Output line list. A node comes from the spare list when one is large enough; its
// first `bytes` are zero either way.
LineNode* NewLineNode(ProcWork* w, size_t bytes);
void FreeLineList(LineNode* head);
// Starts a fresh list with one node of `bytes`; an earlier list stays valid (retired).
LineNode* StartLineList(ProcWork* w, size_t bytes);
LineNode* AppendLineNode(ProcWork* w, size_t bytes);
void RemoveCursorNode(ProcWork* w);

// Ends every stage of the work record (handles cleared).
void EndStages(ProcWork* w);

// Histogram accumulation: 0 or -128.
int32_t AccumulateHistogram(uint32_t block[5][256], const void* data, int32_t count, int32_t bits, int32_t kind,
                            const uint16_t* table);

// Stage set-up constants.
inline constexpr double kGammaEncode = 2.2;
inline constexpr double kGammaDecode = 0.45454545454545453;

#endif
