// A small job through libdraviximg601's exported functions, reading the parameter
// file and the P file of "KT153 series" from the scratch directory: work init, module
// init, a few lines through both chains, histograms, terminate.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_target.h"

namespace dravix_fuzz {

// The directory the job's files are read from, holding the defaults the fixtures write.
const std::string& EngineDir();
std::string EngineParameterFile();  // path of the parameter file
std::string EnginePFile();          // path of the P file

// The job's settings: bit 0 preview, bit 1 gray, bit 2 8-bit input, bit 3 unsharp
// mask, bit 4 moire reduction, bit 5 user gamma on a final.
void RunEngineJob(uint8_t settings);

// The inputs of the engine targets: a settings byte, then the file the target fuzzes.
std::vector<Bytes> EngineSeeds(const Bytes& file, std::initializer_list<uint8_t> settings);
// Writes the input's file to `path` and runs the job with its settings.
void RunEngineInput(const std::string& path, const uint8_t* data, size_t size);

}  // namespace dravix_fuzz
