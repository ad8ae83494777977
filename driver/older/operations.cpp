/*
 * Carries out the scanner operations: set-up, status, lamp, gamma, starting a page, reading its
 * lines and unlocking. Commands come from newCommand and are exchanged through the transport; a
 * failure is kept as the context's last error, which makes further reads fail until it is cleared,
 * for instance by GetScannerStatus. StartScanEx creates one read thread per page, and ReadScan
 * takes lines from it, through the line filter and the stretch buffer when they are in use. The
 * scan-started and stop-sent flags and the feeder state are shared with that thread and are
 * accessed here under the I/O mutex.
 */
#include "driver/older/operations.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/acquisition/line_filter.h"
#include "driver/acquisition/signal_group.h"
#include "driver/core/byte_order.h"
#include "driver/older/ability_codec.h"
#include "driver/older/blocks.h"
#include "driver/older/commands.h"
#include "driver/older/error_numbers.h"
#include "driver/older/generation.h"
#include "driver/older/read_thread.h"
#include "driver/older/replies.h"
#include "driver/older/scan_parameter.h"
#include "driver/older/status_bits.h"
#include "driver/older/transport.h"

namespace dravix::older {

namespace {

enum : uint32_t { kInitialiseAttempts = 9, kStartPollMs = 10, kTakeSleepMs = 10, kPageEndRounds = 30 };

// Sends a bare command of the generation through the busy wait (byte 3 as given).
uint16_t sendBare(LLDContext_07* ctx, Command command, uint8_t byte3 = 0, bool store = false) {
  CommandRecord* rec = newCommand(command, ctx->generation);
  // Under a known generation a null record is reported as short memory, so callers pass only
  // commands that their generation has.
  if (!rec) return knownGeneration(ctx->generation) ? kErrNoMemory : kErrUnknownStatus;
  // Byte 3 is the argument of a bare command, such as the lamp value or the 1 of Start Scan. It is
  // written after newCommand, which builds the frame.
  rec->send[3] = byte3;
  const uint16_t e = store ? start_command_sequence_with_busy_wait_and_LastError(ctx, rec)
                           : start_command_sequence_with_busy_wait(ctx, rec);
  deleteCommandRecord(rec);
  return e;
}

// Lets a caller store the code and leave in one statement; the false becomes 0 in the functions
// that return int.
bool fail(LLDContext_07* ctx, uint16_t code) {
  Entry_LastError(ctx, code);
  return false;
}

bool threadHoldsError(const LLDContext_07* ctx) {
  return ctx->read_thread && ctx->read_thread->state() == kStateError && ctx->read_thread->error() != 0;
}

// The value is atomic, but taking the mutex also keeps the change out of any section that another
// thread runs under the same lock.
void setFeederState(LLDContext_07* ctx, uint8_t value) {
  pthread_mutex_lock(&ctx->io_mutex);
  ctx->feeder_state.store(value);
  pthread_mutex_unlock(&ctx->io_mutex);
}

// The index is not checked and must be below kFlagCount. The mutex is not recursive by default, so
// do not call this while holding it.
uint8_t readFlag(LLDContext_07* ctx, int index) {
  pthread_mutex_lock(&ctx->io_mutex);
  const uint8_t v = ctx->flags[index];
  pthread_mutex_unlock(&ctx->io_mutex);
  return v;
}

void writeFlag(LLDContext_07* ctx, int index, uint8_t value) {
  pthread_mutex_lock(&ctx->io_mutex);
  ctx->flags[index] = value;
  pthread_mutex_unlock(&ctx->io_mutex);
}

// Byte 1 counts only when bit 1 of byte 0 is set, and the first matching test wins: for generation
// 7, the bytes 02 0A have both the jam and the length bit set and give kErrFeederJam. Generation 7
// ignores bit 0, which generation 6 reports as no document.
uint16_t initialiseStatusCode(uint8_t generation, const uint8_t* data) {
  if (!(data[0] & 0x02)) return 0;
  const uint8_t b = data[1];
  if (generation == kGeneration7) return (b & 0x02) ? kErrFeederJam : (b & 0x08) ? kErrDocumentTooLong : 0;
  if (generation == kGeneration6) {
    return (b & 0x01) ? kErrNoDocument : (b & 0x02) ? kErrFeederJam : (b & 0x08) ? kErrDocumentTooLong : 0;
  }
  return feederStatusCode(generation, data, false);
}

}  // namespace

// Width and resolution come from the caller's request, the depth from the working one. A 24-bit
// line of 2550 pixels has 7650 bytes. Other depths, 1 and 16 included, give 0, which GetDataStatus
// and ReadScan reject as a bad parameter.
uint32_t pageLineBytes(const LLDContext_07* ctx) {
  const uint32_t w = CalDWORDToScanResFromBaseRes(ctx, ctx->caller->width, ctx->caller->x_resolution);
  switch (ctx->working->bits) {
    case 8: return w;
    case 24: return 3 * w;
    case 48: return 6 * w;
    default: return 0;
  }
}

// Repeats the status query up to 9 times, but only while the device stays busy too long; any other
// result ends the loop at once.
int InitializeScanner(LLDContext_07* ctx) {
  if (!ctx) return 0;
  ctx->read_calls = 0;
  if (!knownGeneration(ctx->generation)) return fail(ctx, kErrUnknownStatus);
  uint16_t result = 0;
  for (uint32_t attempt = 0; attempt < kInitialiseAttempts; ++attempt) {
    uint8_t data[kStatusDataBytes];
    result = queryScannerStatus(ctx, data);
    if (result == 0) result = initialiseStatusCode(ctx->generation, data);
    if (result != kErrBusyTooLong) break;
  }
  // Stored on success as well, so a good initialisation clears an older error.
  Entry_LastError(ctx, result);
  return result == 0 ? 1 : 0;
}

// Takes the first source that has something to report: the read thread's error, then the stored
// one, then, for feeder sources, a new query. Reported errors are cleared, so the same failure is
// not returned twice and reading can go on.
int GetScannerStatus(LLDContext_07* ctx, uint16_t* status) {
  if (!ctx || !status) return 0;
  *status = 0;
  ReadThread* t = ctx->read_thread;
  if (t && t->error() != 0) {
    *status = t->error();
    t->clearError();
    // The context may hold a copy of the thread's error, stored by ReadScan, so both are cleared.
    Entry_LastError(ctx, 0);
  } else if (lastError(ctx) != 0) {
    *status = lastError(ctx);
    Entry_LastError(ctx, 0);
  } else if (feederSource(ctx->working->source)) {
    uint8_t opu[8] = {};
    // A failed query may have stored its own code; the caller gets kErrCommand instead and the
    // stored code is dropped.
    if (!GetOPUMode(ctx, opu) || opu[1] == 0) {
      *status = kErrCommand;
      Entry_LastError(ctx, 0);
    } else {
      *status = opu[2] == 2 ? kErrFeederJam : opu[2] == 4 ? kErrDocumentTooLong : opu[2] == 8 ? kErrSizeMismatch
                : opu[2] == 16                                                        ? kErrNoDocument
                                                                                      : 0;
    }
  }
  SetErrorCode(status);
  return 1;
}

// Gives 0 when calibration is finished; otherwise 2 for generation 7 and 1 for the earlier ones.
int GetCalibrationStatus(LLDContext_07* ctx, uint8_t* calibrating) {
  if (!ctx || !calibrating) return 0;
  *calibrating = 0;
  // Returns before sending anything and leaves the error in place for GetScannerStatus to report.
  if (lastError(ctx) != 0 || threadHoldsError(ctx)) return 0;
  if (ctx->generation == kGeneration7) {
    CommandRecord* rec = newCommand(Command::GetCalibrationStatus, kGeneration7);
    if (!rec) return fail(ctx, kErrNoMemory);
    const uint16_t e = start_command_sequence_with_busy_wait_and_LastError(ctx, rec);
    // Byte 8 is the first data byte after the 8-byte reply header.
    if (!e) *calibrating = (rec->receive[8] & 1) ? 0 : 2;
    deleteCommandRecord(rec);
    return e ? 0 : 1;
  }
  if (!knownGeneration(ctx->generation)) return 1;
  uint8_t data[kStatusDataBytes];
  const uint16_t e = queryScannerStatus(ctx, data);
  if (e) return fail(ctx, e);
  *calibrating = calibrationFinished(ctx->generation, data, *ctx->current) ? 0 : 1;
  return 1;
}

// Bytes per line and line count are computed from the request without asking the device. The scan
// line time stays 0 except for the film unit on generations 6 and 7.
int GetDataStatus(LLDContext_07* ctx, tagDataStatus* out) {
  if (!ctx || !out) return 0;
  const uint32_t bytes = pageLineBytes(ctx);
  if (bytes == 0) return fail(ctx, kErrBadParameter);
  out->bytes_per_line = bytes;
  out->lines = CalDWORDToScanResFromBaseRes(ctx, ctx->caller->height, ctx->caller->y_resolution);
  out->scan_line_time = 0;
  const SCANPARAMETER_07& w = *ctx->working;
  if (w.source != 2) return 1;
  // Generation 7 measures the time itself, so the film type is not checked on this path.
  if (ctx->generation == kGeneration7) {
    CommandRecord* rec = newCommand(Command::GetScanLineTime, kGeneration7);
    if (!rec) return fail(ctx, kErrNoMemory);
    const uint16_t e = start_command_sequence_with_busy_wait_and_LastError(ctx, rec);
    if (!e) out->scan_line_time = get_DWORD(rec->receive + 8);
    deleteCommandRecord(rec);
    return e ? 0 : 1;
  }
  const bool positive = w.film_type == 0 || w.film_type == 4;
  const bool negative = w.film_type == 1 || w.film_type == 5;
  if (!positive && !negative) return fail(ctx, kErrBadParameter);
  if (ctx->generation != kGeneration6) return 1;
  // Uses the resolution of the current record, not the caller's: negative film at 600 gives 16000.
  // A resolution not listed keeps 0 and still succeeds.
  switch (ctx->current->x_resolution) {
    case 200: out->scan_line_time = positive ? 5000 : 11000; break;
    case 300: case 600: out->scan_line_time = positive ? 8000 : 16000; break;
    case 1200: case 2400: out->scan_line_time = positive ? 16000 : 33000; break;
    case 4800: out->scan_line_time = positive ? 23000 : 41000; break;
    default: break;
  }
  return 1;
}

// Condenses the status into record bytes 0 to 2 and leaves the rest 0. Byte 0 is bit 2 of the
// first status byte, byte 1 tells whether that byte's bit 1 is set, and byte 2 becomes 1 or 16 for
// the conditions below.
int GetOPUMode(LLDContext_07* ctx, uint8_t record[8]) {
  if (!ctx || !record) return 0;
  std::memset(record, 0, 8);
  uint8_t data[kStatusDataBytes];
  const uint16_t e = queryScannerStatus(ctx, data);
  if (e) return fail(ctx, e);
  record[0] = (data[0] >> 2) & 1;
  if (!(data[0] & 0x02)) return 1;
  record[1] = 1;
  const uint8_t b = data[1];
  uint16_t code = 0;
  bool failed = false;
  // The lowest matching bit decides: 0x03 sets byte 2 to 1 and the jam bit is not looked at.
  if (b & 0x01) {
    record[2] = 1;
  } else if (b & 0x02) {
    code = kErrFeederJam;
  } else if ((b & 0x04) && ctx->generation <= kGeneration5) {
    // Fails without a code, so the last error stays as it was.
    failed = true;
  } else if (b & 0x08) {
    code = kErrDocumentTooLong;
  } else if ((b & 0x10) && ctx->generation == kGeneration7) {
    code = kErrSizeMismatch;
  }
  // Comes before the code is stored, so on such a device a clear bit 0 in the third status byte
  // takes the place of a jam, length or size error.
  if (ctx->generation == kGeneration7 && (ctx->ability->support_method & 0x04) && !(data[2] & 1)) {
    record[2] = 16;
    return 1;
  }
  if (code) return fail(ctx, code);
  if (failed) return 0;
  if (record[2] == 0) {
    pthread_mutex_lock(&ctx->io_mutex);
    // Needs exactly this value, bits 3 to 5 set and all others clear. It is consulted only when
    // the status bits above gave nothing.
    if (ctx->feeder_state.load() == 0x38) record[2] = 1;
    pthread_mutex_unlock(&ctx->io_mutex);
  }
  return 1;
}

// On failure the values are left unchanged.
int GetAGData(LLDContext_07* ctx, uint16_t values[21]) {
  if (!ctx || !values || !knownGeneration(ctx->generation)) return 0;
  CommandRecord* rec = newCommand(Command::GetAGData, ctx->generation);
  if (!rec) return fail(ctx, kErrNoMemory);
  const uint16_t e = start_command_sequence_with_busy_wait_and_LastError(ctx, rec);
  if (!e) {
    // Generation 4 sends its 52 data bytes after the 2-byte status, low byte first.
    const uint8_t* data = rec->receive + frameShape(ctx->generation).reply_header;
    // Reads 42 of the 52 data bytes. In the generation 4 form the bytes 34 12 become 0x1234.
    for (int i = 0; i < 21; ++i) {
      values[i] = ctx->generation == kGeneration4 ? static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8))
                                                  : get_WORD(data + 2 * i);
    }
  }
  deleteCommandRecord(rec);
  return e ? 0 : 1;
}

