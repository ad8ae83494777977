// The values the ring's set-up reads from the scan request, the device context, the
// current resolution record and the device information. Filled by the read thread
// from the context; a plain record so the ring can be set up and tested alone.
#pragma once

#include <cstdint>

namespace dravix::acquisition {

enum SensorType : uint32_t { kSensorCCD = 0, kSensorCIS = 1, kSensorCCDWLed1 = 2, kSensorCCDWLed2 = 3 };

struct RingSetupInputs {
  // Working scan request (base-resolution units for left and width).
  uint32_t bitsPerPixel = 24;  // 8, 24 or 48
  uint32_t xResolution = 300;
  uint32_t yResolution = 300;
  uint32_t left = 0;
  uint32_t width = 0;
  uint32_t source = 0;  // 0 flatbed, 1 and 3-5 feeder, 2 film unit
  uint8_t filmFlag = 0;
  // The caller's copy of the request, read only with the double-resolution flag.
  uint32_t requestedWidth = 0;
  uint32_t requestedXResolution = 0;

  uint32_t conversionResolution = 0;  // base resolution of the ability record
  bool widthPlusOne = false;          // the context flag that widens the original width by one pixel

  // Scan area as sent in the parameter command.
  uint32_t deviceLeft = 0;   // device start pixel
  uint32_t deviceWidth = 0;  // device line width W in pixels
  uint32_t deviceLines = 0;  // device line count

  bool doubleResolution = false;
  bool infrared = false;
  bool simpleRead = false;
  const uint16_t* toneTables[3] = {nullptr, nullptr, nullptr};  // all three or none

  uint32_t sensorType = kSensorCCD;

  // Smallest ring allocation in bytes; 0 for the driver's 32 MiB. Only benchmarks
  // ask for more, to read from a ring well out of cache.
  uint32_t minimumAllocation = 0;
  // Non-zero: the ring is exactly this many bytes whatever the page (the older
  // driver's fixed ring); a lag that leaves no room in it is refused.
  uint32_t fixedAllocation = 0;
  // The older devices of generations 4 to 6 choose the two-row arrangement by the
  // segment phase (phase divided by the segment count): an even one takes the
  // odd-phase arrangement, an odd one the even-phase one. Where that arrangement and
  // the phase disagree the later row holds the other pixels; in mode 2 it has no row
  // for the phase and the set-up is refused.
  bool twoRowBySegmentPhase = false;

  // Current resolution record.
  uint32_t colorLineDistance = 0;    // d
  uint32_t staggerDistance2 = 0;     // s
  uint32_t staggerDistance4[4] = {}; // S1..S4
  uint8_t divisionMode = 0;          // 0..3 = 1, 2, 4, 8 segments

  // Device information and the lens id the device reported.
  uint8_t lensAdjust = 0;
  int16_t lensAdjustId = 0;
  uint8_t lineOrder[3] = {0, 0, 0};  // flatbed, feeder, film unit
};

// Resolution conversion of the driver: value / (base / resolution), 0 when either
// divisor is 0.
inline uint32_t ScanResFromBaseRes(uint32_t base, uint32_t value, uint32_t resolution) {
  if (base == 0 || resolution == 0) return 0;
  uint32_t ratio = base / resolution;
  return ratio == 0 ? 0 : value / ratio;
}

}  // namespace dravix::acquisition
