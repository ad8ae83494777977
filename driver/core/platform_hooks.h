// Platform hooks. On this platform they are constant stubs; the callers rely only on
// the values returned here.
#ifndef DRAVIX_CORE_PLATFORM_HOOKS_H
#define DRAVIX_CORE_PLATFORM_HOOKS_H

#include <cstdint>

// Declares the points where the core calls out to the platform, grouped roughly into context
// registration, open and close events, scanner attributes, buttons and job control. The number
// after a declaration is its result in platform_hooks.cpp, so the two have to be changed together.
// There is no common success value: some hooks answer 0 and others 1, and a caller has to test
// each against its own number. The context is used only through pointers, so this forward
// declaration is enough.
struct LLDContext;

int createFileMappingObj(const char* port_name);           // 0
int create_LLDContextEntry(const char* port_name, LLDContext* ctx);  // 1
void delete_LLDContextEntry(LLDContext* ctx);
void delete_LLDContextEntryALL();
void setLLDContext(LLDContext* ctx);
int GetDirectOpen(const char* port_name);                   // 1
int sendOpenEventToVOTB(LLDContext* ctx);                   // 0
int sendCloseEventToVOTB(LLDContext* ctx);                  // 0
void set_flg_osdepend(LLDContext* ctx, const char* port_name, uint8_t a, uint8_t b);
int GetPropertyListInfo(LLDContext* ctx, const char* port_name);  // 1
int getScannerAttr_degamma(LLDContext* ctx);                // 0
int setScannerAttr_degamma(LLDContext* ctx);                // 0
int getScannerAttr(LLDContext* ctx);                        // 0
int setScannerAttr(LLDContext* ctx);                        // 0
// Takes the address of the caller's handle, which would allow the handle to be replaced, but the
// stub leaves it alone.
void callTerminateScannerForWin(LLDContext** handle);
int btnThreadStart(LLDContext* ctx);                        // 1
int btnDeleteInfo(LLDContext* ctx);                         // 1
void btnInitForWin(LLDContext* ctx);
void btnReadForWin(LLDContext* ctx);
void btnEndForWin(LLDContext* ctx);
int waitDeviceInitializingForMac(LLDContext* ctx);          // 1
void waitWEtoPEForWin(LLDContext* ctx);
int call_jobstart(LLDContext* ctx);                         // 0
int call_jobEnd(LLDContext* ctx);                           // 0
// single_job is not filled in, so its value after the call is the one the caller put there.
int call_jobstart_forSingleCmd(LLDContext* ctx, uint8_t* single_job);  // 0
int call_jobEnd_forSingleCmd(LLDContext* ctx);              // 0
// This and jobEndForWin are the only hooks here that change the context. Both accept a null
// context or a missing flag block and then return 1 without storing anything.
int jobStartForWin(LLDContext* ctx);  // sets the job-started flag, 1
int jobEndForWin(LLDContext* ctx);    // clears it, 1
int setScannerAttr_mpModeFlg(int value);                   // 1
int setScannerAttr_JobID(LLDContext* ctx, uint32_t job_id);  // 1
int checkUSB(LLDContext* ctx);                              // 1
int win_ornot();                                            // 0
int send_gss_osdepend(LLDContext* ctx);                     // 1
int FactoryModeForWin(LLDContext* ctx);                     // 1
// Despite the prefix this is not a pthread library call, and the condition passed in is not
// touched.
int pthread_cond_reset_signal(void* cond);                  // 0
int startIJFSHLIB(void* param);                             // 0
int ijfshlib_initialize(LLDContext* ctx);                   // 0
void ijfshlib_terminate(LLDContext* ctx);
void IJF_Initialize(LLDContext* ctx);
// The buffer comes back unchanged, so the caller's line data remains as it was before the call.
int ijfshlib_set_and_get_line(LLDContext* ctx, uint8_t* line, uint32_t length);  // 0

#endif
