// A whole model table file through the codec plug-in's exported functions.
#include "fuzz/support/codec_queries.h"
#include "tools/fixtures/models/model_tables.h"

// Seeds the corpus with intact table files, skipping product 0x2ac3 in the loop because
// CodecModel() already supplies it. Each input replaces the same scratch file unchanged and is
// then put through every query.
std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() {
  std::vector<Bytes> seeds{dravix::fixtures::table_bytes(CodecModel()),
                           dravix::fixtures::table_bytes(dravix::fixtures::sample_model())};
  for (const auto& m : dravix::fixtures::scanner_models())
    if (m.product_id != 0x2ac3) seeds.push_back(dravix::fixtures::table_bytes(dravix::fixtures::table_description(m)));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravix_fuzz::WriteScratchFile("fuzzed.tbl", data, size);
  dravix_fuzz::QueryTable("fuzzed.tbl");
  return 0;
}
