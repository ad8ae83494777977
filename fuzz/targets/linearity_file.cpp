// The sensor's linearity file through its loader and the entry lookup the read
// thread uses. The file's tables are 128 KiB each, so the input is its head: bytes
// 0-3 (little-endian, at most 4 MiB) say how many zero bytes follow the rest of the
// input to make the whole file.
#include <cstdlib>

#include "driver/acquisition/linearity_file.h"
#include "fuzz/support/fuzz_target.h"
#include "tools/fixtures/linearity_writer/linearity_writer.h"

namespace {

namespace acq = dravix::acquisition;
constexpr uint32_t kMostPadding = 4u << 20;

dravix_fuzz::Bytes headOf(const dravix_fuzz::Bytes& file, size_t entries) {
  const size_t head = acq::kLinearityHeaderBytes + entries * acq::kLinearityEntryBytes;
  const uint32_t padding = static_cast<uint32_t>(file.size() - head);
  dravix_fuzz::Bytes seed{uint8_t(padding), uint8_t(padding >> 8), uint8_t(padding >> 16), uint8_t(padding >> 24)};
  seed.insert(seed.end(), file.begin(), file.begin() + head);
  return seed;
}

}  // namespace

std::vector<dravix_fuzz::Bytes> dravix_fuzz::Seeds() {
  namespace fx = dravix::fixtures;
  std::vector<Bytes> seeds;
  seeds.push_back(headOf(fx::BuildLinearityFile({fx::PowerLinearity(0, 1.0, 1.0, 1.0)}), 1));
  seeds.push_back(headOf(fx::BuildLinearityFile({fx::PowerLinearity(0, 0.9, 1.0, 1.1),
                                                 fx::PowerLinearity(3, 1.1, 1.0, 0.9)}), 2));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravix_fuzz::Input in(data, size);
  const uint32_t padding = in.u32() % (kMostPadding + 1);
  dravix_fuzz::Bytes file = in.rest();
  file.resize(file.size() + padding, 0);
  const std::string path = dravix_fuzz::WriteScratchFile("linearity.dat", file);
  void* table = nullptr;
  uint32_t bytes = 0;
  if (acq::ReadLinerityTbl(&table, path.c_str(), &bytes)) {
    const auto* t = static_cast<const uint8_t*>(table);
    volatile uint32_t sum = 0;
    for (uint16_t kind = 0; kind < 5; ++kind) {
      const acq::LinearityEntryView e = acq::FindLinearityEntry(t, kind);
      // The first and last value of each table, as the line stage reads them.
      for (uint32_t off : e.tableOffset) sum = sum + t[off] + t[off + acq::kLinearityTableBytes - 1];
    }
    std::free(table);
  }
  return 0;
}
