// One page of libdravixlld526 through its exported tolvi_* entries against the
// emulator's generation-7 device, every reply edited by the input: one control byte
// per reply, the reply left as it is once the input runs out.
#include <cstring>
#include <memory>
#include <vector>

#include "driver/runtime/clock.h"
#include "dravix_older_driver.h"
#include "fuzz/support/fuzz_target.h"
#include "tools/emulator/older_device.h"

namespace {

namespace emu = dravix::emu;
namespace fx = dravix::fixtures;
using dravix_fuzz::Bytes;
using dravix_fuzz::Input;

constexpr int64_t kMostLines = 48;
constexpr uint32_t kMostLineBytes = 1u << 20;

// Control bytes: below 0x80 the reply stays as it is; the top three bits choose an
// edit, the low five its size.
enum : uint8_t { kOverwrite = 4, kTruncate = 5, kReplace = 6, kFail = 7 };

struct Pipe {
  Input* input = nullptr;
  bool editing = false;
  Bytes answer;
  size_t served = 0;
  bool pending = false;
  bool failRead = false;
  std::vector<Bytes>* recorded = nullptr;
};
Pipe g_pipe;

void edit(Bytes& a, Input& in) {
  const uint8_t c = in.byte();
  switch (c >> 5) {
    case kOverwrite: {
      const size_t at = in.byte() % (a.size() + 1);
      const Bytes b = in.take((c & 31u) + 1);
      if (a.size() < at + b.size()) a.resize(at + b.size());
      if (!b.empty()) std::memcpy(a.data() + at, b.data(), b.size());
      break;
    }
    case kTruncate: a.resize(in.byte() % (a.size() + 1)); break;
    case kReplace: a = in.take(in.u16()); break;
    case kFail: g_pipe.failRead = true; break;
    default: break;
  }
}

int32_t hostWrite(const uint8_t* buffer, uint32_t length) {
  if (const int32_t r = emu::Emulator::writeCallback(buffer, length); r != 0) return r;
  Bytes& a = g_pipe.answer;
  a.clear();
  for (;;) {
    const size_t at = a.size();
    uint32_t n = 1u << 16;
    a.resize(at + n);
    if (emu::Emulator::readCallback(a.data() + at, &n) != 0 || n == 0) {
      a.resize(at);
      break;
    }
    a.resize(at + n);
  }
  if (g_pipe.recorded) g_pipe.recorded->push_back(a);
  if (g_pipe.editing) edit(a, *g_pipe.input);
  g_pipe.served = 0;
  g_pipe.pending = !a.empty();
  return 0;
}

int32_t hostRead(uint8_t* buffer, uint32_t* length) {
  if (g_pipe.failRead) {
    g_pipe.failRead = false;
    return -1;
  }
  if (!g_pipe.pending) return -1;
  const size_t left = g_pipe.answer.size() - g_pipe.served;
  const uint32_t n = static_cast<uint32_t>(left < *length ? left : *length);
  if (n) std::memcpy(buffer, g_pipe.answer.data() + g_pipe.served, n);
  g_pipe.served += n;
  g_pipe.pending = g_pipe.served < g_pipe.answer.size();
  *length = n;
  return 0;
}

const std::vector<uint16_t>& identityGamma() {
  static const std::vector<uint16_t> t = [] {
    std::vector<uint16_t> v(65536);
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(i);
    return v;
  }();
  return t;
}

uint16_t chart(const emu::PageRequest& page, int64_t y, int64_t x, int c) {
  return static_cast<uint16_t>((y * 29 + x * 13 + c * 71) * (page.bitsPerPixel == 48 ? 257 : 1) & 0xFFFF);
}

void scanOnePage(int32_t product, bool gray, bool sixteen) {
  if (tolvi_init_driver(hostRead, hostWrite) != 0) return;
  FlatbedInfoRecord flatbed{};
  if (tolvi_init_scanner(product, 2, &flatbed) == 0) {
    uint32_t reserved = 0;
    if (tolvi_set_parameter(300, 300, 4800, 4800, 1920, 960, gray ? 2 : 1, sixteen ? 16 : 8, 0,
                            identityGamma().data(), &reserved) == 0 &&
        tolvi_start_scan() == 0) {
      ScanParametersReport report{};
      bool ok = tolvi_get_parameters(&report) == 0 && report.bytes_per_line > 0 &&
                report.bytes_per_line <= kMostLineBytes;
      if (ok) {
        std::vector<uint8_t> line(report.bytes_per_line);
        const int64_t lines = report.lines < kMostLines ? int64_t{report.lines} : kMostLines;
        for (int64_t j = 0; j < lines && ok; ++j) ok = tolvi_read_scan(line.data(), report.bytes_per_line) == 0;
      }
      uint32_t category = 0;
      tolvi_get_status(&category);
      tolvi_do_cancel();
    }
  }
  tolvi_terminate_scanner();
}

// Byte 0 picks the model (low bits), gray (bit 5) and 16 bits (bit 6).
void run(Input& in, bool editing, std::vector<Bytes>* recorded) {
  static const size_t threads = dravix_fuzz::ThreadCount();
  static dravix::VirtualClock* clock = new dravix::VirtualClock();  // kept for the process
  (void)clock;
  const uint8_t scenario = in.byte();
  const std::vector<fx::OlderModel>& models = fx::older_models();
  const fx::OlderModel& model = models[(scenario & 31u) % models.size()];
  {
    emu::Emulator device(emu::olderEmulatorModel(model, 7));
    device.setLogAnswers(false);
    emu::PageDeviceConfig config = emu::olderPageConfig(model, 7);
    config.chart = chart;
    emu::OlderDevice older(device, model, 7, config);
    device.install();
    g_pipe = Pipe{};
    g_pipe.input = &in;
    g_pipe.editing = editing;
    g_pipe.recorded = recorded;
    scanOnePage(model.product_id, scenario & 32, scenario & 64);
    g_pipe = Pipe{};
  }
  dravix_fuzz::AbortWhenThreadsLeft(threads);
}

}  // namespace

std::vector<Bytes> dravix_fuzz::Seeds() {
  std::vector<Bytes> seeds;
  const uint8_t count = static_cast<uint8_t>(fx::older_models().size());
  for (uint8_t m = 0; m < count && m < 32; ++m)
    for (uint8_t kind : {0, 32, 64}) seeds.push_back({static_cast<uint8_t>(m | kind)});
  // Each reply of the first model's plain page cut, emptied, failed or handed over.
  std::vector<Bytes> replies;
  const uint8_t first = 0;
  Input plain(&first, 1);
  run(plain, false, &replies);
  for (size_t i = 0; i < replies.size(); ++i) {
    auto seed = [&](std::initializer_list<uint8_t> e, const Bytes& tail = {}) {
      Bytes s(1 + i, 0);
      s.insert(s.end(), e.begin(), e.end());
      s.insert(s.end(), tail.begin(), tail.end());
      seeds.push_back(std::move(s));
    };
    const Bytes& a = replies[i];
    seed({kTruncate << 5, 1});
    seed({kFail << 5});
    seed({kReplace << 5, static_cast<uint8_t>(a.size()), static_cast<uint8_t>(a.size() >> 8)}, a);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  run(in, true, nullptr);
  return 0;
}
