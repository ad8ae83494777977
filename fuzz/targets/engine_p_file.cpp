// The colour-conversion P file through a job of the image-processing engine: byte 0
// picks the job's settings, the rest is the file.
#include "fuzz/support/engine_job.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() {
  std::vector<Bytes> seeds = EngineSeeds(dravix::fixtures::DefaultPFile(2), {0, 1, 2, 4});
  for (Bytes& seed : EngineSeeds(dravix::fixtures::DefaultPFile(17), {0, 1, 2, 4})) seeds.push_back(std::move(seed));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravix_fuzz::RunEngineInput(dravix_fuzz::EnginePFile(), data, size);
  return 0;
}
