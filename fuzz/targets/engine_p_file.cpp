// The colour-conversion P file through a job of the image-processing engine: byte 0
// picks the job's settings, the rest is the file.
#include "fuzz/support/engine_job.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() {
  std::vector<Bytes> seeds;
  for (uint16_t n : {2, 17}) {
    const Bytes file = dravix::fixtures::DefaultPFile(n);
    for (uint8_t settings : {0, 1, 2, 4}) {
      Bytes seed{settings};
      seed.insert(seed.end(), file.begin(), file.end());
      seeds.push_back(std::move(seed));
    }
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  dravix::fixtures::WriteBytes(dravix_fuzz::EnginePFile(), dravix_fuzz::Bytes(data + 1, data + size));
  dravix_fuzz::RunEngineJob(data[0]);
  return 0;
}