// The block is kept in the context for every generation, but only generation 7 sends it here;
// generations 4 to 6 report success without an exchange.
int SetAGData(LLDContext_07* ctx, const uint8_t block[44]) {
  if (!ctx || !block) return 0;
  std::memcpy(ctx->ag_block, block, kAGBlockBytes);
  if (ctx->generation < kGeneration4) return 0;
  if (ctx->generation != kGeneration7) return 1;
  // Lets a read thread that stands at its page end finish first, within the limit of WaitWEtoPE.
  WaitWEtoPE(ctx);
  CommandRecord* rec = newCommand(Command::SetAGData, kGeneration7);
  if (!rec) return fail(ctx, kErrNoMemory);
  uint16_t values[21];
  // Copies the first 42 bytes of the 44-byte block; the last two are not sent. Using memcpy avoids
  // any demand on the alignment of the byte block.
  std::memcpy(values, ctx->ag_block, sizeof values);
  encodeAGData(kGeneration7, values, rec->send, rec->send_length);
  const uint16_t e = start_command_sequence_with_busy_wait_and_LastError(ctx, rec);
  deleteCommandRecord(rec);
  return e ? 0 : 1;
}

int SetLamp(LLDContext_07* ctx, uint8_t mode) {
  if (!ctx) return 0;
  // Recorded before any check, since SetGamma later uses it to decide whether to send the gamma
  // table.
  ctx->lamp_mode = mode;
  if (ctx->ability->sensor_type == 1) return 1;
  ctx->flags[kFlagInfrared] = mode == 8 ? 1 : 0;
  if (ctx->generation == kGeneration7) {
    WaitWEtoPE(ctx);
    uint8_t value;
    // Modes 0 to 2 send 0, modes 4 and 8 send 1 and mode 255 sends 2; any other mode, such as 3,
    // fails without a command.
    if (mode <= 2) value = 0;
    else if (mode == 4 || mode == 8) value = 1;
    else if (mode == 255) value = 2;
    else return 0;
    const uint16_t e = sendBare(ctx, Command::SetLamp, value);
    if (e) return fail(ctx, e);
    return 1;
  }
  if (!knownGeneration(ctx->generation) || (mode > 2 && mode != 4)) return 0;
  CommandRecord* rec = newCommand(Command::GetScannerUnitReady, ctx->generation);
  if (!rec) return fail(ctx, kErrNoMemory);
  // The earlier generations carry the lamp choice in byte 3 of this command, where only mode 4
  // gives 1.
  rec->send[3] = mode == 4 ? 1 : 0;
  // Sent without the busy wait; an answer other than 0 is looked into with a status query below.
  const uint32_t r = start_command_sequence(ctx, rec);
  deleteCommandRecord(rec);
  if (r == 0) return 1;
  CommandRecord* status = newCommand(Command::GetScannerStatus, ctx->generation);
  if (!status) return fail(ctx, kErrNoMemory);
  const uint32_t s = start_command_sequence(ctx, status);
  deleteCommandRecord(status);
  // Busy is accepted as success, as is an error answer for which Get_NG_Error finds no code.
  if (s == kWordBusy) return 1;
  if (s == kWordError) {
    const uint16_t code = Get_NG_Error(ctx);
    if (code == 0) return 1;
    return fail(ctx, code);
  }
  return fail(ctx, kErrCommand);
}

