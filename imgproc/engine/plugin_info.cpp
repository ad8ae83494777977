// Plug-in infos: a function table per type and, for the colour conversion, its P file.
#include <cstdlib>
#include <cstring>

#include "imgproc/filters/filter_modules.h"
#include "dravix_imgproc.h"
#include "imgproc/engine/stage_info.h"
#include "imgproc/engine/zoom.h"
#include "imgproc/filters/plugin_data.h"

using dravix::filters::FreePluginData;
using dravix::filters::NewPluginData;

namespace {

template <typename F>
void* Entry(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

extern "C" {

DRAVIX_API int32_t VrexOpenPluginInfo(ParamInfo_struct* info, int32_t type, const char* path) {
  if (!info) return -128;
  info->data = nullptr;
  info->holder = nullptr;
  if (type < kPluginZoom || type > kPluginMoire) return -128;
  if (path && type != kPluginColorConversion) return -128;
  const size_t words = type == kPluginZoom ? kZoomTableWords : kFilterTableWords;
  auto** holder = static_cast<void***>(std::calloc(1, sizeof(void**)));
  auto** table = static_cast<void**>(std::calloc(words, sizeof(void*)));
  char* copy = nullptr;
  if (path) {
    // The path travels in a buffer of fixed size; a longer one cannot be handed on.
    size_t len = std::strlen(path);
    if (len >= kPluginPathSize) {
      std::free(holder);
      std::free(table);
      return -128;
    }
    copy = static_cast<char*>(NewPluginData(kPluginPathSize));
    if (copy) std::memcpy(copy, path, len + 1);
  }
  if (!holder || !table || (path && !copy)) {
    std::free(holder);
    std::free(table);
    FreePluginData(copy);
    return -128;
  }
  *holder = table;
  info->holder = holder;
  info->data = copy;
  switch (type) {
    case kPluginZoom:
      table[1] = Entry(&kImg_ZoomOpen);
      table[2] = Entry(&kImg_ZoomSend);
      table[3] = Entry(&kImg_ZoomRead);
      table[4] = Entry(&kImg_ZoomRead2);
      table[5] = Entry(&kImg_ZoomClose);
      break;
    case kPluginUnsharpMask: FillAusmFunctionTable(table); break;
    case kPluginColorConversion: FillFshFunctionTable(table); break;
    case kPluginMoire: FillMoireFunctionTable(table); break;
  }
  // The colour conversion always loads its P file; without a path that fails.
  if (type == kPluginColorConversion) {
    int32_t rc = startIJFSHLIB(info);
    if (rc != 0) {
      // Nothing stays half-built in the caller's hands.
      VrexClosePluginInfo(info);
      return rc;
    }
  }
  return 0;
}

DRAVIX_API void VrexClosePluginInfo(ParamInfo_struct* info) {
  if (!info) return;
  if (info->holder) {
    std::free(*info->holder);
    std::free(info->holder);
    info->holder = nullptr;
  }
  FreePluginData(info->data);
  info->data = nullptr;
}

}  // extern "C"
