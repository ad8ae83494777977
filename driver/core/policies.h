// What differs between the driver deliverables, as choices a deliverable's profile
// makes. Every field's zero value is the newest revision's behaviour, so a profile
// without policies (and every test that installs none) gets that behaviour.
#ifndef DRAVIX_CORE_POLICIES_H
#define DRAVIX_CORE_POLICIES_H

#include <cstdint>

struct LLDContext;
struct CommandRecord;
struct SCANPARAMETER;

namespace dravix {

inline constexpr uint32_t kRawLinearityValues = 6 * 65536;

// How errors are kept.
struct ErrorPolicy {
  // Errors are one number: stored as (number, 0), reported as number << 8, and 190 is
  // not remapped to 191.
  bool single_numbers;
};

// Sense data to an error code (category in the high byte). Each deliverable defines
// its own exported ErrorNumberTable and binds a lookup over its row type here; null
// uses the newest revision's rows.
struct SensePolicy {
  uint16_t (*lookup)(uint8_t sense_key, uint8_t asc, uint8_t ascq);
};

// The command exchange.
struct TransportPolicy {
  // A replacement command sequence with its busy wait and request sense (the earlier
  // revision's single-number exchange); null keeps the core's. When set, they are
  // called in place of start_command_sequence_with_busy_wait, Get_NG_Error and
  // Get_NG_Error_Without_Mutex and return the composed code.
  uint16_t (*busy_wait)(LLDContext* ctx, CommandRecord* record);
  uint16_t (*sense)(LLDContext* ctx);
  uint16_t (*sense_without_mutex)(LLDContext* ctx);
  // Busy reason 0x22 fails at once with (140, 1) instead of being retried.
  bool busy_0x22_fails;
  // The request sense in job mode is sent without a ModeShift before it.
  bool no_mode_shift_before_sense;
  // Job answers: "PCScanning" gives (140, 3), "DeviceBusy" (140, 4) and only the former
  // is retried; "RetryCommand" is not a known answer.
  bool earlier_job_answers;
};

// The exported layer's page sequence.
enum class PageCounter : uint8_t {
  kFromZero,      // counter 0 before the first page; the first call locks
  kFromMinusOne,  // -1 before the first page: the first call locks, then asks the OPU mode
  kNone,  // every call locks (-1 when already locked), asks the OPU mode once without
          // testing it, sets lamp and gamma; nothing is stopped between pages
};

struct PagePolicy {
  PageCounter counter;
  // The retry test leaves the last status in place, and a read retries only on 150.
  bool earlier_retry_test;
  bool no_feeder_centring;
  // Port name for every device; null: "NET" for usb_speed -1, else "USB".
  const char* port_name;
};

// Discovery.
struct DiscoveryPolicy {
  bool no_open_event;     // discovery sends no open event
  bool format1_only;      // format-2 items are never read (no job block)
  bool no_port_events;    // call_ExecEventProc does nothing
  // Reads the model's linearity file raw into a zeroed buffer of kRawLinearityValues
  // (six 65536-entry tables, applied line by line by AcquisitionPolicy::line_linearity);
  // false for a file too short. Null: the whole file is loaded and checked.
  bool (*read_raw_linearity)(unsigned short* tables, unsigned char* path);
  // The earlier ability record: 38 tags (no further feeder record, tag 39), firmware
  // text "1.0.0", and the extended flatbed height grown by 9600 / optical resolution.
  bool earlier_ability_record;
  bool no_model_name_text;  // main text 84 is not read (the model name comes from elsewhere)
};

// Acquisition.
struct AcquisitionPolicy {
  bool no_four_row_readers;  // no four-row staggered readers, no lens-adjust shifts
  bool completion_read_detail_zero;  // a failed completion read stores (155, 0), not (155, 50)
  // Every failure of the ring set-up surfaces as 152 (the set-up stores no error of its own).
  bool ring_setup_fails_as_memory;
  // Linearity of one delivered 48-bit device line, in place, from the six tables the
  // discovery loaded; null: linearity is folded into the tone tables per page.
  void (*line_linearity)(const uint16_t* tables, uint8_t* line, uint32_t length, const SCANPARAMETER* param);
};

// Scanner operations.
struct OperationPolicy {
  bool no_parameter_check;  // sources 4 and 5 always refused; CheckScanParameter accepts all
  bool no_lens_adjust_id;   // GetOPUMode does not read it; no lens offset on the height
  bool no_job_start_for_buttons;  // ReadPushButton does not start a job
  bool feeder_check_at_unlock;    // UnlockScanner checks the feeder after the thread ends
  // UnlockScanner sends the scanner-status command after the thread ends, then checks
  // a feeder; either failing fails the call.
  bool status_command_at_unlock;
  bool no_unlock_after_failed_reserve;  // LockScanner keeps what it has after a failed reserve
  // No auto-mode commands: the device decides through the lamp command (byte 3 = 2)
  // and reports its decision in byte 9 of the lamp status; mode 12 is not served.
  bool earlier_lamp;
  bool opu_from_answer_bytes;      // OPU byte 2 from answer bytes 9 and 10, whatever the model
  bool read_status_under_io_mutex;  // GetReadStatus reads the thread's state under the I/O mutex
  bool fixed_button_info;           // InitialButton reports flags 3, one button, second word 0
};

struct DriverPolicies {
  ErrorPolicy errors;
  SensePolicy sense;
  TransportPolicy transport;
  PagePolicy pages;
  DiscoveryPolicy discovery;
  AcquisitionPolicy acquisition;
  OperationPolicy operations;
};

// The running deliverable's policies (the newest revision's when none are installed).
const DriverPolicies& activePolicies();

}  // namespace dravix

#endif
