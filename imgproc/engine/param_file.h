/* Container of the parameter files: the "RJIPPDEF" header with its module table, the
 * "IPPB    " module blocks with their product tables, and the sub-blocks they point
 * at. All integers in the files are little-endian. Every reader clears its outputs
 * first and hands out only ranges that lie inside their container.
 *
 * Reader codes: 208 block outside its container, 209 file magic/version (or a file too
 * short for its header), 210 size field differs, 211 no such module, 212 block size
 * differs, 213 block magic/flags, 214 no such product, 215 sub-block size/extent,
 * 216 sub-block magic/version/trailer or product flags. */
#ifndef DRAVIX_IMGPROC_PARAM_FILE_H
#define DRAVIX_IMGPROC_PARAM_FILE_H

#include <stdint.h>

#include "dravix_export.h"

DRAVIX_EXTERN_C_BEGIN

/* One loaded file or one block inside it. */
typedef struct ParamFileBlock {
  uint8_t* data;
  uint32_t size;
} ParamFileBlock;

enum {
  kParamFileHeaderSize = 32,
  kParamModuleEntrySize = 16,
  kParamBlockHeaderSize = 32,
  kParamProductEntrySize = 32,
  kParamFileVersion = 0x10000,
  kMoireSubVersion = 0x50000
};

enum {
  kModuleUnsharpMask = 0x10100,
  kModuleMoire = 0x10200,
  kModuleSecondBaseGamma = 0x10700,
  kModuleColorMasking = 0x10B00,
  kModuleCopyGamma = 0x10E00,
  kModuleSmoothing = 0x10F00
};

enum {
  kParamBlockOutside = 208,
  kParamBadMagic = 209,
  kParamSizeMismatch = 210,
  kParamNoModule = 211,
  kParamBlockSizeMismatch = 212,
  kParamBlockBadMagic = 213,
  kParamNoProduct = 214,
  kParamSubSize = 215,
  kParamSubBadMagic = 216
};

/* Little-endian field access, whatever the host. */
static inline uint16_t Get16i(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t Get32i(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void Set16i(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
static inline void Set32i(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}
/* A little-endian value read as a native one, turned into host order. */
uint16_t ConvertIntelWORDtoWORD(uint16_t v);
uint32_t ConvertIntelDWORDtoDWORD(uint32_t v);

/* Whole file into a new buffer (free with free()). 0; -1 when it cannot be read;
 * -128 for a bad argument or a path that names no regular file. */
int32_t LoadFileToMemory(const char* path, void** data, uint32_t* size);
/* 0, 1 cannot open, 2 no memory, 3 not a parameter file (magic, version, size field). */
int32_t LoadParameterFile(ParamFileBlock* out, const char* path);
/* 0, 3 not a parameter file, 1 cannot open, 2 short write. */
int32_t SaveParameterFile(const ParamFileBlock* in, const char* path);

/* The module block of `moduleId`: 0 or 208..213. */
int32_t SearchModuleBlock(ParamFileBlock* out, const ParamFileBlock* file, uint32_t moduleId);
/* The product's sub-block in a module block (product: 16 blank-padded bytes; the sub id
 * is compared as an unsigned 16-bit value): 0 or 208, 212, 213, 214. */
int32_t SearchProductSubBlock(ParamFileBlock* out, const ParamFileBlock* module, const char* product,
                              int16_t subId);
/* As SearchProductSubBlock, also handing out the 32-byte product entry. */
int32_t SearchProductSubBlock2(uint8_t** entry, ParamFileBlock* out, const ParamFileBlock* module,
                               const char* product, int16_t subId);
/* Name of product entry `index` (16 characters and a NUL) in a static buffer that the next
 * call overwrites; null for an index outside 0..count-1 or a bad block. */
const char* GetProductID(const ParamFileBlock* module, int32_t index);
/* The generic walk in one call: 0 or 209..216. Positions are file offsets; the entry
 * position is the product entry's offset + 16 (its entry word). */
int32_t SeekImageProcessingSubParameterBlock(uint32_t moduleId, const char* product, int16_t subId,
                                             uint32_t fileSize, const void* file, uint32_t* entryPos,
                                             uint32_t* subSize, uint32_t* subOffset);

/* Parts of a moire sub-block ("MOPPSB  "). */
enum {
  kMoireSub = 0, kMoireCount1, kMoireList1, kMoireCount2, kMoireList2, kMoireCount3,
  kMoireRecords, kMoireTrailer, kMoirePartCount
};
enum { kMoireListItemSize = 16, kMoireRecordSize = 208, kMoireTrailerSize = 16 };
/* 0, 215 or 216; out[] receives pointers to the parts above. */
int32_t MoireParameterBlock(const uint8_t* out[kMoirePartCount], const ParamFileBlock* sub);

DRAVIX_EXTERN_C_END

#endif
