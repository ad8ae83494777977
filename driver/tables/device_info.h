// Model facts for the transport and the acquisition pipeline, derived from the
// model tables at discovery.
#pragma once

#include <cstdint>

#include "driver/core/model_records.h"
#include "driver/tables/fentor_info.h"

// The only answer header length the read path's fixed offsets support.
constexpr uint16_t kRequiredMinResponseLength = 8;

int GetDeviceInfoFromFentor(DeviceInfo_struct* di, FENTORINFO* info, const char* portName);

// New zeroed 1024-character buffer holding the parameter directory (empty on this
// platform), or null with *error := 152.
char* getParamDir(uint16_t productId, uint16_t* error);

// Network poll interval for the port kind (8 or 16); other kinds leave it.
void chooseNetworkPollInterval(DeviceInfo_struct* di, uint8_t portType);

// Frees a parameter record with its path and data and clears the pointer.
void releaseParamInfo(ParamInfo_struct** p);
