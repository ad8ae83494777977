/* Records shared by the image-processing engine and the filter modules: the
 * plug-in info that carries a function table (and, for the colour conversion, the
 * loaded P file) and the image description handed to the plug-in stages. */
#ifndef DRAVIX_STAGE_TYPES_H
#define DRAVIX_STAGE_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Plug-in info: two words. `holder` points to a one-word allocation that points to
 * the function table (slot 0 unused). `data` is used by the colour conversion only:
 * first the P-file path, then the loaded P file. Both belong to the library:
 * VrexClosePluginInfo frees them. */
typedef struct ParamInfo_struct {
  void* data;
  void*** holder;
} ParamInfo_struct;

/* Output size that follows a StageImageInfo when its output-size flag is 1. */
typedef struct StageOutputSize {
  int64_t width;
  int64_t height;
} StageOutputSize;

/* Image description of the plug-in stages (resize, unsharp mask, moire). */
typedef struct StageImageInfo {
  int64_t width;
  int64_t height;
  int64_t channels;
  int64_t bits;
  int64_t xResolution;
  int64_t yResolution;
  int64_t bytesPerLine;
  int32_t reserved[3];
  const uint8_t* paramData;   /* the main parameter file */
  uint32_t paramSize;
  const char* product;        /* 16-character blank-padded product name */
  int32_t reductionFactor;    /* moire only; 0 for the unsharp mask */
  int32_t scanClass;          /* 2 final scan, 0 preview */
  int32_t outputSizeFlag;
  const StageOutputSize* outputSize;
} StageImageInfo;

#ifdef __cplusplus
}
#endif

#endif
