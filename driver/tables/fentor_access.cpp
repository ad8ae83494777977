/*
 * Fills a device context from a model's tables by way of a query state kept in ctx->fentor.
 * FT_Initialize loads the plug-in and opens the table, FT_GetData fills the ability, device and
 * resolution records, and FT_GetData_Fmt2 adds the values of format types above 1. They must run
 * in that order, because the last two return 0 without a query state. On success the state is
 * freed by the last step that needs it: FT_GetData for format types up to 1, FT_GetData_Fmt2 for
 * higher ones. The hook table hands these steps to the core together with small adapters.
 */
#include "driver/tables/fentor_access.h"

#include <cstdlib>
#include <cstring>

#include "driver/core/context.h"
#include "driver/core/policies.h"
#include "driver/tables/Util/CommonSource/AbilityXp.h"
#include "driver/tables/ability_record.h"
#include "driver/tables/device_info.h"
#include "driver/tables/fentor_loader.h"
#include "driver/tables/fentor_session.h"
#include "driver/tables/resolution_info.h"

namespace {

constexpr uint16_t kTableError = 151;
constexpr uint16_t kNoMemory = 152;
constexpr uint16_t kPlugin = 252;

// Splits a packed code into its two bytes: 38666, which is 151 << 8 | 10, is stored as category
// 151 with detail 10.
int failWith(LLDContext* ctx, uint16_t code) {
  return setLastErrorDetail(ctx, code >> 8, code & 0xFF);
}

// The failure path of the table reading: the query state's error, 151 when none.
int failGetData(LLDContext* ctx) {
  FENTORINFO* info = ctx->fentor;
  const uint16_t category = info && info->ErrorCategory ? info->ErrorCategory : kTableError;
  const uint16_t detail = info ? info->ErrorDetail : 0;
  setLastErrorDetail(ctx, category, detail);
  // Freed only after category and detail were copied out. This also nulls ctx->fentor, so a later
  // FT_GetData or FT_GetData_Fmt2 stops at its entry check.
  deallocFentorParam(&ctx->fentor);
  return 0;
}

// The sink is given a category only, so the detail already stored in the context is kept.
void storeNoMemoryCategory(void* ctx, uint8_t category) {
  auto* c = static_cast<LLDContext*>(ctx);
  if (c) setLastErrorDetail(c, category, c->last_error.detail());
}

}  // namespace

int FT_Initialize(LLDContext* ctx, const char* tableName, const char* tableDir) {
  if (!check_LLDContext(ctx)) return 0;
  // loadDLL works from the row that the last getFentorTblName call selected, not from the
  // tableName argument, so that lookup has to come before this function.
  if (!loadDLL()) return setLastErrorDetail(ctx, kPlugin, 40);
  deallocFentorParam(&ctx->fentor);
  uint16_t error = 0;
  if (!fentorOpen(&ctx->fentor, tableName, tableDir, &error)) {
    ctx->fentor = nullptr;
    return failWith(ctx, error);
  }
  FENTORINFO* info = ctx->fentor;
  if (info->FormatType > 1 && ctx->extended) {
    // FT_GetData_Fmt2 writes this field from the table, so a later open with the same extended
    // data starts from that value; zero falls back to 9600.
    const uint32_t conv = ctx->extended->conversion_resolution;
    info->ConversionResolution = conv ? conv : 9600;
  }
  int32_t productId = 0;
  if (!getMainInfoV(info, &productId, 89)) return 0;
  ctx->device_info->ProductID = static_cast<uint32_t>(productId);
  // Under this policy main text 84 is not looked up, so a table without it still opens.
  if (dravix::activePolicies().discovery.no_model_name_text) return 1;
  const char* model = nullptr;
  if (!getMainInfoS(info, &model, 84)) return 0;
  // The name is copied because model points into the query state's own rows, which are freed with
  // the state.
  copyBoundedText(ctx->ability->ModelName, sizeof(ctx->ability->ModelName), model);
  return 1;
}

int FT_GetData(LLDContext* ctx) {
  if (!check_LLDContext(ctx) || !ctx->fentor) return 0;
  FENTORINFO* info = ctx->fentor;
  if (!fentorBuildResolutionList(info)) return failGetData(ctx);
  if (!GetScannerAbilityXpFromFentor(ctx->ability, info)) return failGetData(ctx);
  if (!GetDeviceInfoFromFentor(ctx->device_info, info, ctx->port_name)) return failGetData(ctx);
  // The network poll interval is chosen once the port kind is known (after the
  // event procedure of discovery), not here.
  int n = 0;
  if (!resolutionRecordCount(info, &n)) return failGetData(ctx);
  ctx->resolution_count = static_cast<uint32_t>(n);
  // Room for at least one record is requested, since calloc of zero bytes may give null and would
  // then pass for a lack of memory.
  ctx->resolutions = static_cast<ResolutionInfo_struct*>(std::calloc(n > 0 ? n : 1, sizeof(ResolutionInfo_struct)));
  if (!ctx->resolutions) {
    ctx->resolution_count = 0;
    setLastErrorDetail(ctx, kNoMemory, 41);
    return 0;
  }
  if (!GetResolutionInfoFromFentor(ctx->resolutions, info)) return failGetData(ctx);
  // Higher format types keep the state open, because FT_GetData_Fmt2 still queries it.
  if (info->FormatType <= 1) deallocFentorParam(&ctx->fentor);
  return 1;
}

