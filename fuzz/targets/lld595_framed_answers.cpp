// Every framed command's answer of a page, edited by the input.
#include "fuzz/support/driver_road.h"

std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() { return DriverRoadSeeds(FuzzedAnswers::kFramed); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravix_fuzz::RunDriverRoad(dravix_fuzz::FuzzedAnswers::kFramed, data, size);
  return 0;
}
