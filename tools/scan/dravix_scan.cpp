// dravix-scan: the demo front end. It loads a driver deliverable with dlopen as a
// real front end would, hands it the emulated scanner's callbacks, scans pages of
// the emulator's test chart with the options a user expects, shows progress and
// writes PNM images: the raw page and, through the image-processing engine, the
// corrected page beside it.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dravix_driver.h"
#include "tools/emulator/emulator.h"
#include "tools/emulator/model_device.h"
#include "tools/emulator/page_device.h"
#include "tools/emulator/scanner_device.h"
#include "tools/fixtures/models/model_tables.h"
#include "tools/scan/image_step.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMaxAreaInches = 1000;  // far beyond any glass or feeder

struct Options {
  std::string library;  // empty: libdravixlld595.so beside this program's lib folder
  int32_t product = 0x2ac3;
  int32_t dpi = 300;
  bool gray = false;
  int32_t bits = 8;
  bool feeder = false;
  int32_t pages = 1;
  double area[4] = {0, 0, 8.27, 11.69};  // left, top, width, height in inches (A4)
  std::string output = "scan.pnm";
  bool correct = true;
};

void usage() {
  std::printf(
      "usage: dravix-scan [options]\n"
      "  --lib PATH        driver library (default: build/lib/libdravixlld595.so)\n"
      "  --product ID      product id of the emulated model (default 0x2ac3)\n"
      "  --dpi N           resolution (default 300)\n"
      "  --gray            gray instead of colour\n"
      "  --bits 8|16       bits per sample (default 8)\n"
      "  --feeder N        scan N pages from the document feeder\n"
      "  --area L,T,W,H    scan area in inches (default the whole A4 glass)\n"
      "  --out FILE        output file (default scan.pnm; feeder pages get -1, -2, ...);\n"
      "                    the corrected page goes beside it as FILE-corrected.pnm\n"
      "  --raw             no image processing\n");
}

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char** v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      usage();
      std::exit(0);
    } else if (a == "--gray") {
      o->gray = true;
    } else if (a == "--raw") {
      o->correct = false;
    } else if (a == "--lib" && value(&v)) {
      o->library = v;
    } else if (a == "--product" && value(&v)) {
      o->product = static_cast<int32_t>(std::strtol(v, nullptr, 0));
    } else if (a == "--dpi" && value(&v)) {
      o->dpi = std::atoi(v);
    } else if (a == "--bits" && value(&v)) {
      o->bits = std::atoi(v);
    } else if (a == "--feeder" && value(&v)) {
      o->feeder = true;
      o->pages = std::atoi(v);
    } else if (a == "--area" && value(&v)) {
      if (std::sscanf(v, "%lf,%lf,%lf,%lf", &o->area[0], &o->area[1], &o->area[2], &o->area[3]) != 4) return false;
      // Finite and small enough that the area stays in 32 bits in the driver's units;
      // whether it fits the glass is the driver's to say.
      for (double x : o->area) {
        if (!(std::fabs(x) <= kMaxAreaInches)) return false;
      }
    } else if (a == "--out" && value(&v)) {
      o->output = v;
    } else {
      return false;
    }
  }
  return o->dpi > 0 && (o->bits == 8 || o->bits == 16) && o->pages >= 1 && o->area[2] > 0 && o->area[3] > 0;
}

// The corrected page beside the raw one: scan.pnm -> scan-corrected.pnm.
std::string correctedFile(const std::string& raw) {
  const fs::path p(raw);
  return (p.parent_path() / (p.stem().string() + "-corrected" + p.extension().string())).string();
}

std::string defaultLibrary() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "build/lib/libdravixlld595.so";
  self[n] = 0;
  return (fs::path(self).parent_path().parent_path() / "lib" / "libdravixlld595.so").string();
}

template <typename F>
bool bind(void* lib, F& f, const char* name) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  if (!f) std::fprintf(stderr, "dravix-scan: the driver has no %s\n", name);
  return f != nullptr;
}

