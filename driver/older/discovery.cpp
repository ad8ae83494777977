/*
 * Builds the context of a device and takes it down again. FindScannerEx allocates the fixed
 * records, copies the built-in rows of the current product into them, and then creates the gamma
 * and tone buffers, signal groups and I/O mutex. The context owns these copies and never points
 * into the built-in tables. A failure at a later step leaves the partly built context in the
 * handle, so clean-up has to work from null pointers, counts and flags that show how far the
 * set-up came.
 */
#include "driver/older/discovery.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/core/host_io.h"
#include "driver/older/ability_codec.h"
#include "driver/older/device_tables.h"
#include "driver/older/error_numbers.h"
#include "driver/older/generation.h"
#include "driver/older/read_thread.h"
#include "driver/older/scan_parameter.h"

// Selects the table rows for the loaders below, which ignore their port name; it must be set
// before FindScannerEx runs.
extern "C" int32_t iom_product_id;
extern "C" int32_t iom_usb_speed;

namespace dravix::older {

namespace {

// The size is in bytes, not elements, and the default is one T, so arrays must pass their full
// size. Memory from here is released with free.
template <class T>
T* zeroed(size_t bytes = sizeof(T)) {
  return static_cast<T*>(std::calloc(1, bytes));
}

void release(void* p) { std::free(p); }

}  // namespace

bool copyResolutionRecord(const ResolutionInfo_07& from, ResolutionInfo_07* to) {
  *to = from;
  // Dropped before anything can fail; otherwise a failed copy would still point at the weights of
  // the source, and freeing the copy would free those.
  to->weights = nullptr;
  if (!from.weights) return true;
  // A filter of 3 rows and 5 columns needs 15 weights, or 60 bytes.
  const size_t n = size_t{from.filter_rows} * from.filter_columns;
  if (n == 0) return true;
  auto* w = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  if (!w) return false;
  std::memcpy(w, from.weights, n * sizeof(int32_t));
  to->weights = w;
  return true;
}

// Setting the pointer to null makes a second call harmless.
void freeResolutionWeights(ResolutionInfo_07* record) {
  if (!record) return;
  std::free(const_cast<int32_t*>(record->weights));
  record->weights = nullptr;
}

// Checks all allocations together and frees nothing on failure, because freeMemoryLLDC accepts the
// null pointers among them.
int allocMemoryLLDC(LLDContext_07* ctx) {
  ctx->working = zeroed<SCANPARAMETER_07>();
  ctx->caller = zeroed<SCANPARAMETER_07>();
  ctx->ag_block = zeroed<uint8_t>(kAGBlockBytes);
  ctx->page_end_record = zeroed<DIRECTIONCONTROL>();
  ctx->device_info = zeroed<DeviceInfo_07>();
  ctx->ability = zeroed<SCANNERABILITYXP_struct_07>();
  ctx->current = zeroed<ResolutionInfo_07>();
  ctx->flags = zeroed<uint8_t>(kFlagCount);
  if (!ctx->working || !ctx->caller || !ctx->ag_block || !ctx->page_end_record || !ctx->device_info ||
      !ctx->ability || !ctx->current || !ctx->flags) {
    Entry_LastError(ctx, kErrNoMemory);
    return 0;
  }
  return 1;
}

void freeMemoryLLDC(LLDContext_07* ctx) {
  if (!ctx) return;
  release(ctx->working);
  release(ctx->caller);
  release(ctx->ag_block);
  release(ctx->page_end_record);
  release(ctx->gamma_points);
  for (uint16_t*& t : ctx->tone) {
    std::free(t);
    t = nullptr;
  }
  release(ctx->device_info);
  // Must come before the structure itself is freed, since it works on the pointers held inside it.
  if (ctx->ability) ReleaseAbilityXp(ctx->ability);
  release(ctx->ability);
  if (ctx->resolutions) {
    // The count covers only records that were completely loaded, so a list cut short by a failure
    // is freed correctly.
    for (int32_t i = 0; i < ctx->resolution_count; ++i) {
      freeResolutionWeights(ctx->resolutions[i]);
      std::free(ctx->resolutions[i]);
    }
    std::free(ctx->resolutions);
  }
  freeResolutionWeights(ctx->current);
  release(ctx->current);
  release(ctx->flags);
  release(ctx->filter_record);
  release(ctx->stretch);
  delete ctx;
}

int SignalInit(LLDContext_07* ctx) {
  if (!initSignalGroup(ctx->start_reading) || !initSignalGroup(ctx->page_end)) return 0;
  return 1;
}

int Load_DeviceInfoTable(LLDContext_07* ctx, const char*) {
  const DeviceInfo_07* row = findDeviceInfo(iom_product_id);
  if (!row || !ctx->device_info) return 0;
  *ctx->device_info = *row;
  // Reads the generation from the context, which therefore has to be stored before the tables are
  // loaded.
  SetDeviceInfoDirectly(ctx->device_info, ctx->generation);
  return 1;
}

int Load_ScannerAbilityXp(LLDContext_07* ctx, const char*) {
  const SCANNERABILITYXP_struct_07* row = findAbility(iom_product_id);
  if (!row || !ctx->ability) return 0;
  SCANNERABILITYXP_struct_07& a = *ctx->ability;
  a = *row;
  // The context owns copies of the support record, the resolution list and the
  // flatbed record; the other pointers are null in every row.
  a.support = nullptr;
  // Cleared before the first allocation, so a failure part way leaves no pointer into the built-in
  // row in the context.
  a.resolutions = nullptr;
  a.sources[0] = nullptr;
  bool ok = true;
  if (row->support) {
    a.support = zeroed<SupportInfo_07>();
    ok = a.support != nullptr;
    if (ok) *a.support = *row->support;
  }
  if (ok && row->resolutions && row->resolution_count) {
    a.resolutions = static_cast<ResolutionPair_07*>(std::calloc(row->resolution_count, sizeof(ResolutionPair_07)));
    ok = a.resolutions != nullptr;
    if (ok) std::memcpy(a.resolutions, row->resolutions, sizeof(ResolutionPair_07) * row->resolution_count);
  }
  if (ok && row->sources[0]) {
    a.sources[0] = zeroed<SourceInfo_07>();
    ok = a.sources[0] != nullptr;
    if (ok) *a.sources[0] = *row->sources[0];
  }
  for (int i = 1; i < 5; ++i) a.sources[i] = nullptr;
  for (ExtensionList_07& e : a.extensions) e = ExtensionList_07{};
  if (!ok) {
    Entry_LastError(ctx, kErrNoMemory);
    return 0;
  }
  return 1;
}

int Load_ResolutionInfoTable(LLDContext_07* ctx, const char*) {
  const ResolutionInfo_07* records = findResolutionRecords(iom_product_id);
  if (!records) return 0;
  const int32_t n = countResolutionRecords(records);
  // At least one slot is requested because calloc may return null for a size of 0, which would
  // look like short memory.
  ctx->resolutions = static_cast<ResolutionInfo_07**>(std::calloc(n ? n : 1, sizeof(ResolutionInfo_07*)));
  if (!ctx->resolutions) {
    Entry_LastError(ctx, kErrNoMemory);
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    ResolutionInfo_07* r = zeroed<ResolutionInfo_07>();
    if (!r || !copyResolutionRecord(records[i], r)) {
      // A plain free is enough: r is null, or its copy failed and left it without weights.
      std::free(r);
      Entry_LastError(ctx, kErrNoMemory);
      return 0;
    }
    ctx->resolutions[i] = r;
    // Raised only after the record is stored, so clean-up never meets an unfilled slot within the
    // count.
    ctx->resolution_count = i + 1;
  }
  return 1;
}

// Any loader failure ends as kErrTableLoad, which replaces a code the loader stored itself.
int GetDeviceDependParameter(LLDContext_07** handle, const char* port_name) {
  LLDContext_07* ctx = handle ? *handle : nullptr;
  if (!ctx) return 0;
  if (!Load_DeviceInfoTable(ctx, port_name) || !Load_ScannerAbilityXp(ctx, port_name) ||
      !Load_ResolutionInfoTable(ctx, port_name)) {
    Entry_LastError(ctx, kErrTableLoad);
    return 0;
  }
  return 1;
}

int FindScannerEx(LLDContext_07** handle, const char* port_name, uint8_t generation, bool network) {
  if (!handle) return 0;
  auto* ctx = new (std::nothrow) LLDContext_07();
  if (!ctx) return 0;
  *handle = ctx;
  if (!allocMemoryLLDC(ctx)) return 0;
  // Must precede GetDeviceDependParameter, which completes the device information for this
  // generation.
  ctx->generation = generation;
  ctx->flags[kFlagNetwork] = network ? 1 : 0;
  if (!GetDeviceDependParameter(handle, port_name)) return 0;
  // Two bytes per point: 1024 points take 2048 bytes, 4096 points take 8192.
  ctx->gamma_points_bytes = 2 * ctx->device_info->gamma_points;
  ctx->gamma_points = zeroed<uint8_t>(ctx->gamma_points_bytes ? ctx->gamma_points_bytes : 1);
  if (!ctx->gamma_points) {
    Entry_LastError(ctx, kErrNoMemory);
    return 0;
  }
  // Every generation gets its tone tables, signal groups and I/O mutex: their
  // operations and read threads use them alike.
  if (ctx->device_info->tone_tables == 1) {
    for (uint16_t*& t : ctx->tone) {
      // Each table holds 65536 entries of 16 bits, one for every 16-bit input value.
      t = zeroed<uint16_t>(kToneTableBytes);
      if (!t) {
        Entry_LastError(ctx, kErrNoMemory);
        return 0;
      }
    }
  }
  if (!SignalInit(ctx) || pthread_mutex_init(&ctx->io_mutex, nullptr) != 0) {
    Entry_LastError(ctx, kErrNoMemory);
    return 0;
  }
  // Set only after pthread_mutex_init succeeded, so TerminateScanner does not destroy a mutex that
  // was never created.
  ctx->io_mutex_created = true;
  // On a network the port type from the table row stays as it is.
  if (!network) ctx->ability->port_type = static_cast<uint8_t>(iom_usb_speed & 0xFF);
  setReadRetryCount(network ? 1 : 3);
  ctx->filter_record = zeroed<uint8_t>(8);
  if (!ctx->filter_record) {
    Entry_LastError(ctx, kErrNoMemory);
    return 0;
  }
  return lastError(ctx) == 0 ? 1 : 0;
}

// The read thread goes first because it uses the mutex, the signals and the buffers released after
// it. An empty handle counts as success, and the handle is cleared so that a second call does
// nothing.
int TerminateScanner(LLDContext_07** handle) {
  LLDContext_07* ctx = handle ? *handle : nullptr;
  if (!ctx) return 1;
  endReadThread(ctx);
  endLineFilter(ctx);
  destroySignalGroup(ctx->start_reading);
  destroySignalGroup(ctx->page_end);
  if (ctx->io_mutex_created) pthread_mutex_destroy(&ctx->io_mutex);
  ctx->io_mutex_created = false;
  freeMemoryLLDC(ctx);
  *handle = nullptr;
  return 1;
}

}  // namespace dravix::older