int FT_GetData_Fmt2(LLDContext* ctx) {
  if (!check_LLDContext(ctx) || !ctx->fentor) return 0;
  FENTORINFO* info = ctx->fentor;
  // Kept in the context because the query state it comes from is freed on both successful ways out
  // of this function.
  ctx->format_type = static_cast<uint32_t>(info->FormatType);
  if (info->FormatType <= 1) {
    deallocFentorParam(&ctx->fentor);
    return 1;
  }
  JobBlock* job = ctx->job;
  ExtendedModelData* ext = ctx->extended;
  if (!job || !ext) return 0;
  // The current job values are loaded first, because fentorReadFmt2 changes most of these fields
  // only when the table has an accepted row for them; the others must come back as they were.
  Fmt2Attributes a;
  a.jobMode = job->job_mode;
  a.jobModeAlt = job->mode_106;
  a.byte2 = job->attribute_121;
  a.byte8 = job->sensor_attr_a;
  a.byte9 = job->sensor_attr_b;
  a.multiTG = job->multi_tg;
  a.byte11 = job->attribute_122;
  if (job->button_table) std::memcpy(a.buttons, job->button_table, kButtonTableSize);
  // The job block and the extended data are written only below this point, so a failed read leaves
  // both unchanged.
  if (!fentorReadFmt2(info, &a)) return 0;
  job->job_mode = a.jobMode;
  job->mode_106 = a.jobModeAlt;
  job->attribute_121 = a.byte2;
  job->button_count = a.buttonCount;
  if (job->button_table) std::memcpy(job->button_table, a.buttons, kButtonTableSize);
  job->sensor_attr_a = a.byte8;
  job->sensor_attr_b = a.byte9;
  job->multi_tg = a.multiTG;
  job->attribute_122 = a.byte11;
  ext->conversion_resolution = static_cast<uint32_t>(a.extWord0);
  // This only raises the flag; an earlier 1 stays when the table does not ask for the check.
  if (a.paramCheck) ext->parameter_check = 1;
  std::memcpy(ext->flatbed_area, a.areas[0], sizeof(ext->flatbed_area));
  std::memcpy(ext->feeder_area, a.areas[1], sizeof(ext->feeder_area));
  std::memcpy(ext->feeder_duplex_area, a.areas[2], sizeof(ext->feeder_duplex_area));
  applyFmt2ToAbility(a, ctx->ability);
  deallocFentorParam(&ctx->fentor);
  return 1;
}

// The plug-in is held per process, so the context is not needed; the result is 1 even when nothing
// was loaded.
int FT_Terminate(LLDContext*) { return unloadDLL(); }

namespace dravix {

namespace {

char* tableName(LLDContext* ctx, uint16_t id) { return getFentorTblName(ctx, id); }
char* tableDir(LLDContext* ctx, uint16_t id) { return getFentorTblDir(ctx, id); }
// Reads the live query state, so it gives 0 once that state has been freed; ctx->format_type keeps
// the value beyond that.
uint32_t formatTypeOf(const LLDContext* ctx) {
  return ctx && ctx->fentor && ctx->fentor->FormatType > 0 ? static_cast<uint32_t>(ctx->fentor->FormatType) : 0;
}
uint16_t abilitySize(LLDContext* ctx) { return static_cast<uint16_t>(calcAbilityXpSize(ctx)); }
void abilityBytes(LLDContext* ctx, uint8_t* buffer) { transFromAbilityXp(ctx, buffer); }
int parseAbility(const uint8_t* buffer, uint32_t size, SCANNERABILITYXP* out) {
  AbilityXPHandler h;
  return h.TranslateToAbilityXp(const_cast<unsigned char*>(buffer), out, size) ? 1 : 0;
}
void releaseAbility(SCANNERABILITYXP* a) {
  AbilityXPHandler h;
  if (a) h.ReleaseAbilityXp(*a);
}

}  // namespace

const ModelTableHooks& modelTableHooks() {
  // Installed before the hooks are handed out, so that a table lookup that runs out of memory can
  // report its category to the context.
  setFentorErrorSink(storeNoMemoryCategory);
  static const ModelTableHooks hooks = {tableName,  tableDir,          FT_Initialize,  FT_GetData,
                                        FT_GetData_Fmt2, FT_Terminate, deallocFentorParam, formatTypeOf,
                                        abilitySize, abilityBytes,     parseAbility,   releaseAbility};
  return hooks;
}

}  // namespace dravix

uint32_t calcAbilityXpSize(LLDContext* ctx) {
  if (!ctx || !ctx->ability) return 0;
  AbilityXPHandler h;
  return h.CalcTotalBufferSize(*ctx->ability);
}

// The buffer must hold calcAbilityXpSize(ctx) bytes, as no length is passed along.
void transFromAbilityXp(LLDContext* ctx, uint8_t* buffer) {
  if (!ctx || !ctx->ability || !buffer) return;
  AbilityXPHandler h;
  h.TranslateFromAbilitryXp(*ctx->ability, buffer);
}