// The table must be 0x20000 bytes, one 16-bit output for each of the 65536 inputs. Generation 4
// accepts it without using it, generations 5 and 6 only store what they need, and generation 7 may
// also send it.
int SetGamma(LLDContext_07* ctx, const uint16_t* table, uint8_t channel, int32_t byte_size) {
  if (!ctx) return 0;
  if (byte_size != 0x20000 || !table) return fail(ctx, kErrBadParameter);
  if (!ctx->gamma_points) return fail(ctx, kErrNoMemory);
  const uint32_t points = ctx->device_info->gamma_points;
  switch (ctx->generation) {
    case kGeneration5:
      // Takes the high byte of every 16th entry: an entry 16 of 0x1234 makes point 1 equal 0x12.
      // With 4096 points the last entry read is 65520, and the other limits keep both buffers in
      // range for any point count.
      for (uint32_t i = 0; i < points && i < ctx->gamma_points_bytes && 16 * i < 65536; ++i)
        ctx->gamma_points[i] = static_cast<uint8_t>(table[16 * i] >> 8);
      return 1;
    case kGeneration4:
      return 1;
    case kGeneration6:
    case kGeneration7:
      break;
    default:
      return 0;
  }
  // Channels 1 to 3 map to tone tables 0 to 2. Other channels change only the gamma points.
  if (ctx->device_info->tone_tables == 1 && channel >= 1 && channel <= 3 && ctx->tone[channel - 1])
    std::memcpy(ctx->tone[channel - 1], table, kToneTableBytes);
  uint16_t p[1024];
  gammaPoints1024(table, p);
  // Counted in points of two bytes, so a buffer of 2048 bytes takes all 1024.
  const uint32_t room = ctx->gamma_points_bytes / 2 < 1024 ? ctx->gamma_points_bytes / 2 : 1024;
  for (uint32_t k = 0; k < room; ++k) {
    // Written low byte first by hand, so the stored order does not depend on the host.
    ctx->gamma_points[2 * k] = static_cast<uint8_t>(p[k]);
    ctx->gamma_points[2 * k + 1] = static_cast<uint8_t>(p[k] >> 8);
  }
  if (ctx->generation == kGeneration6) return 1;
  WaitWEtoPE(ctx);
  // In other lamp modes the points stay in the context and the call succeeds without sending.
  if (ctx->lamp_mode != 1 && ctx->lamp_mode != 2) return 1;
  // The encoder gets a bare pointer, so the 1024 two-byte points have to be confirmed here.
  if (ctx->gamma_points_bytes < 2048) return fail(ctx, kErrNoMemory);
  CommandRecord* rec = newCommand(Command::SetSecondGamma, kGeneration7);
  if (!rec) return fail(ctx, kErrNoMemory);
  encodeSecondGamma(kGeneration7, ctx->gamma_points, rec->send, rec->send_length);
  const uint16_t e = start_command_sequence_with_busy_wait_and_LastError(ctx, rec);
  deleteCommandRecord(rec);
  return e ? 0 : 1;
}

