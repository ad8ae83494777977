// Small functions shared by the scanner operations and the read path: unit
// conversions, feeder and resolution predicates, the choice of the page's resolution
// record, the feeder status check and three line conversions.
#ifndef DRAVIX_CORE_OPERATIONS_SCAN_UTILITIES_H
#define DRAVIX_CORE_OPERATIONS_SCAN_UTILITIES_H

#include <cstdint>

#include "driver/core/context.h"

// value / (ConversionResolution / resolution); 0 when either divisor is 0 (such a
// resolution is refused before a page is set up).
uint32_t CalDWORDToScanResFromBaseRes(const LLDContext* ctx, uint32_t value, uint32_t resolution);
uint32_t conv_unit_pixel(const LLDContext* ctx, uint32_t value, uint32_t resolution);
// Pixels of the working request's width, plus one when the odd-width flag is set.
uint32_t LLD_CalOriginalWidth_PXL(const LLDContext* ctx);
// Read request size by the port kind.
uint32_t CalMaxRequestSize(const LLDContext* ctx);
// Largest read request the driver sends (one answer buffer of this size per page).
constexpr uint32_t kMaxReadRequestSize = 16u * 1024u * 1024u;

int sideMultiple(const LLDContext* ctx, uint8_t source_key, uint16_t x, uint16_t y);
int cmp150x150to75x75orNot(uint8_t source, uint16_t x, uint16_t y, uint8_t bits);
int substituteScanOrNot(const ResolutionInfo_struct* record);
int jrOrNot(uint8_t scan_mode);
int jgyOrNot(const ResolutionInfo_struct* record);

// A new list node at the head of `next`, or null.
SubResList_struct* addSubRes(uint8_t kind, uint16_t x, uint16_t y, SubResList_struct* next);

// Copies the resolution record that fits the request into destination (freeing the
// matrix and list it held). 1 on success, also when no record fits; 0 when memory
// fails. `found` (optional) tells whether a record was copied.
int setResDependParam(ResolutionInfo_struct* destination, const ResolutionInfo_struct* records, uint32_t count,
                      const SCANPARAMETER* p, bool* found = nullptr);
// Frees the matrix and sub-resolution list of a record the context owns, zeroing it.
void clearResDependParam(ResolutionInfo_struct* record);

// Feeder status check (command 0xF3) for a feeder source; 0 when all is well, else
// the stored code.
uint16_t ADFStatusCheck_With_NoPaperError(LLDContext* ctx);
uint16_t ADFStatusCheck_Without_NoPaperError(LLDContext* ctx);

// Gray byte (R + G + B) / 768 of each 16-bit RGB pixel; returns the pixel count.
uint32_t MakeGrayImageForIR(uint8_t* destination, const uint8_t* source, uint32_t length);
// 2 x 2 reduction of a 48-bit line pair (the second line starts 2 x length bytes
// after the first) into length bytes; 0 for another depth.
int ImageCompression(const uint8_t* source, uint32_t length, uint8_t* destination, uint8_t bits);
// Doubles a line's width into output_length bytes.
int strechImageLine(uint8_t bits, uint32_t length, const uint8_t* source, uint32_t output_length,
                    uint8_t* destination);

#endif
