// XML job commands: StartJob, EndJob and the vendor ModeShift, their request texts,
// their responses and the mapping of job errors to driver codes.
#ifndef DRAVIX_CORE_JOB_COMMANDS_H
#define DRAVIX_CORE_JOB_COMMANDS_H

#include <cstdint>

struct LLDContext;

// Job command kinds (also the command ids of their records).
enum JobCommandKind : uint8_t { kJobStart = 1, kJobEnd = 2, kJobModeShift = 3 };

// Job error codes; 0 is success, negative values come from the XML parser.
enum JobError : int32_t {
  kJobErrMemory = 0x0100,
  kJobErrStructure = 0x0200,
  kJobErrServiceType = 0x0300,
  kJobErrUnknownDetail = 0x2000,
  kJobErrPCScanning = 0x1D00,
  kJobErrDeviceBusy = 0x1E00,
  kJobErrRetryCommand = 0x2100,
};

enum { kJobTextLimit = 1024 };

// A new request text (the caller frees it with free), or null with *error set.
char* CreateOspaCmdString(uint8_t kind, const char* job_id, uint8_t job_started, int32_t* error);
char* CreateOspaCmdStringOSDepend(LLDContext* ctx, uint8_t kind, const char* job_id, uint8_t job_started,
                                  int32_t* error);

// Parses a response; on a StartJob response stores a new copy of its job id in
// *job_id (replacing and freeing a held one). Returns a job error code.
int32_t GetResponseFromXMLText(char** job_id, const char* response);
// The same for a response of `length` bytes (need not be terminated).
int32_t GetResponseFromXMLTextN(char** job_id, const char* response, uint32_t length);

uint16_t cnvOspaErrToLLDErr(int32_t job_error);

// Sends one job command through the command sequence; 1 or 0 (error in the context).
int SendNewCmd(LLDContext* ctx, uint8_t kind);

// An EndJob's error is dropped.
void clearEndJobError(uint16_t kind, uint16_t* error);

// Sends one job command for a caller that holds the I/O mutex, retrying while the
// device is busy ("PCScanning", "DeviceBusy", "RetryCommand").
uint16_t send_ospa_busy_wait_without_mutex(LLDContext* ctx, uint8_t kind);

namespace dravix {

// True for a job id the driver echoes back: 1 to kJobIdMaxLength letters and digits.
bool plainJobId(const char* id, int32_t length);

}  // namespace dravix

#endif