struct Api {
  decltype(&tolvi_set_tblpath) set_tblpath;
  decltype(&tolvi_init_driver) init_driver;
  decltype(&tolvi_init_scanner) init_scanner;
  decltype(&tolvi_get_ability) get_ability;
  decltype(&tolvi_set_parameter) set_parameter;
  decltype(&tolvi_start_scan) start_scan;
  decltype(&tolvi_get_parameters) get_parameters;
  decltype(&tolvi_read_scan) read_scan;
  decltype(&tolvi_end_scan) end_scan;
  decltype(&tolvi_get_status) get_status;
  decltype(&tolvi_terminate_scanner) terminate;
};

bool bindAll(void* lib, Api* a) {
  return bind(lib, a->set_tblpath, "tolvi_set_tblpath") && bind(lib, a->init_driver, "tolvi_init_driver") &&
         bind(lib, a->init_scanner, "tolvi_init_scanner") && bind(lib, a->get_ability, "tolvi_get_ability") &&
         bind(lib, a->set_parameter, "tolvi_set_parameter") && bind(lib, a->start_scan, "tolvi_start_scan") &&
         bind(lib, a->get_parameters, "tolvi_get_parameters") && bind(lib, a->read_scan, "tolvi_read_scan") &&
         bind(lib, a->end_scan, "tolvi_end_scan") && bind(lib, a->get_status, "tolvi_get_status") &&
         bind(lib, a->terminate, "tolvi_terminate_scanner");
}

int fail(const Api& api, const char* what) {
  uint32_t category = 0;
  api.get_status(&category);
  std::fprintf(stderr, "\ndravix-scan: %s failed (error category %u)\n", what, category);
  return 1;
}

std::string pageFile(const std::string& out, int page, int pages) {
  if (pages == 1) return out;
  const fs::path p(out);
  return (p.parent_path() / (p.stem().string() + "-" + std::to_string(page) + p.extension().string())).string();
}

