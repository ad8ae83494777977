// The exported driver interface. Runs on the caller's thread and takes no lock; the
// device exclusion is the operations' business.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dravix_driver.h"
#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/export_state.h"
#include "driver/core/host_io.h"
#include "driver/core/operations/scan_request.h"
#include "driver/core/policies.h"
#include "driver/core/profile.h"
#include "driver/core/table_path.h"
#include "driver/runtime/clock.h"

// Turns the host's C calls into calls through a table of device operations, with one process-wide
// ExportState holding the handle, the last status, the page counter and the flags for lock, scan
// and parameters. The host sets the callbacks, initialises the scanner, sets parameters, starts
// the scan, asks for the line sizes, reads, and ends or cancels. Later calls refuse to run until
// the earlier ones have set their flag. A failed operation goes through one retry test, which
// waits while the device calibrates and otherwise leaves the status for tolvi_get_status.
char fentor_path[kTablePathSize] = {};

namespace dravix {

// There is one state per process, so only one scanner can be open through this interface. It is
// built on first use.
ExportState& exportState() {
  static ExportState state{};
  return state;
}

namespace {

ExportState& S() { return exportState(); }

const PagePolicy& pages() { return activePolicies().pages; }

// The page counter before the first page.
int32_t counterStart() { return pages().counter == PageCounter::kFromMinusOne ? -1 : 0; }

// The table entry is tested as well as the handle, because every retry asks for the scanner status
// through it.
bool initialised() { return S().handle != nullptr && S().ops.GetScannerStatus != nullptr; }

// After a failed call: 0 to try again (the device is calibrating), -1 to fail.
int retry_if_busy_common(bool read) {
  ExportState& s = S();
  if (!s.ops.GetScannerStatus) return -1;
  // The failed operation only says that it failed; the reason is fetched here. It stays in
  // last_status when the call gives up, which is what tolvi_get_status reports later.
  s.ops.GetScannerStatus(s.handle, &s.last_status);
  // The category is the high byte of the code: 0x9600 gives 150 with detail 0.
  const uint16_t category = s.last_status >> 8;
  if (category == 150) {
    clockSleepMs(1000);
    // The earlier test leaves the status for tolvi_get_status (which reports 150 as 0).
    if (!pages().earlier_retry_test) s.last_status = 0;
    return 0;
  }
  // Category 148 is worth another try only while reading scan data, and with a much shorter wait.
  // For any other operation it is a failure.
  if (read && category == 148 && !pages().earlier_retry_test) {
    clockSleepMs(50);
    s.last_status = 0;
    return 0;
  }
  return -1;
}

int retry_if_busy() { return retry_if_busy_common(false); }
int retry_read_if_busy() { return retry_if_busy_common(true); }

// Calls op until it succeeds; -1 when the retry test refuses.
template <typename Op>
int untilSuccess(Op op, int (*retry)() = retry_if_busy) {
  // There is no limit on the number of tries. The loop ends when op succeeds or when the status is
  // no longer one that the retry test waits for.
  for (;;) {
    if (op()) return 0;
    if (retry() != 0) return -1;
  }
}

// Returns 0 to go on, -1 when the query fails, and 2 when a feeder source has bit 0 of byte 2 set.
// The 2 is passed on unchanged as the result of the set parameter call.
int wait_opu_mode(uint8_t device_source) {
  ExportState& s = S();
  // The flatbed is not asked before its first page. From page 1 on the query is sent, but its
  // answer does not matter.
  if (device_source == 0 && s.page_counter < 1) return 0;
  OPURecord record{};
  if (untilSuccess([&] { return s.ops.GetOPUMode(s.handle, &record); }) != 0) return -1;
  if (device_source == 0) return 0;
  return (record.bytes[2] & 1) ? 2 : 0;
}

// A request the device must never see: a resolution that 16 bits cannot carry (it
// would wrap to another), or an area outside the source's area of the ability record
// (negative, past the bed, or large enough to make lines of hundreds of megabytes).
// Checked in 64 bits, whatever the values.
bool requestInBounds(int32_t x_res, int32_t y_res, int64_t left, int32_t top, int32_t width, int32_t height,
                     uint8_t device_source) {
  // The upper limit matters because the value is later cast to 16 bits: 65536 would become 0.
  if (x_res < 1 || x_res > 0xFFFF || y_res < 1 || y_res > 0xFFFF) return false;
  // left comes in as 64 bits because centring may have pushed it beyond 32; it has to fit again
  // before it is stored in the record.
  if (left < 0 || left > INT32_MAX || top < 0 || width < 0 || height < 0) return false;
  const LLDContext* ctx = S().handle;
  if (!ctx || !ctx->ability) return false;
  SCANPARAMETER p{};
  p.Left = static_cast<uint32_t>(left);
  p.Top = static_cast<uint32_t>(top);
  p.Width = static_cast<uint32_t>(width);
  p.Height = static_cast<uint32_t>(height);
  p.Source = device_source;
  return dravix::ops::areaInsideSource(ctx->ability, p);
}

int set_parameter_common(int32_t x_res, int32_t y_res, int32_t left, int32_t top, int32_t width, int32_t height,
                         int32_t colour_mode, int32_t bits, int32_t source, const uint16_t* gamma_table,
                         void* reserved, const SetParameterOptions& options) {
  ExportState& s = S();
  if (!initialised()) return -1;
  // Cleared before anything can fail, so that after a refused call tolvi_start_scan and the
  // reading calls do not run on the previous page's settings.
  s.parameters_set = 0;
  // reserved is never read, but it must not be null.
  if (!reserved || options.first > 1 || options.second > 1 || source < 0 || source > 2) return -1;
  // The host's sources 0, 1 and 2 become 0, 1 and 3 for the device; 2 is the duplex feeder.
  const uint8_t device_source = source == 0 ? 0 : source == 1 ? 1 : 3;

  int64_t placed_left = left;
  if ((source == 1 || source == 2) && !pages().no_feeder_centring) {
    const ApiSourceRecord& r = source == 1 ? s.ability.feeder : s.ability.feeder_duplex;
    // Moves the area to the middle of the feeder: with a record width of 2550 and a requested
    // width of 2000, left grows by 275. The sum is made in 64 bits, so extreme arguments cannot
    // overflow before the bounds check.
    if (r.centring == 1) placed_left += (int64_t{r.width} - width) / 2;
  }
  // Refused before anything is sent; the status query reports category 151.
  if (!requestInBounds(x_res, y_res, placed_left, top, width, height, device_source)) {
    s.last_status = static_cast<uint16_t>(kCatInvalid << 8 | 100);
    return -1;
  }
  left = static_cast<int32_t>(placed_left);

  const auto lock = [&] { return untilSuccess([&] { return s.ops.LockScanner(s.handle, 2); }); };
  bool first_page = false;
  if (pages().counter == PageCounter::kNone) {
    // Every call is a page of its own: lock, ask the OPU mode once without testing it,
    // lamp and gamma; nothing is stopped between pages.
    if (s.locked) return -1;
    if (lock() != 0) return -1;
    s.locked = 1;
    OPURecord record{};
    if (untilSuccess([&] { return s.ops.GetOPUMode(s.handle, &record); }) != 0) return -1;
    first_page = true;
  } else {
    // Only the first page takes the lock. It is then held across pages until the scan is ended or
    // cancelled.
    if (s.page_counter == counterStart()) {
      if (s.locked) return -1;
      if (pages().counter == PageCounter::kFromMinusOne) {
        // Lock first, then ask the OPU mode at counter 0.
        if (lock() != 0) return -1;
        s.locked = 1;
        // Set before the OPU query, which skips the flatbed while the counter is below 1. If the
        // query refuses, the lock stays held and the next call goes on from counter 0 without
        // locking again.
        s.page_counter = 0;
        int r = wait_opu_mode(device_source);
        if (r) return r;
      } else {
        // Asked before locking, so a refusal here leaves both the counter and the lock untouched
        // and the host can simply call again.
        int r = wait_opu_mode(device_source);
        if (r) return r;
        if (lock() != 0) return -1;
        s.locked = 1;
      }
    }
    s.page_counter += 1;

    if (device_source != 0 && s.page_counter >= 2 && s.scan_started) {
      // The previous page's scan is stopped with NextPage set before the new parameters are sent.
      // The flag is cleared first, so a stop that fails is not sent a second time.
      s.scan_started = 0;
      DIRECTIONCONTROL next{};
      next.NextPage = 1;
      if (untilSuccess([&] { return s.ops.StopScanEx(s.handle, &next); }) != 0) return -1;
    }

    // Asked again for every page, now with the counter at 1 or more.
    int r = wait_opu_mode(device_source);
    if (r) return r;
    first_page = s.page_counter == 1;
  }

  if (first_page) {
    if (untilSuccess([&] { return s.ops.SetLamp(s.handle, 1); }) != 0) return -1;
    // Colour mode 2 loads the table once, for channel 0. The other modes load the same table three
    // times, for channels 1 to 3.
    if (colour_mode == 2) {
      if (untilSuccess([&] { return s.ops.SetGamma(s.handle, gamma_table, 0, 0x20000); }) != 0) return -1;
    } else {
      for (uint8_t c = 1; c <= 3; ++c) {
        if (untilSuccess([&] { return s.ops.SetGamma(s.handle, gamma_table, c, 0x20000); }) != 0) return -1;
      }
    }
  }

  const bool ccd = s.ability.sensor_class == 1;
  uint8_t channels = colour_mode == 2 ? 1 : 3;
  // This sensor class scans three channels even in colour mode 2. tolvi_get_parameters notices
  // that combination and sets up the conversion to gray.
  if (ccd) channels = 3;
  SCANPARAMETER p{};
  p.XResolution = static_cast<uint16_t>(x_res);
  p.YResolution = static_cast<uint16_t>(y_res);
  p.Left = static_cast<uint32_t>(left);
  p.Top = static_cast<uint32_t>(top);
  p.Width = static_cast<uint32_t>(width);
  p.Height = static_cast<uint32_t>(height);
  p.Source = device_source;
  // Counts 8 bits per channel, 8 or 24, even for 16-bit output, which is requested by Output16Bit
  // alone.
  p.BitsPerPixel = static_cast<uint8_t>(8 * channels);
  p.Byte22 = 0xFF;
  // Becomes 0 only when options.first is 1 and the sensor is not of class 1. The plain
  // tolvi_set_parameter passes 1 and 0, so there it depends on the sensor alone.
  p.Option25 = options.first != 1 || ccd ? 1 : 0;
  p.Option26 = static_cast<uint8_t>(options.second);
  p.Output16Bit = bits == 16 ? 1 : 0;
  if (untilSuccess([&] { return s.ops.SetScanParameter(s.handle, &p); }) != 0) return -1;

  // Stored only once the device has accepted the parameters, since the size report and the reading
  // are worked out from these values.
  s.colour_mode = colour_mode;
  s.channels = channels;
  s.output16 = bits == 16 ? 1 : 0;
  s.parameters_set = 1;
  return 0;
}

int end_or_cancel(bool cancel) {
  ExportState& s = S();
  s.page_counter = counterStart();
  s.parameters_set = 0;
  if (s.scan_started) {
    // Both flags are cleared before their operation runs, so calling end or cancel again does not
    // repeat a failed stop or unlock. The stop's result is ignored so that the unlock is still
    // tried, and only a failed unlock makes the call fail. With no scan and no lock the result is
    // 0.
    s.scan_started = 0;
    DIRECTIONCONTROL control{};
    control.Cancel = cancel ? 1 : 0;
    if (s.ops.StopScanEx) untilSuccess([&] { return s.ops.StopScanEx(s.handle, &control); });
  }
  if (s.locked) {
    s.locked = 0;
    if (!s.ops.UnlockScanner) return -1;
    if (untilSuccess([&] { return s.ops.UnlockScanner(s.handle); }) != 0) return -1;
  }
  return 0;
}

void releaseParsedAbility(SCANNERABILITYXP* a) {
  const ModelTableHooks& t = activeHooks().tables;
  if (t.releaseAbilityXp) t.releaseAbilityXp(a);
}

}  // namespace
}  // namespace dravix

