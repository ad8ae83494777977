// The emulated scanner's image side set up from a model description of the
// fixtures, so the table file and the device agree on the geometry.
#ifndef DRAVIX_TOOLS_MODEL_DEVICE_H
#define DRAVIX_TOOLS_MODEL_DEVICE_H

#include "tools/emulator/emulator.h"
#include "tools/emulator/page_device.h"
#include "tools/fixtures/models/scanner_model.h"

namespace dravix::emu {

// Resolution pair of a resolution id (1 to 37); {0, 0} for another id.
struct ResolutionPairOfId {
  uint16_t x, y;
};
ResolutionPairOfId resolutionOfId(int32_t id);

// Page geometry and transport of the model; the lens id is the device's.
PageDeviceConfig pageConfigOf(const fixtures::ScannerModel& model, int16_t lensId = 0);

// Emulator transport description of the model.
ModelDescription emulatorModelOf(const fixtures::ScannerModel& model);

}  // namespace dravix::emu

#endif
