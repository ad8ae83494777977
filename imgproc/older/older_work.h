// The work record of one job of the oldest image library and the helpers its parts
// share. Stages are chosen from the settings; input lines are 8-bit and widened here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dravix_imgproc526.h"
#include "imgproc/engine/lut_stages.h"
#include "imgproc/filters/direct_entries.h"
#include "imgproc/older/older_stages.h"

namespace dravix::older {

// What sets the deliverable apart: its model rows and how much of the caller's
// settings record it copies.
struct ModelRow {
  const char* prefix;
  const char* paramFile;
  const char* product;
  const char* pFile;  // null: none (the job is refused)
};

struct OlderProfile {
  const ModelRow* models;
  size_t modelCount;
  size_t settingsBytes;  // copied from the caller's record; the rest stays zero
};

// Defined by the deliverable.
const OlderProfile& ActiveOlderProfile();

struct OutputLine {
  uint8_t* buffer;  // owned
  OutputLine* next;
};

enum Road { kFull = 0, kCrop = 1 };

// Stage flags, in preparation order.
enum Stage {
  kSmoothing, kDegamma, kGamma22, kColorConversion, kColorMasking, kGrayConversion, kTone, kOriginal,
  kGammaTable, kUserGamma, kConv16to8, kBlackWhite, kCropResize, kUnsharpMask, kStageCount
};

struct Work {
  uint8_t* paramFile;
  uint32_t paramSize;
  char product[17];
  char paramPath[4096];
  PFileRecord pfile;  // path and the loaded P file
  ProcSettings settings;

  bool enable[kStageCount];
  bool secondBase;  // the tone step takes the second base gamma, else the copy gamma
  void* smoothing;
  degamma* degammaStage[2];
  gamma_16* gamma22[2];
  void* colorConversion[2];
  rgbmask* colorMasking[2];  // never prepared
  rgbToGray* grayConversion[2];
  tone_adjust* tone[2];
  uint16_t* gammaTable;
  user_gamma* userGamma[2];
  conv16to8* conv8[2];
  blackwhite* blackWhite[2];
  resize* resizer[2];  // the full road never has one
  void* unsharpMask;
  OriginalRGBData* original;
  // Per job, so that one job's end never touches another's geometry.
  AusmGeometry geometry;

  int32_t channels;  // k: 3, or 1 for a final gray or black-and-white scan
  int32_t bits;      // 8 after reduction
  int32_t smoothingLineBytes;
  uint32_t hist16[5][256];
  uint32_t hist8[5][256];

  OutputLine* head;
  OutputLine* cursor;
  OutputLine* retired;  // lists of set calls that came without a Complete
  int32_t outputCount[3];
  int32_t cropLinesFed;
};

// Output line list: a fresh list of one zeroed line; the earlier list stays valid.
OutputLine* StartLines(Work* w, size_t bytes);
OutputLine* AppendLine(Work* w, size_t bytes);
// Drops the cursor line, which holds nothing.
void DropCursorLine(Work* w);
void FreeLines(OutputLine* head);

// Ends every stage (handles cleared) and frees the gamma table and the original data.
void EndStages(Work* w);

// Histograms of three samples per pixel; 16-bit samples through `table` when given.
void AddHistogram(uint32_t block[5][256], const void* data, int32_t pixels, int32_t bits, const uint16_t* table);

// The job interface.
int32_t WorkInit(const ProcSettings* settings, Work** out);
int32_t ModInit(Work* w);
int32_t CorrectSetBase(const void* lines, Work* w);
int32_t CorrectSetFull(const void* line, Work* w);
int32_t CorrectSetCrop(const void* line, Work* w);
int32_t CorrectGet(void** line, Work* w);
void CorrectComplete(Work* w);
void Terminate(Work* w);
int32_t GetHistogram(uint32_t* hist16, uint32_t* hist8, Work* w);
OriginalRGBData* OriginalDataGet(Work* w);
void OriginalDataDispose(OriginalRGBData** data);
int32_t GetOriginalRGB(const OriginalRGBData* d, int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b);

}  // namespace dravix::older
