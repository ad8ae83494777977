/*
 * Answers the platform hooks with fixed results and almost no side effects. Arguments are ignored
 * except by jobStartForWin and jobEndForWin, which switch job_started in the context's flag block.
 * No state is kept here, so apart from that flag the hooks can be called in any order.
 */
#include "driver/core/platform_hooks.h"

#include "driver/core/context.h"

int createFileMappingObj(const char*) { return 0; }
// The context is not recorded anywhere, so the delete hooks below have nothing to remove and
// ownership stays with the caller.
int create_LLDContextEntry(const char*, LLDContext*) { return 1; }
void delete_LLDContextEntry(LLDContext*) {}
void delete_LLDContextEntryALL() {}
void setLLDContext(LLDContext*) {}
int GetDirectOpen(const char*) { return 1; }
int sendOpenEventToVOTB(LLDContext*) { return 0; }
int sendCloseEventToVOTB(LLDContext*) { return 0; }
void set_flg_osdepend(LLDContext*, const char*, uint8_t, uint8_t) {}
int GetPropertyListInfo(LLDContext*, const char*) { return 1; }
int getScannerAttr_degamma(LLDContext*) { return 0; }
int setScannerAttr_degamma(LLDContext*) { return 0; }
int getScannerAttr(LLDContext*) { return 0; }
int setScannerAttr(LLDContext*) { return 0; }
// The handle is left as it was, neither freed nor set to null.
void callTerminateScannerForWin(LLDContext**) {}
int btnThreadStart(LLDContext*) { return 1; }
int btnDeleteInfo(LLDContext*) { return 1; }
void btnInitForWin(LLDContext*) {}
void btnReadForWin(LLDContext*) {}
void btnEndForWin(LLDContext*) {}
int waitDeviceInitializingForMac(LLDContext*) { return 1; }
void waitWEtoPEForWin(LLDContext*) {}
int call_jobstart(LLDContext*) { return 0; }
int call_jobEnd(LLDContext*) { return 0; }
// The byte behind the second argument is not written, so a caller that reads it afterwards has to
// set it first.
int call_jobstart_forSingleCmd(LLDContext*, uint8_t*) { return 0; }
int call_jobEnd_forSingleCmd(LLDContext*) { return 0; }

int jobStartForWin(LLDContext* ctx) {
  // Without a context or flag block the write is skipped and the result is still 1, so the return
  // value does not prove that the flag was set.
  if (ctx && ctx->flags) ctx->flags->job_started = 1;
  return 1;
}

int jobEndForWin(LLDContext* ctx) {
  // Clearing does not look at the old value, so a repeated end, or one without a start, does no
  // harm.
  if (ctx && ctx->flags) ctx->flags->job_started = 0;
  return 1;
}

int setScannerAttr_mpModeFlg(int) { return 1; }
int setScannerAttr_JobID(LLDContext*, uint32_t) { return 1; }
int checkUSB(LLDContext*) { return 1; }
int win_ornot() { return 0; }
int send_gss_osdepend(LLDContext*) { return 1; }
int FactoryModeForWin(LLDContext*) { return 1; }
int pthread_cond_reset_signal(void*) { return 0; }
int startIJFSHLIB(void*) { return 0; }
int ijfshlib_initialize(LLDContext*) { return 0; }
void ijfshlib_terminate(LLDContext*) {}
void IJF_Initialize(LLDContext*) {}
// The line is neither read nor changed, and 0 is returned whatever its length.
int ijfshlib_set_and_get_line(LLDContext*, uint8_t*, uint32_t) { return 0; }
