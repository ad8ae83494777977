/* Image filter modules: unsharp mask, peak-and-valley smoothing, 3-D lookup-table
 * colour conversion and moire reduction, with their line stages. All module state
 * of the unsharp mask, the smoothing and the moire reduction is process-wide: one
 * image at a time per process. */
#ifndef DRAVIX_FILTERS_H
#define DRAVIX_FILTERS_H

#include <stddef.h>
#include <stdint.h>

#include "dravix_export.h"
#include "dravix_stage_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Filter image descriptor ------------------------------------------------ */

/* Callers pass and receive the first seven fields; the origins place a band or a
 * rectangle in image coordinates inside the modules. */
typedef struct FilterImageDesc {
  uint32_t width;
  uint32_t stride;
  uint32_t height;
  uint32_t xResolution;
  uint32_t yResolution;
  uint8_t channels; /* 1 or 3 */
  uint8_t bits;     /* 8 or 16 */
  int32_t xOrigin;
  int32_t yOrigin;
} FilterImageDesc;

/* 0 or the first failing error number (32 width, 35/36 resolutions, 37 unequal
 * resolutions, 38 channels, 39 bits, 33 stride). */
int32_t CheckFilterImageDesc(const FilterImageDesc* desc);

/* ---- Unsharp mask ------------------------------------------------------------ */

typedef struct AusmMode {
  uint8_t selectorA;
  uint8_t selectorB;
  uint8_t selectorC;
  uint8_t reserved;
  uint16_t sourceClass;
  uint16_t selectorD;
  uint16_t selectorE;
} AusmMode;

#define AUSM_GAIN_ENTRIES 766
#define AUSM_AMOUNT_ENTRIES 6121

typedef struct AusmCurvePoint {
  double x;
  double y;
} AusmCurvePoint;

typedef struct AusmSmoothPart {
  int32_t smoothOn;
  double smoothRadius;
  uint32_t curveNumber;
  AusmCurvePoint curve[5];
  uint8_t gain[AUSM_GAIN_ENTRIES];
} AusmSmoothPart;

typedef struct AusmChannelPart {
  int32_t lowAmount;
  double lowThreshold;
  int32_t middleAmount;
  double middleThreshold;
  int32_t highAmount;
  double highThreshold;
  int32_t amount[AUSM_AMOUNT_ENTRIES];
} AusmChannelPart;

typedef struct AusmSharpenPart {
  int32_t sharpenOn;
  double sharpenRadius;
  int32_t kernelKind;
  AusmChannelPart channel[3]; /* red, green, blue */
} AusmSharpenPart;

typedef struct AusmParam {
  AusmSmoothPart smooth;
  AusmSharpenPart sharpen;
  uint32_t entryWord;
} AusmParam;

/* op 0 stores the record into the data, 1 loads it, 2 loads only its curve. */
DRAVIX_API int32_t AusmParamAccess(AusmParam* param, const FilterImageDesc* image,
                                   const AusmMode* mode, const char* product,
                                   uint8_t* data, uint32_t size, uint32_t op);

DRAVIX_API int32_t AusmInit(const uint8_t* data, uint32_t size, const char* product,
                            const AusmMode* mode, const FilterImageDesc* in,
                            const FilterImageDesc* out);
DRAVIX_API int32_t AusmExec(uint8_t* source, uint32_t sourceSize,
                            const FilterImageDesc* band, uint8_t* dest,
                            uint32_t destSize, FilterImageDesc* written);
DRAVIX_API int32_t AusmEnd(void);

DRAVIX_API int32_t ausm_initialize(void** out, const ParamInfo_struct* info,
                                   const StageImageInfo* image);
DRAVIX_API void ausm_set_line(void* handle, const uint8_t* line);
DRAVIX_API int32_t ausm_get_line(void* handle, uint8_t* line);
DRAVIX_API void ausm_terminate(void** handle);

/* ---- Peak-and-valley smoothing ---------------------------------------------- */

typedef struct SmacMode {
  uint8_t mode; /* 1 final scan, 0 preview */
  uint8_t reserved;
  uint16_t sourceClass;
} SmacMode;

typedef struct SmacParam {
  uint8_t resolutionClassCount;
  uint8_t sourceClassCount;
  uint8_t resolutionClass;
  uint8_t classNumber;
  uint8_t strength;
  uint8_t unused[3];
  uint32_t entryWord;
} SmacParam;

DRAVIX_API int32_t SmacModuleControl(uint16_t op, SmacParam* param, uint8_t* data,
                                     uint32_t size, const char* product,
                                     const SmacMode* mode, const FilterImageDesc* image);
DRAVIX_API int32_t SmacInit(const uint8_t* data, uint32_t size, const char* product,
                            const SmacMode* mode, const FilterImageDesc* in,
                            const FilterImageDesc* out);
DRAVIX_API int32_t SmacExec(uint8_t* source, uint32_t sourceSize,
                            const FilterImageDesc* band, uint8_t* dest,
                            uint32_t destSize, FilterImageDesc* written);
DRAVIX_API int32_t SmacEnd(void);

DRAVIX_API int32_t smSMAC_Initialize(void** out, int32_t mode, int32_t sourceClass,
                                     int32_t width, int32_t height, int32_t channels,
                                     int32_t bits, int32_t xResolution,
                                     int32_t yResolution, int32_t bytesPerLine,
                                     const uint8_t* data, uint32_t size,
                                     const char* product);
