// The read command's (0xD4) answers of a page, edited by the input.
#include "fuzz/support/driver_road.h"

std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() { return DriverRoadSeeds(FuzzedAnswers::kRead); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravix_fuzz::RunDriverRoad(dravix_fuzz::FuzzedAnswers::kRead, data, size);
  return 0;
}
