/* What the engine hands to the plug-in line stages (resize, unsharp mask, moire, and
 * the colour conversion through its plug-in info). */
#ifndef DRAVIX_IMGPROC_STAGE_INFO_H
#define DRAVIX_IMGPROC_STAGE_INFO_H

#include <stdint.h>

#include "dravix_imgproc.h"

DRAVIX_EXTERN_C_BEGIN

/* Plug-in types of VrexOpenPluginInfo and the length of their function tables. */
enum {
  kPluginZoom = 0,
  kPluginUnsharpMask = 1,
  kPluginColorConversion = 2,
  kPluginMoire = 3,
  kZoomTableWords = 6,
  kFilterTableWords = 4,
  kPluginPathSize = 4096
};

/* Stage error codes: module << 24 | kind << 16 | detail. */
enum {
  kStageKindNoMemory = 1,
  kStageKindNoOutput = 3
};
static inline int32_t StageError(uint32_t module, uint32_t kind, uint32_t detail) {
  return (int32_t)((module << 24) | (kind << 16) | (detail & 0xFFFF));
}
/* Any value with bits above the low 16 is a stage error. */
static inline int StageIsError(int32_t r) { return ((uint32_t)r & 0xFFFF0000u) != 0; }

DRAVIX_EXTERN_C_END

#endif
