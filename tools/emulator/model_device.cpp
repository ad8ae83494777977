#include "tools/emulator/model_device.h"

namespace dravix::emu {

ResolutionPairOfId resolutionOfId(int32_t id) {
  static const ResolutionPairOfId pairs[] = {
      {75, 75},     {75, 100},    {100, 66},    {150, 150},   {150, 200},   {200, 200},   {300, 300},
      {400, 400},   {600, 600},   {800, 800},   {1200, 1200}, {1600, 1600}, {2400, 2400}, {3200, 3200},
      {4800, 4800}, {6400, 6400}, {9600, 9600}, {12800, 12800}, {19200, 19200}, {600, 1200}, {800, 1600},
      {1200, 2400}, {1600, 3200}, {2400, 4800}, {3200, 6400}, {4800, 9600}, {6400, 12800}, {9600, 19200},
      {12800, 25600}, {19200, 38400}, {300, 75}, {300, 150}, {400, 200}, {600, 300}, {800, 400},
      {300, 600},   {400, 800}};
  return id >= 1 && id <= 37 ? pairs[id - 1] : ResolutionPairOfId{0, 0};
}

PageDeviceConfig pageConfigOf(const fixtures::ScannerModel& m, int16_t lensId) {
  PageDeviceConfig c;
  c.cis = m.sensor == fixtures::Sensor::CIS;
  c.minResponseLength = m.min_response_length;
  for (const fixtures::ResolutionGeometry& g : m.resolutions) {
    const ResolutionPairOfId p = resolutionOfId(g.id);
    PageGeometry r;
    r.x = p.x;
    r.y = p.y;
    r.colourLineDistance = static_cast<uint32_t>(g.color_line_distance);
    r.stagger2 = static_cast<uint32_t>(g.stagger2);
    for (int i = 0; i < 4; ++i) r.stagger4[i] = static_cast<uint32_t>(g.stagger4[i]);
    r.divisionMode = g.segments >= 8 ? 3 : g.segments >= 4 ? 2 : g.segments >= 2 ? 1 : 0;
    c.resolutions.push_back(r);
  }
  // The table gives the flatbed's and the feeder's row order; the film unit's is 0.
  c.lineOrder[0] = c.lineOrder[1] = m.blue_row_first ? 1 : 0;
  c.lensAdjust = !c.cis;  // the tables describe every CCD as lens-adjusted
  c.lensId = lensId;
  return c;
}

ModelDescription emulatorModelOf(const fixtures::ScannerModel& m) {
  ModelDescription d;
  d.product_id = static_cast<uint16_t>(m.product_id);
  d.cmd_header_length = m.cmd_header_length;
  d.min_response_length = m.min_response_length;
  d.job_mode = m.xml_job_mode;
  return d;
}

}  // namespace dravix::emu
