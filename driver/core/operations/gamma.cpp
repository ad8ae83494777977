// Gamma download: the device's 1024-point table, the 8-to-16-bit expansion table
// and the software tone tables, all from the host's 65536-entry channel table.
#include <cstdlib>
#include <cstring>

#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"
#include "driver/core/operations.h"
#include "driver/core/operations/frames.h"
#include "driver/core/operations/operation_support.h"
#include "driver/core/platform_hooks.h"

using namespace dravix::ops;

namespace {

// The same table in bytes and in entries: 65536 entries of 2 bytes.
constexpr uint32_t kHostTableBytes = 0x20000;
constexpr uint32_t kHostTableEntries = 65536;

// True when either of the two low mode bits is set, so film modes 4 and 8 give false.
bool documentLamp(uint8_t mode) { return (mode & 0x03) != 0; }

}  // namespace

int SetGamma(LLDContext* ctx, const uint16_t* table, uint8_t channel, uint32_t size) {
  if (!ready(ctx)) return 0;
  // The job is started before the arguments are checked, so even a call refused for its size or
  // table gets this far.
  if (int c = call_jobstart(ctx)) return setLastErrorDetail(ctx, static_cast<uint16_t>(c), 200);
  if (size != kHostTableBytes || !table) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);

  const uint8_t lamp = ctx->acq.lamp_mode;
  if (documentLamp(lamp)) {
    const dravix::AcquisitionHooks& acq = acquisition(ctx);
    // The expansion table must already be allocated in the context; it is filled here, not
    // created.
    if (!ctx->expansion_table || !acq.createDegammaTable || !acq.createDegammaTable(table, ctx->expansion_table)) {
      return setLastErrorDetail(ctx, dravix::kCatInvalid, 80);
    }
    setScannerAttr_degamma(ctx);
  }
  uint16_t points[kGammaPoints];
  sampleGammaPoints(table, points);

  if (ctx->flags->tone_tables && channel >= 1 && channel <= 3) {
    const int c = channel - 1;
    // A reference to the context's own pointer, so the buffer allocated on the first call is kept
    // there and reused by later calls for that channel.
    uint16_t*& kept = ctx->acq.host_tone_tables[c];
    if (!kept) kept = static_cast<uint16_t*>(std::malloc(kHostTableBytes));
    if (!kept) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
    std::memcpy(kept, table, kHostTableBytes);
    if (ctx->tone_tables[c]) std::memcpy(ctx->tone_tables[c], table, kHostTableEntries * sizeof(uint16_t));
  }

  waitWEtoPE(ctx);
  CommandRecord* rec = newCommandRecord(ctx, kCmdGamma, kGammaBlockBytes, kStatusHeaderBytes);
  if (!rec) return noCommandMemory(ctx);
  int result = 1;
  // With other lamps nothing is sent and the call succeeds, though the tone tables above have been
  // updated.
  if (documentLamp(lamp)) {
    encodeGammaBlock(rec->send, points, headerLength(ctx));
    result = exchange(ctx, rec);
  }
  deleteCommandRecord(rec);
  return result;
}
