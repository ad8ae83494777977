// dravix-scan: the demo front end. It loads a driver deliverable with dlopen as a
// real front end would, hands it the emulated scanner's callbacks, scans pages of
// the emulator's test chart with the options a user expects, shows progress on a
// terminal and writes PNM images: the raw page and, through the image-processing
// engine, the corrected page beside it. Every failure is reported with the call that
// failed and what the user can do, and makes the run exit non-zero.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dravix_driver.h"
#include "tools/emulator/emulator.h"
#include "tools/emulator/model_device.h"
#include "tools/emulator/page_device.h"
#include "tools/emulator/scanner_device.h"
#include "tools/fixtures/models/model_tables.h"
#include "tools/scan/carriers.h"
#include "tools/scan/checked_file.h"
#include "tools/scan/image_step.h"
#include "tools/scan/options.h"
#include "tools/scan/temp_tables.h"

namespace {

namespace fs = std::filesystem;
using dravix::scan::Options;

// Progress lines go to a terminal only; redirected output gets the summary lines.
const bool kProgress = isatty(STDOUT_FILENO) == 1;

// Ends a progress line before a message.
const char* afterProgress() { return kProgress ? "\n" : ""; }

// The corrected page beside the raw one: scan.pnm -> scan-corrected.pnm.
std::string correctedFile(const std::string& raw) {
  const fs::path p(raw);
  return (p.parent_path() / (p.stem().string() + "-corrected" + p.extension().string())).string();
}

// A deliverable of this build or install: PREFIX/lib/NAME.so beside PREFIX/bin.
std::string libraryBesideProgram(const std::string& name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "build/lib/" + name + ".so";
  self[n] = 0;
  return (fs::path(self).parent_path().parent_path() / "lib" / (name + ".so")).string();
}

template <typename F>
bool bind(void* lib, F& f, const char* name) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  if (!f) std::fprintf(stderr, "dravix-scan: the driver has no %s\n", name);
  return f != nullptr;
}

struct Api {
  tolvi_set_tblpath_fn set_tblpath;
  tolvi_init_driver_fn init_driver;
  tolvi_init_scanner_fn init_scanner;
  tolvi_get_ability_fn get_ability;
  tolvi_set_parameter_fn set_parameter;
  tolvi_start_scan_fn start_scan;
  tolvi_get_parameters_fn get_parameters;
  tolvi_read_scan_fn read_scan;
  tolvi_end_scan_fn end_scan;
  tolvi_get_status_fn get_status;
  tolvi_terminate_scanner_fn terminate;
};

bool bindAll(void* lib, Api* a) {
  return bind(lib, a->set_tblpath, "tolvi_set_tblpath") && bind(lib, a->init_driver, "tolvi_init_driver") &&
         bind(lib, a->init_scanner, "tolvi_init_scanner") && bind(lib, a->get_ability, "tolvi_get_ability") &&
         bind(lib, a->set_parameter, "tolvi_set_parameter") && bind(lib, a->start_scan, "tolvi_start_scan") &&
         bind(lib, a->get_parameters, "tolvi_get_parameters") && bind(lib, a->read_scan, "tolvi_read_scan") &&
         bind(lib, a->end_scan, "tolvi_end_scan") && bind(lib, a->get_status, "tolvi_get_status") &&
         bind(lib, a->terminate, "tolvi_terminate_scanner");
}

// What the model accepts, from its ability record: printed after an invalid parameter.
void printAbilities(const ApiAbilityRecord& a, bool feeder) {
  std::fprintf(stderr, "  the model takes the resolutions");
  for (uint32_t i = 0; i < a.resolution_count && i < 16; ++i)
    std::fprintf(stderr, "%s %ux%u", i ? "," : "", a.x_resolutions[i], a.y_resolutions[i]);
  const ApiSourceRecord& s = feeder ? a.feeder : a.flatbed;
  const double conv = a.conversion_resolution ? a.conversion_resolution : 1;
  std::fprintf(stderr, " dpi;\n  the %s's area is %.3f x %.3f in (%u x %u units of 1/%u in)\n",
               feeder ? "feeder" : "flatbed", s.width / conv, s.height / conv, s.width, s.height,
               a.conversion_resolution);
}

// Reports a failed driver call with its category, the category's meaning and, for an
// invalid parameter, what the model accepts.
int fail(const Api& api, const char* call, const ApiAbilityRecord* ability = nullptr, bool feeder = false) {
  uint32_t category = 0;
  api.get_status(&category);
  std::fprintf(stderr, "%sdravix-scan: %s failed: error category %u: %s\n", afterProgress(), call, category,
               dravix_category_text(category));
  if (ability && category == DRAVIX_CAT_INVALID) printAbilities(*ability, feeder);
  return 1;
}

