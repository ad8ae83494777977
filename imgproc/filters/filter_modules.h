/* Entry points of the filter modules inside the image-processing libraries. None is
 * exported: the engine calls the line stages directly, and the module interfaces are
 * reached through the function tables of the plug-in infos. The records they take
 * are the public ones of dravix_filters.h. */
#ifndef DRAVIX_IMGPROC_FILTER_MODULES_H
#define DRAVIX_IMGPROC_FILTER_MODULES_H

#include "dravix_filters.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 or the first failing error number (32 width, 35/36 resolutions, 37 unequal
 * resolutions, 38 channels, 39 bits, 33 stride). */
int32_t CheckFilterImageDesc(const FilterImageDesc* desc);

/* ---- Unsharp mask ------------------------------------------------------------ */

int32_t AusmInit(const uint8_t* data, uint32_t size, const char* product, const AusmMode* mode,
                 const FilterImageDesc* in, const FilterImageDesc* out);
int32_t AusmExec(uint8_t* source, uint32_t sourceSize, const FilterImageDesc* band, uint8_t* dest,
                 uint32_t destSize, FilterImageDesc* written);
int32_t AusmEnd(void);

int32_t ausm_initialize(void** out, const ParamInfo_struct* info, const StageImageInfo* image);
void ausm_set_line(void* handle, const uint8_t* line);
int32_t ausm_get_line(void* handle, uint8_t* line);
void ausm_terminate(void** handle);

/* ---- Peak-and-valley smoothing ---------------------------------------------- */

int32_t SmacInit(const uint8_t* data, uint32_t size, const char* product, const SmacMode* mode,
                 const FilterImageDesc* in, const FilterImageDesc* out);
int32_t SmacExec(uint8_t* source, uint32_t sourceSize, const FilterImageDesc* band, uint8_t* dest,
                 uint32_t destSize, FilterImageDesc* written);
int32_t SmacEnd(void);

int32_t smSMAC_Initialize(void** out, int32_t mode, int32_t sourceClass, int32_t width, int32_t height,
                          int32_t channels, int32_t bits, int32_t xResolution, int32_t yResolution,
                          int32_t bytesPerLine, const uint8_t* data, uint32_t size, const char* product);
int32_t SMAC_set_line(void* handle, uint8_t* line);
int32_t SMAC_get_line(void* handle, uint8_t* line);
void smSMAC_Terminate(void** handle);

/* ---- 3-D lookup-table colour conversion -------------------------------------- */

int32_t FSHAlloc(void** handle, const FSHHeader* header);
int32_t FSHFree(void** handle);
int32_t FSHExec(void** handle, const void* source, void* dest, const void* table, int32_t count,
                int16_t sourceStep, int16_t destStep);

int32_t startIJFSHLIB(ParamInfo_struct* info);
int32_t ijfshlib_initialize(void** out, const ParamInfo_struct* info, int32_t type, int32_t modeWord,
                            int32_t width, int32_t height, int32_t bits, int32_t channelsIn,
                            int32_t channelsOut);
int32_t ijfshlib_set_and_get_line(void* handle, uint16_t* line);
void ijfshlib_terminate(void** handle);

/* ---- Moire reduction ----------------------------------------------------------- */

uint32_t MoireCalcDestImage(MoireImage* dest, const MoireImage* source, uint16_t xFactor, uint16_t yFactor,
                            const uint8_t* data, uint32_t size, const char* product);
int32_t MoireExecute(MoireImage* dest, uint8_t* destPtr, const MoireImage* source, const uint8_t* sourcePtr,
                     uint16_t xFactor, uint16_t yFactor, uint16_t first, uint16_t last, const uint8_t* data,
                     uint32_t size, const char* product);
int32_t MoireCancel(void);

int32_t moire_initialize(void** out, const ParamInfo_struct* info, const StageImageInfo* image);
int32_t moire_set_line(void* handle, const uint8_t* line);
int32_t moire_get_line(void* handle, uint8_t* line);
void moire_terminate(void** handle);

/* ---- Function tables for the plug-in infos -------------------------------------
 * Each fills slots 1..3 of a table of at least four words (slot 0 is left alone):
 * unsharp mask: AusmInit, AusmEnd, AusmExec; colour conversion: FSHAlloc,
 * FSHFree, FSHExec; moire: adapters of MoireCalcDestImage, MoireExecute and
 * MoireCancel that take their arguments as one record. */
void FillAusmFunctionTable(void** table);
void FillFshFunctionTable(void** table);
void FillMoireFunctionTable(void** table);

#ifdef __cplusplus
}
#endif

#endif
