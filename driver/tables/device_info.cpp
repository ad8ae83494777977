/*
 * Fills the device information from the model tables: transport sizes and waits, line order per
 * source, and the parameter records for line hook and linearity. Category 1 rows are stored first
 * and the response length is checked before anything is allocated. The depth masks then decide
 * which parameter records are built, and for a real port the linearity data is loaded through the
 * path just put together. A failure returns 0 and leaves finished parts in the structure, where
 * releaseParamInfo can free each parameter record.
 */
#include "driver/tables/device_info.h"

#include <cstdlib>
#include <cstring>

#include "driver/acquisition/linearity_file.h"
#include "driver/core/policies.h"

namespace {

constexpr uint8_t kTableError = 151;
constexpr uint8_t kNoMemory = 152;
constexpr uint8_t kDetailNoMemory = 43;
constexpr uint8_t kFileError = 252;
constexpr uint8_t kDetailLinearity = 21;

// The model's linearity: the whole checked file, or, where the tables are applied line
// by line, six raw 65536-entry tables in a zeroed buffer (a short file is refused).
bool loadLinearity(ParamInfo_struct* param) {
  const auto read_raw = dravix::activePolicies().discovery.read_raw_linearity;
  if (!read_raw) return dravix::acquisition::ReadLinerityTbl(&param->data, param->path);
  // The buffer belongs to this function until it is stored in param->data; releaseParamInfo later
  // returns it with std::free, so it has to come from the C allocator.
  auto* tables = static_cast<unsigned short*>(std::calloc(dravix::kRawLinearityValues, sizeof(unsigned short)));
  if (!tables) return false;
  if (!read_raw(tables, reinterpret_cast<unsigned char*>(param->path))) {
    std::free(tables);
    return false;
  }
  param->data = tables;
  return true;
}
constexpr uint32_t kPathBytes = 1024;
constexpr uint32_t kNameBytes = 512;

// Platform hook for the line-hook parameters; nothing to start on this platform.
int startIJFSHLIB(ParamInfo_struct*) { return 0; }

// Matches the two names exactly. A null name is not one of them and therefore counts as a real
// port.
bool isNoDevicePort(const char* portName) {
  return portName && (std::strcmp(portName, "QM-LLD") == 0 || std::strcmp(portName, "FT_NODEVICE") == 0);
}

// A file name from the model table must name a file in the parameter directory.
bool isPlainFileName(const char* name) {
  return std::strchr(name, '/') == nullptr && std::strstr(name, "..") == nullptr;
}

// Sorts one row into its member by id. Values are cut to 16 bits except the read request sizes,
// unknown ids are ignored, and row 15 acts only when its value is 1.
void storeCategory1Row(DeviceInfo_struct* di, const tagFTCommonV& r) {
  const uint16_t v16 = static_cast<uint16_t>(r.value);
  const uint32_t v32 = static_cast<uint32_t>(r.value);
  switch (r.id) {
    case 102: di->CmdHeaderLength = v16; break;
    case 103: di->MinResponseLength = v16; break;
    case 23: di->ReadRequestSize = v32; break;
    case 24: di->ReadRequestSize2 = v32; break;
    case 98: di->ReadRequestSize4 = v32; break;
    case 25: di->ReadRequestSize8 = v32; break;
    case 26: di->ReadRequestSize16 = v32; break;
    case 31: di->XAlignment = v16; break;
    case 32: di->WidthUnit = v16; break;
    case 33: di->GammaBits = v16; break;
    case 34: di->Row34 = v16; break;
    case 93: di->StartWait = v16; break;
    case 82: di->UsbPollInterval = v16; break;
    case 83: di->PollInterval8 = v16; break;
    case 97: di->PollInterval16 = v16; break;
    case 30: di->CalibrationPollWait = v16; break;
    case 28: di->LampWait = v16; break;
    case 15: if (r.value == 1) di->DeviceDecides = 1; break;
    default: break;
  }
}

// The device cannot be driven with these values, and no later step can mend them.
// The read request sizes are not among them: only the size of the port in use is
// ever asked for, and the read thread checks that one when it starts.
bool transportSizesUsable(const DeviceInfo_struct* di) {
  return di->MinResponseLength == kRequiredMinResponseLength;
}

// Depths 1, 2 and 3 give 0x01, 0x02 and 0x04, but depth 4 gives 0x10 and leaves 0x08 unused.
uint8_t depthBit(int d) { return d == 4 ? 0x10 : static_cast<uint8_t>(1u << (d - 1)); }

// Builds one mask per source 1 to 3, with a bit for each depth whose row rowId is flagged and 1. A
// source the model lacks keeps mask 0 and is not queried.
int readDepthMask(FENTORINFO* info, int category, int32_t rowId, uint8_t mask[3]) {
  for (int s = 1; s <= 3; ++s) {
    mask[s - 1] = 0;
    if (!supporttMainInfoV(info, 2, s)) continue;
    for (int d = 1; d <= 4; ++d) {
      int rows = 0;
      if (!queryCategoryV(info, category, {{2, s}, {37, d}}, &rows)) return 0;
      for (int i = 0; i < rows; ++i) {
        const tagFTCommonV& r = info->pValueScratch[i];
        if (r.id == rowId && r.value == 1 && r.flag == 1) mask[s - 1] |= depthBit(d);
      }
    }
  }
  return 1;
}

bool anySet(const uint8_t mask[3]) { return mask[0] || mask[1] || mask[2]; }

// Builds the parameter record of one file named by text category textCategory.
int buildParamInfo(FENTORINFO* info, DeviceInfo_struct* di, int textCategory, ParamInfo_struct** out) {
  auto* p = static_cast<ParamInfo_struct*>(std::calloc(1, sizeof(ParamInfo_struct)));
  if (p) p->path = static_cast<char*>(std::calloc(kPathBytes, 1));
  // If p exists here its path is null, so freeing p alone is enough. Once p is handed to out,
  // later failures leave it to the owner of the device information.
  if (!p || !p->path) {
    std::free(p);
    setFentorError(info, kNoMemory, kDetailNoMemory);
    return 0;
  }
  *out = p;

  int rows = 0;
  if (!queryCategoryS(info, textCategory, {}, &rows)) return 0;
  char name[kNameBytes] = {};
  for (int i = 0; i < rows; ++i) {
    const InfoStringRow& r = info->pTextScratch[i];
    // A later matching row overwrites an earlier one, so the last one names the file.
    if (r.id == 56 && r.last == 1) copyBoundedText(name, sizeof(name), r.text);
  }
  if (!isPlainFileName(name)) {
    setFentorCategory(info, kTableError);
    return 0;
  }
  uint16_t error = 0;
  char* dir = getParamDir(static_cast<uint16_t>(di->ProductID), &error);
  if (!dir) {
    setFentorError(info, kNoMemory, kDetailNoMemory);
    return 0;
  }
  // Directory and name share 1023 bytes, and the zeroed last byte always ends the string. A
  // directory of 1000 bytes leaves room for 23 of the name; the rest is cut off.
  const size_t dirLen = strnlen(dir, kPathBytes - 1);
  std::memcpy(p->path, dir, dirLen);
  const size_t room = kPathBytes - 1 - dirLen;
  std::memcpy(p->path + dirLen, name, strnlen(name, room));
  std::free(dir);
  return 1;
}

}  // namespace