std::string pageFile(const std::string& out, int page, int pages) {
  if (pages == 1) return out;
  const fs::path p(out);
  return (p.parent_path() / (p.stem().string() + "-" + std::to_string(page) + p.extension().string())).string();
}

// One line; a driver that has no image data yet (category 148) is asked again.
bool readLine(const Api& api, uint8_t* line, uint32_t bytes) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (api.read_scan(line, bytes) == 0) return true;
    uint32_t category = 0;
    api.get_status(&category);
    if (category != DRAVIX_CAT_NO_IMAGE_DATA) {
      std::fprintf(stderr, "%sdravix-scan: tolvi_read_scan failed: error category %u: %s\n", afterProgress(), category,
                   dravix_category_text(category));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "%sdravix-scan: tolvi_read_scan: no image data after 100 s\n", afterProgress());
  return false;
}

// One page from start to the last line, written as PNM (16-bit samples big-endian).
// With `step`, every line also goes through the image-processing engine.
int scanPage(const Api& api, const Options& o, const std::string& file, dravix::scan::ImageStep* step) {
  if (api.start_scan() != 0) return fail(api, "tolvi_start_scan");
  ScanParametersReport r{};
  if (api.get_parameters(&r) != 0) return fail(api, "tolvi_get_parameters");
  const uint32_t samples = o.gray ? 1 : 3, sampleBytes = o.bits == 16 ? 2 : 1;
  const uint32_t width = r.bytes_per_line / (samples * sampleBytes);
  dravix::scan::CheckedFile f;
  if (!f.open(file) || !f.header(o.gray, width, r.lines, o.bits == 16 ? 65535u : 255u)) {
    std::fprintf(stderr, "dravix-scan: %s\n", f.error().c_str());
    return 1;
  }
  std::vector<uint8_t> line(r.bytes_per_line);
  if (step && !step->beginPage(correctedFile(file), width, r.lines, o.bits)) return 1;
  for (uint32_t y = 0; y < r.lines; ++y) {
    if (!readLine(api, line.data(), r.bytes_per_line)) return 1;
    if (step && !step->line(line.data())) return 1;
    if (sampleBytes == 2) {
      for (size_t i = 0; i + 1 < line.size(); i += 2) std::swap(line[i], line[i + 1]);
    }
    if (!f.write(line.data(), line.size())) {
      std::fprintf(stderr, "%sdravix-scan: %s\n", afterProgress(), f.error().c_str());
      return 1;
    }
    if (kProgress && (y % 64 == 0 || y + 1 == r.lines)) {
      std::printf("\r  %s: line %u of %u (%3u%%)", file.c_str(), y + 1, r.lines,
                  static_cast<unsigned>(100ull * (y + 1) / r.lines));
      std::fflush(stdout);
    }
  }
  if (!f.close()) {
    std::fprintf(stderr, "%sdravix-scan: %s\n", afterProgress(), f.error().c_str());
    return 1;
  }
  std::printf("%s  wrote %s: %u x %u pixels, %s, %d bits per sample\n", kProgress ? "\n" : "", file.c_str(),
              width, r.lines, o.gray ? "gray" : "colour", o.bits);
  if (step && !step->finishPage()) return 1;
  return 0;
}

// The area in device units: the given inches rounded, or the source's whole area.
bool areaUnits(const Options& o, const ApiAbilityRecord& ability, int32_t units[4]) {
  const ApiSourceRecord& source = o.feeder ? ability.feeder : ability.flatbed;
  if (!o.areaGiven) {
    units[0] = units[1] = 0;
    units[2] = static_cast<int32_t>(source.width);
    units[3] = static_cast<int32_t>(source.height);
    return true;
  }
  for (int i = 0; i < 4; ++i) {
    if (!dravix::scan::inchesToUnits(o.area[i], ability.conversion_resolution, &units[i])) {
      std::fprintf(stderr, "dravix-scan: option --area cannot take %g inches: that is beyond 2^31 units of 1/%u in\n",
                   o.area[i], ability.conversion_resolution);
      return false;
    }
  }
  return true;
}

