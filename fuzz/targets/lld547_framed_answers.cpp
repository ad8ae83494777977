// Every framed command's answer of a page through libdravixlld547 (the earlier
// transport: its status words and sense answers), edited by the input.
#include "fuzz/support/driver_road.h"

namespace {
const dravix_fuzz::RoadModel kRoad{0x2a9f, "libdravixlld541c.so"};
}

std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() { return DriverRoadSeeds(FuzzedAnswers::kFramed, kRoad); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravix_fuzz::RunDriverRoad(dravix_fuzz::FuzzedAnswers::kFramed, data, size, kRoad);
  return 0;
}