// The caller owns the returned buffer and frees it with std::free. The error is written only when
// the allocation fails, and may be null.
char* getParamDir(uint16_t, uint16_t* error) {
  char* dir = static_cast<char*>(std::calloc(kPathBytes, 1));
  if (!dir && error) *error = kNoMemory;
  return dir;
}

// Call this after GetDeviceInfoFromFentor, which loads the two intervals it copies from. Port
// types other than 8 and 16 leave NetworkPollInterval unchanged.
void chooseNetworkPollInterval(DeviceInfo_struct* di, uint8_t portType) {
  if (!di) return;
  if (portType == 8) di->NetworkPollInterval = di->PollInterval8;
  if (portType == 16) di->NetworkPollInterval = di->PollInterval16;
}

// Frees the path and data before the record that holds them, then clears the caller's pointer so
// that a second call does nothing.
void releaseParamInfo(ParamInfo_struct** p) {
  if (!p || !*p) return;
  std::free((*p)->path);
  std::free((*p)->data);
  std::free(*p);
  *p = nullptr;
}

int GetDeviceInfoFromFentor(DeviceInfo_struct* di, FENTORINFO* info, const char* portName) {
  if (!di || !info) return 0;
  int32_t value = 0;
  if (!getMainInfoV(info, &value, 89)) return 0;
  di->ProductID = static_cast<uint32_t>(value);
  if (!getMainInfoV(info, &value, 91)) return 0;
  di->LensAdjust = (value == 1 || value == 2) ? 1 : 0;
  di->Spare8 = 0;

  int rows = 0;
  if (!queryCategoryV(info, 1, {}, &rows)) return 0;
  forEachValueRow(info, rows, [&](const tagFTCommonV& r) { storeCategory1Row(di, r); });
  if (!transportSizesUsable(di)) {
    setFentorCategory(info, kTableError);
    return 0;
  }

  for (int s = 1; s <= 3; ++s) {
    if (!queryCategoryV(info, 10, {{2, s}, {94, 0}}, &rows)) return 0;
    for (int i = 0; i < rows; ++i) {
      const tagFTCommonV& r = info->pValueScratch[i];
      // The first flagged row 42 settles the source: 2 stores 1 and 1 stores 0. Any other value
      // also ends the search but leaves the entry as it was.
      if (r.id == 42 && r.flag == 1) {
        if (r.value == 2) di->LineOrder[s - 1] = 1;
        else if (r.value == 1) di->LineOrder[s - 1] = 0;
        break;
      }
    }
  }
  if (!readDepthMask(info, 10, 39, di->LineHookMask)) return 0;
  if (!readDepthMask(info, 11, 38, di->LinearityMask)) return 0;

  // Without a device the parameter records and their paths are still built, but the hook is not
  // started and no linearity is loaded.
  const bool realPort = !isNoDevicePort(portName);
  if (anySet(di->LineHookMask)) {
    if (!buildParamInfo(info, di, 10, &di->pLineHookParam)) return 0;
    if (realPort) {
      const int c = startIJFSHLIB(di->pLineHookParam);
      if (c != 0) {
        // The code carries the category in its second byte and the detail in its lowest, so 0x2B05
        // would be stored as 0x2B and 0x05.
        setFentorError(info, static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
        return 0;
      }
    }
  }
  if (anySet(di->LinearityMask)) {
    if (!buildParamInfo(info, di, 11, &di->pLinearityParam)) return 0;
    if (realPort && !loadLinearity(di->pLinearityParam)) {
      setFentorError(info, kFileError, kDetailLinearity);
      return 0;
    }
  }
  return 1;
}
