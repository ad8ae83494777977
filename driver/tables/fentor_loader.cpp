#include "driver/tables/fentor_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/core/table_path.h"
#include "druz.h"

FTGetTableFormatTypeFunc Call_FTGetTableFormatType = nullptr;
FTGetMainInfoFunc Call_FTGetMainInfo = nullptr;
FTGetCategoryInfoFunc Call_FTGetCategoryInfoS = nullptr;
FTGetCategoryInfoFunc Call_FTGetCategoryInfoV = nullptr;
FTGetTableFunc Call_FTGetTable = nullptr;

namespace {

using dravix::DriverModelRow;

const DriverModelRow* g_selected = nullptr;
// The row whose plug-in the handle belongs to, so a handle is never reused for
// another row's plug-in.
const DriverModelRow* g_loadedRow = nullptr;
void* g_handle = nullptr;
FTFreeTableFunc g_freeTable = nullptr;
FentorErrorSink g_errorSink = nullptr;

constexpr uint8_t kCategoryNoMemory = 152;

void clearBindings() {
  Call_FTGetTableFormatType = nullptr;
  Call_FTGetMainInfo = nullptr;
  Call_FTGetCategoryInfoS = nullptr;
  Call_FTGetCategoryInfoV = nullptr;
  Call_FTGetTable = nullptr;
  g_freeTable = nullptr;
}

void closePlugin() {
  if (g_handle) dlclose(g_handle);
  g_handle = nullptr;
  g_loadedRow = nullptr;
  clearBindings();
}

void reportNoMemory(void* ctx) {
  if (g_errorSink) g_errorSink(ctx, kCategoryNoMemory);
}

// The plug-in is looked for beside this driver library first (what RUNPATH $ORIGIN
// means), then by the loader's search path. Doing the first step here keeps it
// working when a host or a sanitizer interposes on dlopen, which changes the caller
// whose RUNPATH the loader would use.
void* openPlugin(const char* file) {
  Dl_info self{};
  if (!std::strchr(file, '/') && dladdr(reinterpret_cast<void*>(&openPlugin), &self) && self.dli_fname) {
    const char* slash = std::strrchr(self.dli_fname, '/');
    if (slash) {
      std::string path(self.dli_fname, static_cast<size_t>(slash - self.dli_fname) + 1);
      path += file;
      if (void* h = dlopen(path.c_str(), RTLD_LAZY)) return h;
    }
  }
  return dlopen(file, RTLD_LAZY);
}

template <typename T>
T bind(const char* name) {
  return reinterpret_cast<T>(dlsym(g_handle, name));
}

}  // namespace

void setFentorErrorSink(FentorErrorSink sink) { g_errorSink = sink; }
const DriverModelRow* selectedModelRow() { return g_selected; }
bool pluginLoaded() { return g_handle != nullptr; }

char* getFentorTblName(void* ctx, uint16_t productId) {
  char* name = static_cast<char*>(std::calloc(512, 1));
  if (!name) {
    reportNoMemory(ctx);
    return nullptr;
  }
  g_selected = nullptr;
  const int32_t wanted = static_cast<int32_t>(productId);
  const dravix::DriverProfile* profile = dravix::activeDriverProfile();
  const size_t count = profile && profile->models ? profile->model_count : 0;
  for (size_t i = 0; i < count; ++i) {
    const DriverModelRow* row = &profile->models[i];
    if (row->product_id < 1) break;
    if (row->product_id == wanted) {
      g_selected = row;
      std::strncpy(name, row->table_file ? row->table_file : "", 511);
      return name;
    }
  }
  std::free(name);
  return nullptr;
}

char* getFentorTblDir(void* ctx, uint16_t) {
  char* dir = static_cast<char*>(std::calloc(1024, 1));
  if (!dir) {
    reportNoMemory(ctx);
    return nullptr;
  }
  std::memcpy(dir, fentor_path, 1023);
  dir[1023] = '\0';
  return dir;
}

int loadDLL() {
  if (!g_selected || !g_selected->plugin_file) return 0;
  // A handle held for another row's plug-in is closed first, not reused.
  if (g_handle && g_loadedRow != g_selected) closePlugin();
  if (!g_handle) {
    g_handle = openPlugin(g_selected->plugin_file);
    if (!g_handle) return 0;
    g_loadedRow = g_selected;
  }
  Call_FTGetTableFormatType = bind<FTGetTableFormatTypeFunc>("FTGetTableFormatType");
  Call_FTGetMainInfo = bind<FTGetMainInfoFunc>("FTGetMainInfo");
  Call_FTGetCategoryInfoS = bind<FTGetCategoryInfoFunc>("FTGetCategoryInfoS");
  Call_FTGetCategoryInfoV = bind<FTGetCategoryInfoFunc>("FTGetCategoryInfoV");
  Call_FTGetTable = bind<FTGetTableFunc>("FTGetTable");
  // Not one of the five: looked up only to release tables the way they were made.
  g_freeTable = bind<FTFreeTableFunc>("FTFreeTable");
  if (Call_FTGetTableFormatType && Call_FTGetMainInfo && Call_FTGetCategoryInfoS &&
      Call_FTGetCategoryInfoV && Call_FTGetTable) {
    return 1;
  }
  closePlugin();
  g_selected = nullptr;
  return 0;
}

int unloadDLL() {
  if (g_handle) {
    closePlugin();
    g_selected = nullptr;
  }
  return 1;
}

void freePluginTable(void* table) {
  if (!table) return;
  if (g_freeTable) {
    g_freeTable(table);
  } else {
    DRUZFreeTablePTR(table);
  }
}