// The mode is recorded for every generation, but only generation 7 sends a command.
int LockScanner(LLDContext_07* ctx, uint8_t mode) {
  if (!ctx) return 0;
  ctx->flags[kFlagLockMode] = mode;
  if (ctx->generation < kGeneration4) return 0;
  if (ctx->generation != kGeneration7) return 1;
  return sendBare(ctx, Command::DetailScanToHost, 0, true) == 0 ? 1 : 0;
}

// Returns at once unless a running thread stands at its page end. Checking the state again in each
// of up to 30 rounds ends the wait even if the signal itself was missed.
void WaitWEtoPE(LLDContext_07* ctx) {
  ReadThread* t = ctx ? ctx->read_thread : nullptr;
  if (!t) return;
  // Bounded: a thread that cannot reach its page end (nobody takes its lines) must
  // not hold the caller here.
  for (uint32_t round = 0; round < kPageEndRounds && t->state() == kStateAtPageEnd && !t->finished(); ++round) {
    if (acquisition::WaitSignalRound(ctx->page_end, 1000)) return;
  }
}

// Used by StartScanEx before a new page, while the waiting loops use the variant below; the two
// differ only in the last argument to feederStatusCode. Both return the code without storing it,
// and return 0 without a query when the source is not a feeder.
uint16_t ADFStatusCheck_With_NoPaperError(LLDContext_07* ctx) {
  if (!feederSource(ctx->working->source)) return 0;
  uint8_t data[kStatusDataBytes];
  const uint16_t e = queryScannerStatus(ctx, data);
  if (e) return e;
  return feederStatusCode(ctx->generation, data, false);
}

