// The scanner operations of the older driver: each takes the context first, keeps the
// single last error and returns 1 for success or 0 for failure.
#ifndef DRAVIX_OLDER_OPERATIONS_H
#define DRAVIX_OLDER_OPERATIONS_H

#include <cstdint>

#include "driver/older/context.h"

namespace dravix::older {

int InitializeScanner(LLDContext_07* ctx);
int GetScannerStatus(LLDContext_07* ctx, uint16_t* status);
int GetCalibrationStatus(LLDContext_07* ctx, uint8_t* calibrating);
int GetDataStatus(LLDContext_07* ctx, tagDataStatus* out);
int GetOPUMode(LLDContext_07* ctx, uint8_t record[8]);
int GetAGData(LLDContext_07* ctx, uint16_t values[21]);
int SetAGData(LLDContext_07* ctx, const uint8_t block[44]);
int SetLamp(LLDContext_07* ctx, uint8_t mode);
int SetGamma(LLDContext_07* ctx, const uint16_t* table, uint8_t channel, int32_t byte_size);
int LockScanner(LLDContext_07* ctx, uint8_t mode);
int UnlockScanner(LLDContext_07* ctx);
int StartScanEx(LLDContext_07* ctx);
int StopScanEx(LLDContext_07* ctx, const DIRECTIONCONTROL* dc);
int ReadScan(LLDContext_07* ctx, uint8_t* status, uint8_t* buffer, uint32_t length);
int GetScannerAbilitySize(LLDContext_07* ctx, uint16_t* size);
int GetScannerAbilityXp(LLDContext_07* ctx, uint8_t* buffer);

void WaitWEtoPE(LLDContext_07* ctx);
uint16_t ADFStatusCheck_With_NoPaperError(LLDContext_07* ctx);
uint16_t ADFStatusCheck_Without_NoPaperError(LLDContext_07* ctx);
void Stop_for_ADF_StartScan(LLDContext_07* ctx);

// Bytes per line of the caller's page (0 for an unsupported depth).
uint32_t pageLineBytes(const LLDContext_07* ctx);

void fill_buffer_white(const LLDContext_07* ctx, uint8_t* buffer, uint32_t length);
// Each source pixel becomes two: itself, then per channel the mean of it and the
// next (truncated); the last is written twice. Other depths give a zeroed line.
void strechImageLine(uint8_t bits, uint32_t half_bytes, const uint8_t* source, uint32_t length,
                     uint8_t* destination);
// One byte per 16-bit RGB pixel: ((R + G + B) / 3) / 257, truncated.
void MakeGrayImageForIR(uint8_t* out, const uint16_t* in, uint32_t bytes);

}  // namespace dravix::older

#endif
