// The whole read path: tolvi_read_scan through the read thread, the ring and the
// readers, on a 24-bit CCD page that fits the ring (about 16 MiB), with a device
// that answers read commands from pre-built blocks. Counted from the first line to
// the last; the page's start-up is left out. Target: 500 MB/s of corrected lines.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dravix_driver.h"
#include "tools/emulator/emulator.h"
#include "tools/emulator/model_device.h"
#include "tools/emulator/page_device.h"
#include "tools/fixtures/models/model_tables.h"

namespace {

// A device that answers from memory: the page's raw stream is built once, and every
// read command gets the next block of the size it asks for.
struct FastDevice {
  dravix::fixtures::ScannerModel model;
  // Declared before layouts because members are built in declaration order and layouts is
  // constructed from it.
  dravix::emu::Emulator layoutEmulator;  // only for the page device's layout rules
  dravix::emu::PageDevice layouts;
  std::vector<uint8_t> parameters;
  std::vector<uint8_t> stream;
  size_t sent = 0;
  std::vector<uint8_t> answer;
  size_t answerLength = 0;

  explicit FastDevice(const dravix::fixtures::ScannerModel& m)
      : model(m), layouts(layoutEmulator, dravix::emu::pageConfigOf(m)) {
    // Room for the 16-byte header plus the largest data block, 1 MiB, which is also the cap
    // applied to a read command.
    answer.resize(16 + (1u << 20));
  }

  // Needs the parameter block stored by an earlier 0xD8 command. If it does not decode, the stream
  // and the read position stay as they were.
  void start() {
    dravix::emu::PageRequest p;
    if (!dravix::emu::DecodeParameterBlock(parameters, &p)) return;
    const dravix::scan_layout::SensorLayout layout = layouts.layoutOf(p);
    const size_t lineBytes = size_t{p.width} * (p.bitsPerPixel / 8);
    // The chart is drawn again when the byte count changes. Repeated iterations of the same page
    // skip this costly step and just rewind the read position.
    if (stream.size() != lineBytes * p.height) {
      stream.assign(lineBytes * p.height, 0);
      auto page = [&p](int64_t y, int64_t x, int c) { return dravix::emu::TestChart(p, p.top + y, x, c); };
      for (uint32_t n = 0; n < p.height; ++n) dravix::scan_layout::FillRawLine(layout, n, page, &stream[n * lineBytes]);
    }
    sent = 0;
  }

  // Prepares one answer, which the next read() hands over. The default is 8 bytes starting with
  // two 0x06 bytes; a case lengthens it where the command expects data.
  int32_t write(const uint8_t* b, uint32_t n) {
    std::memset(answer.data(), 0, 16);
    answer[0] = answer[1] = 0x06;
    answerLength = 8;
    const uint8_t op = n >= 16 ? b[0] : 0;
    // Bytes 12 to 15 hold the wanted size, high byte first: 00 10 00 00 asks for 1048576 bytes. A
    // command shorter than 16 bytes counts as opcode 0 with size 0, so b is not read past its end.
    const uint32_t asked = n >= 16 ? (uint32_t{b[12]} << 24 | uint32_t{b[13]} << 16 | uint32_t{b[14]} << 8 | b[15]) : 0;
    switch (op) {
      case 0xD8: parameters.assign(b, b + n); break;
      case 0xD9: start(); break;
      case 0xDA: answer[8] = 1; answerLength = 16; break;
      case 0xF3: answerLength = 24; break;
      case 0xD4: {
        // The block is the smallest of the size asked for, 1 MiB and what is left of the page.
        // With 100 bytes left, a request for 4096 returns 100, writes that length into bytes 12 to
        // 15 and sets byte 8 to 0x28 to mark the end.
        const size_t data = std::min<size_t>(std::min<size_t>(asked, 1u << 20), stream.size() - sent);
        const bool last = sent + data == stream.size();
        answer[8] = last ? 0x28 : 0;
        answer[12] = static_cast<uint8_t>(data >> 24);
        answer[13] = static_cast<uint8_t>(data >> 16);
        answer[14] = static_cast<uint8_t>(data >> 8);
        answer[15] = static_cast<uint8_t>(data);
        std::memcpy(answer.data() + 16, stream.data() + sent, data);
        sent += data;
        answerLength = 16 + data;
        break;
      }
      default:
        // Other 16-byte commands get up to 4096 zero bytes after the status. The area has to be
        // cleared because it can still hold page data from an earlier block.
        if (n == 16) answerLength = 8 + std::min<uint32_t>(asked, 4096);
        std::memset(answer.data() + 8, 0, answerLength - 8);
        break;
    }
    return 0;
  }
  // On entry n is the room in b, on return the bytes copied. An answer is handed out once:
  // whatever did not fit is dropped, and a second read without a new command returns 0 bytes.
  int32_t read(uint8_t* b, uint32_t* n) {
    const uint32_t k = static_cast<uint32_t>(std::min<size_t>(*n, answerLength));
    std::memcpy(b, answer.data(), k);
    *n = k;
    answerLength = 0;
    return 0;
  }
};

// The driver callbacks carry no context pointer, so they reach the device through this global. It
// must be set before init_driver and stay set until terminate has returned.
FastDevice* g_device = nullptr;
int32_t readCb(uint8_t* b, uint32_t* n) { return g_device->read(b, n); }
int32_t writeCb(const uint8_t* b, uint32_t n) { return g_device->write(b, n); }

void BM_ReadPath(benchmark::State& state) {
  const char* dir = std::getenv("DRAVIX_LIB_DIR");
  char self[4096];
  // readlink adds no terminating zero, hence the byte kept free and the explicit zero at len. On
  // failure the path becomes empty.
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  self[len > 0 ? len : 0] = 0;
  // Without DRAVIX_LIB_DIR the library is looked for beside the program's directory: /x/bench/prog
  // leads to /x/lib.
  const std::string lib = dir ? std::string(dir) + "/libdravixlld595.so"
                              : (std::filesystem::path(self).parent_path().parent_path() / "lib/libdravixlld595.so").string();
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    state.SkipWithError("cannot load libdravixlld595.so");
    return;
  }
  auto sym = [h](const char* n) { return dlsym(h, n); };
  // The header declarations serve here just for their types. decltype does not evaluate its
  // operand, so the program needs no link to the library and calls go through the loaded symbols.
  auto set_tblpath = reinterpret_cast<decltype(&tolvi_set_tblpath)>(sym("tolvi_set_tblpath"));
  auto init_driver = reinterpret_cast<decltype(&tolvi_init_driver)>(sym("tolvi_init_driver"));
  auto init_scanner = reinterpret_cast<decltype(&tolvi_init_scanner)>(sym("tolvi_init_scanner"));
  auto get_ability = reinterpret_cast<decltype(&tolvi_get_ability)>(sym("tolvi_get_ability"));
  auto set_parameter = reinterpret_cast<decltype(&tolvi_set_parameter)>(sym("tolvi_set_parameter"));
  auto start_scan = reinterpret_cast<decltype(&tolvi_start_scan)>(sym("tolvi_start_scan"));
  auto get_parameters = reinterpret_cast<decltype(&tolvi_get_parameters)>(sym("tolvi_get_parameters"));
  auto read_scan = reinterpret_cast<decltype(&tolvi_read_scan)>(sym("tolvi_read_scan"));
  auto end_scan = reinterpret_cast<decltype(&tolvi_end_scan)>(sym("tolvi_end_scan"));
  auto terminate = reinterpret_cast<decltype(&tolvi_terminate_scanner)>(sym("tolvi_terminate_scanner"));

