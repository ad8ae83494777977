/* What the filter modules provide to the engine: the line stages that the mode set-up
 * and the chains call, the P-file start of the colour conversion, and the entries of
 * the unsharp-mask, colour-conversion and moire function tables.
 *
 * Handles are opaque to the engine. Line-stage results follow the stage contract:
 * 0 / 1 / a stage error (module << 24 | kind << 16 | detail). */
#ifndef DRAVIX_IMGPROC_FILTER_STAGES_H
#define DRAVIX_IMGPROC_FILTER_STAGES_H

#include <stdint.h>

#include "dravix_imgproc.h"
#include "imgproc/engine/stage_info.h"

DRAVIX_EXTERN_C_BEGIN

/* Fill slots 1..3 of a table of at least four words (slot 0 is left alone):
 * unsharp mask AusmInit, AusmEnd, AusmExec; colour conversion FSHAlloc, FSHFree,
 * FSHExec; moire the calc, exec and cancel adapters. */
void FillAusmFunctionTable(void** table);
void FillFshFunctionTable(void** table);
void FillMoireFunctionTable(void** table);

/* Loads the P file named by info->data (a path) with LoadFileToMemory, frees the path,
 * leaves the file in info->data and its size in info->dataSize.
 * 0, or 0x04000000 | (loader result & 0xFFFF). */
int32_t startIJFSHLIB(ParamInfo_struct* info);

/* Colour conversion (16-bit lines, in place). */
int32_t ijfshlib_initialize(void** out, const ParamInfo_struct* info, int32_t type, int32_t modeWord,
                            int32_t width, int32_t height, int32_t bits, int32_t channelsIn,
                            int32_t channelsOut);
int32_t ijfshlib_set_and_get_line(void* h, uint16_t* line);
void ijfshlib_terminate(void** h);

/* Peak-and-valley smoothing (base chain). */
int32_t smSMAC_Initialize(void** out, int32_t mode, int32_t sourceClass, int32_t width, int32_t height,
                          int32_t channels, int32_t bits, int32_t xResolution, int32_t yResolution,
                          int32_t bytesPerLine, const uint8_t* data, uint32_t size, const char* product);
int32_t SMAC_set_line(void* h, uint8_t* line);
int32_t SMAC_get_line(void* h, uint8_t* line);
void smSMAC_Terminate(void** h);

/* Unsharp mask (8-bit crop-chain lines; buffers hold at least two lines). */
int32_t ausm_initialize(void** out, const ParamInfo_struct* info, const StageImageInfo* image);
void ausm_set_line(void* h, const uint8_t* line);
int32_t ausm_get_line(void* h, uint8_t* line);
void ausm_terminate(void** h);

/* Moire reduction (16-bit crop-chain lines). */
int32_t moire_initialize(void** out, const ParamInfo_struct* info, const StageImageInfo* image);
int32_t moire_set_line(void* h, const uint8_t* line);
int32_t moire_get_line(void* h, uint8_t* line);
void moire_terminate(void** h);

DRAVIX_EXTERN_C_END

#endif
