/*
 * Offers the older driver as plain functions over one process-wide State. The expected order is
 * setAcceptedProducts and init_driver, init_scanner, set_parameter (which takes the scanner lock),
 * start_scan, get_parameters, read_scan, do_cancel and terminate_scanner; the handle and the
 * locked flag refuse most calls made out of turn. The layer below reports success as non-zero,
 * while the int32_t functions here return 0 for success and -1 for failure. Most device calls go
 * through untilSuccess, which waits out a calibration and leaves the last status for get_status.
 */
#include "driver/older/tolvi_api.h"

#include <cstdlib>
#include <cstring>

#include "driver/core/export_state.h"
#include "driver/older/ability_codec.h"
#include "driver/older/discovery.h"
#include "driver/older/generation.h"
#include "driver/older/operations.h"
#include "driver/older/scan_parameter.h"
#include "driver/runtime/clock.h"

namespace dravix::older::api {

namespace {

enum : uint32_t { kCalibrationPollMs = 100, kRetrySleepMs = 1000, kApiResolutionPairs = 16, kFlatbedPairs = 15 };

struct State {
  // Owned here, as is colour_line; endHandle releases both.
  LLDContext_07* handle = nullptr;
  int ability_valid = 0;
  ApiAbilityRecord ability{};
  uint16_t last_status = 0;
  int locked = 0;
  int scan_started = 0;
  int32_t colour_mode = 0;
  uint8_t channels = 0;
  bool gray = false;  // colour lines made gray by the driver
  uint32_t colour_line_bytes = 0;
  uint8_t* colour_line = nullptr;
};

State& S() {
  static State state;
  return state;
}

// Only the pointer is kept, so the caller's array must outlive its use. Until it is set the count
// is 0 and every product is refused.
const int32_t* g_products = nullptr;
uint32_t g_product_count = 0;

bool accepted(int32_t product_id) {
  for (uint32_t i = 0; i < g_product_count; ++i) {
    if (g_products[i] == product_id) return true;
  }
  return false;
}

// After a failed call: true to try again (the device is calibrating).
bool retry() {
  State& s = S();
  if (!s.handle) return false;
  GetScannerStatus(s.handle, &s.last_status);
  // The high byte is the category: 0x9601 >> 8 is 150 and leads to a retry, 0x9701 gives 151 and
  // fails.
  if ((s.last_status >> 8) != 150) return false;
  clockSleepMs(kRetrySleepMs);
  return true;
}

template <typename Op>
int untilSuccess(Op op) {
  // Attempts are not counted: the loop ends with success or with the first failure whose status is
  // outside category 150. The operation must therefore be repeatable as a whole.
  for (;;) {
    if (op()) return 0;
    if (!retry()) return -1;
  }
}

void copySource(const SourceInfo_07* from, ApiSourceRecord* to) {
  *to = ApiSourceRecord{};
  // A missing source stays all zero, and present = 0 tells the caller so.
  if (!from) return;
  to->present = 1;
  to->width = from->width;
  to->height = from->height;
  to->preview_resolution_index = from->preview_index;
  to->highest_resolution_index = from->highest_index;
  to->lowest_resolution_index = from->lowest_index;
  to->centring = from->feeder_centring;
}

ResolutionPair_07 pairAt(const SCANNERABILITYXP_struct_07& a, uint32_t i) {
  // An index outside the table gives the pair 0, 0 instead of a read past its end.
  if (!a.resolutions || i >= a.resolution_count) return {0, 0};
  return a.resolutions[i];
}

bool fillFlatbed(const SCANNERABILITYXP_struct_07& a, FlatbedInfoRecord* out) {
  *out = FlatbedInfoRecord{};
  const SourceInfo_07* f = a.sources[0];
  if (!f) return false;
  out->conversion_resolution = a.base_resolution;
  out->second_x_resolution = pairAt(a, 1).x;
  out->second_y_resolution = pairAt(a, 1).y;
  out->highest_x_resolution = pairAt(a, f->highest_index).x;
  out->highest_y_resolution = pairAt(a, f->highest_index).y;
  out->lowest_x_resolution = pairAt(a, f->lowest_index).x;
  out->lowest_y_resolution = pairAt(a, f->lowest_index).y;
  out->area_width = f->width;
  out->area_height = f->height;
  uint32_t c = 0;
  // Both ends count: lowest 0 and highest 4 give 5 pairs. Reversed or out-of-range indices leave
  // the count at 0, so the loop below reads nothing.
  if (f->highest_index >= f->lowest_index && f->highest_index < a.resolution_count && a.resolutions)
    c = uint32_t{f->highest_index} - f->lowest_index + 1;
  if (c > kFlatbedPairs) c = kFlatbedPairs;
  out->x_count = out->y_count = c;
  for (uint32_t i = 0; i < c; ++i) {
    out->x_resolutions[i] = a.resolutions[f->lowest_index + i].x;
    out->y_resolutions[i] = a.resolutions[f->lowest_index + i].y;
  }
  return true;
}

// The reset clears all flags along with the pointers, so after this each call that needs a handle
// fails until the next init_scanner.
void endHandle(State& s) {
  if (s.handle) TerminateScanner(&s.handle);
  std::free(s.colour_line);
  s = State{};
}

}  // namespace

void setAcceptedProducts(const int32_t* products, uint32_t count) {
  g_products = products;
  g_product_count = count;
}

// Returns 1 for success and 0 for a null pointer, unlike the int32_t functions below.
int GetTolviAPIVersion(void*, uint32_t* version) {
  if (!version) return 0;
  *version = 1;
  return 1;
}

int32_t init_driver(DravixReadCallback read_cb, DravixWriteCallback write_cb) {
  if (!read_cb || !write_cb) return -1;
  p_iom_read = read_cb;
  p_iom_write = write_cb;
  return 0;
}

// A failure after FindScannerEx leaves the handle in the state with ability_valid still 0;
// set_parameter then refuses to run, and the next init_scanner or terminate_scanner ends the
// handle.
int32_t init_scanner(int32_t product_id, int32_t usb_speed, FlatbedInfoRecord* out) {
  State& s = S();
  endHandle(s);  // a repeated init ends the open handle first
  iom_product_id = product_id;
  iom_usb_speed = usb_speed;
  if (!accepted(product_id)) return -1;
  if (!FindScannerEx(&s.handle, "DUMMY", kGeneration7, false)) return -1;
  if (!InitializeScanner(s.handle)) return -1;
  uint16_t size = 0;
  if (!GetScannerAbilitySize(s.handle, &size) || size == 0) return -1;
  auto* buffer = static_cast<uint8_t*>(std::calloc(1, size));
  if (!buffer) return -1;
  if (!GetScannerAbilityXp(s.handle, buffer)) {
    std::free(buffer);
    return -1;
  }
  SCANNERABILITYXP_struct_07 a{};
  const uint16_t parsed = TranslateToAbilityXp(buffer, size, &a);
  std::free(buffer);
  // Releases the parsed ability on every return below, a failed parse included.
  struct Release {
    SCANNERABILITYXP_struct_07* a;
    ~Release() { ReleaseAbilityXp(a); }
  } release{&a};
  if (parsed != 0) return -1;
  if (out && !fillFlatbed(a, out)) return -1;
  ApiAbilityRecord& r = s.ability;
  r = ApiAbilityRecord{};
  r.version = 0x100;
  switch (a.sensor_type) {
    // Class 1 matters later: set_parameter then scans three channels even for gray.
    case 0: r.sensor_class = 1; break;
    case 1: r.sensor_class = 2; break;
    default:
      s.locked = 0;
      return -1;
  }
  r.support_method = a.support_method & 7u;
  r.max_wait_calibration = a.calibration_wait;
  r.max_wait_warmup = a.warmup_wait;
  const uint32_t n = a.resolutions ? (a.resolution_count < uint32_t{kApiResolutionPairs} ? uint32_t{a.resolution_count} : uint32_t{kApiResolutionPairs}) : 0;
  r.resolution_count = n;
  for (uint32_t i = 0; i < n; ++i) {
    r.x_resolutions[i] = a.resolutions[i].x;
    r.y_resolutions[i] = a.resolutions[i].y;
  }
  r.conversion_resolution = a.base_resolution;
  r.maximum_resolution = a.maximum_resolution;
  copySource(a.sources[0], &r.flatbed);
  copySource(a.sources[3], &r.feeder);
  // Set only once the record is complete, so get_ability cannot hand out a half-filled one.
  s.ability_valid = 1;
  s.locked = 0;
  return 0;
}

int32_t terminate_scanner() {
  State& s = S();
  iom_product_id = 0;
  iom_usb_speed = 0;
  endHandle(s);
  return 0;
}

int32_t get_ability_ver(uint32_t* version) {
  if (!version || !S().ability_valid) return -1;
  *version = S().ability.version;
  return 0;
}

int32_t get_ability(ApiAbilityRecord* record) {
  if (!record || !S().ability_valid) return -1;
  // The caller fills in version before the call. Only the part above the low byte must match: with
  // 0x100 here, 0x105 is accepted and 0x200 refused. The copy then overwrites the caller's version
  // too.
  if ((record->version & ~0xFFu) != (S().ability.version & ~0xFFu)) return -1;
  std::memcpy(record, &S().ability, sizeof *record);
  return 0;
}

int32_t set_parameter(int32_t x_res, int32_t y_res, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t colour_mode, uint8_t bits, uint8_t source, const uint16_t* gamma_table, void* reserved) {
  State& s = S();
  // Refused while locked, so do_cancel has to come between two calls, also after a call that
  // failed once it held the lock.
  if (!s.handle || !s.ability_valid || !reserved || s.locked) return -1;
  LLDContext_07* h = s.handle;
  if (untilSuccess([&] { return LockScanner(h, 2); }) != 0) return -1;
  s.locked = 1;
  uint8_t opu[8];
  if (untilSuccess([&] { return GetOPUMode(h, opu); }) != 0) return -1;
  if (untilSuccess([&] { return SetLamp(h, 1); }) != 0) return -1;
  if (colour_mode == 2) {
    if (untilSuccess([&] { return SetGamma(h, gamma_table, 0, 0x20000); }) != 0) return -1;
  } else {
    // The same table goes to channels 1 to 3, one command each; colour mode 2 sends it once as
    // channel 0.
    for (uint8_t c = 1; c <= 3; ++c) {
      if (untilSuccess([&] { return SetGamma(h, gamma_table, c, 0x20000); }) != 0) return -1;
    }
  }
  SCANPARAMETER_07 p{};
  p.x_resolution = static_cast<uint16_t>(x_res);
  p.y_resolution = static_cast<uint16_t>(y_res);
  p.left = static_cast<uint32_t>(left);
  p.top = static_cast<uint32_t>(top);
  p.width = static_cast<uint32_t>(width);
  p.height = static_cast<uint32_t>(height);
  p.source = source;
  uint8_t channels = colour_mode == 2 ? 1 : 3;
  if (s.ability.sensor_class == 1) {
    channels = 3;
    p.byte25 = 1;
  }
  // Bits per pixel over all channels: 8-bit gray gives 1 * 8 = 8, but 3 * 8 = 24 with sensor class
  // 1.
  p.bits = static_cast<uint8_t>(channels * bits);
  p.byte22 = 0xFF;
  if (untilSuccess([&] { return SetScanParameter(h, &p); }) != 0) return -1;
  s.colour_mode = colour_mode;
  s.channels = channels;
  return 0;
}

int32_t start_scan() {
  State& s = S();
  if (!s.handle || !s.locked) return -1;
  if (untilSuccess([&] { return StartScanEx(s.handle); }) != 0) return -1;
  s.scan_started = 1;
  return 0;
}

int32_t get_parameters(ScanParametersReport* out) {
  State& s = S();
  if (!out || !s.handle || !s.locked) return -1;
  // Calibration ends within the device's calibration and warm-up waits.
  const uint32_t polls = (uint32_t{s.ability.max_wait_calibration} + s.ability.max_wait_warmup) * 10 + 1;
  uint32_t poll = 0;
  for (;; ++poll) {
    uint8_t calibrating = 0;
    if (!GetCalibrationStatus(s.handle, &calibrating)) {
      if (!retry()) return -1;
      continue;
    }
    if (calibrating == 0) break;
    if (poll == polls) return -1;
    clockSleepMs(kCalibrationPollMs);
  }
  tagDataStatus d{};
  if (untilSuccess([&] { return GetDataStatus(s.handle, &d); }) != 0) return -1;
  out->bytes_per_line = d.bytes_per_line;
  out->lines = d.lines;
  out->total_bytes = d.bytes_per_line * d.lines;
  out->line_width = s.colour_mode != 2 ? d.bytes_per_line / 3 : d.bytes_per_line;
  s.gray = false;
  // Gray was asked for but the device sends colour, so the report describes the lines after
  // conversion: 180 bytes per line and 30 lines become 60 bytes per line and 1800 in total.
  if (s.colour_mode == 2 && s.channels == 3) {
    out->total_bytes /= 3;
    out->bytes_per_line = d.bytes_per_line / 3;
    out->line_width = d.bytes_per_line / 3;
    // A repeated call would otherwise lose the buffer of the previous one.
    std::free(s.colour_line);
    s.colour_line = d.bytes_per_line ? static_cast<uint8_t*>(std::malloc(d.bytes_per_line)) : nullptr;
    if (!s.colour_line) return -1;
    s.colour_line_bytes = d.bytes_per_line;
    s.gray = true;
  }
  return 0;
}

int32_t read_scan(uint8_t* buffer, uint32_t length) {
  State& s = S();
  if (!buffer || !s.handle || !s.locked) return -1;
  uint8_t flag = 0;
  if (!s.gray) return untilSuccess([&] { return ReadScan(s.handle, &flag, buffer, length); });
  const uint32_t gray_bytes = s.colour_line_bytes / 3;
  // Only whole gray lines can be delivered: with 60 bytes per line, 600 bytes make 10 reads and 90
  // bytes are refused.
  if (gray_bytes == 0 || !s.colour_line || length % gray_bytes != 0) return -1;
  for (uint32_t i = 0; i < length / gray_bytes; ++i) {
    if (untilSuccess([&] { return ReadScan(s.handle, &flag, s.colour_line, s.colour_line_bytes); }) != 0) return -1;
    grayFromColour(s.colour_line, buffer + size_t{i} * gray_bytes, gray_bytes, false);
  }
  return 0;
}

int32_t do_cancel() {
  State& s = S();
  if (!s.handle) return -1;
  if (s.scan_started) {
    // Both flags are cleared before their device call, so a repeated cancel does not send the same
    // command twice. If the stop fails, the lock is still recorded and the next call goes straight
    // to the unlock.
    s.scan_started = 0;
    DIRECTIONCONTROL dc{};
    if (untilSuccess([&] { return StopScanEx(s.handle, &dc); }) != 0) return -1;
  }
  if (s.locked) {
    s.locked = 0;
    if (untilSuccess([&] { return UnlockScanner(s.handle); }) != 0) return -1;
  }
  return 0;
}

int32_t get_status(uint32_t* category) {
  if (!category) return -1;
  *category = S().last_status >> 8;
  // Reading clears the status: a second call gives 0 until another failed operation stores a new
  // one.
  S().last_status = 0;
  return 0;
}

int32_t get_calibration_status(uint32_t* calibrating) {
  State& s = S();
  if (!calibrating) return -1;
  *calibrating = 0;
  if (!s.handle) return -1;
  uint8_t state = 0;
  if (GetCalibrationStatus(s.handle, &state)) {
    if (state) *calibrating = 1;
    return 0;
  }
  // A query that fails because the device is calibrating counts as the answer "calibrating", after
  // the 1 s sleep in retry.
  if (retry()) {
    *calibrating = 1;
    return 0;
  }
  return -1;
}

}  // namespace dravix::older::api
