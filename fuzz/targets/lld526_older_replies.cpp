// One page of libdravixlld526 through its exported tolvi_* entries against the
// emulator's generation-7 device, every reply edited by the input: one control byte
// per reply (the special kinds fail the read), the reply left as it is once the input
// runs out.
#include <cstring>
#include <memory>
#include <vector>

#include "driver/runtime/clock.h"
#include "dravix_older_driver.h"
#include "fuzz/support/answer_pipe.h"
#include "tools/emulator/older_device.h"

namespace {

namespace emu = dravix::emu;
namespace fx = dravix::fixtures;
using dravix_fuzz::Bytes;
using dravix_fuzz::Input;

// Plays one scanned page between the driver library and an emulated device while the replies pass
// through a hook. The run function builds the device, puts its state in g_run and installs
// editReply; scanOnePage then makes the driver calls whose replies reach that hook. The hook
// records replies, edits them from the input, or both. Seeds first records an unedited page and
// then aims its edits at single replies of it.
constexpr int64_t kMostLines = 48;
// The line size is reported after replies were edited, so it is bounded to 1 MiB before a buffer
// is allocated.
constexpr uint32_t kMostLineBytes = 1u << 20;

struct Run {
  Input* input = nullptr;
  bool editing = false;
  std::vector<Bytes>* recorded = nullptr;
};
// The hook has no context argument, so it finds the current run here. The pointers are borrowed
// and hold only until run resets them.
Run g_run;

void editReply(const uint8_t*, uint32_t, Bytes& a) {
  // The copy is taken before the edit, so a recording holds the device's own bytes.
  if (g_run.recorded) g_run.recorded->push_back(a);
  if (!g_run.editing) return;
  const uint8_t c = g_run.input->byte();
  if (!dravix_fuzz::EditAnswer(c, a, *g_run.input)) dravix_fuzz::FailNextRead();
}

const std::vector<uint16_t>& identityGamma() {
  static const std::vector<uint16_t> t = [] {
    std::vector<uint16_t> v(65536);
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(i);
    return v;
  }();
  return t;
}

// Multiplying by 257 repeats a byte in both halves of a 16-bit sample: y = 1, x = 2, c = 0 gives
// 55, or 0x3737 at 48 bits per pixel.
uint16_t chart(const emu::PageRequest& page, int64_t y, int64_t x, int c) {
  return static_cast<uint16_t>((y * 29 + x * 13 + c * 71) * (page.bitsPerPixel == 48 ? 257 : 1) & 0xFFFF);
}

void scanOnePage(int32_t product, bool gray, bool sixteen) {
  if (tolvi_init_driver(dravix_fuzz::PipeRead, dravix_fuzz::PipeWrite) != 0) return;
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
      // Status and cancel follow a started scan even when the parameters or a read failed.
      uint32_t category = 0;
      tolvi_get_status(&category);
      tolvi_do_cancel();
    }
  }
  // Also runs when tolvi_init_scanner failed, because the driver itself was initialised.
  tolvi_terminate_scanner();
}

// Byte 0 picks the model (low bits), gray (bit 5) and 16 bits (bit 6).
void run(Input& in, bool editing, std::vector<Bytes>* recorded) {
  // Counted once, before the first page, as the baseline for the thread check that ends each run.
  static const size_t threads = dravix_fuzz::ThreadCount();
  static dravix::VirtualClock* clock = new dravix::VirtualClock();  // kept for the process
  (void)clock;
  const uint8_t scenario = in.byte();
  const std::vector<fx::OlderModel>& models = fx::older_models();
  // The remainder keeps the index in range whatever the input holds: with 10 models, low bits of
  // 31 pick model 1.
  const fx::OlderModel& model = models[(scenario & 31u) % models.size()];
  {
    emu::Emulator device(emu::olderEmulatorModel(model, 7));
    device.setLogAnswers(false);
    emu::PageDeviceConfig config = emu::olderPageConfig(model, 7);
    config.chart = chart;
    emu::OlderDevice older(device, model, 7, config);
    device.install();
    // The state is set before the hook goes in, and the hook comes out before the state is
    // cleared, since g_run points at the caller's Input.
    g_run = Run{&in, editing, recorded};
    dravix_fuzz::ResetAnswerPipe(editReply);
    scanOnePage(model.product_id, scenario & 32, scenario & 64);
    dravix_fuzz::ResetAnswerPipe(nullptr);
    g_run = Run{};
  }
  // Stands outside the block so that the emulator objects are already destroyed when threads are
  // counted.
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
      // One zero is the scenario byte and the other i are control bytes for the earlier replies,
      // so e starts at reply i. For i = 2 the edit is the fourth byte.
      Bytes s(1 + i, 0);
      s.insert(s.end(), e.begin(), e.end());
      s.insert(s.end(), tail.begin(), tail.end());
      seeds.push_back(std::move(s));
    };
    const Bytes& a = replies[i];
    seed({dravix_fuzz::kTruncate << 5, 1});
    seed({dravix_fuzz::kSpecial << 5});
    // The length goes low byte first, followed by the recorded reply itself, which gives the
    // fuzzer valid bytes to change.
    seed({dravix_fuzz::kReplace << 5, static_cast<uint8_t>(a.size()), static_cast<uint8_t>(a.size() >> 8)}, a);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  run(in, true, nullptr);
  return 0;
}