  const dravix::fixtures::ScannerModel model = *dravix::fixtures::find_scanner_model(0x2ac3);
  // The process id keeps runs at the same time from sharing a directory. The table is written
  // before the driver is given the path.
  const auto tables = std::filesystem::temp_directory_path() / ("dravix-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(tables);
  std::string error;
  dravix::fixtures::write_model_table(model, tables.string(), &error);
  FastDevice device(model);
  g_device = &device;
  set_tblpath(tables.c_str());
  init_driver(readCb, writeCb);
  ApiAbilityRecord ability{};
  ability.version = 0x101;
  if (init_scanner(0x2ac3, 2, nullptr) != 0 || get_ability(&ability) != 0) {
    state.SkipWithError("the driver did not open the scanner");
    return;
  }
  const int32_t conv = static_cast<int32_t>(ability.conversion_resolution);
  std::vector<uint16_t> gamma(65536);
  // Identity curve: each of the 65536 entries maps to itself.
  for (uint32_t i = 0; i < 65536; ++i) gamma[i] = static_cast<uint16_t>(i);
  uint32_t reserved = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    // 8.25 x 7.5 inch at 300 dpi, 24 bits: about 16 MiB of corrected lines.
    if (set_parameter(300, 300, 0, 0, conv * 33 / 4, conv * 15 / 2, 4, 8, 0, gamma.data(), &reserved) != 0 ||
        start_scan() != 0) {
      state.SkipWithError("the page did not start");
      break;
    }
    ScanParametersReport r{};
    get_parameters(&r);
    std::vector<uint8_t> line(r.bytes_per_line);
    // The first line waits for the page's start-up, so it is read before the clock starts and left
    // out of the byte count. A page of 2250 lines is therefore timed and counted over 2249.
    if (read_scan(line.data(), r.bytes_per_line) != 0) break;
    const auto begin = std::chrono::steady_clock::now();
    for (uint32_t y = 1; y < r.lines; ++y) read_scan(line.data(), r.bytes_per_line);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    bytes += uint64_t{r.bytes_per_line} * (r.lines - 1);
    end_scan();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // The order matters: terminate runs code in the library and may still use the callbacks, so
  // g_device is cleared after it and the library unloaded last.
  terminate();
  g_device = nullptr;
  dlclose(h);
  std::filesystem::remove_all(tables);
}

// Manual time makes the run length depend on the reported line-reading time too. At 500 MB/s a
// page takes about 33 ms, so one second means roughly 30 pages.
BENCHMARK(BM_ReadPath)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
