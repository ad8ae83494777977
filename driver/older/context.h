// The device context of the older driver and the records it owns.
#ifndef DRAVIX_OLDER_CONTEXT_H
#define DRAVIX_OLDER_CONTEXT_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "driver/core/context.h"  // SignalGroup
#define DRAVIX_OLDER_TABLES_ONLY
#include "dravix_older_driver.h"
#undef DRAVIX_OLDER_TABLES_ONLY

namespace dravix::older {

class ReadThread;

// The 44-byte scan request.
struct SCANPARAMETER_07 {
  uint16_t x_resolution;
  uint16_t y_resolution;
  uint32_t left;  // base-resolution units
  uint32_t top;
  uint32_t width;
  uint32_t height;
  uint8_t source;  // 0 flatbed, 1 and 5 feeder, 2 film unit, 3 and 4 feeder both sides
  uint8_t bits;    // per pixel: 1, 8, 16, 24 or 48
  uint8_t byte22;
  uint8_t film_flag;
  uint8_t film_type;  // 0 or 4 positive, 1 or 5 negative
  uint8_t byte25;
  uint8_t byte26;
  uint8_t scan_mode;
  uint8_t byte28;  // bit 2: the second feeder kind
  uint8_t rest[15];  // bytes 29..43; byte 37 is rest[8]
};
static_assert(sizeof(SCANPARAMETER_07) == 44, "the scan request is 44 bytes");

inline uint8_t requestByte37(const SCANPARAMETER_07& r) { return r.rest[8]; }

inline bool feederSource(uint8_t source) { return source == 1 || source == 3 || source == 4; }
inline bool flatbedOrFilm(uint8_t source) { return source == 0 || source == 2; }

// The page-end record; byte 3 set: the next feeder page follows.
struct DIRECTIONCONTROL {
  uint8_t bytes[8];
};

struct tagDataStatus {
  uint32_t bytes_per_line;
  uint32_t lines;
  uint32_t scan_line_time;
};

// 2-D filter weights of the current resolution (row stride 7).
struct FilterParam07 {
  uint8_t columns;
  uint8_t rows;
  int8_t weights[7][7];
};

// Flag block bytes.
enum FlagIndex : int {
  kFlagNetwork = 0,
  kFlagScanStarted = 1,  // under the I/O mutex: the read threads clear it
  kFlagStopSent = 2,     // under the I/O mutex: the read threads' clean-up sets it
  kFlagBothSides = 3,
  kFlagLockMode = 4,
  kFlagInfrared = 7,
  kFlagHalfWidth = 9,
  kFlagOddWidth = 10,
  kFlagCount = 11,
};

enum : uint32_t { kToneTableBytes = 0x20000, kRequestBytes = 44, kAGBlockBytes = 44 };

struct LLDContext_07 {
  pthread_mutex_t io_mutex;
  bool io_mutex_created;
  SignalGroup start_reading;
  SignalGroup page_end;
  uint8_t* filter_record;  // 8 bytes
  void* line_filter;
  FilterParam07 filter_param;
  uint16_t* tone[3];
  ReadThread* read_thread;
  uint8_t* gamma_points;  // 2 x device information gamma points bytes
  uint32_t gamma_points_bytes;
  SCANPARAMETER_07* working;
  SCANPARAMETER_07* caller;
  uint8_t* ag_block;
  DIRECTIONCONTROL* page_end_record;
  DeviceInfo_07* device_info;
  SCANNERABILITYXP_struct_07* ability;
  int32_t resolution_count;
  ResolutionInfo_07** resolutions;
  ResolutionInfo_07* current;  // its weights are owned (int32_t, rows x columns)
  uint32_t read_calls;
  uint32_t device_left;
  uint32_t device_width;
  uint32_t device_lines;
  uint8_t generation;
  std::atomic<uint8_t> feeder_state;  // page bits of the last read answer
  std::atomic<uint16_t> last_error;
  uint32_t lines_delivered;
  uint32_t reads_this_scan;
  uint8_t lamp_mode;
  uint8_t* flags;  // kFlagCount bytes
  uint8_t* stretch;
  uint32_t stretch_bytes;
};

inline void Entry_LastError(LLDContext_07* ctx, uint16_t code) {
  if (ctx) ctx->last_error.store(code);
}
inline uint16_t lastError(const LLDContext_07* ctx) { return ctx ? ctx->last_error.load() : 0; }

}  // namespace dravix::older

#endif
