// Discovery creates the device context: it reads the model tables once, derives the
// model records, records the port kind and creates the locks. Nothing is sent to the
// device, neither here nor at terminate.
#include <cstdlib>
#include <cstring>

#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/host_io.h"
#include "driver/core/operations.h"
#include "driver/core/platform_hooks.h"
#include "driver/core/policies.h"

namespace {

// Port names that read the tables without opening a device.
bool noDevicePort(const char* port_name) {
  return port_name && (std::strcmp(port_name, "QM-LLD") == 0 || std::strcmp(port_name, "FT_NODEVICE") == 0);
}

const dravix::ModelTableHooks& tables(const LLDContext* ctx) { return ctx->hooks->tables; }

void terminateTables(LLDContext* ctx) {
  if (tables(ctx).FT_Terminate) tables(ctx).FT_Terminate(ctx);
}

// 0x20000 bytes hold 65536 entries of 16 bits, and 512 bytes hold 256.
enum : uint32_t { kToneTableBytes = 0x20000, kExpansionTableBytes = 512 };

bool wants48BitTones(const SCAN_INFO* s) { return s && (s->BitDepths & 0x08); }

}  // namespace

// Only the first character decides: a name starting with N gives 0, while a null name or any other
// gives 1.
int IsUSB_forWin(const char* port_name) { return port_name && port_name[0] == 'N' ? 0 : 1; }

int FindScannerEx(LLDContext** handle, const char* port_name, uint16_t product_id) {
  const uint8_t network = IsUSB_forWin(port_name) == 1 ? 0 : 1;
  int ok = FindScannExMain(handle, port_name, product_id, network, 1, 0);
  // A failed discovery can leave a partly built context in *handle, which is handed on here for
  // tear-down.
  if (!ok) callTerminateScannerForWin(handle);
  return ok;
}

// 0xFF marks a port whose speed is not known; call_ExecEventProc later looks for exactly this
// value.
int openDevice(LLDContext* ctx, uint32_t, void*, const char*, uint16_t) {
  ctx->ability->PortType = iom_usb_speed != -1 ? static_cast<uint8_t>(iom_usb_speed) : 0xFF;
  return 0;
}

// Settles the kind of a port that openDevice left at 0xFF; a port with a known kind is left alone,
// read retries included.
void call_ExecEventProc(LLDContext* ctx) {
  SCANNERABILITYXP* a = ctx->ability;
  if (dravix::activePolicies().discovery.no_port_events) return;  // the port kind stays as opened
  if (!a || a->PortType != 0xFF) return;
  dravix::setReadRetryCount(1);
  // Bit 0x08 wins when both bits are set, so a support mask of 0x18 gives port type 8. With
  // neither bit the type stays 0xFF and the poll interval is unchanged.
  if (a->SupportPortType & 0x08) {
    a->PortType = 8;
  } else if (a->SupportPortType & 0x10) {
    a->PortType = 16;
  }
  // The network poll interval follows the port kind, known only from here on.
  if (DeviceInfo_struct* di = ctx->device_info) {
    if (a->PortType == 8) di->NetworkPollInterval = di->PollInterval8;
    if (a->PortType == 16) di->NetworkPollInterval = di->PollInterval16;
  }
}

// Runs the whole set-up in a fixed order: context, sub-blocks, model tables, port, derived
// records, tone buffers, signals. Returns 1 on success. The context is stored in *handle early, so
// on a later failure the caller still holds it and can read the error and terminate it.
int FindScannExMain(LLDContext** handle, const char* port_name, uint16_t product_id, uint8_t network, uint8_t a,
                    uint8_t b) {
  if (!handle) return 0;
  createFileMappingObj(port_name);
  LLDContext* ctx = newLLDContext();
  if (!ctx) return 0;
  // Copying at most 255 characters keeps the last byte of the zeroed array as terminator; longer
  // names are cut.
  if (port_name) std::strncpy(ctx->port_name, port_name, kPortNameSize - 1);
  if (!create_LLDContextEntry(port_name, ctx)) {
    *handle = ctx;
    return setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
  }
  *handle = ctx;
  // Each discovery decides the read retries afresh: a USB device after a network one
  // gets its three tries back.
  dravix::setReadRetryCount(3);
  if (!allocMemoryLLDC(ctx)) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 41);
  const dravix::DiscoveryPolicy& policy = dravix::activePolicies().discovery;
  // The flag block exists only after allocMemoryLLDC, so no flag can be set earlier than this.
  if (GetDirectOpen(port_name) && !policy.no_open_event) {
    sendOpenEventToVOTB(ctx);
    ctx->flags->open_event_sent = 1;
  }
  if (network == 1) ctx->flags->network_port = 1;
  set_flg_osdepend(ctx, port_name, a, b);
  if (!GetPropertyListInfo(ctx, port_name)) return 0;

  const dravix::ModelTableHooks& t = tables(ctx);
  if (!t.getFentorTblName || !t.getFentorTblDir || !t.FT_Initialize || !t.FT_GetData) {
    // The model-table subsystem is not bound into this build.
    return setLastErrorDetail(ctx, dravix::kCatPlugin, 40);
  }
  // Both strings belong to this function: they are released right after FT_Initialize, whether it
  // succeeds or not, and the name also when no directory is found.
  char* name = t.getFentorTblName(ctx, product_id);
  if (!name) return 0;
  char* dir = t.getFentorTblDir(ctx, product_id);
  if (!dir) {
    std::free(name);
    return 0;
  }
  const int initialised = t.FT_Initialize(ctx, name, dir);
  std::free(name);
  std::free(dir);
  if (!initialised) {
    terminateTables(ctx);
    return 0;
  }
  const bool real_port = !noDevicePort(port_name);
  // The no-device ports skip only the open here and the port-kind step near the end; tables and
  // buffers are set up for them as for a real port.
  if (real_port) {
    int e = openDevice(ctx, 0, ctx->table_scratch, port_name, static_cast<uint16_t>(ctx->device_info->ProductID));
    if (e) {
      terminateTables(ctx);
      return setLastErrorDetail(ctx, GetHighByte(static_cast<uint16_t>(e)), GetLowByte(static_cast<uint16_t>(e)));
    }
  }
  if (!t.FT_GetData(ctx)) return 0;
  // Builds that read format-1 items only ignore a format-2 table's further items.
  if (ctx->fentor && t.fentorFormatType && t.fentorFormatType(ctx) > 1 && !policy.format1_only) {
    if (!t.FT_GetData_Fmt2 || !t.FT_GetData_Fmt2(ctx)) return 0;
    // pSupport is optional, so the attribute is dropped when the ability record has no such block.
    if (ctx->job->multi_tg == 1 && ctx->ability->pSupport) ctx->ability->pSupport->MultiTG = 1;
  }
  terminateTables(ctx);

  ctx->expansion_table = static_cast<uint16_t*>(std::calloc(1, kExpansionTableBytes));
  if (!ctx->expansion_table) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 41);
  // Only a flatbed or TPU_RGB source with bit 0x08 in its depths needs the three tone tables,
  // which take 384 KB together; other devices go without them.
  if (wants48BitTones(ctx->ability->pFlatbed) || wants48BitTones(ctx->ability->pTPU_RGB)) {
    ctx->flags->tone_tables = 1;
    for (auto& table : ctx->tone_tables) {
      table = static_cast<uint16_t*>(std::calloc(1, kToneTableBytes));
      if (!table) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 41);
    }
  }
  // Deallocate_Memory also nulls each field, so the release in freeMemoryLLDC cannot free the same
  // block twice.
  Deallocate_Memory(&ctx->table_scratch);
  Deallocate_Memory(reinterpret_cast<void**>(&ctx->device_info->pLineHookPath));
  Deallocate_Memory(reinterpret_cast<void**>(&ctx->device_info->pLinearityPath));
  if (!signalInit(ctx)) return setLastErrorDetail(ctx, dravix::kCatUnknown, 0);
  if (real_port) call_ExecEventProc(ctx);
  getScannerAttr_degamma(ctx);
  return 1;
}