uint16_t ADFStatusCheck_Without_NoPaperError(LLDContext_07* ctx) {
  if (!feederSource(ctx->working->source)) return 0;
  uint8_t data[kStatusDataBytes];
  const uint16_t e = queryScannerStatus(ctx, data);
  if (e) return e;
  return feederStatusCode(ctx->generation, data, true);
}

void Stop_for_ADF_StartScan(LLDContext_07* ctx) {
  if (!feederSource(ctx->working->source)) return;
  // Waits, with a sleep between checks, while the page's thread stands at its page end.
  while (ctx->read_thread && !ctx->read_thread->finished() && ctx->read_thread->state() == kStateAtPageEnd) {
    // Asking the device in each round lets a feeder error end a wait that the thread's state alone
    // would prolong.
    const uint16_t r = ADFStatusCheck_Without_NoPaperError(ctx);
    if (r) {
      // The function returns nothing, so the last error is the only trace of this failure.
      Entry_LastError(ctx, r);
      return;
    }
    myMilliSleep(100);
  }
}

// Works in a fixed order: cancel the thread, send Stop, wait for the thread's end, then query the
// device. Later codes replace earlier ones in the last error, and an error left from before the
// call also makes the result 0.
int UnlockScanner(LLDContext_07* ctx) {
  if (!ctx) return 0;
  ctx->read_calls = 0;
  setFeederState(ctx, 0);
  // No wait for the page end here: the thread is cancelled whatever it waits for.
  const uint8_t source = ctx->working->source;
  ReadThread* t = ctx->read_thread;
  bool stop = false;
  if (!flatbedOrFilm(source)) {
    // A thread standing at its page end waits for the device; check the feeder
    // between looks, with a sleep, until the thread moves on or ends.
    while (t && !t->finished() && t->state() == kStateAtPageEnd) {
      const uint16_t r = ADFStatusCheck_Without_NoPaperError(ctx);
      if (r) {
        Entry_LastError(ctx, r);
        break;
      }
      myMilliSleep(100);
    }
    if (t) t->read_thread_cancel();
    // Cleared a second time because a read may have changed it during the wait above.
    setFeederState(ctx, 0);
    stop = true;
  } else if (t) {
    t->read_thread_cancel();
    // One Stop per page: the thread's clean-up may have sent it already.
    stop = readFlag(ctx, kFlagStopSent) == 0;
  } else {
    // With no thread there is no page to end, but generation 7 is sent a Stop all the same.
    stop = ctx->generation == kGeneration7;
  }
  // The result is ignored so that the remaining clean-up always runs.
  if (stop && knownGeneration(ctx->generation)) sendBare(ctx, Command::Stop);
  // Reset for the next page, whose own clean-up sets it again.
  writeFlag(ctx, kFlagStopSent, 0);
  const int r = confirm_thread_end(ctx);
  if (r) Entry_LastError(ctx, static_cast<uint16_t>(r));
  // Only the outcome of the exchange matters here; the data is not examined.
  uint8_t data[kStatusDataBytes];
  const uint16_t s = queryScannerStatus(ctx, data);
  if (s) Entry_LastError(ctx, s);
  if (feederSource(source)) {
    const uint16_t f = ADFStatusCheck_Without_NoPaperError(ctx);
    if (f) Entry_LastError(ctx, f);
  }
  return lastError(ctx) == 0 ? 1 : 0;
}

