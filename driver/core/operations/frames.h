// Encoders and decoders of the scanner operations' device commands. Pure functions
// over byte spans: frames and blocks are built at explicit offsets (multi-byte fields
// big-endian, except the gamma points), answers are read only where they have bytes.
#ifndef DRAVIX_CORE_OPERATIONS_FRAMES_H
#define DRAVIX_CORE_OPERATIONS_FRAMES_H

#include <cstdint>

namespace dravix::ops {

enum : uint32_t {
  kFrameBytes = 16,
  kStatusHeaderBytes = 8,
  kGammaBlockBytes = 2072,
  kGammaPoints = 1024,
  kScanParameterBlockBytes = 72,
  kAGValues = 21,
  kAGRecordValues = 22,
  kAGAnswerBytes = 60,
  kAGBlockBytes = 68,
  kErrorBlockBytes = 32,
  kScannerStatusAnswerBytes = 24,
  kShortAnswerBytes = 16,
  kButtonRecordBytes = 64,
};

enum Opcode : uint8_t {
  kOpReserve = 0xDB,
  kOpRelease = 0xEF,
  kOpLamp = 0xD5,
  kOpAutoMode = 0xDD,
  kOpLampStatus = 0xD7,
  kOpAutoResult = 0xDE,
  kOpGamma = 0xEE,
  kOpScanParameter = 0xD8,
  kOpScannerStatus = 0xF3,
  kOpCalibrationStatus = 0xDA,
  kOpDataStatus = 0xDC,
  kOpCropStatus = 0xED,
  kOpGetAGData = 0xF5,
  kOpSetAGData = 0xEA,
  kOpPushButton = 0xEC,
  kOpHostError = 0xDF,
};

// The 16-byte frame {opcode, 0x20, 0..., big-endian length at 12}.
void encodeFrame(uint8_t* out, uint8_t opcode, uint32_t length);

// Last byte := two's complement of the 8-bit sum of block[header .. length-2];
// 0 when the header reaches the last byte.
void checksumBlock(uint8_t* block, uint32_t length, uint32_t header_length);
// True when block[header .. length-1] sums to 0 modulo 256 (or the checksum is the 0
// that a header reaching the last byte gives).
bool checksumValid(const uint8_t* block, uint32_t length, uint32_t header_length);

// Reserve: byte 3 is the lock code of the lock mode (0 -> 0, 1 -> 2, 2 -> 1).
void encodeReserveFrame(uint8_t* out, uint8_t lock_mode);
// Release: byte 6 is the stop flag.
void encodeReleaseFrame(uint8_t* out, bool stop);

// Lamp command byte 3: 1 for the film modes 4 and 8, else 0.
uint8_t lampCommandByte(uint8_t lamp_mode);
void encodeLampFrame(uint8_t* out, uint8_t lamp_byte);

// Lamp-status answer: true when the lamp of `mode` (1, 12: document; 4, 8: film) is ready.
bool lampReady(const uint8_t* answer, uint32_t count, uint8_t mode);
// Automatic-result answer byte 8 (0 when the answer is too short).
uint8_t autoDecision(const uint8_t* answer, uint32_t count);

// Gamma: point i := table[floor(i x 65535 / 1023)] for the 65536-entry table.
void sampleGammaPoints(const uint16_t* table, uint16_t* points);
// The 2072-byte block with the 1024 points (low byte first) and its checksum.
void encodeGammaBlock(uint8_t* out, const uint16_t* points, uint32_t header_length);

// Values the 72-byte scan-parameter block is computed from.
struct ScanParameterInputs {
  // Working copy fields.
  uint8_t source = 0;
  uint8_t bits = 0;
  uint8_t film_flag = 0;  // byte 23
  uint8_t film_type = 0;
  uint8_t option25 = 0;
  uint8_t option26 = 0;
  uint8_t scan_mode = 0;
  uint8_t mode_bytes[9] = {};  // bytes 28-36
  uint8_t option37 = 0;
  uint16_t x_resolution = 0;  // working resolutions, sent OR 0x8000
  uint16_t y_resolution = 0;
  uint32_t left = 0, top = 0, width = 0, height = 0;  // working area
  // Requested copy, used for double resolution.
  uint16_t requested_x = 0, requested_y = 0;
  uint32_t requested_left = 0, requested_top = 0, requested_width = 0, requested_height = 0;
  uint32_t conversion_resolution = 0;
  uint8_t lamp_mode = 0;
  bool double_resolution = false;
  bool odd_width = false;
  bool simple_read = false;
  uint32_t x_alignment = 1;
  uint32_t width_unit = 1;
  uint32_t colour_line_distance = 0;
  uint32_t stagger2 = 0;
  uint32_t stagger4_last = 0;  // fourth 4-row stagger count
  bool lens_adjust = false;    // the model's lens-adjust switch is 1
  uint16_t lens_id = 0;
  uint32_t header_length = 0;
};

struct ScanParameterArea {
  uint32_t left = 0, top = 0, width = 0, height = 0;
};

// value / (base / resolution) in integers; 0 where the divisor would be 0.
uint32_t scanResFromBase(uint32_t value, uint32_t base, uint32_t resolution);
// Height offset of a lens-adjust id at a y resolution (0 inside 2573..2624).
int32_t lensOffset(uint16_t lens_id, uint16_t y_resolution);

// Builds offsets 16-71 of the block over frame bytes that `out` already holds (the
// whole block is built when `with_frame`). False when a value has no encoding.
bool encodeScanParameterBlock(uint8_t* out, const ScanParameterInputs& in, ScanParameterArea* sent,
                              bool with_frame = true);

// Scanner-status (0xF3) answer condensed into the OPU record.
struct OpuDecoded {
  uint8_t record[8] = {};
  uint8_t unit_mode_a = 0;
  uint8_t unit_mode_b = 0;
  uint16_t lens_id = 0;
  bool feeder = false;
};
// Unit mode code of an answer byte: 1 -> 1, 2 -> 2, 4 -> 3, 8 -> 4, else 0.
uint8_t unitModeCode(uint8_t value);
// Returns 0 or the feeder error code ((103,0), (9,0), (118,0)); (155, 52) when the
// answer is shorter than the bytes it is read at. thread_status_38: the read thread's
// status bits are 0x38 (last page announced).
uint16_t decodeScannerStatus(const uint8_t* answer, uint32_t count, uint8_t support_method,
                             bool thread_status_38, OpuDecoded* out);
// Feeder status check of the same answer: 0, 250 (not valid), 103, 9, 118, 105.
uint16_t decodeFeederStatus(const uint8_t* answer, uint32_t count);

// Calibration state byte (answer byte 8).
uint8_t calibrationState(const uint8_t* answer, uint32_t count);
// Data status device value (big-endian at 8-11).
uint32_t dataStatusValue(const uint8_t* answer, uint32_t count);

// AG values i = 0 .. 20 from the 60-byte answer into values[0..20].
bool decodeAGAnswer(const uint8_t* answer, uint32_t count, uint16_t* values);
void encodeAGBlock(uint8_t* out, const uint16_t* values, uint32_t header_length);

// READBUTTONINDEX from the button state; false for an unknown state.
bool decodeButtonState(uint8_t state, uint8_t* index64);

// Host error block for an error kind (1, 2, 3 set bytes 16, 17, 18).
void encodeErrorBlock(uint8_t* out, uint16_t kind, uint32_t header_length);

}  // namespace dravix::ops

#endif
