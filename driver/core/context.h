// The device context behind the opaque handle of every internal operation, with its
// sub-blocks. One context per device, created by discovery and freed by terminate.
#ifndef DRAVIX_CORE_CONTEXT_H
#define DRAVIX_CORE_CONTEXT_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "driver/core/error_store.h"
#include "driver/core/model_records.h"
#include "driver/core/scan_records.h"
#include "driver/core/subsystem_hooks.h"

class ReadThread;  // the read thread of one page
struct FENTORINFO;  // model-table query state

// Two mutexes, a condition variable and a flag: one signal between the caller's thread
// and the read thread. `created` records which primitives exist so that tear-down after
// a partial set-up destroys only those.
struct SignalGroup {
  pthread_mutex_t wait_mutex;
  pthread_mutex_t flag_mutex;
  pthread_cond_t cond;
  int32_t flag;
  int32_t waiter;
  uint8_t created;  // kSignal* bits
};

enum SignalCreated : uint8_t { kSignalWaitMutex = 1, kSignalFlagMutex = 2, kSignalCond = 4 };

struct SyncBlock {
  pthread_mutex_t io_mutex;        // one command and its answer
  pthread_mutex_t sequence_mutex;  // one whole command with its retries; before io_mutex
  bool io_mutex_created;
  bool sequence_mutex_created;
  SignalGroup start_reading;  // group A
  SignalGroup page_end;       // group B
  SignalGroup thread_ready;   // group C: read thread initialised
};

// Per-context flags (byte positions of the original 20-byte block in comments). Some
// are shared with the read thread, so every flag is atomic.
struct FlagBlock {
  std::atomic<uint8_t> network_port{0};       // 0
  std::atomic<uint8_t> lock_mode{0};          // 1
  std::atomic<uint8_t> double_resolution{0};  // 2
  std::atomic<uint8_t> linearity{0};          // 3
  std::atomic<uint8_t> infrared{0};           // 4
  std::atomic<uint8_t> line_hook{0};          // 5
  std::atomic<uint8_t> line_filter{0};        // 6
  std::atomic<uint8_t> half_width{0};         // 7
  std::atomic<uint8_t> odd_width{0};          // 8
  std::atomic<uint8_t> simple_read{0};        // 9
  std::atomic<uint8_t> reserved10{0};         // 10
  std::atomic<uint8_t> read_thread_flag{0};   // 11
  std::atomic<uint8_t> unlock_drain{0};       // 12
  std::atomic<uint8_t> expand16{0};           // 13
  std::atomic<uint8_t> tone_tables{0};        // 14
  std::atomic<uint8_t> reading_started{0};    // 15
  std::atomic<uint8_t> job_started{0};        // 16
  std::atomic<uint8_t> mode_shifted{0};       // 17
  std::atomic<uint8_t> open_event_sent{0};    // 18
  std::atomic<uint8_t> stop_flag_request{0};  // 19: sense 110 on a feeder source
};

enum { kButtonTableSize = 11 };

// Job-mode attributes of format-2 model tables.
struct JobBlock {
  uint8_t job_mode;       // 1: XML job commands are used
  uint8_t mode_106;       // byte 1
  uint8_t attribute_121;  // byte 2
  uint8_t button_count;   // byte 3
  uint8_t* button_table;  // kButtonTableSize entries
  uint8_t sensor_attr_a;  // byte 8
  uint8_t sensor_attr_b;  // byte 9
  uint8_t multi_tg;       // byte 10: 1 sets SUPPORT MultiTG
  uint8_t attribute_122;  // byte 11
};

// Extended model data of format-2 model tables.
struct ExtendedModelData {
  uint32_t conversion_resolution;  // word 0
  uint8_t parameter_check;         // byte 4: the scan-parameter check is on
  int32_t flatbed_area[4];         // byte 8
  int32_t feeder_area[4];          // byte 24
  int32_t feeder_duplex_area[4];   // byte 40
};

