// Reading the model tables into the device context at discovery, and the bindings
// a driver deliverable hands to the core.
#pragma once

#include <cstdint>

#include "driver/core/subsystem_hooks.h"

int FT_Initialize(LLDContext* ctx, const char* tableName, const char* tableDir);
int FT_GetData(LLDContext* ctx);
int FT_GetData_Fmt2(LLDContext* ctx);
int FT_Terminate(LLDContext* ctx);

// Size and writer of the context's ability record in its tagged form.
uint32_t calcAbilityXpSize(LLDContext* ctx);
void transFromAbilityXp(LLDContext* ctx, uint8_t* buffer);

namespace dravix {
// The model-table entries of the core's hook table.
const ModelTableHooks& modelTableHooks();
}  // namespace dravix
