// Model facts for the transport and the acquisition pipeline, derived from the
// model tables at discovery.
#pragma once

#include <cstdint>

#include "driver/tables/fentor_info.h"

// A parameter file named by the model tables: its path and, once loaded, its data.
struct ParamInfo_struct {
  char* pPath;     // 1024 characters
  void* pData;     // null until loaded
};

struct DeviceInfo_struct {
  int32_t ProductID;
  uint16_t CmdHeaderLength;
  uint16_t MinResponseLength;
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
  uint16_t Spare1;
  uint8_t LensAdjust;
  uint8_t Spare2;
  uint8_t LineOrder[3];
  uint8_t LineHookMask[3];
  uint8_t LinearityMask[3];
  ParamInfo_struct* pLineHookParam;
  char* pLineHookPath;
  ParamInfo_struct* pLinearityParam;
  char* pLinearityPath;
  uint8_t DeviceDecides;
};

// The only answer header length the read path's fixed offsets support.
constexpr uint16_t kRequiredMinResponseLength = 8;
// Largest read request a model may ask for (one allocation per request).
constexpr uint32_t kMaxReadRequestSize = 16u * 1024u * 1024u;

int GetDeviceInfoFromFentor(DeviceInfo_struct* di, FENTORINFO* info, const char* portName);

// New zeroed 1024-character buffer holding the parameter directory (empty on this
// platform), or null with *error := 152.
char* getParamDir(uint16_t productId, uint16_t* error);

// Network poll interval for the port kind (8 or 16); other kinds leave it.
void chooseNetworkPollInterval(DeviceInfo_struct* di, uint8_t portType);

// Frees a parameter record with its path and data and clears the pointer.
void releaseParamInfo(ParamInfo_struct** p);
