// Discovery of the older devices: the context, its records from the built-in tables,
// its locks, and its end.
#ifndef DRAVIX_OLDER_DISCOVERY_H
#define DRAVIX_OLDER_DISCOVERY_H

#include <cstdint>

#include "driver/older/context.h"

namespace dravix::older {

// One discovery entry: generation 4..7, USB or network. 1, or 0 with the error in the
// context when one exists (the context stays in the handle for TerminateScanner).
int FindScannerEx(LLDContext_07** handle, const char* port_name, uint8_t generation, bool network);

int GetDeviceDependParameter(LLDContext_07** handle, const char* port_name);
int Load_DeviceInfoTable(LLDContext_07* ctx, const char* port_name);
int Load_ScannerAbilityXp(LLDContext_07* ctx, const char* port_name);
int Load_ResolutionInfoTable(LLDContext_07* ctx, const char* port_name);

int allocMemoryLLDC(LLDContext_07* ctx);
void freeMemoryLLDC(LLDContext_07* ctx);
int SignalInit(LLDContext_07* ctx);

// Ends a read thread that still runs (cancel, join, delete), ends the line filter,
// destroys the locks and frees the context; sends nothing. Always 1.
int TerminateScanner(LLDContext_07** handle);

// A copy of a resolution record with its own weights (null weights when it has
// none); false when memory is short.
bool copyResolutionRecord(const ResolutionInfo_07& from, ResolutionInfo_07* to);
void freeResolutionWeights(ResolutionInfo_07* record);

}  // namespace dravix::older

#endif
