// The driver's own film-or-document decision in the automatic lamp mode: a 75 dpi
// preview of a strip at the top of the glass, read through the ordinary page road
// and judged by the automatic scan handler.
#include "driver/acquisition/auto_mode_sequence.h"

#include <cstdlib>
#include <new>

#include "driver/acquisition/auto_scan.h"
#include "driver/acquisition/tone_tables.h"
#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"
#include "driver/core/operations.h"
#include "driver/core/operations/frames.h"
#include "driver/core/operations/operation_support.h"
#include "driver/core/operations/scanner_operations.h"
#include "driver/core/operations/scan_utilities.h"
#include "driver/core/transport.h"

namespace dravix::acquisition {
namespace {

constexpr uint8_t kLampNotReady = 164;
constexpr uint32_t kCalibratingRetryMs = 100;
constexpr uint32_t kNoDataRetryMs = 50;
constexpr uint32_t kHostTableEntries = 65536;

uint16_t category(const LLDContext* ctx) { return dravix::lastErrorCategory(ctx); }

// The document lamp on, as SetLamp sends it for mode 1.
int documentLampOn(LLDContext* ctx) {
  CommandRecord* rec = newCommandRecord(ctx, kCmdLamp, dravix::ops::kFrameBytes, dravix::ops::kStatusHeaderBytes);
  if (!rec) return dravix::ops::noCommandMemory(ctx);
  dravix::ops::encodeLampFrame(rec->send, 0);
  const int ok = dravix::ops::exchange(ctx, rec);
  deleteCommandRecord(rec);
  return ok;
}

// Waits, without limit, while the lamp is not ready.
int waitForLamp(LLDContext* ctx) {
  for (;;) {
    if (GetLampStatus(ctx, 1)) return 1;
    if (category(ctx) != kLampNotReady) return 0;
    setLastErrorDetail(ctx, 0, 0);
    Sleep(ctx->device_info ? ctx->device_info->LampWait : 0);
  }
}

// The preview gamma, 1 / 2.2, for the three channels.
int sendPreviewGamma(LLDContext* ctx) {
  auto* table = static_cast<unsigned short*>(std::malloc(kHostTableEntries * sizeof(unsigned short)));
  if (!table) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
  int ok = createGammaTable(1.0 / 2.2, kHostTableEntries, 65536, table) ? 1 : 0;
  if (!ok) setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
  for (uint8_t channel = 1; ok && channel <= 3; ++channel) {
    ok = SetGamma(ctx, table, channel, kHostTableEntries * sizeof(unsigned short));
  }
  std::free(table);
  return ok;
}

SCANPARAMETER previewRequest() {
  SCANPARAMETER p{};
  p.XResolution = 75;
  p.YResolution = 75;
  p.Left = 0;
  p.Top = 0;
  p.Width = 81664;
  p.Height = 10204;
  p.Source = kSourceFlatbed;
  p.BitsPerPixel = 24;
  p.Option25 = 1;
  p.Output16Bit = 1;
  return p;
}

// Calibration before the preview's lines: state 0 goes on, 2 waits the model's poll.
int waitForCalibration(LLDContext* ctx) {
  for (;;) {
    uint8_t state = 0;
    if (!GetCalibrationStatus(ctx, &state)) {
      if (category(ctx) != dravix::kCatCalibrating) return 0;
      setLastErrorDetail(ctx, 0, 0);
      Sleep(kCalibratingRetryMs);
      continue;
    }
    if (state == 0) return 1;
    if (state != 2) return setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
    Sleep(ctx->device_info ? ctx->device_info->CalibrationPollWait : 0);
  }
}

// Every line of the preview into buffer, retrying while no data has arrived yet.
int readPreview(LLDContext* ctx, uint8_t* buffer, uint32_t lineBytes, uint32_t lines) {
  for (uint32_t y = 0; y < lines; ++y) {
    uint8_t status = 0;
    while (!ReadScan(ctx, &status, buffer + static_cast<size_t>(y) * lineBytes, lineBytes)) {
      uint16_t code = 0;
      GetScannerStatus(ctx, &code);
      if (GetHighByte(code) != dravix::kCatNoImageData) {
        // The status query reported and cleared the error; it stays the sequence's.
        if (code != 0) setLastErrorDetail(ctx, GetHighByte(code), GetLowByte(code));
        else if (category(ctx) == 0) setLastErrorDetail(ctx, dravix::kCatUnknown, 0);
        return 0;
      }
      Sleep(kNoDataRetryMs);
    }
  }
  return 1;
}

// Judges the preview lines and keeps the judgement in the context; 1 or 0.
int judgePreview(LLDContext* ctx, const uint8_t* buffer, size_t bytes) {
  uint32_t width = 0, height = 0;
  AutoPreviewImageSize(ctx->ability ? ctx->ability->OpticalResolution : 0, &width, &height);
  delete static_cast<AutoScanHandler_Wrap*>(ctx->acq.judgement);
  ctx->acq.judgement = nullptr;
  auto* handler = new (std::nothrow) AutoScanHandler_Wrap;
  if (!handler) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 42);
  ctx->acq.judgement = handler;
  if (!handler->SetImageInfo(width, height)) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
  FillJudgementImage(*handler, buffer, bytes, true);
  ctx->acq.auto_judgement = handler->judgeFilmOrBook() ? 0 : 1;
  return 1;
}

}  // namespace

int autoModeSequence(LLDContext* ctx) {
  if (!dravix::ops::ready(ctx)) return 0;
  OPURecord opu{};
  if (!GetOPUMode(ctx, &opu)) return 0;
  const bool cis = ctx->ability && ctx->ability->SensorType == kSensorCIS;
  if (!cis && !documentLampOn(ctx)) return 0;
  if (!waitForLamp(ctx)) return 0;
  if (!sendPreviewGamma(ctx)) return 0;

  SCANPARAMETER request = previewRequest();
  if (!SetScanParameter(ctx, &request)) return 0;
  DIRECTIONCONTROL none{};
  if (!StartScanEx(ctx, &none)) return 0;
  if (!waitForCalibration(ctx)) return 0;

  uint32_t words[3] = {};
  if (!GetDataStatus(ctx, words)) return 0;
  const uint32_t lineBytes = words[0], lines = words[1];
  const size_t bytes = size_t{lineBytes} * lines;
  if (bytes == 0) return setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
  auto* buffer = static_cast<uint8_t*>(std::malloc(bytes));
  if (!buffer) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
  // A failure from here on leaves the preview page to the caller's stop.
  const int ok = readPreview(ctx, buffer, lineBytes, lines) && judgePreview(ctx, buffer, bytes);
  std::free(buffer);
  if (!ok) return 0;

  if (!StopScanEx(ctx, &none)) return 0;
  if (!UnlockScanner(ctx)) return 0;
  return LockScanner(ctx, 0);
}

}  // namespace dravix::acquisition
