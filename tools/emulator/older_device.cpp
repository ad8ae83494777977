#include "tools/emulator/older_device.h"

#include "tools/emulator/wire_fields.h"

namespace dravix::emu {

ModelDescription olderEmulatorModel(const fixtures::OlderModel& model, uint8_t generation) {
  ModelDescription d;
  d.product_id = static_cast<uint16_t>(model.product_id);
  const bool gen4 = generation == 4;
  d.cmd_header_length = gen4 ? 10 : 16;
  d.min_response_length = gen4 ? 2 : 8;
  d.frame_length = gen4 ? 10 : 16;
  d.reply_header = gen4 ? 2 : 8;
  return d;
}

PageDeviceConfig olderPageConfig(const fixtures::OlderModel& model, uint8_t generation) {
  PageDeviceConfig c;
  c.cis = model.cis;
  c.minResponseLength = generation == 4 ? 2 : 8;
  c.olderGeneration = generation;
  for (const fixtures::OlderResolution& r : model.resolutions) {
    PageGeometry g;
    g.x = static_cast<uint16_t>(r.half_width ? r.dpi / 2 : r.dpi);
    g.y = r.dpi;
    g.divisionMode = r.division_mode;
    c.resolutions.push_back(g);
  }
  return c;
}

OlderDevice::OlderDevice(Emulator& emulator, const fixtures::OlderModel& model, uint8_t generation)
    : OlderDevice(emulator, model, generation, olderPageConfig(model, generation)) {}

OlderDevice::OlderDevice(Emulator& emulator, const fixtures::OlderModel&, uint8_t generation, PageDeviceConfig page)
    : emulator_(emulator), generation_(generation) {
  page.olderGeneration = generation;
  page_ = std::make_unique<PageDevice>(emulator, std::move(page));
  emulator.setHandler(0xF3, [this](Emulator&, const std::vector<uint8_t>& r) { return status(r); });
  emulator.setHandler(0xDA, [this](Emulator&, const std::vector<uint8_t>& r) { return calibration(r); });
}

void OlderDevice::notReadyFor(uint32_t queries) {
  std::lock_guard<std::mutex> lock(mutex_);
  not_ready_ = queries;
}

std::vector<uint8_t> OlderDevice::withData(uint32_t data_bytes) const {
  std::vector<uint8_t> a = emulator_.replyHeader(0x0606);
  a.resize(a.size() + data_bytes, 0);
  return a;
}

std::vector<uint8_t> OlderDevice::status(const std::vector<uint8_t>&) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t data_bytes = generation_ == 6 || generation_ == 7 ? 16 : 12;
  std::vector<uint8_t> a = withData(data_bytes);
  uint8_t* d = a.data() + emulator_.model().reply_header;
  const bool ready = not_ready_ == 0;
  if (!ready) --not_ready_;
  // Flatbed models: no feeder state; the unit is ready, and calibrated once ready.
  if (generation_ == 6) {
    d[8] = 0x03;
    d[9] = ready ? 0x01 : 0x00;
  } else {
    d[7] = 0x03;
    d[8] = ready ? 0x01 : 0x00;
  }
  return a;
}

std::vector<uint8_t> OlderDevice::calibration(const std::vector<uint8_t>&) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> a = withData(8);
  const bool ready = not_ready_ == 0;
  if (!ready) --not_ready_;
  a[8] = ready ? 0x01 : 0x00;
  return a;
}

}  // namespace dravix::emu
