// The built-in model table lookup and the loader of the model's codec plug-in.
// Process-wide state: one scanner per process, used only on the caller's thread.
#pragma once

#include <cstdint>

#include "dravix_codec.h"
#include "dravix_export.h"
#include "driver/core/profile.h"

DRAVIX_EXTERN_C_BEGIN
// The five plug-in functions, bound while the plug-in is loaded, null otherwise.
DRAVIX_API extern FTGetTableFormatTypeFunc Call_FTGetTableFormatType;
DRAVIX_API extern FTGetMainInfoFunc Call_FTGetMainInfo;
DRAVIX_API extern FTGetCategoryInfoFunc Call_FTGetCategoryInfoS;
DRAVIX_API extern FTGetCategoryInfoFunc Call_FTGetCategoryInfoV;
DRAVIX_API extern FTGetTableFunc Call_FTGetTable;
DRAVIX_EXTERN_C_END

// New 512-byte buffer with the table file name of the product's row in the active
// driver profile's model table, or null; the row becomes the selected row. ctx receives category 152 when out of memory.
char* getFentorTblName(void* ctx, uint16_t productId);
// New 1024-byte buffer holding a copy of fentor_path (the table directory that
// tolvi_set_tblpath sets), or null.
char* getFentorTblDir(void* ctx, uint16_t productId);

int loadDLL();
int unloadDLL();

// Releases a binary table the plug-in returned, with the plug-in's own release
// function when it has one.
void freePluginTable(void* table);

// Hook for the out-of-memory category of the two lookups (the error store of the
// device context); tests may leave it unset.
using FentorErrorSink = void (*)(void* ctx, uint8_t category);
void setFentorErrorSink(FentorErrorSink sink);

// Row selected by the last lookup (null when none); for tests and diagnostics.
const dravix::DriverModelRow* selectedModelRow();
bool pluginLoaded();
