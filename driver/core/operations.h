// The internal operations of the device context. Each takes the context first,
// returns 1 for success or 0 for failure and leaves the error in the context.
#ifndef DRAVIX_CORE_OPERATIONS_H
#define DRAVIX_CORE_OPERATIONS_H

#include <cstdint>

#include "dravix_export.h"
#include "driver/core/context.h"

// The 8-byte feeder and unit state of GetOPUMode.
struct OPURecord {
  uint8_t bytes[8];
};

// Discovery and life of the context. FindScannerEx, DoCalibration and TestScanner are
// also exported by name.
extern "C" DRAVIX_API int FindScannerEx(LLDContext** handle, const char* port_name, uint16_t product_id);
extern "C" DRAVIX_API int DoCalibration(LLDContext* ctx);
extern "C" DRAVIX_API int TestScanner(LLDContext* ctx);
int FindScannExMain(LLDContext** handle, const char* port_name, uint16_t product_id, uint8_t network, uint8_t a,
                    uint8_t b);
int InitializeScanner(LLDContext* ctx);
int TerminateScanner(LLDContext** handle);
int GetScannerAbilitySize(LLDContext* ctx, uint16_t* size);
int GetScannerAbilityXp(LLDContext* ctx, uint8_t* buffer);
int GetTolviAPIVersion(LLDContext* ctx, uint32_t* version);
int IsUSB_forWin(const char* port_name);
int openDevice(LLDContext* ctx, uint32_t word, void* scratch, const char* port_name, uint16_t product_word);
void call_ExecEventProc(LLDContext* ctx);

// Scanner operations.
int GetOPUMode(LLDContext* ctx, OPURecord* record);
int SetLamp(LLDContext* ctx, uint8_t mode);
int SetScanParameter(LLDContext* ctx, SCANPARAMETER* parameter);
int StartScanEx(LLDContext* ctx, DIRECTIONCONTROL* control);
int ReadScan(LLDContext* ctx, uint8_t* flag, uint8_t* buffer, uint32_t length);
int StopScanEx(LLDContext* ctx, DIRECTIONCONTROL* control);
int GetDataStatus(LLDContext* ctx, uint32_t* words);
int GetScannerStatus(LLDContext* ctx, uint16_t* code);
int GetCalibrationStatus(LLDContext* ctx, uint8_t* state);
int SetAGData(LLDContext* ctx, void* ag_record);
int GetAGData(LLDContext* ctx, void* ag_record);
int SetGamma(LLDContext* ctx, const uint16_t* table, uint8_t channel, uint32_t size);
int LockScanner(LLDContext* ctx, uint8_t mode);
int UnlockScanner(LLDContext* ctx);

#endif
