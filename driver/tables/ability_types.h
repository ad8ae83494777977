// The scanner's ability record: what the model can do, derived once from the model
// tables at discovery and read by the scan operations afterwards.
#pragma once

#include <cstdint>

// Support flags, nine 32-bit values in this order.
struct SUPPORT {
  int32_t MultiTG;
  int32_t SilentMode;
  int32_t PowerSavingMode;
  int32_t ContinuasScan;
  int32_t ManualCalibration;  // bit 0 and bit 1
  int32_t Diagonastic;
  int32_t FrameSelect;
  int32_t CalibrationArea;
  int32_t CarriageLock;
};
static_assert(sizeof(SUPPORT) == 36);

// One scan source: area in ConversionResolution units and its resolution range as
// indices into the ability's resolution list.
struct SCAN_INFO {
  int32_t area[4];  // left, top, width, height
  uint8_t PreviewRes;
  uint8_t HighestResIndex;
  uint8_t LowestResIndex;
  uint8_t Centering;  // 1: the source centres the page
  uint8_t BitDepths;  // 0x01 8, 0x02 16, 0x04 24, 0x08 48 bits, 0x80 code 5
  uint8_t ColorToGray;
  uint8_t Rotation;
  uint8_t Reserved[1];
};
static_assert(sizeof(SCAN_INFO) == 24);

// Frames of one film holder kind, four 32-bit values each (left, top, width, height).
struct FilmFrame {
  int32_t left, top, width, height;
};
static_assert(sizeof(FilmFrame) == 16);

struct FilmHolderInfo {
  FilmFrame* pFrames;
  uint8_t FrameCount;
  uint8_t SizeNumber;
  uint16_t Rotation;  // bit i: size i is rotated
};

struct RESOLUTION {
  uint16_t x;
  uint16_t y;
};
static_assert(sizeof(RESOLUTION) == 4);

enum : uint8_t {
  kSensorCCD = 0,
  kSensorCIS = 1,
  kSensorCCDWhiteLed1 = 2,
  kSensorCCDWhiteLed2 = 3,
};

enum : uint8_t {
  kMethodFlatbed = 0x01,
  kMethodFeeder = 0x02,
  kMethodFeederBothSides = 0x04,
  kMethodFilm = 0x08,
  kMethodFilmInfrared = 0x10,
};

struct SCANNERABILITYXP {
  char VendorName[12];
  char ModelName[20];
  char FirmVersion[8];
  char SensorName[12];
  uint8_t PortType;
  uint8_t SensorType;
  uint8_t SupportPortType;
  uint8_t SupportMethod;
  SUPPORT* pSupport;
  uint16_t MaxWaitTime_Calibration;
  uint16_t MaxWaitTime_Warmup;
  uint16_t ResolutionCount;
  RESOLUTION* pResolutionList;
  uint16_t OpticalResolution;
  uint16_t MaximumResolution;
  uint16_t ConversionResolution;
  SCAN_INFO* pFlatbed;
  SCAN_INFO* pFlatbed_Ex;
  SCAN_INFO* pTPU_RGB;
  SCAN_INFO* pTPU_IR;
  SCAN_INFO* pADF;
  SCAN_INFO* pADF_W;
  SCAN_INFO* pADF_WD;
  FilmHolderInfo Sleeve135;
  FilmHolderInfo Mount;
  FilmHolderInfo Sleeve120;
  FilmHolderInfo Large;
};
