// Small functions the earlier-revision deliverables export by name.
#ifndef DRAVIX_REVISION_EXPORTED_HELPERS_H
#define DRAVIX_REVISION_EXPORTED_HELPERS_H

#include <cstdint>

#include "dravix_export.h"

struct LLDContext;
struct ResolutionInfo_struct;

extern "C" {

// A new copy of the text that the caller frees with free(); null for a null text or
// when memory is short.
DRAVIX_API char* getStringInfo(const char* text);

// Copies the record's values into destination. The filter matrix values are copied
// into the matrix the destination already holds, and only when that matrix is at
// least as large as the source's; otherwise the destination keeps its matrix size,
// matrix and sub-resolution list. Pointers are never copied.
DRAVIX_API void cpResolutionInfo(ResolutionInfo_struct* destination, const ResolutionInfo_struct* source);

// Platform hook: nothing to do on this platform.
DRAVIX_API void setErrFromGlovalForWin(uint16_t* code);

// Discovery of a device on a network port (for a host that calls it by name).
DRAVIX_API int FindScannerEx_Network(LLDContext** handle, const char* port_name, uint16_t product_id);

}

#endif
