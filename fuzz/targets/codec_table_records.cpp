// One record of the model's table file fuzzed in its plain form: byte 0 picks the
// record, the rest is its plain bytes (padded with zeros to whole words), which the
// target scrambles as a table writer does before the plug-in reads the file. Mutations
// then land on fields the codec decodes rather than on scrambled noise.
#include "dravix_codec.h"
#include "fuzz/support/codec_queries.h"
#include "tablecodec/descramble.h"
#include "tools/fixtures/table_writer/scrambler.h"

namespace {

namespace fx = dravix::fixtures;

const fx::TableFileWriter& modelTable() {
  static const fx::TableFileWriter w = fx::table_for(dravix_fuzz::CodecModel());
  return w;
}

// Block trees are stored under their own tags and are not scrambled as records are.
bool isRecord(int32_t tag) { return tag < dravix::fixtures::kFirstTreeTag; }

std::vector<std::pair<int32_t, int32_t>> recordKeys() {
  std::vector<std::pair<int32_t, int32_t>> keys;
  for (const auto& key : modelTable().records())
    if (isRecord(key.second)) keys.push_back(key);
  return keys;
}

}  // namespace

std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() {
  fx::TableFileWriter w = modelTable();
  const auto keys = recordKeys();
  std::vector<Bytes> seeds;
  for (size_t i = 0; i < keys.size() && i < 256; ++i) {
    Bytes plain = *w.stored(keys[i].first, keys[i].second);
    if (TableDecode(plain.data(), static_cast<int>(plain.size())) != 0) continue;
    Bytes seed{static_cast<uint8_t>(i)};
    seed.insert(seed.end(), plain.begin(), plain.end());
    seeds.push_back(std::move(seed));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto keys = recordKeys();
  if (size == 0 || keys.empty()) return 0;
  const auto& key = keys[data[0] % keys.size()];
  dravix_fuzz::Bytes plain(data + 1, data + size);
  plain.resize(plain.empty() ? 4 : (plain.size() + 3) / 4 * 4, 0);
  fx::TableFileWriter w = modelTable();
  *w.stored(key.first, key.second) = fx::scrambled(std::move(plain));
  dravix_fuzz::WriteScratchFile("records.tbl", w.build());
  dravix_fuzz::QueryTable("records.tbl");
  return 0;
}
