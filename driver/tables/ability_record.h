// Derivation of the scanner ability record from the model tables.
#pragma once

#include "driver/tables/ability_types.h"
#include "driver/tables/fentor_info.h"

// 1 or 0; on failure the error is in info (none stored means category 151) and
// what was built stays in the record for its owner to free.
int GetScannerAbilityXpFromFentor(SCANNERABILITYXP* ability, FENTORINFO* info);
int setSupport(FENTORINFO* info, SUPPORT* support);

// Frees the record's allocated blocks and clears their pointers.
void releaseAbilityBlocks(SCANNERABILITYXP* ability);
