// Binds libdravixlld526: the exported C names of the older driver over its own
// namespace, and the profile's product list.
#include "dravix_older_driver.h"
#include "driver/older/discovery.h"
#include "driver/older/generation.h"
#include "driver/older/operations.h"
#include "driver/older/read_thread.h"
#include "driver/older/scan_parameter.h"
#include "driver/older/tolvi_api.h"
#include "models/dravixlld526/profile.h"

namespace o = dravix::older;
using o::LLDContext_07;

namespace {

// The constructor hands the product list to the older driver's API layer while the library is
// being loaded, before a host can call an exported function. The count is the array's size divided
// by that of one element: 16 bytes over 4 gives 4 products. The array has static storage, so its
// address stays valid while the library is loaded.
struct InstallProfile {
  InstallProfile() {
    o::api::setAcceptedProducts(dravix::lld526::kProducts,
                                sizeof dravix::lld526::kProducts / sizeof dravix::lld526::kProducts[0]);
  }
};
// Nothing reads this object; it exists for its constructor's side effect, and without it the
// product list would not be installed. Its order against dynamic initialisers in other source
// files is unspecified, so setAcceptedProducts must not depend on state they build.
const InstallProfile kInstall;

}  // namespace

extern "C" {

// The tolvi_ calls carry no context argument, so whatever they share from one call to the next is
// held behind o::api. The driver calls further down are handed an LLDContext_07 by the host
// instead.
DRAVIX_API int32_t tolvi_init_driver(DravixReadCallback r, DravixWriteCallback w) { return o::api::init_driver(r, w); }
DRAVIX_API int32_t tolvi_init_scanner(int32_t id, int32_t speed, FlatbedInfoRecord* out) {
  return o::api::init_scanner(id, speed, out);
}
DRAVIX_API int32_t tolvi_terminate_scanner(void) { return o::api::terminate_scanner(); }
DRAVIX_API int32_t tolvi_get_ability_ver(uint32_t* v) { return o::api::get_ability_ver(v); }
DRAVIX_API int32_t tolvi_get_ability(ApiAbilityRecord* r) { return o::api::get_ability(r); }
// The first seven arguments are all int32_t and are passed on by position, so two of them swapped
// here would still compile. Keep this order in step with o::api::set_parameter.
DRAVIX_API int32_t tolvi_set_parameter(int32_t x, int32_t y, int32_t left, int32_t top, int32_t width, int32_t height,
                                       int32_t mode, uint8_t bits, uint8_t source, const uint16_t* gamma,
                                       void* reserved) {
  return o::api::set_parameter(x, y, left, top, width, height, mode, bits, source, gamma, reserved);
}
DRAVIX_API int32_t tolvi_start_scan(void) { return o::api::start_scan(); }
DRAVIX_API int32_t tolvi_get_parameters(ScanParametersReport* out) { return o::api::get_parameters(out); }
DRAVIX_API int32_t tolvi_read_scan(uint8_t* buffer, uint32_t length) { return o::api::read_scan(buffer, length); }
DRAVIX_API int32_t tolvi_do_cancel(void) { return o::api::do_cancel(); }
DRAVIX_API int32_t tolvi_get_status(uint32_t* c) { return o::api::get_status(c); }
DRAVIX_API int32_t tolvi_get_calibration_status(uint32_t* c) { return o::api::get_calibration_status(c); }

// The seven FindScannerEx exports share one routine and differ in two fixed arguments: the last
// digit of the year in the name and a network flag. FindScannerEx2006_Network, for example, passes
// 6 and true. The 2004 form has no network twin.
DRAVIX_API int FindScannerEx2004(LLDContext_07** h, char* port) { return o::FindScannerEx(h, port, 4, false); }
DRAVIX_API int FindScannerEx2005(LLDContext_07** h, char* port) { return o::FindScannerEx(h, port, 5, false); }
DRAVIX_API int FindScannerEx2005_Network(LLDContext_07** h, char* port) { return o::FindScannerEx(h, port, 5, true); }
DRAVIX_API int FindScannerEx2006(LLDContext_07** h, char* port) { return o::FindScannerEx(h, port, 6, false); }
DRAVIX_API int FindScannerEx2006_Network(LLDContext_07** h, char* port) { return o::FindScannerEx(h, port, 6, true); }
DRAVIX_API int FindScannerEx2007(LLDContext_07** h, char* port) { return o::FindScannerEx(h, port, 7, false); }
DRAVIX_API int FindScannerEx2007_Network(LLDContext_07** h, char* port) { return o::FindScannerEx(h, port, 7, true); }

DRAVIX_API int GetDeviceDependParameter(LLDContext_07** h, char* port) { return o::GetDeviceDependParameter(h, port); }
// A null context is answered with 0 here, before the older driver is entered. SignalInit below has
// the same guard; the other forwarding calls hand the pointer on as it is.
DRAVIX_API int allocMemoryLLDC(LLDContext_07* c) { return c ? o::allocMemoryLLDC(c) : 0; }
DRAVIX_API void freeMemoryLLDC(LLDContext_07* c) { o::freeMemoryLLDC(c); }
DRAVIX_API int SignalInit(LLDContext_07* c) { return c ? o::SignalInit(c) : 0; }
DRAVIX_API int TerminateScanner(LLDContext_07** h) { return o::TerminateScanner(h); }
DRAVIX_API void Entry_LastError(LLDContext_07* c, uint16_t code) { o::Entry_LastError(c, code); }
// The mutex and port byte are set up by discovery itself; the hooks stay for hosts.
DRAVIX_API int UsbOpenWithErrorDependOS(LLDContext_07*) { return 0; }
// This hook and the thread-cancel one below answer 0 whatever the state, so a host can't read a
// result of real work from them.
DRAVIX_API int NetworkOpenWithErrorDependOS(LLDContext_07*) { return 0; }
DRAVIX_API int ThreadTestCancelDependOS(void) { return 0; }
// Turns the POSIX convention round: pthread_mutex_init gives 0 for success, while this returns 1
// for success and 0 for a null pointer or a failed init. The caller owns the storage and must not
// pass a mutex that is already initialised. Default attributes are used, so one thread must not
// count on locking it twice.
DRAVIX_API int MutexCreateDependOS(pthread_mutex_t* m) { return m && pthread_mutex_init(m, nullptr) == 0 ? 1 : 0; }
DRAVIX_API void End_IOMPlugIn(LLDContext_07*) {}

DRAVIX_API int InitializeScanner(LLDContext_07* c) { return o::InitializeScanner(c); }
DRAVIX_API int GetScannerAbilitySize(LLDContext_07* c, uint16_t* s) { return o::GetScannerAbilitySize(c, s); }
DRAVIX_API int GetScannerAbilityXp(LLDContext_07* c, uint8_t* b) { return o::GetScannerAbilityXp(c, b); }
// Does nothing, but the record is passed by value, so its size and layout are part of the binary
// interface even though no field is read.
DRAVIX_API void print_AbilityXp(SCANNERABILITYXP_struct_07) {}
DRAVIX_API int GetOPUMode(LLDContext_07* c, uint8_t* r) { return o::GetOPUMode(c, r); }
DRAVIX_API int SetLamp(LLDContext_07* c, uint8_t m) { return o::SetLamp(c, m); }
DRAVIX_API int SetGamma(LLDContext_07* c, const uint16_t* t, uint8_t ch, int32_t n) { return o::SetGamma(c, t, ch, n); }
DRAVIX_API int SetScanParameter(LLDContext_07* c, o::SCANPARAMETER_07* r) { return o::SetScanParameter(c, r); }
DRAVIX_API int StartScanEx(LLDContext_07* c) { return o::StartScanEx(c); }
DRAVIX_API int ReadScan(LLDContext_07* c, uint8_t* s, uint8_t* b, uint32_t n) { return o::ReadScan(c, s, b, n); }
DRAVIX_API int StopScanEx(LLDContext_07* c, const o::DIRECTIONCONTROL* d) { return o::StopScanEx(c, d); }
DRAVIX_API int GetDataStatus(LLDContext_07* c, o::tagDataStatus* d) { return o::GetDataStatus(c, d); }
DRAVIX_API int GetScannerStatus(LLDContext_07* c, uint16_t* s) { return o::GetScannerStatus(c, s); }
DRAVIX_API int GetCalibrationStatus(LLDContext_07* c, uint8_t* s) { return o::GetCalibrationStatus(c, s); }
DRAVIX_API int GetAGData(LLDContext_07* c, uint16_t* v) { return o::GetAGData(c, v); }
DRAVIX_API int SetAGData(LLDContext_07* c, const uint8_t* b) { return o::SetAGData(c, b); }
// Unlike its neighbours this goes to the o::api layer, and its context is an untyped pointer that
// is passed on unchanged.
DRAVIX_API int GetTolviAPIVersion(void* c, uint32_t* v) { return o::api::GetTolviAPIVersion(c, v); }
DRAVIX_API int LockScanner(LLDContext_07* c, uint8_t m) { return o::LockScanner(c, m); }
DRAVIX_API int UnlockScanner(LLDContext_07* c) { return o::UnlockScanner(c); }
DRAVIX_API void WaitWEtoPE(LLDContext_07* c) { o::WaitWEtoPE(c); }
DRAVIX_API uint16_t ADFStatusCheck_With_NoPaperError(LLDContext_07* c) { return o::ADFStatusCheck_With_NoPaperError(c); }
DRAVIX_API uint16_t ADFStatusCheck_Without_NoPaperError(LLDContext_07* c) {
  return o::ADFStatusCheck_Without_NoPaperError(c);
}
DRAVIX_API void Stop_for_ADF_StartScan(LLDContext_07* c) { o::Stop_for_ADF_StartScan(c); }
DRAVIX_API void fill_buffer_white(LLDContext_07* c, uint8_t* b, uint32_t n) { o::fill_buffer_white(c, b, n); }
DRAVIX_API void strechImageLine(uint8_t bits, uint32_t half, const uint8_t* s, uint32_t n, uint8_t* d) {
  o::strechImageLine(bits, half, s, n, d);
}
// The output buffer comes first here, whereas strechImageLine above takes its source before its
// destination. Both work on bare pointers with a count, so the caller must provide buffers that
// are large enough.
DRAVIX_API void MakeGrayImageForIR(uint8_t* out, const uint16_t* in, uint32_t n) { o::MakeGrayImageForIR(out, in, n); }
// The untyped pointer is cast without a check, so it must be the address of an LLDContext_07.
DRAVIX_API int confirm_thread_end(void* c) { return o::confirm_thread_end(static_cast<LLDContext_07*>(c)); }
// The resolution is 16 bits wide here but 32 bits in conv_unit_pixel below, so a value above 65535
// would be cut down on the way in.
DRAVIX_API uint32_t CalDWORDToScanResFromBaseRes(LLDContext_07* c, uint32_t v, uint16_t r) {
  return o::CalDWORDToScanResFromBaseRes(c, v, r);
}
DRAVIX_API uint32_t conv_unit_pixel(LLDContext_07* c, uint32_t v, uint32_t r) { return o::conv_unit_pixel(c, v, r); }

}  // extern "C"
