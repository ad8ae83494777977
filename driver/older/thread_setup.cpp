/*
 * Prepares the device for one page from inside a read thread. ThreadCommands encodes the records
 * from the context beforehand; ThreadSetUp::run then picks a road (which of the records this page
 * needs), sends it, polls until the device is ready and finally asks for feeder errors. A
 * kErrCommand from any of these stages starts another attempt, while other errors end the set-up.
 * The cancel flag is checked between attempts and around each sleep, but not between the commands
 * of a road.
 */
#include "driver/older/thread_setup.h"

#include <cstring>

#include "driver/older/blocks.h"
#include "driver/older/commands.h"
#include "driver/older/error_numbers.h"
#include "driver/older/generation.h"
#include "driver/older/read_thread.h"
#include "driver/older/scan_parameter.h"
#include "driver/older/status_bits.h"
#include "driver/older/transport.h"

namespace dravix::older {

namespace {

uint32_t pollLimit(const LLDContext_07* ctx, uint32_t sleep_ms) {
  // The device is ready within its calibration and warm-up waits.
  const uint32_t seconds = uint32_t{ctx->ability->calibration_wait} + ctx->ability->warmup_wait;
  // Without stated waits 450 s are assumed. Polling every 10 ms then gives 450000 / 10 + 1 = 45001
  // queries, every 1000 ms gives 451; the extra one falls at the end of the time.
  const uint32_t total_ms = (seconds ? seconds : 450) * 1000u;
  return total_ms / sleep_ms + 1;
}

}  // namespace

ThreadCommands::~ThreadCommands() {
  // A build fills either memory or gamma, so null pointers come through here as well and
  // deleteCommandRecord has to accept them.
  for (CommandRecord* r : {status, detail, memory, unit, ag, gamma, window}) deleteCommandRecord(r);
}

// Call it once per object: a second call would overwrite the pointers without deleting their
// records. After a false return the records made so far stay in the fields for the destructor.
bool ThreadCommands::build(LLDContext_07* ctx, uint8_t generation) {
  status = newCommand(Command::GetScannerStatus, generation);
  detail = newCommand(Command::DetailScanToHost, generation);
  unit = newCommand(Command::SetScannerUnit, generation);
  ag = newCommand(Command::SetAGData, generation);
  window = newCommand(Command::SetScanningWindow, generation);
  if (!status || !detail || !unit || !ag || !window) return false;
  if (generation == kGeneration4) {
    memory = newCommand(Command::SetMemory, generation);
    if (!memory) return false;
  } else {
    gamma = newCommand(Command::SetSecondGamma, generation);
    if (!gamma) return false;
    const uint32_t copied = generation == kGeneration5 ? 4096 : 2048;
    // The encoder reads from the context's table, so a table shorter than this generation needs is
    // refused first.
    if (ctx->gamma_points_bytes < copied) return false;
    encodeSecondGamma(generation, ctx->gamma_points, gamma->send, gamma->send_length);
  }
  uint16_t values[21];
  std::memcpy(values, ctx->ag_block, sizeof values);
  encodeAGData(generation, values, ag->send, ag->send_length);
  const char* name = encodeScannerUnit(generation, ctx->working->source, ctx->flags[kFlagBothSides], unit->send,
                                       unit->send_length);
  unit->name = name;
  DeviceWindow w{};
  if (!buildScanningWindow(ctx, window->send, &w)) return false;
  return true;
}

ThreadSetUp::ThreadSetUp(LLDContext_07* ctx, uint8_t generation, int page, ThreadCommands& commands,
                         const std::atomic<bool>& cancel, std::atomic<int32_t>& state)
    : ctx_(ctx), generation_(generation), page_(page), commands_(commands), cancel_(cancel), state_(state) {}

// True means cancelled. A cancel that arrives during the wait is noticed only when the wait is
// over, so the longest sleep bounds the delay.
bool ThreadSetUp::sleep(uint32_t ms) {
  if (cancelled()) return true;
  myMilliSleep(ms);
  return cancelled();
}

ThreadSetUp::Road ThreadSetUp::road() const {
  const uint8_t source = ctx_->working->source;
  // Set when the previous page end announced a further page; the feeder of generation 5 and all
  // sources of generation 6 can then skip the commands already sent.
  const bool next_page = ctx_->page_end_record->bytes[3] == 1;
  switch (generation_) {
    case kGeneration4:
      return page_ == 0 ? Road::Full : Road::Window;
    case kGeneration5:
      if (source == 0 || source == 2) return Road::Full;
      if (feederSource(source)) return next_page ? Road::Window : Road::Full;
      return Road::Window;
    default:
      return next_page ? Road::SecondPart : Road::Full;
  }
}

uint16_t ThreadSetUp::send(CommandRecord* record) { return start_command_sequence_with_busy_wait(ctx_, record); }

uint16_t ThreadSetUp::sendRoad(Road r) {
  const SCANPARAMETER_07& w = *ctx_->working;
  const bool film_flag = w.film_flag != 0;
  const bool film = w.source == 2;
  uint16_t e = 0;
  // Keeps the first error: once e is set, the remaining steps of the road send nothing.
  auto step = [&](CommandRecord* rec) {
    if (!e) e = send(rec);
  };
  if (r == Road::Window) {
    step(commands_.window);
    return e;
  }
  if (generation_ == kGeneration4) {
    if (film_flag) step(commands_.ag);
    // One record carries both memory commands, first 0 and then memory_value. It is encoded anew
    // on each attempt because the previous one may have left memory_value in it.
    encodeSetMemory(0, commands_.memory->send, commands_.memory->send_length);
    step(commands_.memory);
    if (!e) {
      encodeSetMemory(ctx_->device_info->memory_value, commands_.memory->send, commands_.memory->send_length);
      step(commands_.memory);
    }
    step(commands_.detail);
    step(commands_.unit);
    step(commands_.window);
    return e;
  }
  if (r == Road::Full) {
    step(commands_.detail);
    step(commands_.unit);
    if (generation_ == kGeneration5) {
      if (film_flag) step(commands_.ag);
      if (!film) step(commands_.gamma);
      step(commands_.window);
      return e;
    }
    if (!film) step(commands_.gamma);  // generation 6, first part
    return e;
  }
  if (film_flag) step(commands_.ag);  // generation 6, second part
  step(commands_.window);
  return e;
}

uint16_t ThreadSetUp::poll(bool* was_cancelled) {
  *was_cancelled = false;
  const uint32_t sleep_ms = generation_ == kGeneration4 ? 1000 : 10;
  if (generation_ != kGeneration4 && sleep(100)) {
    *was_cancelled = true;
    return 0;
  }
  const uint32_t limit = pollLimit(ctx_, sleep_ms);
  for (uint32_t i = 0; i < limit; ++i) {
    uint8_t data[kStatusDataBytes];
    const uint16_t e = queryScannerStatus(ctx_, data);
    // Stored after each query, even a failed one, so the state moves on as soon as the device has
    // been asked.
    state_.store(kStateReading);
    if (e) return e;
    const bool calibrated = calibrationFinished(generation_, data, *ctx_->current);
    // Sensor type 0 must also report its unit ready; for other types finished calibration is
    // enough.
    const bool ready = ctx_->ability->sensor_type == 0
                           ? calibrated && unitReady(generation_, data, ctx_->working->source)
                           : calibrated;
    if (ready) return 0;
    if (sleep(sleep_ms)) {
      *was_cancelled = true;
      return 0;
    }
  }
  return kErrBusyTooLong;
}

uint16_t ThreadSetUp::feederCheck() {
  uint8_t data[kStatusDataBytes];
  const uint16_t e = queryScannerStatus(ctx_, data);
  if (e) return e;
  const uint16_t code = threadFeederCode(generation_, data);
  // Only these two codes stop a page, and only when it comes from a feeder; any other code is
  // dropped.
  if (feederSource(ctx_->working->source) && (code == kErrNoDocument || code == kErrFeederJam)) return code;
  return 0;
}

ThreadSetUp::Result ThreadSetUp::run() {
  uint32_t attempts = 0, second_attempts = 0;
  const Road first = road();
  for (;;) {
    if (cancelled()) return {true, 0};
    // Every road counts its attempts and sleeps 1 s before each but the first.
    if (attempts > 0 && sleep(kSetUpRetrySleepMs)) return {true, 0};
    if (attempts == kSetUpAttempts) return {false, kErrCommand};
    ++attempts;
    uint16_t e = 0;
    if (generation_ == kGeneration6) {
      // The road is chosen once, so a retry of a first page repeats this part even if only the
      // second part or the poll failed.
      if (first == Road::Full) e = sendRoad(Road::Full);
      if (!e) {
        if (second_attempts == kSetUpAttempts) return {false, kErrCommand};
        e = sendRoad(Road::SecondPart);
        if (e == kErrCommand) ++second_attempts;
      }
    } else {
      e = sendRoad(first);
    }
    if (e == kErrCommand) continue;
    if (e) return {false, e};
    bool was_cancelled = false;
    e = poll(&was_cancelled);
    if (was_cancelled) return {true, 0};
    if (e == kErrCommand) {
      if (generation_ == kGeneration6) ++second_attempts;
      continue;
    }
    if (e) return {false, e};
    e = feederCheck();
    if (e == kErrCommand) continue;
    return {false, e};
  }
}

}  // namespace dravix::older
