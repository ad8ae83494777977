// One page through the driver's exported functions (the binding of a driver linked
// into the target, so that it runs on the virtual clock) against the emulator. The
// host's read callback hands out the emulator's answers as the input edits them:
// one control byte per answer of the kind being fuzzed, the answer left as it is
// once the input runs out, so every input ends in a page the device finishes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_target.h"

namespace dravix_fuzz {

enum class FuzzedAnswers {
  kFramed,  // every framed command's answer
  kRead,    // the answers of the read command (0xD4) only
  kXml,     // job commands' XML answers on a job-mode model
};

// The emulated model the driver linked into the target scans from, and the codec
// plug-in its built-in model table names for it.
struct RoadModel {
  int32_t product = 0x2ac3;
  const char* plugin = "libdravixlld595c.so";
};

// Byte 0 of the input picks the page (bit 0 feeder, bit 1 gray, bit 2 16 bits); the
// rest edits the answers.
void RunDriverRoad(FuzzedAnswers fuzzed, const uint8_t* data, size_t size, const RoadModel& road = {});

// Inputs that leave every answer alone, and inputs that edit one answer of a plain
// run in each way, or hand over that answer's own bytes for the fuzzer to change.
std::vector<Bytes> DriverRoadSeeds(FuzzedAnswers fuzzed, const RoadModel& road = {});

}  // namespace dravix_fuzz
