/*
 * Drives a page scan through the driver while the emulator answers and the input edits the
 * answers. runRoad reads the scenario byte, sets up the table directory and the emulated device,
 * and then fills g_road, through which editAnswer finds the input, since a plain function pointer
 * carries no state. Each request the driver writes comes back to editAnswer with its answer, and a
 * request of the fuzzed kind takes its next control byte there. DriverRoadSeeds uses the same path
 * with editing off to collect the plain answers, and builds its seeds around them.
 */
#include "fuzz/support/driver_road.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dravix_driver.h"
#include "fuzz/support/answer_pipe.h"
#include "driver/runtime/clock.h"
#include "tools/emulator/emulator.h"
#include "tools/emulator/model_device.h"
#include "tools/emulator/page_device.h"
#include "tools/emulator/scanner_device.h"
#include "tools/fixtures/models/model_tables.h"

namespace dravix_fuzz {
namespace {

namespace emu = dravix::emu;
namespace fx = dravix::fixtures;

constexpr int64_t kMostLines = 64;
constexpr uint32_t kMostLineBytes = 1u << 20;

struct Road {
  Input* input = nullptr;
  FuzzedAnswers fuzzed = FuzzedAnswers::kFramed;
  bool editing = false;  // false while recording a plain run for the seeds
  // The plain run's answers of the fuzzed kind, for the seeds.
  std::vector<Bytes>* recorded = nullptr;
};

Road g_road;

// Sorts a request by its first bytes: a leading '<' is XML, and a framed command has at least 16
// bytes with 0x20 as the second. A request that is neither takes no input, so control bytes stay
// lined up with the answers of the fuzzed kind.
bool fuzzedKind(const uint8_t* b, uint32_t n) {
  const bool xml = n > 0 && (b[0] == '<' || (n >= 5 && std::memcmp(b, "<?xml", 5) == 0));
  const bool framed = !xml && n >= 16 && b[1] == 0x20;
  switch (g_road.fuzzed) {
    case FuzzedAnswers::kFramed: return framed;
    case FuzzedAnswers::kRead: return framed && b[0] == 0xD4;
    case FuzzedAnswers::kXml: return xml;
  }
  return false;
}

// The special kinds: failed read, oversized length, busy, sense error, status word.
void editBinary(Bytes& a, Input& in) {
  const uint8_t c = in.byte();
  // A control byte of 0xE2 has top bits 7 and low bits 2, so it passes this test and replaces the
  // answer with a 0x1414 status header that takes one more input byte. At the end of the input the
  // control byte is 0, which leaves the answer alone.
  if (EditAnswer(c, a, in) || c >> 5 != kSpecial) return;
  switch (c & 31u) {
    case 0: FailNextRead(); break;
    case 1: OversizeNextRead(); break;
    case 2: a = emu::Emulator::statusHeader(0x1414, in.byte()); break;
    case 3: a = emu::Emulator::statusHeader(0x1515); break;
    default: a = emu::Emulator::statusHeader(in.u16()); break;
  }
}

// From 0x80 up, the answer becomes the input bytes before the next zero, or the rest of the input
// when there is none.
void editXml(Bytes& a, Input& in) {
  if (in.byte() >= 0x80) a = in.until(0);
}

void editAnswer(const uint8_t* request, uint32_t length, Bytes& a) {
  if (!fuzzedKind(request, length)) return;
  // Recorded before any edit, so the seeds get the device's own bytes. With editing off the
  // function stops after this and takes nothing from the input.
  if (g_road.recorded) g_road.recorded->push_back(a);
  if (!g_road.editing) return;
  if (g_road.fuzzed == FuzzedAnswers::kXml) {
    editXml(a, *g_road.input);
  } else {
    editBinary(a, *g_road.input);
  }
}

fx::ScannerModel roadModel(int32_t product, bool jobMode) {
  // A copy, so the changes below do not reach the fixtures' shared model. The product must be one
  // the fixtures know, as the result of the lookup is dereferenced.
  fx::ScannerModel m = *fx::find_scanner_model(product);
  m.feeder = fx::Feeder::Simplex;
  m.feeder_ids = {4, 7};
  // Job commands are a second-format table's attribute.
  m.xml_job_mode = jobMode;
  if (jobMode) m.format_type = 2;
  return m;
}

// The table directory of the road's model, written once per process and model kind
// (a target scans from one product).
const std::string& tableDir(int32_t product, bool jobMode) {
  static std::string dirs[2];
  // Slot 0 is the plain directory and slot 1 the job-mode one. The product counts only on the call
  // that fills a slot; a later call with another product gets the directory already written.
  std::string& dir = dirs[jobMode];
  if (dir.empty()) {
    dir = ScratchDir() + (jobMode ? "/tables-job" : "/tables");
    std::filesystem::create_directories(dir);
    std::string error;
    if (!fx::write_model_table(roadModel(product, jobMode), dir, &error)) {
      std::fprintf(stderr, "dravix-fuzz: %s\n", error.c_str());
      std::abort();
    }
  }
  return dir;
}

uint16_t pageValue(const emu::PageRequest& page, int64_t y, int64_t x, int c) {
  // A pattern that differs by line, column and channel. With y 1, x 2, c 1 and top 0 the sum is 29
  // + 26 + 71 = 126; at 48 bits per pixel it is multiplied by 257 to 0x7E7E, filling both bytes of
  // the sample.
  return static_cast<uint16_t>((y * 29 + x * 13 + c * 71 + page.top) * (page.bitsPerPixel == 48 ? 257 : 1) & 0xFFFF);
}

const std::vector<uint16_t>& identityGamma() {
  static const std::vector<uint16_t> t = [] {
    std::vector<uint16_t> v(65536);
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(i);
    return v;
  }();
  return t;
}

// Each step runs only when the one before it returned 0. Once the driver is initialised, terminate
// is called on every path, even when the scanner's own initialisation fails.
void scanOnePage(int32_t product, uint8_t scenario) {
  const bool feeder = scenario & 1, gray = scenario & 2, sixteen = scenario & 4;
  if (tolvi_init_driver(PipeRead, PipeWrite) != 0) return;
  if (tolvi_init_scanner(product, 2, nullptr) == 0) {
    ApiAbilityRecord ability{};
    ability.version = 0x101;
    if (tolvi_get_ability(&ability) == 0) {
      const int32_t conv = static_cast<int32_t>(ability.conversion_resolution);
      uint32_t reserved = 0;
      // The three values after conv are fractions of it: a conversion resolution of 600 gives 120,
      // 60 and 30.
      if (tolvi_set_parameter(300, 300, conv, conv / 5, conv / 10, conv / 20, gray ? 2 : 4, sixteen ? 16 : 8,
                              feeder ? 1 : 0, identityGamma().data(), &reserved) == 0 &&
          tolvi_start_scan() == 0) {
        ScanParametersReport report{};
        // The reported line size decides an allocation, so zero or more than 1 MiB counts as a
        // failure and leads to the cancel below.
        bool ok = tolvi_get_parameters(&report) == 0 && report.bytes_per_line > 0 &&
                  report.bytes_per_line <= kMostLineBytes;
        if (ok) {
          std::vector<uint8_t> line(report.bytes_per_line);
          // A report of 1000 lines is read for 64 only, which bounds the time one input can take.
          const int64_t lines = report.lines < kMostLines ? int64_t{report.lines} : kMostLines;
          for (int64_t j = 0; j < lines && ok; ++j) ok = tolvi_read_scan(line.data(), report.bytes_per_line) == 0;
        }
        uint32_t category = 0;
        tolvi_get_status(&category);
        // The scan is ended only if every read succeeded. After a failed read, a refused report or
        // a failed end, it is cancelled instead.
        if (!ok || tolvi_end_scan() != 0) tolvi_do_cancel();
      }
    }
  }
  tolvi_terminate_scanner();
}

void runRoad(FuzzedAnswers fuzzed, const RoadModel& road, Input& in, bool editing, std::vector<Bytes>* recorded) {
  // Counted on the first run, before the plug-in, the device or the driver is set up, and kept as
  // the baseline for every later input.
  static const size_t threads = ThreadCount();
  // The driver unloads its codec plug-in at terminate; the fuzzer keeps counters in
  // every instrumented library, so the plug-in stays loaded for the whole process.
  static void* plugin = dlopen((LibraryDir() + "/" + road.plugin).c_str(), RTLD_NOW | RTLD_NODELETE);
  (void)plugin;
  static dravix::VirtualClock* clock = new dravix::VirtualClock();  // kept for the process
  (void)clock;
  const uint8_t scenario = in.byte();
  const bool jobMode = fuzzed == FuzzedAnswers::kXml;
  const fx::ScannerModel model = roadModel(road.product, jobMode);
  tolvi_set_tblpath(tableDir(road.product, jobMode).c_str());
  {
    // This block destroys the page device, the scanner and the emulator before the threads are
    // counted at the end.
    emu::Emulator device(emu::emulatorModelOf(model));
    device.setLogAnswers(false);
    emu::ScannerDevice scanner(device);
    scanner.script([&](emu::ScannerState& s) { s.feeder_present = scenario & 1; });
    emu::PageDeviceConfig config = emu::pageConfigOf(model);
    config.chart = pageValue;
    config.feederPages = 2;
    emu::PageDevice page(device, config, &scanner);
    device.install();
    // Filled before the scan because editAnswer reads it at the driver's writes. It points at the
    // caller's input and list, so it is cleared once the scan is over.
    g_road = Road{&in, fuzzed, editing, recorded};
    ResetAnswerPipe(editAnswer);
    scanOnePage(road.product, scenario);
    ResetAnswerPipe(nullptr);
    g_road = Road{};
  }
  AbortWhenThreadsLeft(threads);
}

void append(Bytes& to, std::initializer_list<uint8_t> bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

}  // namespace

void RunDriverRoad(FuzzedAnswers fuzzed, const uint8_t* data, size_t size, const RoadModel& road) {
  Input in(data, size);
  runRoad(fuzzed, road, in, true, nullptr);
}

std::vector<Bytes> DriverRoadSeeds(FuzzedAnswers fuzzed, const RoadModel& road) {
  std::vector<Bytes> seeds;
  for (uint8_t scenario = 0; scenario < 8; ++scenario) {
    std::vector<Bytes> answers;
    Input plain(&scenario, 1);
    runRoad(fuzzed, road, plain, false, &answers);
    seeds.push_back({scenario});
    if (scenario > 1) continue;  // edits on the colour pages only
    for (size_t i = 0; i < answers.size(); ++i) {
      // One zero control byte for each earlier answer of the fuzzed kind leaves those as they are.
      // For i = 3 the seed is the scenario, three zeros and then the edit, which lands on the
      // fourth answer.
      const Bytes skip(i, 0);
      auto seed = [&](std::initializer_list<uint8_t> edit, const Bytes& tail = {}) {
        Bytes s{scenario};
        s.insert(s.end(), skip.begin(), skip.end());
        append(s, edit);
        s.insert(s.end(), tail.begin(), tail.end());
        seeds.push_back(std::move(s));
      };
      const Bytes& a = answers[i];
      if (fuzzed == FuzzedAnswers::kXml) {
        seed({0x80}, a);
        continue;
      }
      // The control byte is 5 << 5 = 0xA0; this seed cuts the answer to nothing, the next one to
      // four bytes.
      seed({kTruncate << 5, 0});
      seed({kTruncate << 5, 4});
      seed({kSpecial << 5 | 2, 0x21});
      seed({kSpecial << 5 | 3});
      // The length goes low byte first, as Input::u16 reads it: an answer of 300 bytes is written
      // as 0xC0, 0x2C, 0x01 and then the answer itself.
      seed({kReplace << 5, static_cast<uint8_t>(a.size()), static_cast<uint8_t>(a.size() >> 8)}, a);
    }
  }
  return seeds;
}

}  // namespace dravix_fuzz
