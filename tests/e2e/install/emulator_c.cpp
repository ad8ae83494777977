// The emulated scanner behind a C interface, for the install test's C front end: the
// emulator is C++ and not installed, so the front end loads this small library from
// the build tree and hands its two callbacks to the installed driver.
#include <cstdint>
#include <memory>

#include "tools/emulator/emulator.h"
#include "tools/emulator/model_device.h"
#include "tools/emulator/page_device.h"
#include "tools/emulator/scanner_device.h"
#include "tools/fixtures/models/model_tables.h"

#define EMU_API extern "C" __attribute__((visibility("default")))

namespace {

struct Emulated {
  explicit Emulated(const dravix::fixtures::ScannerModel& model)
      : emulator(dravix::emu::emulatorModelOf(model)),
        scanner(emulator),
        device(emulator, dravix::emu::pageConfigOf(model), &scanner) {}
  dravix::emu::Emulator emulator;
  dravix::emu::ScannerDevice scanner;
  dravix::emu::PageDevice device;
};

std::unique_ptr<Emulated> g_emulated;

}  // namespace

// Starts the emulated model of `product_id`; 0 on success, -1 when there is none.
EMU_API int32_t dravix_emu_open(int32_t product_id) {
  const auto* model = dravix::fixtures::find_scanner_model(product_id);
  if (!model) return -1;
  g_emulated = std::make_unique<Emulated>(*model);
  g_emulated->emulator.install();
  g_emulated->emulator.setLogAnswers(false);
  return 0;
}

EMU_API int32_t dravix_emu_read(uint8_t* buffer, uint32_t* length) {
  return dravix::emu::Emulator::readCallback(buffer, length);
}

EMU_API int32_t dravix_emu_write(const uint8_t* buffer, uint32_t length) {
  return dravix::emu::Emulator::writeCallback(buffer, length);
}

EMU_API void dravix_emu_close(void) { g_emulated.reset(); }
