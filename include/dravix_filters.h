/* Image filter modules of the libdraviximg* libraries: unsharp mask, peak-and-valley
 * smoothing, 3-D lookup-table colour conversion and moire reduction. The libraries
 * export of them only the functions declared here with DRAVIX_API; the modules
 * themselves are reached through the function tables that VrexOpenPluginInfo fills
 * (dravix_imgproc.h): type 1 unsharp mask, 2 colour conversion, 3 moire. Slot 0 of a
 * table is never set; the slot types and the records they take are below. All module
 * state of the unsharp mask, the smoothing and the moire reduction is process-wide:
 * one image at a time per process. */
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

/* ---- 3-D lookup-table colour conversion -------------------------------------- */

typedef struct FSHHeader {
  uint16_t mode;
  uint16_t bits;
  uint16_t dimensions;
  uint16_t points[3];
  const uint16_t* grid[3]; /* null: evenly spaced */
} FSHHeader;

DRAVIX_API int32_t FSHTable(void** handle, void* source, void* dest, uint16_t nesting,
                            int16_t sampleOrder);
DRAVIX_API int32_t InitMemory(void* p, uint32_t size, uint32_t value);
DRAVIX_API int32_t SetGridData(uint16_t* grid, uint16_t n, uint16_t bits);
DRAVIX_API int32_t SetGridRefTBL(uint16_t* index, uint16_t* fraction, uint16_t* third,
                                 const uint16_t* grid, uint16_t n);

/* ---- Moire reduction ----------------------------------------------------------- */

/* Image description of the moire module: the eight fields a caller passes and
 * receives. Rows are padded to a multiple of `alignment` bytes. */
typedef struct MoireImage {
  uint16_t channels; /* 1 or 3 */
  uint16_t bits;     /* 8 or 16 */
  uint32_t width;
  uint32_t stride;
  uint32_t height;
  uint32_t xResolution;
  uint32_t yResolution;
  uint16_t alignment;
} MoireImage;

/* Argument records of the moire table's calc (slot 1) and exec (slot 2) entries. */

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

/* ---- Slot types of the function tables ----------------------------------------
 * type 1: AusmInit, AusmEnd, AusmExec; type 2: FSHAlloc, FSHFree, FSHExec; type 3:
 * calc (the size in bytes of the reduced image, 0 on failure), exec (0 or an error
 * number), cancel. */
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
