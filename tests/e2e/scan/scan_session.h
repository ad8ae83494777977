// One front end's session with libdravixlld595 against the emulated 0x2AC3: the
// table written, the emulator, its status and page sides, the driver initialised
// and its abilities read. For the tests that run many pages or many faults.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/scan/scan_harness.h"

namespace scan_e2e {

// A cheap page that still differs at every line, pixel and colour.
inline uint16_t SessionPageValue(const dravix::emu::PageRequest& page, int64_t y, int64_t x, int c) {
  return static_cast<uint8_t>(y * 29 + x * 13 + c * 71 + page.top);
}

inline Driver& sessionDriver() {
  static Driver d;
  return d;
}

class ScanSession {
 public:
  using Api = dravix_e2e::Driver595Library;
  // The driver's functions: the library loaded with dlopen unless given.
  explicit ScanSession(const Api* api = nullptr) : api_(api ? api : &sessionDriver()) {}

  // Source 0 flatbed, 1 feeder (with `feederPages` documents in it). A job-mode model
  // sends its pages inside XML jobs. The host's callbacks are the emulator's unless given.
  bool open(bool feeder, uint32_t feederPages, std::string* error, bool jobMode = false,
            DravixWriteCallback write = &dravix::emu::Emulator::writeCallback) {
    model_ = *dravix::fixtures::find_scanner_model(0x2ac3);
    if (feeder) {
      model_.feeder = dravix::fixtures::Feeder::Simplex;
      model_.feeder_ids = {4, 7};
    }
    if (jobMode) {
      // Job commands are a second-format table's attribute.
      model_.xml_job_mode = true;
      model_.format_type = 2;
    }
    if (!writeTable(model_, error)) return false;
    emu_ = std::make_unique<dravix::emu::Emulator>(dravix::emu::emulatorModelOf(model_));
    emu_->install();
    emu_->setLogAnswers(false);
    scanner_ = std::make_unique<ScannerDevice>(*emu_);
    scanner_->script([feeder](ScannerState& s) { s.feeder_present = feeder; });
    dravix::emu::PageDeviceConfig config = dravix::emu::pageConfigOf(model_);
    config.chart = SessionPageValue;
    config.feederPages = feederPages;
    device_ = std::make_unique<dravix::emu::PageDevice>(*emu_, config, scanner_.get());
    const Api& d = *api_;
    if (!d.init_driver || !d.terminate) return fail(error, "the driver library did not load");
    d.set_tblpath(tableDir().c_str());
    if (d.init_driver(&dravix::emu::Emulator::readCallback, write) != 0) return fail(error, "init_driver failed");
    if (d.init_scanner(0x2ac3, 2, nullptr) != 0) return fail(error, "init_scanner failed");
    ability_ = ApiAbilityRecord{};
    ability_.version = 0x101;
    if (d.get_ability(&ability_) != 0) return fail(error, "get_ability failed");
    conv_ = static_cast<int32_t>(ability_.conversion_resolution);
    return true;
  }
  void close() {
    api_->terminate();
    device_.reset();
    scanner_.reset();
    emu_.reset();
  }
  ~ScanSession() {
    if (emu_) close();
  }

  // A 300 dpi colour page of `widthInch` x `heightInch` at 1 inch from the corner
  // (fractions of the conversion unit); returns set_parameter's result.
  int32_t setPage(int32_t source, double widthInch = 0.5, double heightInch = 0.2) {
    uint32_t reserved = 0;
    return api_->set_parameter(300, 300, conv_, conv_ / 5, static_cast<int32_t>(conv_ * widthInch),
                                         static_cast<int32_t>(conv_ * heightInch), 4, 8, source,
                                         identityGamma().data(), &reserved);
  }
  // Starts the page set and reads `lines` of it (all when negative); the first
  // failing call's result, or 0. With `image`, the lines read are appended to it.
  int32_t scan(int64_t lines = -1, std::vector<uint8_t>* image = nullptr) {
    const Api& d = *api_;
    if (int32_t r = d.start_scan(); r != 0) return r;
    ScanParametersReport report{};
    if (int32_t r = d.get_parameters(&report); r != 0) return r;
    report_ = report;
    const int64_t n = lines < 0 ? int64_t{report.lines} : lines;
    line_.resize(report.bytes_per_line);
    for (int64_t j = 0; j < n; ++j) {
      if (int32_t r = d.read_scan(line_.data(), report.bytes_per_line); r != 0) return r;
      if (image) image->insert(image->end(), line_.begin(), line_.end());
    }
    return 0;
  }
  uint32_t statusCategory() {
    uint32_t category = 0;
    api_->get_status(&category);
    return category;
  }
  // The report of the last page started.
  const ScanParametersReport& report() const { return report_; }
  const ApiAbilityRecord& ability() const { return ability_; }
  int32_t conversionResolution() const { return conv_; }

  const Api& driver() { return *api_; }
  dravix::emu::Emulator& emulator() { return *emu_; }
  ScannerDevice& scanner() { return *scanner_; }
  dravix::emu::PageDevice& device() { return *device_; }

 private:
  static bool fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
  }

  const Api* api_;
  dravix::fixtures::ScannerModel model_;
  ScanParametersReport report_{};
  std::unique_ptr<dravix::emu::Emulator> emu_;
  std::unique_ptr<ScannerDevice> scanner_;
  std::unique_ptr<dravix::emu::PageDevice> device_;
  ApiAbilityRecord ability_{};
  int32_t conv_ = 0;
  std::vector<uint8_t> line_;
};

}  // namespace scan_e2e