// Ends the previous page's thread, checks the feeder and starts a new thread. Generations 4 to 6
// return once the thread is reading or has ended; generation 7 sends Start Scan and returns after
// a short pause.
int StartScanEx(LLDContext_07* ctx) {
  if (!ctx || !knownGeneration(ctx->generation)) return 0;
  // Nonzero after earlier reads or starts, which marks a following page; InitializeScanner and
  // UnlockScanner set the count back to 0.
  const int page = static_cast<int>(ctx->read_calls);
  // Both flags are set before the new thread exists, so they cannot overwrite a change it makes.
  writeFlag(ctx, kFlagScanStarted, 1);
  writeFlag(ctx, kFlagStopSent, 0);
  const uint8_t source = ctx->working->source;
  if (ctx->ability->support_method & 0x02) {
    setFeederState(ctx, 0);
    if (feederSource(source) && page != 0) Stop_for_ADF_StartScan(ctx);
  }
  // Must come before read_thread is replaced below, or the context would lose its only pointer to
  // the old thread.
  int r = confirm_thread_end(ctx);
  if (r) return fail(ctx, static_cast<uint16_t>(r));
  if (feederSource(source)) {
    r = ADFStatusCheck_With_NoPaperError(ctx);
    if (r) return fail(ctx, static_cast<uint16_t>(r));
  }
  ctx->lines_delivered = 0;
  ctx->reads_this_scan = 0;
  auto* t = new (std::nothrow) ReadThread();
  if (!t) return fail(ctx, kErrNoMemory);
  // Stored before the start, so TerminateScanner can still reach the object if starting fails.
  ctx->read_thread = t;
  if (ctx->generation != kGeneration7) {
    const int started = ctx->generation == kGeneration4   ? t->read_thread_start_2004(ctx, page)
                        : ctx->generation == kGeneration5 ? t->read_thread_start_2005(ctx, page)
                                                          : t->read_thread_start_2006(ctx, page);
    if (started != 0) return fail(ctx, kErrNoMemory);
    // Until the thread reads, or ends without reading.
    while (!t->finished() && (t->state() == kStateNotStarted || t->state() == kStateInitialised))
      myMilliSleep(kStartPollMs);
    ++ctx->read_calls;
    // A thread that ended before it read (set-up memory, cancelled) fails the start; an
    // error or page end of its own is reported by the reads.
    const int32_t state = t->state();
    if (t->finished() && state != kStatePageEnd && state != kStateError) {
      return fail(ctx, lastError(ctx) ? lastError(ctx) : kErrUnknownStatus);
    }
    return 1;
  }
  // Reset before the thread starts, so that a signal left from the last page is not taken for this
  // one and a new one is not wiped out.
  acquisition::ResetSignal(ctx->page_end);
  acquisition::ResetSignal(ctx->start_reading);
  if (t->read_thread_start_2007(ctx, page) != 0) return fail(ctx, kErrNoMemory);
  if (sendBare(ctx, Command::StartScan, 1, true) != 0) return 0;
  myMilliSleep(100);
  return 1;
}

