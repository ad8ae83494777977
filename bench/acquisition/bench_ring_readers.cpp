// Line readers over a 64 MiB ring (out of cache), 5100-pixel output lines.
// Reported: output bytes per second and the ratio to memcpy of the same number of
// bytes between two 64 MiB buffers, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_table.h"
#include "driver/acquisition/ring_buffer.h"

namespace {

using dravix::acquisition::RingBuffer;
using dravix::acquisition::RingSetupInputs;

constexpr uint32_t kWidth = 5100;
constexpr size_t kMemcpyBytes = 64u << 20;
constexpr uint32_t kRingBytes = 64u << 20;

double MemcpyBytesPerSecond() {
  // Measured once, on the first call, and shared by the readers that follow. The best of five
  // copies is kept, which drops runs slowed by other activity.
  static const double rate = [] {
    // Filling both buffers touches their memory beforehand, so the timed copies do not pay for
    // first-use page faults.
    std::vector<uint8_t> a(kMemcpyBytes, 1), b(kMemcpyBytes, 2);
    double best = 0;
    for (int i = 0; i < 5; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      std::memcpy(b.data(), a.data(), kMemcpyBytes);
      benchmark::DoNotOptimize(b.data());
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (kMemcpyBytes / s > best) best = kMemcpyBytes / s;
    }
    return best;
  }();
  return rate;
}

// Field order matters because READER fills this as an aggregate: sensor, bits, mode, s, the four
// rows, phase.
struct ReaderCase {
  uint32_t sensor, bits;
  uint8_t mode;
  uint32_t s, rows[4];
  uint32_t phase;
};

RingSetupInputs Inputs(const ReaderCase& c) {
  RingSetupInputs in;
  in.bitsPerPixel = c.bits;
  in.xResolution = in.yResolution = in.conversionResolution = 600;
  in.deviceLeft = 0;
  // The device line is 20 pixels wider than the output line. The largest phase used below is 3, so
  // the output ends at pixel 5103 and stays inside it.
  in.deviceWidth = 5120;
  in.left = c.phase;
  in.width = kWidth;
  in.deviceLines = 0x7FFFFFFF;  // a page far larger than the ring
  in.minimumAllocation = kRingBytes;
  in.sensorType = c.sensor;
  // Sensor type 1 has no distance between its colour lines; the other cases use 8, so a reader has
  // to gather one output line from separate places in the ring.
  in.colorLineDistance = c.sensor == 1 ? 0 : 8;
  in.staggerDistance2 = c.s;
  for (int i = 0; i < 4; ++i) in.staggerDistance4[i] = c.rows[i];
  in.divisionMode = c.mode;
  return in;
}

// Writes the same raw line again and again until RingWrite returns 0, the sign that the ring takes
// no more. The block must be exactly one raw line.
void Refill(RingBuffer& ring, const std::vector<uint8_t>& block) {
  while (ring.RingWrite(block.data(), static_cast<uint32_t>(block.size())) != 0) {
  }
}

void BM_Reader(benchmark::State& state, ReaderCase c) {
  RingBuffer ring;
  // Set-up comes first because RawLineBytes and OutputLineBytes depend on the inputs. A refused
  // set-up is reported as an error of this case and the other cases still run.
  if (!ring.InitRingBuffer(Inputs(c))) {
    state.SkipWithError("set-up refused");
    return;
  }
  std::vector<uint8_t> block(ring.RawLineBytes());
  // Since 7 is odd, the pattern goes through all 256 byte values before it repeats.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  // The first fill happens before the loop and is not timed.
  Refill(ring, block);
  const uint32_t lineBytes = ring.OutputLineBytes();
  std::vector<uint8_t> out(lineBytes);
  uint64_t bytes = 0;
  for (auto _ : state) {
    if (ring.RingRead(out.data(), lineBytes) == 0) {
      state.PauseTiming();
      Refill(ring, block);
      state.ResumeTiming();
      continue;
    }
    benchmark::DoNotOptimize(out.data());
    bytes += lineBytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // kIsRate divides by the elapsed time, so this is the reader's speed over memcpy's: 5 GB in one
  // second against a memcpy of 10 GB/s gives 0.5. The memcpy measurement runs after the timed loop
  // and does not disturb it.
  state.counters["vs_memcpy"] =
      benchmark::Counter(static_cast<double>(bytes) / MemcpyBytesPerSecond(), benchmark::Counter::kIsRate);
  // The size the ring really allocated, in MiB, to confirm that the data does not fit in the
  // cache.
  state.counters["ring_MiB"] = ring.AllocationSize() / 1048576.0;
}

// The peer in the summary table. Its name and its bytes_per_second counter are what the table
// looks up; vs_memcpy uses the separate measurement above.
void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> a(kMemcpyBytes, 1), b(kMemcpyBytes, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kMemcpyBytes);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMemcpyBytes);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Variadic because the preprocessor does not treat braces as grouping, so the commas inside {0, 0,
// 0, 0} would split a fixed argument list. BENCHMARK_CAPTURE registers the case as BM_Reader/name.
#define READER(name, ...) BENCHMARK_CAPTURE(BM_Reader, name, ReaderCase{__VA_ARGS__})
READER(cis_div0_24bpp, 1, 24, 0, 0, {0, 0, 0, 0}, 0);
READER(cis_div0_8bpp, 1, 8, 0, 0, {0, 0, 0, 0}, 0);
// The names div2, div4 and div8 go with modes 1, 2 and 3. These cases start at pixel 1, so the
// output does not begin on a multiple of the division.
READER(cis_div2_24bpp, 1, 24, 1, 0, {0, 0, 0, 0}, 1);
READER(cis_div4_24bpp, 1, 24, 2, 0, {0, 0, 0, 0}, 1);
READER(cis_div8_24bpp, 1, 24, 3, 0, {0, 0, 0, 0}, 1);
READER(read_div0_8bpp, 0, 8, 0, 0, {0, 0, 0, 0}, 0);
READER(read_div0_24bpp, 0, 24, 0, 0, {0, 0, 0, 0}, 0);
READER(read_div0_48bpp, 0, 48, 0, 0, {0, 0, 0, 0}, 0);
READER(read_div2_8bpp, 0, 8, 1, 0, {0, 0, 0, 0}, 1);
READER(read_div2_24bpp, 0, 24, 1, 0, {0, 0, 0, 0}, 1);
READER(read_div2_48bpp, 0, 48, 1, 0, {0, 0, 0, 0}, 1);
READER(read_div4_8bpp, 0, 8, 2, 0, {0, 0, 0, 0}, 1);
READER(read_div4_24bpp, 0, 24, 2, 0, {0, 0, 0, 0}, 1);
READER(read_div4_48bpp, 0, 48, 2, 0, {0, 0, 0, 0}, 1);
READER(read_div8_8bpp, 0, 8, 3, 0, {0, 0, 0, 0}, 1);
READER(read_div8_24bpp, 0, 24, 3, 0, {0, 0, 0, 0}, 1);
READER(read_div8_48bpp, 0, 48, 3, 0, {0, 0, 0, 0}, 1);
// Here s is 4 and the rows are zero: the stagger is given as one distance. Mode 2 and phase 1
// match the plain read_div4 cases, so the difference between them shows the cost of the stagger.
READER(chidori_read_div4_8bpp, 0, 8, 2, 4, {0, 0, 0, 0}, 1);
READER(chidori_read_div4_24bpp, 0, 24, 2, 4, {0, 0, 0, 0}, 1);
READER(chidori_read_div4_48bpp, 0, 48, 2, 4, {0, 0, 0, 0}, 1);
// Here s is 0 and the stagger is given as four row distances instead. Phase 3 begins at the last
// of a group of four pixels.
READER(fourLine_chidori_read_div4_8bpp, 0, 8, 2, 0, {1, 2, 3, 4}, 3);
READER(fourLine_chidori_read_div4_24bpp, 0, 24, 2, 0, {1, 2, 3, 4}, 3);
READER(fourLine_chidori_read_div4_48bpp, 0, 48, 2, 0, {1, 2, 3, 4}, 3);
// The same two kinds of stagger without division, to separate its cost from that of the divided
// layouts.
READER(four_row_div0_24bpp, 0, 24, 0, 0, {1, 2, 3, 4}, 1);
READER(two_row_div0_24bpp, 0, 24, 0, 4, {0, 0, 0, 0}, 1);

}  // namespace

// Plain readers (every division mode) against half of memcpy, the staggered ones a
// quarter.
int main(int argc, char** argv) {
  // The second string must equal the registered name, since a row without a result is left out of
  // the table. A run filter has to keep BM_Memcpy as well, or the ratio and verdict cannot be
  // worked out. The final false makes the goal a share of the peer: 0.5 is met at 5 GB/s when
  // memcpy reaches 10 GB/s.
  return bench_table::Main(argc, argv, {
      {"ring cis_div0_24bpp", "BM_Reader/cis_div0_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring cis_div0_8bpp", "BM_Reader/cis_div0_8bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring cis_div2_24bpp", "BM_Reader/cis_div2_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring cis_div4_24bpp", "BM_Reader/cis_div4_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring cis_div8_24bpp", "BM_Reader/cis_div8_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div0_8bpp", "BM_Reader/read_div0_8bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div0_24bpp", "BM_Reader/read_div0_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div0_48bpp", "BM_Reader/read_div0_48bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div2_8bpp", "BM_Reader/read_div2_8bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div2_24bpp", "BM_Reader/read_div2_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div2_48bpp", "BM_Reader/read_div2_48bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div4_8bpp", "BM_Reader/read_div4_8bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div4_24bpp", "BM_Reader/read_div4_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div4_48bpp", "BM_Reader/read_div4_48bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div8_8bpp", "BM_Reader/read_div8_8bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div8_24bpp", "BM_Reader/read_div8_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring read_div8_48bpp", "BM_Reader/read_div8_48bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.5, false},
      {"ring chidori_read_div4_8bpp", "BM_Reader/chidori_read_div4_8bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.25, false},
      {"ring chidori_read_div4_24bpp", "BM_Reader/chidori_read_div4_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.25, false},
      {"ring chidori_read_div4_48bpp", "BM_Reader/chidori_read_div4_48bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.25, false},
      {"ring fourLine_chidori_read_div4_8bpp", "BM_Reader/fourLine_chidori_read_div4_8bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.25, false},
      {"ring fourLine_chidori_read_div4_24bpp", "BM_Reader/fourLine_chidori_read_div4_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.25, false},
      {"ring fourLine_chidori_read_div4_48bpp", "BM_Reader/fourLine_chidori_read_div4_48bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.25, false},
      {"ring four_row_div0_24bpp", "BM_Reader/four_row_div0_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.25, false},
      {"ring two_row_div0_24bpp", "BM_Reader/two_row_div0_24bpp", "BM_Memcpy", "memcpy", "bytes_per_second", 0.25, false},
  });
}