DRAVIX_API int32_t SMAC_set_line(void* handle, uint8_t* line);
DRAVIX_API int32_t SMAC_get_line(void* handle, uint8_t* line);
DRAVIX_API void smSMAC_Terminate(void** handle);

/* ---- 3-D lookup-table colour conversion -------------------------------------- */

typedef struct FSHHeader {
  uint16_t mode;
  uint16_t bits;
  uint16_t dimensions;
  uint16_t points[3];
  const uint16_t* grid[3]; /* null: evenly spaced */
} FSHHeader;

DRAVIX_API int32_t FSHAlloc(void** handle, const FSHHeader* header);
DRAVIX_API int32_t FSHFree(void** handle);
DRAVIX_API int32_t FSHExec(void** handle, const void* source, void* dest,
                           const void* table, int32_t count, int16_t sourceStep,
                           int16_t destStep);
DRAVIX_API int32_t FSHTable(void** handle, void* source, void* dest, uint16_t nesting,
                            int16_t sampleOrder);
DRAVIX_API int32_t InitMemory(void* p, uint32_t size, uint32_t value);
DRAVIX_API int32_t SetGridData(uint16_t* grid, uint16_t n, uint16_t bits);
DRAVIX_API int32_t SetGridRefTBL(uint16_t* index, uint16_t* fraction, uint16_t* third,
                                 const uint16_t* grid, uint16_t n);

DRAVIX_API int32_t startIJFSHLIB(ParamInfo_struct* info);
DRAVIX_API int32_t ijfshlib_initialize(void** out, const ParamInfo_struct* info,
                                       int32_t type, int32_t modeWord, int32_t width,
                                       int32_t height, int32_t bits, int32_t channelsIn,
                                       int32_t channelsOut);
DRAVIX_API int32_t ijfshlib_set_and_get_line(void* handle, uint16_t* line);
DRAVIX_API void ijfshlib_terminate(void** handle);

/* ---- Moire reduction ----------------------------------------------------------- */

typedef struct MoireImage {
  uint16_t channels;
  uint16_t bits;
  uint32_t width;
  uint32_t stride;
  uint32_t height;
  uint32_t xResolution;
  uint32_t yResolution;
  uint16_t alignment;
  int32_t xOrigin;
  int32_t yOrigin;
} MoireImage;

typedef struct MoireCalcArgs {
  MoireImage dest;
  MoireImage source;
  uint16_t xFactor;
  uint16_t yFactor;
  const uint8_t* data;
  uint32_t size;
  const char* product;
} MoireCalcArgs;

typedef struct MoireExecArgs {
  MoireImage dest;
  uint8_t* destPtr;
  MoireImage source;
  const uint8_t* sourcePtr;
  uint16_t xFactor;
  uint16_t yFactor;
  uint16_t first;
  uint16_t last;
  const uint8_t* data;
  uint32_t size;
  const char* product;
} MoireExecArgs;

DRAVIX_API uint32_t MoireCalcDestImage(MoireImage* dest, const MoireImage* source,
                                       uint16_t xFactor, uint16_t yFactor,
                                       const uint8_t* data, uint32_t size,
                                       const char* product);
DRAVIX_API int32_t MoireExecute(MoireImage* dest, uint8_t* destPtr,
                                const MoireImage* source, const uint8_t* sourcePtr,
                                uint16_t xFactor, uint16_t yFactor, uint16_t first,
                                uint16_t last, const uint8_t* data, uint32_t size,
                                const char* product);
DRAVIX_API int32_t MoireCancel(void);

DRAVIX_API int32_t moire_initialize(void** out, const ParamInfo_struct* info,
                                    const StageImageInfo* image);
DRAVIX_API int32_t moire_set_line(void* handle, const uint8_t* line);
DRAVIX_API int32_t moire_get_line(void* handle, uint8_t* line);
DRAVIX_API void moire_terminate(void** handle);

/* ---- Function tables for the plug-in infos -------------------------------------
 * Each fills slots 1..3 of a table of at least four words (slot 0 is left alone):
 * unsharp mask: AusmInit, AusmEnd, AusmExec; colour conversion: FSHAlloc,
 * FSHFree, FSHExec; moire: the calc, exec and cancel adapters below. */
void FillAusmFunctionTable(void** table);
void FillFshFunctionTable(void** table);
void FillMoireFunctionTable(void** table);

/* Slot types of the tables above. */
typedef int32_t (*AusmInitFn)(const uint8_t*, uint32_t, const char*, const AusmMode*,
                              const FilterImageDesc*, const FilterImageDesc*);
typedef int32_t (*AusmEndFn)(void);
typedef int32_t (*AusmExecFn)(uint8_t*, uint32_t, const FilterImageDesc*, uint8_t*,
                              uint32_t, FilterImageDesc*);
typedef int32_t (*FSHAllocFn)(void**, const FSHHeader*);
typedef int32_t (*FSHFreeFn)(void**);
typedef int32_t (*FSHExecFn)(void**, const void*, void*, const void*, int32_t, int16_t,
                             int16_t);
typedef uint32_t (*MoireCalcFn)(MoireCalcArgs*);
typedef int32_t (*MoireExecFn)(MoireExecArgs*);
typedef int32_t (*MoireCancelFn)(void);

#ifdef __cplusplus
}
#endif

#endif