// Ends the line filter and drops the stretch buffer but does not touch the read thread. With a
// null record the previous page-end record stays.
int StopScanEx(LLDContext_07* ctx, const DIRECTIONCONTROL* dc) {
  if (!ctx) return 0;
  if (dc) *ctx->page_end_record = *dc;
  endLineFilter(ctx);
  std::free(ctx->stretch);
  ctx->stretch = nullptr;
  ctx->stretch_bytes = 0;
  return 1;
}

// In 1-bit data white is a 0 bit; in the other depths it is the highest value.
void fill_buffer_white(const LLDContext_07* ctx, uint8_t* buffer, uint32_t length) {
  std::memset(buffer, ctx->working->bits == 1 ? 0x00 : 0xFF, length);
}

// Delivers one line per call and waits until the thread has one. The length must equal
// pageLineBytes, and a stored error makes the call return 0 until it is cleared.
int ReadScan(LLDContext_07* ctx, uint8_t* status, uint8_t* buffer, uint32_t length) {
  if (!ctx || !status || !buffer) return 0;
  ReadThread* t = ctx->read_thread;
  if (!t) return fail(ctx, kErrCommand);
  // StartScanEx sets the count to 0, so the signal is raised by the first read of each page.
  if (ctx->generation == kGeneration7 && ctx->reads_this_scan == 0) acquisition::RaiseSignal(ctx->start_reading);
  ++ctx->read_calls;
  ++ctx->reads_this_scan;
  *status = 0;
  if (lastError(ctx) != 0) return 0;
  // Only whole lines of the page are handed out.
  if (length == 0 || length != pageLineBytes(ctx)) return fail(ctx, kErrBadParameter);
  const uint8_t* f = ctx->flags;
  const uint32_t bpp = ctx->working->bits / 8;
  // Half-width pages fetch half the pixels, rounded up when the width is odd: 2551 pixels of 24
  // bits are 7653 bytes, and (3 + 7653) / 2 = 3828 bytes hold 1276 pixels.
  const uint32_t take = f[kFlagHalfWidth] ? (f[kFlagOddWidth] ? (bpp + length) / 2 : length / 2) : length;
  uint8_t* target = f[kFlagHalfWidth] ? ctx->stretch : buffer;
  if (f[kFlagHalfWidth] && (!ctx->stretch || ctx->stretch_bytes < take)) return fail(ctx, kErrNoMemory);
  for (;;) {
    if (ctx->line_filter) {
      // 1 means that a filtered line is ready and 0 that the filter needs more input, so raw lines
      // are fed to it below until it yields one.
      const uint32_t r = acquisition::older::Filter_get_line(ctx->line_filter, target);
      if (r == 1) break;
      if (r != 0) return fail(ctx, kErrCommand);
    }
    // The thread's end and state are taken before the ring (in the order the thread
    // sets them): a page end or error seen only after an empty take may have come with
    // the page's last block, written in between.
    const bool finished = t->finished();
    const int32_t state = t->state();
    // Expected to give a whole line or nothing; a partial one is treated as an error below.
    const uint32_t got = t->takeLine(target, take);
    if (got == take) {
      ++ctx->lines_delivered;
      if (ctx->line_filter) {
        if (acquisition::older::Filter_set_line(ctx->line_filter, target) != 0) return fail(ctx, kErrCommand);
        continue;
      }
      break;
    }
    if (got != 0) return fail(ctx, kErrUnknownStatus);
    // Reached only with nothing taken, so lines stored before the error are delivered first.
    if (state == kStateError) {
      const uint16_t e = t->error() ? t->error() : kErrUnknownStatus;
      Entry_LastError(ctx, e);
      *status = static_cast<uint8_t>(e);
      return 0;
    }
    if (state == kStatePageEnd) {
      // A page shorter than requested is filled up with white lines, each of which counts as a
      // successful read.
      fill_buffer_white(ctx, buffer, length);
      ++ctx->lines_delivered;
      return 1;
    }
    if (finished) {
      // Ended without a page end or an error of its own (cancelled, or never set up).
      return fail(ctx, lastError(ctx) ? lastError(ctx) : kErrUnknownStatus);
    }
    myMilliSleep(kTakeSleepMs);
  }
  if (f[kFlagHalfWidth]) strechImageLine(ctx->working->bits, take, ctx->stretch, length, buffer);
  return lastError(ctx) == 0 ? 1 : 0;
}

