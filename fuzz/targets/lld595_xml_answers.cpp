// The job commands' XML answers of a page on a job-mode model, replaced by the input.
#include "fuzz/support/driver_road.h"

std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() { return DriverRoadSeeds(FuzzedAnswers::kXml); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravix_fuzz::RunDriverRoad(dravix_fuzz::FuzzedAnswers::kXml, data, size);
  return 0;
}
