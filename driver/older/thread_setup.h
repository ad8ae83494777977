// The page set-up that the read threads of generations 4 to 6 send themselves: the
// unit, memory, AG data, second gamma and scanning window (with their retries), the
// readiness poll and the feeder check.
#ifndef DRAVIX_OLDER_THREAD_SETUP_H
#define DRAVIX_OLDER_THREAD_SETUP_H

#include <atomic>
#include <cstdint>

#include "driver/core/command_record.h"
#include "driver/older/context.h"

namespace dravix::older {

// The command records of one thread, built once and deleted with the object.
struct ThreadCommands {
  CommandRecord* status = nullptr;
  CommandRecord* detail = nullptr;
  CommandRecord* memory = nullptr;  // generation 4
  CommandRecord* unit = nullptr;
  CommandRecord* ag = nullptr;
  CommandRecord* gamma = nullptr;   // generations 5 and 6
  CommandRecord* window = nullptr;

  ThreadCommands() = default;
  ~ThreadCommands();
  ThreadCommands(const ThreadCommands&) = delete;
  ThreadCommands& operator=(const ThreadCommands&) = delete;
  bool build(LLDContext_07* ctx, uint8_t generation);
};

enum : uint32_t {
  kSetUpAttempts = 30,
  kSetUpRetrySleepMs = 1000,
};

class ThreadSetUp {
 public:
  struct Result {
    bool cancelled;
    uint16_t code;
  };
  ThreadSetUp(LLDContext_07* ctx, uint8_t generation, int page, ThreadCommands& commands,
              const std::atomic<bool>& cancel, std::atomic<int32_t>& state);
  // The set-up loop, the readiness poll and the feeder check.
  Result run();

 private:
  enum class Road { Full, Window, SecondPart };
  Road road() const;
  uint16_t send(CommandRecord* record);
  uint16_t sendRoad(Road road);
  uint16_t poll(bool* cancelled);
  uint16_t feederCheck();
  bool sleep(uint32_t ms);  // true when cancelled
  bool cancelled() const { return cancel_.load(); }

  LLDContext_07* ctx_;
  uint8_t generation_;
  int page_;
  ThreadCommands& commands_;
  const std::atomic<bool>& cancel_;
  std::atomic<int32_t>& state_;
};

}  // namespace dravix::older

#endif