using dravix::S;

extern "C" {

int32_t tolvi_init_driver(DravixReadCallback read_cb, DravixWriteCallback write_cb) {
  if (!read_cb || !write_cb) return -1;
  // Both callbacks are checked first, so a refused call leaves the previous pair in place.
  p_iom_read = read_cb;
  p_iom_write = write_cb;
  return 0;
}

int32_t tolvi_set_tblpath(const char* dir) {
  if (!dir) return -1;
  std::memset(fentor_path, 0, sizeof fentor_path);
  // Copies at most one byte less than the buffer holds, so the zero fill leaves a terminator. A
  // longer path is cut off without an error.
  std::strncpy(fentor_path, dir, sizeof fentor_path - 1);
  return 0;
}

int32_t tolvi_init_scanner(int32_t product_id, int32_t usb_speed, FlatbedInfoRecord* out) {
  dravix::ExportState& s = S();
  // Hosts call init again after a failed init, whose context is still open: end it.
  if (s.handle) TerminateScanner(&s.handle);
  // The state owns this buffer, so it has to be freed before the assignment below drops the
  // pointer.
  std::free(s.gray.colour_line);
  s = dravix::ExportState{};
  // The fresh state does not know the policy's starting value, which may be -1, so it is set after
  // the reset.
  s.page_counter = dravix::counterStart();

  iom_product_id = product_id;
  iom_usb_speed = usb_speed;
  if (!dravix::profileAcceptsProduct(product_id)) return -1;
  // Filled only for an accepted product. After a refusal the table is still empty and the later
  // calls see an uninitialised scanner.
  fillOperationTable(&s.ops);

  // A port name from the policy wins; otherwise a usb_speed of -1 selects the network.
  const char* port = dravix::pages().port_name ? dravix::pages().port_name : usb_speed == -1 ? "NET" : "USB";
  if (!s.ops.FindScannerEx(&s.handle, port, static_cast<uint16_t>(product_id))) return -1;
  if (!s.ops.InitializeScanner(s.handle)) return -1;
  uint16_t size = 0;
  if (!s.ops.GetScannerAbilitySize(s.handle, &size) || size == 0) return -1;
  auto* buffer = static_cast<uint8_t*>(std::calloc(1, size));
  if (!buffer) return -1;
  if (!s.ops.GetScannerAbilityXp(s.handle, buffer)) {
    std::free(buffer);
    return -1;
  }
  const dravix::ModelTableHooks& t = dravix::activeHooks().tables;
  SCANNERABILITYXP ability{};
  const bool parsed = t.translateToAbilityXp && t.translateToAbilityXp(buffer, size, &ability);
  std::free(buffer);
  if (!parsed) {
    // The release also runs after a failed translation, and even when there is no translate hook,
    // so it has to cope with a record that is still all zero.
    dravix::releaseParsedAbility(&ability);
    return -1;
  }
  if (out && !dravix::fillFlatbedInfo(ability, out)) {
    dravix::releaseParsedAbility(&ability);
    return -1;
  }
  // Has to run before the release, since the parsed record is its source. ability_valid is set
  // only if this succeeds.
  const bool condensed = dravix::condenseAbility(ability, &s.ability);
  s.locked = 0;
  dravix::releaseParsedAbility(&ability);
  if (!condensed) return -1;
  s.ability_valid = 1;
  return 0;
}

int32_t tolvi_get_ability_ver(uint32_t* version) {
  if (!version || !S().ability_valid) return -1;
  *version = S().ability.version;
  return 0;
}

int32_t tolvi_get_ability(ApiAbilityRecord* record) {
  if (!record || !S().ability_valid) return -1;
  // The caller fills in version before the call. The low byte may differ: 0x0102 matches 0x0105
  // but not 0x0202.
  if ((record->version & ~0xFFu) != (S().ability.version & ~0xFFu)) return -1;
  std::memcpy(record, &S().ability, sizeof *record);
  return 0;
}

int32_t tolvi_set_parameter(int32_t x_res, int32_t y_res, int32_t left, int32_t top, int32_t width, int32_t height,
                            int32_t colour_mode, int32_t bits, int32_t source, const uint16_t* gamma_table,
                            void* reserved) {
  return dravix::set_parameter_common(x_res, y_res, left, top, width, height, colour_mode, bits, source, gamma_table,
                                      reserved, SetParameterOptions{1, 0});
}

int32_t tolvi_set_parameter_ex(int32_t x_res, int32_t y_res, int32_t left, int32_t top, int32_t width,
                               int32_t height, int32_t colour_mode, int32_t bits, int32_t source,
                               const uint16_t* gamma_table, void* reserved, const SetParameterOptions* options) {
  if (!options) return -1;
  return dravix::set_parameter_common(x_res, y_res, left, top, width, height, colour_mode, bits, source, gamma_table,
                                      reserved, *options);
}

int32_t tolvi_start_scan(void) {
  dravix::ExportState& s = S();
  if (!dravix::initialised() || !s.parameters_set) return -1;
  DIRECTIONCONTROL zeros{};
  if (dravix::untilSuccess([&] { return s.ops.StartScanEx(s.handle, &zeros); }) != 0) return -1;
  // Set only after the device has accepted the start; it tells the next feeder page and the end of
  // the scan that there is something to stop.
  s.scan_started = 1;
  return 0;
}

int32_t tolvi_get_parameters(ScanParametersReport* out) {
  dravix::ExportState& s = S();
  if (!out || !dravix::initialised() || !s.parameters_set) return -1;
  for (;;) {
    uint8_t calibrating = 0;
    if (!s.ops.GetCalibrationStatus(s.handle, &calibrating)) {
      if (dravix::retry_if_busy() != 0) return -1;
      continue;
    }
    // The data status is asked for only after calibration has finished. A query that succeeds but
    // reports calibration waits 100 ms, while one that fails goes through the retry test.
    if (calibrating == 0) break;
    dravix::clockSleepMs(100);
  }
  uint32_t words[3] = {0, 0, 0};
  if (dravix::untilSuccess([&] { return s.ops.GetDataStatus(s.handle, words); }) != 0) return -1;
  // The device's own figures are kept because tolvi_read_scan needs the full colour line length
  // after the report has been divided by three.
  std::memcpy(s.gray.data_status, words, sizeof words);
  s.gray.active = 0;
  out->bytes_per_line = words[0];
  out->lines = words[1];
  out->total_bytes = words[0] * words[1];
  out->line_width = s.colour_mode != 2 ? words[0] / 3 : words[0];
  // Gray was asked for but three channels arrive, so the host is told the size after conversion:
  // with 7200 bytes per line and 100 lines it sees 2400 per line and 240000 in total.
  if (s.colour_mode == 2 && s.channels == 3) {
    out->total_bytes /= 3;
    out->bytes_per_line = words[0] / 3;
    out->line_width = words[0] / 3;
    s.gray.active = 1;
    s.gray.gray_line_bytes = words[0] / 3;
    // The host may ask more than once for the same scan, so the earlier line buffer is freed
    // before a new one is allocated.
    std::free(s.gray.colour_line);
    s.gray.colour_line = nullptr;
    if (words[0] > 0) {
      s.gray.colour_line = static_cast<uint8_t*>(std::malloc(words[0]));
      if (!s.gray.colour_line) return -1;
    }
  }
  return 0;
}

int32_t tolvi_read_scan(uint8_t* buffer, uint32_t length) {
  dravix::ExportState& s = S();
  if (!buffer || !dravix::initialised() || !s.parameters_set) return -1;
  uint8_t flag = 0;
  if (!s.gray.active) {
    return dravix::untilSuccess([&] { return s.ops.ReadScan(s.handle, &flag, buffer, length); },
                                dravix::retry_read_if_busy);
  }
  const uint32_t gray_bytes = s.gray.gray_line_bytes;
  if (gray_bytes == 0 || !s.gray.colour_line) return -1;
  // Only whole gray lines are delivered. With 2400 bytes per line, a length of 5000 gives 2 lines
  // and leaves the last 200 bytes untouched; a length below one line reads nothing and returns 0.
  const uint32_t lines = length / gray_bytes;
  for (uint32_t i = 0; i < lines; ++i) {
    // Reads one full colour line, three times as long as the gray line it becomes, into the buffer
    // that tolvi_get_parameters allocated.
    if (dravix::untilSuccess([&] { return s.ops.ReadScan(s.handle, &flag, s.gray.colour_line, s.gray.data_status[0]); },
                             dravix::retry_read_if_busy) != 0) {
      return -1;
    }
    dravix::grayFromColour(s.gray.colour_line, buffer + size_t{i} * gray_bytes, gray_bytes, s.output16 != 0);
  }
  return 0;
}

int32_t tolvi_end_scan(void) { return dravix::end_or_cancel(false); }

int32_t tolvi_do_cancel(void) { return dravix::end_or_cancel(true); }

int32_t tolvi_get_status(uint32_t* category) {
  if (!category) return -1;
  const uint32_t c = S().last_status >> 8;
  *category = c == 150 ? 0 : c;
  // Reading the status clears it, so a second query reports 0 until another operation fails.
  S().last_status = 0;
  return 0;
}

int32_t tolvi_get_calibration_status(uint32_t* calibrating) {
  dravix::ExportState& s = S();
  if (!calibrating) return -1;
  *calibrating = 0;
  if (!dravix::initialised()) return -1;
  uint8_t state = 0;
  if (s.ops.GetCalibrationStatus(s.handle, &state)) {
    if (state) *calibrating = 1;
    return 0;
  }
  // A failed query still counts as an answer when the status says the device is calibrating. The
  // retry test has by then waited a second, so a host that polls is slowed down here.
  if (dravix::retry_if_busy() == 0) {
    *calibrating = 1;
    return 0;
  }
  return -1;
}

int32_t tolvi_terminate_scanner(void) {
  dravix::ExportState& s = S();
  std::free(s.gray.colour_line);
  // Drops the pointer just freed, so a second terminate or a later init does not free it again.
  s.gray = dravix::GrayConversion{};
  s.ability_valid = 0;
  iom_product_id = 0;
  iom_usb_speed = 0;
  s.parameters_set = 0;
  s.page_counter = dravix::counterStart();
  // Only the flags are reset; no stop or unlock is sent from here.
  s.locked = 0;
  s.scan_started = 0;
  // Before any init the table is empty and the result is -1, but the state above has been reset
  // all the same.
  if (!s.ops.TerminateScanner) return -1;
  return s.ops.TerminateScanner(&s.handle) ? 0 : -1;
}

}  // extern "C"