// One page from start to the last line, written as PNM (16-bit samples big-endian).
// With `step`, every line also goes through the image-processing engine.
int scanPage(const Api& api, const Options& o, const std::string& file, dravix::scan::ImageStep* step) {
  if (api.start_scan() != 0) return fail(api, "start");
  ScanParametersReport r{};
  if (api.get_parameters(&r) != 0) return fail(api, "reading the page parameters");
  const uint32_t samples = o.gray ? 1 : 3, sampleBytes = o.bits == 16 ? 2 : 1;
  const uint32_t width = r.bytes_per_line / (samples * sampleBytes);
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "dravix-scan: cannot write %s\n", file.c_str());
    return 1;
  }
  std::fprintf(f, "P%c\n%u %u\n%u\n", o.gray ? '5' : '6', width, r.lines, o.bits == 16 ? 65535u : 255u);
  std::vector<uint8_t> line(r.bytes_per_line);
  if (step && !step->beginPage(correctedFile(file), width, r.lines, o.bits)) step = nullptr;
  for (uint32_t y = 0; y < r.lines; ++y) {
    if (api.read_scan(line.data(), r.bytes_per_line) != 0) {
      std::fclose(f);
      return fail(api, "reading a line");
    }
    if (step && !step->line(line.data())) step = nullptr;
    if (sampleBytes == 2) {
      for (size_t i = 0; i + 1 < line.size(); i += 2) std::swap(line[i], line[i + 1]);
    }
    std::fwrite(line.data(), 1, line.size(), f);
    if (y % 64 == 0 || y + 1 == r.lines) {
      std::printf("\r  %s: line %u of %u (%3u%%)", file.c_str(), y + 1, r.lines,
                  static_cast<unsigned>(100ull * (y + 1) / r.lines));
      std::fflush(stdout);
    }
  }
  std::fclose(f);
  std::printf("\n  wrote %s: %u x %u pixels, %s, %d bits per sample\n", file.c_str(), width, r.lines,
              o.gray ? "gray" : "colour", o.bits);
  if (step) step->finishPage();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    usage();
    return 2;
  }
  const dravix::fixtures::ScannerModel* found = dravix::fixtures::find_scanner_model(o.product);
  if (!found) {
    std::fprintf(stderr, "dravix-scan: no model description for product id 0x%x\n", o.product);
    return 1;
  }
  dravix::fixtures::ScannerModel model = *found;
  if (o.feeder && model.feeder == dravix::fixtures::Feeder::None) {
    std::fprintf(stderr, "dravix-scan: %s has no document feeder\n", model.series.c_str());
    return 1;
  }

  // The model's table file, written where the driver will look for it.
  const fs::path tables = fs::temp_directory_path() / ("dravix-scan-" + std::to_string(getpid()));
  fs::create_directories(tables);
  std::string error;
  if (!dravix::fixtures::write_model_table(model, tables.string(), &error)) {
    std::fprintf(stderr, "dravix-scan: %s\n", error.c_str());
    return 1;
  }

  // The emulated scanner.
  dravix::emu::Emulator emulator(dravix::emu::emulatorModelOf(model));
  emulator.install();
  emulator.setLogAnswers(false);
  dravix::emu::ScannerDevice scanner(emulator);
  scanner.script([&o](dravix::emu::ScannerState& s) { s.feeder_present = o.feeder; });
  dravix::emu::PageDeviceConfig config = dravix::emu::pageConfigOf(model);
  config.feederPages = static_cast<uint32_t>(o.pages);
  dravix::emu::PageDevice device(emulator, config, &scanner);

  const std::string library = o.library.empty() ? defaultLibrary() : o.library;
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "dravix-scan: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  Api api{};
  int result = 1;
  if (bindAll(lib, &api)) {
    std::printf("dravix-scan: %s with the emulated %s (product id 0x%04x)\n", library.c_str(),
                model.series.c_str(), o.product);
    api.set_tblpath(tables.c_str());
    ApiAbilityRecord ability{};
    ability.version = 0x101;
    if (api.init_driver(&dravix::emu::Emulator::readCallback, &dravix::emu::Emulator::writeCallback) != 0 ||
        api.init_scanner(o.product, 2, nullptr) != 0 || api.get_ability(&ability) != 0) {
      result = fail(api, "opening the scanner");
    } else {
      const double conv = ability.conversion_resolution;
      const auto base = [conv](double inches) { return static_cast<int32_t>(inches * conv); };
      std::printf("  %d dpi, %s, %d bits, %s, area %.2f x %.2f in at (%.2f, %.2f)\n", o.dpi,
                  o.gray ? "gray" : "colour", o.bits, o.feeder ? "feeder" : "flatbed", o.area[2], o.area[3],
                  o.area[0], o.area[1]);
      const std::vector<uint16_t> gamma = [] {
        std::vector<uint16_t> g(65536);
        for (uint32_t i = 0; i < 65536; ++i) g[i] = static_cast<uint16_t>(i);
        return g;
      }();
      // The engine's option calls choose the scan resolutions for the output resolution.
      dravix::scan::ImageStep imageStep;
      dravix::scan::ImageRequest request;
      request.modelName = model.series;
      request.fileDir = fs::path(o.output).parent_path().string();
      if (request.fileDir.empty()) request.fileDir = ".";
      request.dpi = o.dpi, request.gray = o.gray, request.feeder = o.feeder;
      std::copy(o.area, o.area + 4, request.area);
      const std::string imgLibrary = (fs::path(library).parent_path() / "libdraviximg601.so").string();
      dravix::scan::ImageStep* step = nullptr;
      if (o.correct && imageStep.load(imgLibrary) && imageStep.prepare(request, ability)) step = &imageStep;
      const int32_t xRes = step ? step->scanResX() : o.dpi, yRes = step ? step->scanResY() : o.dpi;
      uint32_t reserved = 0;
      result = 0;
      for (int page = 1; page <= o.pages && result == 0; ++page) {
        const int32_t r = api.set_parameter(xRes, yRes, base(o.area[0]), base(o.area[1]), base(o.area[2]),
                                            base(o.area[3]), o.gray ? 2 : 4, o.bits, o.feeder ? 1 : 0,
                                            gamma.data(), &reserved);
        if (r == 2) {
          std::printf("  the feeder is empty after %d page(s)\n", page - 1);
          break;
        }
        if (r != 0) {
          result = fail(api, "setting the scan parameters");
          break;
        }
        result = scanPage(api, o, pageFile(o.output, page, o.pages), step);
      }
      api.end_scan();
    }
    api.terminate();
  }
  dlclose(lib);
  fs::remove_all(tables);
  return result;
}