// A no-device port reports the result of the wait. Other ports start the button thread and report
// 1 whatever that call does.
int InitializeScanner(LLDContext* ctx) {
  if (!check_LLDContext(ctx)) return 0;
  if (noDevicePort(ctx->port_name)) return waitDeviceInitializingForMac(ctx);
  btnThreadStart(ctx);
  return 1;
}

// Stops activity first and frees storage last: the read thread is cancelled before the line
// filter, colour stage and work buffers are taken down, and the context goes at the very end
// because every earlier step still needs it.
int TerminateScanner(LLDContext** handle) {
  if (!handle || !*handle) return 0;
  LLDContext* ctx = *handle;
  // Read now because the flag block is freed with the context, long before the close event is
  // sent.
  const bool open_event = ctx->flags && ctx->flags->open_event_sent;
  waitWEtoPEForWin(ctx);
  const dravix::AcquisitionHooks& acq = ctx->hooks->acquisition;
  if (ctx->read_thread && acq.cancelReadThread) acq.cancelReadThread(ctx);
  if (ctx->line_filter && acq.terminateLineFilter) acq.terminateLineFilter(ctx);
  if (ctx->colour_stage) ijfshlib_terminate(ctx);
  for (auto& buffer : ctx->work_buffers) Deallocate_Memory(&buffer);
  btnEndForWin(ctx);
  int r = call_jobEnd(ctx);
  // Returning here keeps the context and *handle alive, so the caller can still read the error;
  // the filter and buffers have already been taken down.
  if (r) return setLastErrorDetail(ctx, static_cast<uint16_t>(r), 201);
  terminateTables(ctx);
  delete_LLDContextEntry(ctx);
  CloseInterface(ctx);
  signalDestroy(ctx);
  // Has to follow the entry removal, the lock clean-up and signalDestroy, which all take the
  // context.
  freeMemoryLLDC(ctx);
  *handle = nullptr;
  if (open_event) sendCloseEventToVOTB(*handle);
  return 1;
}

int GetScannerAbilitySize(LLDContext* ctx, uint16_t* size) {
  if (!check_LLDContext(ctx) || !size) return 0;
  if (!ctx->hooks->tables.calcAbilityXpSize) return setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
  *size = ctx->hooks->tables.calcAbilityXpSize(ctx);
  return 1;
}

// No length comes with the buffer, so the caller must make it large enough beforehand;
// GetScannerAbilitySize is the query for that.
int GetScannerAbilityXp(LLDContext* ctx, uint8_t* buffer) {
  if (!check_LLDContext(ctx) || !buffer) return 0;
  if (!ctx->hooks->tables.transFromAbilityXp) return setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
  ctx->hooks->tables.transFromAbilityXp(ctx, buffer);
  return 1;
}

// The answer is a constant and depends on neither the device nor its tables.
int GetTolviAPIVersion(LLDContext* ctx, uint32_t* version) {
  if (!check_LLDContext(ctx) || !version) return 0;
  *version = 3;
  return 1;
}

// Sends nothing to the device: the result is 1 for a non-null context and 0 otherwise, so a 1 does
// not mean that a calibration ran.
int DoCalibration(LLDContext* ctx) { return check_LLDContext(ctx); }

// Checks the context pointer alone, so success says nothing about the state of the device.
int TestScanner(LLDContext* ctx) { return check_LLDContext(ctx); }
