// The main parameter file ("RJIPPDEF") through a job of the image-processing engine:
// byte 0 picks the job's settings, the rest is the file.
#include "fuzz/support/engine_job.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() {
  return EngineSeeds(dravix::fixtures::DefaultParameterFile("KT153"), {0, 1, 2, 4, 8, 16, 24, 32});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravix_fuzz::RunEngineInput(dravix_fuzz::EngineParameterFile(), data, size);
  return 0;
}