// Acquisition state words used by the scanner operations and the read path. Their
// users add what they need here.
struct AcquisitionState {
  uint8_t segment_mode;
  uint8_t last_lamp_mode;
  uint8_t unit_mode_a;
  uint8_t unit_mode_b;
  uint16_t lens_adjust_id;
  uint32_t expected_lines;
  void* acquisition_buffer;
  SubResList_struct* sub_resolutions;
  // Scanner operations.
  uint8_t lamp_mode;       // as last given to SetLamp
  uint8_t auto_judgement;                    // automatic mode: 0 document, 1 film
  ResolutionInfo_struct current_resolution;  // the page's record, owns its matrix and list
  uint32_t sent_left, sent_width, sent_height;  // scan area of the last parameter block
  uint16_t* host_tone_tables[3];  // the host's channel tables, kept to compose linearity per page
  // Read progress of the page, kept by ReadScan and reported by GetReadStatus.
  uint32_t delivered_lines;
  uint32_t last_request_length;
  uint32_t simple_read_count;
  uint32_t last_chunk;
  // Masked status bits (0x38) of the last read answer, written by the read thread
  // under the I/O mutex. They outlive the page's thread, so the next page's feeder
  // query still sees a last page; only the wait for a thread's end clears them.
  std::atomic<uint8_t> status_bits{0};
  void* judgement;  // the automatic judgement of the last preview, freed with the context
};

enum { kPortNameSize = 256, kJobIdMaxLength = 16 };

struct LLDContext {
  // Acquisition handles.
  void* line_filter;
  void* colour_stage;
  // Synchronisation.
  SyncBlock sync;
  // Tone tables (65536 16-bit entries each), the read thread, the 8-to-16-bit table.
  uint16_t* tone_tables[3];
  ReadThread* read_thread;
  uint16_t* expansion_table;
  // Scan records.
  SCANPARAMETER* scan_param;       // working copy
  SCANPARAMETER* requested_param;  // as requested
  DIRECTIONCONTROL* direction;
  DeviceInfo_struct* device_info;
  SCANNERABILITYXP* ability;
  ResolutionInfo_struct* resolutions;
  uint32_t resolution_count;
  AcquisitionState acq;
  // Last error.
  LastError last_error;
  // Flags and work buffers (freed at stop and terminate).
  FlagBlock* flags;
  void* work_buffers[2];
  char port_name[kPortNameSize];
  // Model-table block.
  FENTORINFO* fentor;
  void* table_scratch;
  uint32_t format_type;
  // Job-mode data.
  JobBlock* job;
  ExtendedModelData* extended;
  char* job_id;  // held between StartJob and EndJob
  uint32_t* platform_record;
  // The subsystem bindings the context was created with.
  const dravix::CoreHooks* hooks;
};

// 1 when ctx is usable by an operation.
int check_LLDContext(const LLDContext* ctx);

// A new zeroed context bound to the active profile's hooks, or null.
LLDContext* newLLDContext();

// Sub-blocks of the context; freeMemoryLLDC releases all and the context itself.
int allocMemoryLLDC(LLDContext* ctx);
void freeMemoryLLDC(LLDContext* ctx);

void Deallocate_Memory(void** pointer);
void freeParamInfo(ParamInfo_struct** info);
void freeSubRes(SubResList_struct** list);

// Frees the ability record's allocated blocks (not the record).
void freeAbilityBlocks(SCANNERABILITYXP* ability);

// Mutexes and signal groups.
int createIOMutex(LLDContext* ctx);
void CloseInterface(LLDContext* ctx);
int signalInit(LLDContext* ctx);
namespace dravix {
// One signal group's two mutexes and condition (flag and waiter cleared), and their
// end; the end destroys only what was made.
bool initSignalGroup(SignalGroup& group);
bool destroySignalGroup(SignalGroup& group);
}  // namespace dravix
int signalDestroy(LLDContext* ctx);
void unlockMutexForMac(pthread_mutex_t* mutex);

namespace dravix {

inline bool jobMode(const LLDContext* ctx) { return ctx->job && ctx->job->job_mode == 1; }

}  // namespace dravix

#endif