int scanWith(void* lib, const Options& o, const dravix::fixtures::ScannerModel& model, const std::string& library,
             const std::string& tables) {
  Api api{};
  if (!bindAll(lib, &api)) return 1;
  std::printf("dravix-scan: %s with the emulated %s (product id 0x%04x)\n", library.c_str(), model.series.c_str(),
              o.product);
  api.set_tblpath(tables.c_str());
  ApiAbilityRecord ability{};
  ability.version = 0x101;
  if (api.init_driver(&dravix::emu::Emulator::readCallback, &dravix::emu::Emulator::writeCallback) != 0)
    return fail(api, "tolvi_init_driver");
  if (api.init_scanner(o.product, 2, nullptr) != 0) {
    const int r = fail(api, "tolvi_init_scanner");
    api.terminate();
    return r;
  }
  int result = 1;
  int32_t units[4];
  if (api.get_ability(&ability) != 0) {
    result = fail(api, "tolvi_get_ability");
  } else if (areaUnits(o, ability, units)) {
    const double conv = ability.conversion_resolution ? ability.conversion_resolution : 1;
    double inches[4];
    for (int i = 0; i < 4; ++i) inches[i] = units[i] / conv;
    std::printf("  %d dpi, %s, %d bits, %s, area %.2f x %.2f in at (%.2f, %.2f)\n", o.dpi, o.gray ? "gray" : "colour",
                o.bits, o.feeder ? "feeder" : "flatbed", inches[2], inches[3], inches[0], inches[1]);
    std::vector<uint16_t> gamma(65536);
    for (uint32_t i = 0; i < 65536; ++i) gamma[i] = static_cast<uint16_t>(i);
    // The engine's option calls choose the scan resolutions for the output resolution.
    dravix::scan::ImageStep imageStep;
    dravix::scan::ImageStep* step = nullptr;
    result = 0;
    if (o.correct) {
      if (!dravix::scan::ImageStep::hasModel(model.series)) {
        std::printf("  no image processing for %s (the engine has no row for it): raw page only\n",
                    model.series.c_str());
      } else {
        dravix::scan::ImageRequest request;
        request.modelName = model.series;
        request.fileDir = fs::path(o.output).parent_path().string();
        if (request.fileDir.empty()) request.fileDir = ".";
        request.dpi = o.dpi, request.gray = o.gray, request.feeder = o.feeder;
        std::copy(units, units + 4, request.area);
        const std::string imgLibrary = (fs::path(library).parent_path() / "libdraviximg601.so").string();
        if (imageStep.load(imgLibrary) && imageStep.prepare(request, ability))
          step = &imageStep;
        else
          result = 1;
      }
    }
    const int32_t xRes = step ? step->scanResX() : o.dpi, yRes = step ? step->scanResY() : o.dpi;
    uint32_t reserved = 0;
    for (int page = 1; page <= o.pages && result == 0; ++page) {
      const int32_t r = api.set_parameter(xRes, yRes, units[0], units[1], units[2], units[3], o.gray ? 2 : 4, o.bits,
                                          o.feeder ? 1 : 0, gamma.data(), &reserved);
      if (r == 2) {
        std::printf("  the feeder is empty after %d page(s)\n", page - 1);
        break;
      }
      if (r != 0) {
        result = fail(api, "tolvi_set_parameter", &ability, o.feeder);
        break;
      }
      result = scanPage(api, o, pageFile(o.output, page, o.pages), step);
      if (page < o.pages && dravix::scan::endsEachPage(o.product)) api.end_scan();
    }
    api.end_scan();
  }
  api.terminate();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must fail the write, not kill the run.
  signal(SIGXFSZ, SIG_IGN);
  Options o;
  const std::string usageError = dravix::scan::parseOptions(argc, argv, &o);
  if (!usageError.empty()) {
    std::fprintf(stderr, "dravix-scan: %s (--help lists the options)\n", usageError.c_str());
    return 2;
  }
  if (o.help) {
    dravix::scan::printUsage();
    return 0;
  }
  const char* carrier = dravix::scan::carrierOf(o.product);
  if (!carrier) {
    std::fprintf(stderr, "dravix-scan: no driver deliverable carries product id 0x%04x\n", o.product);
    return 1;
  }
  const std::string library = o.library.empty() ? libraryBesideProgram(carrier) : o.library;
  const std::string named = fs::path(library).stem().string();
  if (named.rfind("libdravixlld", 0) == 0 && named != carrier) {
    std::fprintf(stderr, "dravix-scan: product id 0x%04x is carried by %s, not by %s\n", o.product, carrier,
                 library.c_str());
    return 1;
  }
  const dravix::fixtures::ScannerModel* found = dravix::fixtures::find_scanner_model(o.product);
  if (!found) {
    // The older-generation driver keeps its tables built in and has its own page calls.
    std::fprintf(stderr,
                 "dravix-scan: product id 0x%04x is carried by %s, which this demo does not drive (it drives "
                 "the drivers that read model table files)\n",
                 o.product, carrier);
    return 1;
  }
  dravix::fixtures::ScannerModel model = *found;
  if (o.feeder && model.feeder == dravix::fixtures::Feeder::None) {
    std::fprintf(stderr, "dravix-scan: %s has no document feeder\n", model.series.c_str());
    return 1;
  }

  // The model's table file, written where the driver will look for it.
  dravix::scan::TempTables tables;
  std::string error;
  if (!tables.create(&error) || !dravix::fixtures::write_model_table(model, tables.path(), &error)) {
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

  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "dravix-scan: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  const int result = scanWith(lib, o, model, library, tables.path());
  dlclose(lib);
  if (std::fflush(stdout) != 0) return 1;
  return result;
}