// Doubles the width by placing the average of two neighbours between them; the last pixel is
// repeated. The 8-bit pixels 10 and 20 become 10, 15, 20, 20, and with a length of 3 the final 20
// is dropped. Unsupported depths leave the line zeroed.
void strechImageLine(uint8_t bits, uint32_t half_bytes, const uint8_t* source, uint32_t length,
                     uint8_t* destination) {
  std::memset(destination, 0, length);
  if (bits != 8 && bits != 24 && bits != 48) return;
  const uint32_t channels = bits == 8 ? 1 : 3;
  const uint32_t sample = bits == 48 ? 2 : 1;
  const uint32_t pixel = channels * sample;
  const uint32_t pixels = half_bytes / pixel;
  auto get = [&](uint32_t p, uint32_t c) -> uint32_t {
    const uint8_t* s = source + p * pixel + c * sample;
    return sample == 2 ? static_cast<uint32_t>(s[0] | (s[1] << 8)) : s[0];
  };
  auto put = [&](uint32_t p, uint32_t c, uint32_t v) {
    // Computed in 64 bits so that the range check below cannot be defeated by wrap-around.
    const uint64_t at = uint64_t{p} * pixel + c * sample;
    if (at + sample > length) return;
    destination[at] = static_cast<uint8_t>(v);
    if (sample == 2) destination[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  for (uint32_t p = 0; p < pixels; ++p) {
    for (uint32_t c = 0; c < channels; ++c) {
      const uint32_t here = get(p, c);
      const uint32_t next = p + 1 < pixels ? get(p + 1, c) : here;
      put(2 * p, c, here);
      put(2 * p + 1, c, (here + next) / 2);
    }
  }
}

// The size is that of the input in bytes, 6 per pixel, and an incomplete last pixel is ignored.
// Dividing by 257 maps 65535 to 255: samples of 257, 514 and 771 average 514 and give 2.
void MakeGrayImageForIR(uint8_t* out, const uint16_t* in, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes / 6; ++i) {
    const uint32_t sum = uint32_t{in[3 * i]} + in[3 * i + 1] + in[3 * i + 2];
    out[i] = static_cast<uint8_t>((sum / 3) / 257);
  }
}

int GetScannerAbilitySize(LLDContext_07* ctx, uint16_t* size) {
  if (!ctx || !size || !ctx->ability) return 0;
  *size = static_cast<uint16_t>(CalcTotalBufferSize(*ctx->ability));
  return 1;
}

// Takes no buffer size, so the caller must provide at least what GetScannerAbilitySize reports.
int GetScannerAbilityXp(LLDContext_07* ctx, uint8_t* buffer) {
  if (!ctx || !buffer || !ctx->ability) return 0;
  TranslateFromAbilitryXp(*ctx->ability, buffer);
  return 1;
}

}  // namespace dravix::older
