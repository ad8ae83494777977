// A small job through libdraviximg601's exported functions, reading the parameter
// file and the P file of "KT153 series" from the scratch directory: work init, module
// init, a few lines through both chains, histograms, terminate.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_target.h"

namespace dravix_fuzz {

// The directory the job's files are read from, holding the defaults the fixtures write.
const std::string& EngineDir();
std::string EngineParameterFile();  // path of the parameter file
std::string EnginePFile();          // path of the P file

// The job's settings: bit 0 preview, bit 1 gray, bit 2 8-bit input, bit 3 unsharp
// mask, bit 4 moire reduction, bit 5 user gamma on a final.
void RunEngineJob(uint8_t settings);

}  // namespace dravix_fuzz
