// The main parameter file ("RJIPPDEF") through a job of the image-processing engine:
// byte 0 picks the job's settings, the rest is the file.
#include "fuzz/support/engine_job.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() {
  std::vector<Bytes> seeds;
  const Bytes file = dravix::fixtures::DefaultParameterFile("KT153");
  for (uint8_t settings : {0, 1, 2, 4, 8, 16, 24, 32}) {
    Bytes seed{settings};
    seed.insert(seed.end(), file.begin(), file.end());
    seeds.push_back(std::move(seed));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = dravix_fuzz::EngineParameterFile();
  dravix::fixtures::WriteBytes(path, dravix_fuzz::Bytes(data + 1, data + size));
  dravix_fuzz::RunEngineJob(data[0]);
  return 0;
}
