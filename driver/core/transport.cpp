/*
 * Exchanges one command with the device and turns its answer into an error code, 0 for success.
 * The sequence mutex, which job start, job end and unlock skip, spans a command with its retries;
 * the I/O mutex covers a single exchange together with its mode shift and sense request. Framed
 * commands are judged by their status word, other commands by the job error in their XML answer.
 * Busy answers are retried after a sleep with the I/O mutex released, and an error status leads to
 * a sense request whose key, ASC and ASCQ select the code.
 */
#include "driver/core/transport.h"

#include <pthread.h>

#include <cstdlib>

#include "driver/core/byte_order.h"
#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/host_io.h"
#include "driver/core/job_commands.h"
#include "driver/core/platform_hooks.h"
#include "driver/core/policies.h"
#include "driver/core/sense_table.h"
#include "driver/runtime/clock.h"

using dravix::kCatBusy;
using dravix::kCatCommunication;

namespace {

uint16_t code(uint16_t category, uint16_t detail) { return CreateDetailErrorCode(category, detail); }

// Without device info this is 0, which leaves decodeAnswerStatus with its own two-byte minimum.
uint32_t minResponseLength(const LLDContext* ctx) {
  return ctx->device_info ? ctx->device_info->MinResponseLength : 0;
}

bool feederSource(const LLDContext* ctx) { return ctx->scan_param && ADFOrNot(ctx->scan_param->Source); }

// Request sense for a caller that holds the I/O mutex. In job mode with no job
// started the device needs a mode shift first; request_stop marks a feeder abort for
// the next unlock command.
uint16_t senseWithMutexHeld(LLDContext* ctx, bool mode_shift_first, bool request_stop) {
  // The policy wins over the caller's request, so Get_NG_Error can also run without the shift.
  if (dravix::activePolicies().transport.no_mode_shift_before_sense) mode_shift_first = false;
  if (mode_shift_first && dravix::jobMode(ctx) && get_SingleCmdOrNot(ctx)) {
    uint16_t e = send_ospa_busy_wait_without_mutex(ctx, kCmdModeShift);
    if (e) return e;
  }
  CommandRecord* rec = newCommandRecord(ctx, kCmdRequestSense, kFrameLength, kSenseAnswerLength);
  if (!rec) {
    setLastErrorDetail(ctx, dravix::kCatNoMemory, 42);
    return code(dravix::kCatNoMemory, 42);
  }
  buildCommandFrame(rec->send, 0xFF, 0x10);
  uint32_t count = rec->receive_length;
  uint16_t e = iom_write_and_read_without_mutex(ctx, rec->send, rec->send_length, rec->receive, &count,
                                                rec->command_id);
  uint8_t key = 0, asc = 0, ascq = 0;
  if (!e && !dravix::decodeSenseAnswer(rec->receive, count, &key, &asc, &ascq)) e = code(kCatCommunication, 52);
  // The sense bytes are already copied out, so the record can go before the returns below.
  deleteCommandRecord(rec);
  if (e) return e;
  uint16_t result = dravix::lookupSenseError(key, asc, ascq);
  // An aborted command with a feeder source is reported as a feeder page abort; other sources keep
  // the code from the table.
  if (GetHighByte(result) == dravix::kCatCommandAborted && feederSource(ctx)) {
    if (request_stop && ctx->flags) ctx->flags->stop_flag_request = 1;
    return code(dravix::kCatFeederPageAborted, 0);
  }
  return result;
}

// Saturates instead of wrapping: "4294967296" gives 0xFFFFFFFF, "12a" gives 12, and null or a
// leading non-digit gives 0. Testing after each digit keeps v small enough for the 64-bit
// multiplication.
uint32_t jobIdValue(const char* id) {
  // Decimal value of the leading digits, bounded.
  uint64_t v = 0;
  for (const char* p = id; p && *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

void Sleep(uint32_t milliseconds) { dravix::clockSleepMs(milliseconds); }

int get_SingleCmdOrNot(const LLDContext* ctx) { return ctx->flags && ctx->flags->job_started == 0 ? 1 : 0; }

int get_mpModeOrNot(const LLDContext* ctx) { return ctx->flags && ctx->flags->mode_shifted == 1 ? 1 : 0; }

// Without a context or device info the header length is 0, so the sum starts at the first byte.
void set_checksum(LLDContext* ctx, uint8_t* block, uint32_t length) {
  setBlockChecksum(block, length, ctx && ctx->device_info ? ctx->device_info->CmdHeaderLength : 0);
}

namespace dravix {

uint16_t decodeAnswerStatus(const uint8_t* answer, uint32_t count, uint32_t min_length, uint32_t retries,
                            bool* retry, bool* sense) {
  *retry = false;
  *sense = false;
  if (count < min_length || count < 2) return code(kCatCommunication, 52);
  // Both bytes of each status word are equal, so byte order does not affect the match.
  switch (get_WORD(answer)) {
    case kStatusAck:
      return 0;
    case kStatusError:
      *sense = true;
      return 0;
    case kStatusBusy: {
      if (count < 4) return code(kCatCommunication, 52);  // the reason byte is missing
      const uint8_t reason = answer[3];
      const bool retried = reason == 0x21 || (reason == 0x22 && !activePolicies().transport.busy_0x22_fails);
      if (retried) {
        // Counts 0 to 200 each allow another try, which makes 201 retries at 100 ms, about 20
        // seconds of sleeping, before the busy error is returned.
        if (retries > kBusyRetryLimit) return code(kCatBusy, reason == 0x21 ? 3 : 5);
        *retry = true;
        return 0;
      }
      if (reason == 0x00) return code(kCatBusy, 2);
      if (reason == 0xEE) return code(kCatBusy, 4);
      if (reason == 0xFF) return code(kCatInitialising, 0);
      return code(kCatBusy, 1);
    }
    default:
      return code(kCatUnknown, 20);
  }
}

bool decodeSenseAnswer(const uint8_t* answer, uint32_t count, uint8_t* key, uint8_t* asc, uint8_t* ascq) {
  // The highest index read is 21, so 22 bytes are enough although 24 are requested.
  if (count < 22) return false;
  *key = answer[10] & 0x0F;
  *asc = answer[20];
  *ascq = answer[21];
  return true;
}

}  // namespace dravix

uint16_t start_command_sequence_with_busy_wait(LLDContext* ctx, CommandRecord* rec) {
  if (auto replaced = dravix::activePolicies().transport.busy_wait) return replaced(ctx, rec);
  if (!ctx || !rec || !ctx->sync.io_mutex_created || !ctx->sync.sequence_mutex_created) {
    return code(dravix::kCatInvalid, 0);
  }
  const uint32_t requested = rec->receive_length > rec->receive_capacity ? rec->receive_capacity
                                                                         : rec->receive_length;
  const uint16_t id = rec->command_id;
  const bool framed = isFramedCommand(id);
  const bool job_mode = dravix::jobMode(ctx);
  // Tested before either mutex is taken, so this return has nothing to unlock.
  if (!checkUSB(ctx)) return code(kCatCommunication, 0);

  // These three commands can run inside a sequence that already holds this mutex, such as the
  // end-job sent after a failed mode shift below.
  const bool take_sequence = id != kCmdStartJob && id != kCmdEndJob && id != kCmdUnlock;
  if (take_sequence) pthread_mutex_lock(&ctx->sync.sequence_mutex);

  uint16_t error = 0;
  uint8_t single_job = 0;
  // With no job started, a framed command in job mode gets a job of its own, and single_job
  // records that it must be ended after the loop. A failure sets error, so the loop is skipped.
  if (job_mode && framed && get_SingleCmdOrNot(ctx)) {
    int r = call_jobstart_forSingleCmd(ctx, &single_job);
    if (r) error = code(static_cast<uint16_t>(r), 200);
  }

  for (uint32_t retries = 0; error == 0;) {
    // Held from the mode shift to the sense request, so that no other thread using this mutex can
    // exchange anything in between.
    pthread_mutex_lock(&ctx->sync.io_mutex);
    if (job_mode && framed && !get_mpModeOrNot(ctx)) {
      if (get_SingleCmdOrNot(ctx)) {
        // No job: every framed command is preceded by a mode shift of its own.
        error = send_ospa_busy_wait_without_mutex(ctx, kCmdModeShift);
        if (error) {
          pthread_mutex_unlock(&ctx->sync.io_mutex);
          break;
        }
      } else {
        // Inside a job one shift serves the framed commands that follow, until an unlock clears
        // mode_shifted. On failure the I/O mutex is released before the job is ended.
        error = send_ospa_busy_wait_without_mutex(ctx, kCmdModeShift);
        if (error) {
          pthread_mutex_unlock(&ctx->sync.io_mutex);
          SendNewCmd(ctx, kCmdEndJob);
          break;
        }
        ctx->flags->mode_shifted = 1;
        setScannerAttr_mpModeFlg(1);
      }
    }

    uint32_t count = requested;
    error = iom_write_and_read_osdepend(ctx, rec->send, rec->send_length, rec->receive, &count, id);
    rec->receive_length = requested;
    rec->received_count = error ? 0 : count;
    if (!error && id == kCmdUnlock && ctx->flags) {
      ctx->flags->mode_shifted = 0;
      setScannerAttr_mpModeFlg(0);
    }
    if (error) {
      pthread_mutex_unlock(&ctx->sync.io_mutex);
      break;
    }

    if (!framed) {
      pthread_mutex_unlock(&ctx->sync.io_mutex);
      rec->receive[count] = 0;
      char* before = ctx->job_id;
      // The answer may replace ctx->job_id; a changed pointer is what marks a new id to pass on.
      int32_t job_error = GetResponseFromXMLTextN(&ctx->job_id, reinterpret_cast<const char*>(rec->receive), count);
      if (ctx->job_id && ctx->job_id != before) setScannerAttr_JobID(ctx, jobIdValue(ctx->job_id));
      error = cnvOspaErrToLLDErr(job_error);
      const bool busy = dravix::activePolicies().transport.earlier_job_answers
                            ? error == code(kCatBusy, 3)
                            : error == code(kCatBusy, 20) || error == code(kCatBusy, 22);
      // The I/O mutex is already free during this sleep. Once the retries are used up, the busy
      // error stays in place and is returned.
      if (busy && retries <= kBusyRetryLimit) {
        Sleep(kBusyRetrySleepMs);
        ++retries;
        error = 0;
        continue;
      }
      if (!busy) clearEndJobError(id, &error);
      break;
    }

    bool retry = false, sense = false;
    error = dravix::decodeAnswerStatus(rec->receive, count, minResponseLength(ctx), retries, &retry, &sense);
    if (sense) {
      // Fetch the sense data before the read thread can exchange anything in between.
      error = senseWithMutexHeld(ctx, true, true);
    }
    pthread_mutex_unlock(&ctx->sync.io_mutex);
    if (!retry) break;
    Sleep(kBusyRetrySleepMs);
    ++retries;
  }

  // The job opened for this command is ended even when the command failed; an error from ending it
  // is reported when nothing failed earlier.
  if (single_job) {
    int r = job_mode ? call_jobEnd_forSingleCmd(ctx) : 0;
    if (r && !error) error = code(static_cast<uint16_t>(r), 201);
  }
  if (take_sequence) pthread_mutex_unlock(&ctx->sync.sequence_mutex);
  return error;
}

// A null ctx gives 0, as there is nowhere to store the code.
int start_command_sequence_with_busy_wait_and_LastError(LLDContext* ctx, CommandRecord* record) {
  uint16_t e = start_command_sequence_with_busy_wait(ctx, record);
  if (!ctx) return 0;
  dravix::storeErrorCode(ctx, e);
  return dravix::lastErrorCategory(ctx) == 0 ? 1 : 0;
}

uint16_t Get_NG_Error(LLDContext* ctx) {
  if (auto replaced = dravix::activePolicies().transport.sense) return replaced(ctx);
  if (!ctx || !ctx->sync.io_mutex_created) return code(dravix::kCatInvalid, 0);
  pthread_mutex_lock(&ctx->sync.io_mutex);
  uint16_t e = senseWithMutexHeld(ctx, true, true);
  pthread_mutex_unlock(&ctx->sync.io_mutex);
  return e;
}

uint16_t Get_NG_Error_Without_Mutex(LLDContext* ctx) {
  if (auto replaced = dravix::activePolicies().transport.sense_without_mutex) return replaced(ctx);
  if (!ctx) return code(dravix::kCatInvalid, 0);
  return senseWithMutexHeld(ctx, false, false);
}
