// Model records derived from the model tables at discovery and kept in the device
// context: the scanner ability record with its sources, the device information and
// the per-resolution records. In-process records in the platform's natural layout.
#ifndef DRAVIX_CORE_MODEL_RECORDS_H
#define DRAVIX_CORE_MODEL_RECORDS_H

#include <cstdint>

// Support flags of the ability record (nine 32-bit words, in this order).
struct SUPPORT {
  uint32_t MultiTG;
  uint32_t SilentMode;
  uint32_t PowerSavingMode;
  uint32_t ContinuasScan;
  uint32_t ManualCalibration;  // bit 0 and bit 1
  uint32_t Diagonastic;
  uint32_t FrameSelect;
  uint32_t CalibrationArea;
  uint32_t CarriageLock;
};

// One scan source: area in 1/ConversionResolution inch and its resolution range.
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

struct ResolutionPair {
  uint16_t x;
  uint16_t y;
};

struct FilmFrame {
  int32_t left, top, width, height;
};

struct FilmHolderInfo {
  FilmFrame* pFrames;
  uint8_t FrameCount;
  uint8_t SizeNumber;
  uint16_t Rotation;
};

enum SensorTypeCode : uint8_t { kSensorCCD = 0, kSensorCIS = 1, kSensorCCD_WLED1 = 2, kSensorCCD_WLED2 = 3 };

enum SupportMethodBit : uint8_t {
  kMethodFlatbed = 0x01,
  kMethodFeeder = 0x02,
  kMethodFeederDuplex = 0x04,
  kMethodFilm = 0x08,
  kMethodFilmInfrared = 0x10,
};

struct SCANNERABILITYXP {
  char VendorName[12];
  char ModelName[20];
  char FirmVersion[8];
  char SensorName[12];
  uint8_t PortType;  // USB speed code; 0xFF network until the port kind is known
  uint8_t SensorType;
  uint8_t SupportPortType;
  uint8_t SupportMethod;
  SUPPORT* pSupport;
  uint16_t MaxWaitTime_Calibration;
  uint16_t MaxWaitTime_Warmup;
  uint16_t ResolutionCount;
  ResolutionPair* pResolutionList;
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

// A parameter file named by the model tables: its path and, once loaded, its data.
struct ParamInfo_struct {
  char* path;
  void* data;
};

struct DeviceInfo_struct {
  uint32_t ProductID;
  uint16_t CmdHeaderLength;    // bytes before the first checksummed byte of a block
  uint16_t MinResponseLength;  // shortest valid answer
  uint32_t ReadRequestSize;
  uint32_t ReadRequestSize2;
  uint32_t ReadRequestSize4;
  uint32_t ReadRequestSize8;
  uint32_t ReadRequestSize16;
  uint16_t XAlignment;
  uint16_t WidthUnit;
  uint16_t GammaBits;
  uint16_t Row34;
  uint16_t StartWait;
  uint16_t UsbPollInterval;
  uint16_t NetworkPollInterval;
  uint16_t PollInterval8;
  uint16_t PollInterval16;
  uint16_t CalibrationPollWait;
  uint16_t LampWait;
  uint16_t Spare16;
  uint8_t LensAdjust;  // also the device kind of the error remapping
  uint8_t Spare8;
  uint8_t LineOrder[3];
  uint8_t LineHookMask[3];
  uint8_t LinearityMask[3];
  ParamInfo_struct* pLineHookParam;
  char* pLineHookPath;
  ParamInfo_struct* pLinearityParam;
  char* pLinearityPath;
  uint8_t DeviceDecides;
};

// Sub-resolution list node; its payload is the scan utilities' business.
struct SubResList_struct {
  SubResList_struct* next;
  uint8_t kind;  // the bit depth the substitute resolution is for
  uint16_t XResolution;
  uint16_t YResolution;
};

struct ResolutionInfo_struct {
  uint8_t SourceKey;
  uint16_t XResolution;
  uint16_t YResolution;
  uint8_t SideMultiple;
  uint32_t ColorLineDistance;
  uint32_t StaggerDistance2;
  uint32_t StaggerDistance4[4];
  uint8_t DivisionMode;
  uint32_t FilterRows;
  uint32_t FilterColumns;
  int32_t* pFilterMatrix;
  SubResList_struct* pSubResList;
};

#endif
