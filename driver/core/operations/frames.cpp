/*
 * Turns scanner requests into command bytes and picks values out of the answers, without touching
 * the device or the context. Block encoders put their payload behind the 16 bytes of encodeFrame
 * and call checksumBlock last, because a later write would spoil the sum. Decoders that take an
 * answer buffer compare the received count with the highest byte they read, as the payload starts
 * at byte 8. No state is kept between calls, and the caller's buffers must be as large as the
 * block constants say.
 */
#include "driver/core/operations/frames.h"

#include <cstring>

#include "driver/core/byte_order.h"
#include "driver/core/error_codes.h"

namespace dravix::ops {

// Clears only the 16 frame bytes, so fields inside the frame must be set after this call. For
// blocks, length counts the bytes behind the frame: 2072 - 16 = 2056 for gamma.
void encodeFrame(uint8_t* out, uint8_t opcode, uint32_t length) {
  std::memset(out, 0, kFrameBytes);
  out[0] = opcode;
  out[1] = 0x20;
  set_DWORD(out + 12, length);
}

// Bytes before header_length stay out of the sum. If the summed bytes are 0x10 and 0x20, the sum
// is 0x30 and 0xD0 is stored, which brings the total to 0x100, or 0 in eight bits.
void checksumBlock(uint8_t* block, uint32_t length, uint32_t header_length) {
  if (length == 0) return;
  if (header_length + 1 >= length) {
    block[length - 1] = 0;
    return;
  }
  uint8_t sum = 0;
  for (uint32_t i = header_length; i + 1 < length; ++i) sum = static_cast<uint8_t>(sum + block[i]);
  block[length - 1] = static_cast<uint8_t>(0x100 - sum);
}

bool checksumValid(const uint8_t* block, uint32_t length, uint32_t header_length) {
  if (length == 0) return false;
  if (header_length + 1 >= length) return block[length - 1] == 0;
  uint8_t sum = 0;
  // Runs one byte further than the loop in checksumBlock, so the stored checksum is included and
  // cancels the sum.
  for (uint32_t i = header_length; i < length; ++i) sum = static_cast<uint8_t>(sum + block[i]);
  return sum == 0;
}

void encodeReserveFrame(uint8_t* out, uint8_t lock_mode) {
  encodeFrame(out, kOpReserve, 0);
  out[3] = lock_mode == 1 ? 2 : lock_mode == 2 ? 1 : 0;
}

void encodeReleaseFrame(uint8_t* out, bool stop) {
  encodeFrame(out, kOpRelease, 0);
  out[6] = stop ? 1 : 0;
}

uint8_t lampCommandByte(uint8_t lamp_mode) { return (lamp_mode == 4 || lamp_mode == 8) ? 1 : 0; }

void encodeLampFrame(uint8_t* out, uint8_t lamp_byte) {
  encodeFrame(out, kOpLamp, 0);
  out[3] = lamp_byte;
}

bool lampReady(const uint8_t* answer, uint32_t count, uint8_t mode) {
  // The status byte is at offset 8, so an answer with just the header counts as not ready.
  if (count <= 8) return false;
  const uint8_t bits = answer[8];
  if (mode == 4 || mode == 8) return (bits & 0x02) != 0;
  return (bits & 0x01) != 0;
}

uint8_t autoDecision(const uint8_t* answer, uint32_t count) { return count > 8 ? answer[8] : 0; }

void sampleGammaPoints(const uint16_t* table, uint16_t* points) {
  // The product stays within 32 bits: 1023 x 65535 is 67,042,305. Point 1 takes entry 64, point
  // 512 entry 32799 and point 1023 the last entry, 65535.
  for (uint32_t i = 0; i < kGammaPoints; ++i) points[i] = table[i * 65535u / 1023u];
}

void encodeGammaBlock(uint8_t* out, const uint16_t* points, uint32_t header_length) {
  std::memset(out, 0, kGammaBlockBytes);
  encodeFrame(out, kOpGamma, kGammaBlockBytes - kFrameBytes);
  out[16] = 0x10;
  out[17] = 0;
  set_WORD(out + 18, 2052);
  for (uint32_t i = 0; i < kGammaPoints; ++i) {
    // Written by hand because set_WORD stores the high byte first. The points fill bytes 20 to
    // 2067; the bytes from there to the checksum at 2071 stay 0.
    out[20 + 2 * i] = static_cast<uint8_t>(points[i]);
    out[21 + 2 * i] = static_cast<uint8_t>(points[i] >> 8);
  }
  checksumBlock(out, kGammaBlockBytes, header_length);
}

// Both divisions drop their remainder. With base 4800 and resolution 300 the divisor is 16, so
// 40000 becomes 2500; resolution 700 gives divisor 6, the same as 800. A resolution above the base
// gives 0.
uint32_t scanResFromBase(uint32_t value, uint32_t base, uint32_t resolution) {
  if (resolution == 0) return 0;
  const uint32_t divisor = base / resolution;
  return divisor == 0 ? 0 : value / divisor;
}

// Ids below 2573 add lines and ids above 2624 take them away; id 0 gives no offset. At 2400, id
// 2500 gives 2 and id 2700 gives -2. Resolutions not listed give 0.
int32_t lensOffset(uint16_t lens_id, uint16_t y_resolution) {
  if (lens_id == 0 || (lens_id >= 2573 && lens_id <= 2624)) return 0;
  int32_t lines = 0;
  switch (y_resolution) {
    case 1200: lines = 1; break;
    case 2400: lines = 2; break;
    case 4800: lines = 4; break;
    case 9600: lines = 8; break;
    default: break;
  }
  return lens_id > 2624 ? -lines : lines;
}

// Use out and sent only when this returns true, as both may be partly written before a later value
// is refused. Without with_frame, bytes 0 to 15 must be final beforehand, since the checksum
// covers them from header_length on.
bool encodeScanParameterBlock(uint8_t* out, const ScanParameterInputs& in, ScanParameterArea* sent,
                              bool with_frame) {
  if (with_frame) {
    std::memset(out, 0, kScanParameterBlockBytes);
    encodeFrame(out, kOpScanParameter, kScanParameterBlockBytes - kFrameBytes);
  }
  uint8_t a, b, c, d;
  switch (in.source) {
    case 0: a = 1, b = 1, c = 1, d = 0; break;
    case 1:
    case 5: a = 2, b = 1, c = 1, d = 1; break;
    case 2:
      a = in.lamp_mode == 8 ? 3 : 4, b = 2, c = 1, d = 0;
      break;
    case 3:
    case 4:
      a = 2, b = 1, c = 3, d = (in.mode_bytes[0] & 0x04) ? 1 : 3;
      break;
    default: return false;
  }
  out[16] = a, out[17] = b, out[18] = c, out[19] = d;
  out[20] = in.option26 == 1 ? 1 : 0;
  out[21] = in.option25 == 0 ? 1 : 0;
  out[22] = in.option37 == 1 ? 1 : 0;
  // Inverted compared with its neighbours: the byte is 1 when option25 is 0.
  out[23] = 0;
  set_WORD(out + 24, static_cast<uint16_t>(in.x_resolution | 0x8000u));
  set_WORD(out + 26, static_cast<uint16_t>(in.y_resolution | 0x8000u));

  const uint32_t base = in.conversion_resolution;
  uint64_t l, t, w, h;
  if (!in.double_resolution) {
    l = scanResFromBase(in.left, base, in.x_resolution);
    w = uint64_t{scanResFromBase(in.width, base, in.x_resolution)} + (in.odd_width ? 1 : 0);
    t = scanResFromBase(in.top, base, in.y_resolution);
    h = scanResFromBase(in.height, base, in.y_resolution);
  } else {
    // Scaled at the requested resolution and then doubled, so the results are even. With base
    // 4800, a width of 1610 gives 100 at 300 and so 200, where scaling straight to 600 would give
    // 201. The 64-bit product keeps doubling from wrapping.
    l = 2ull * scanResFromBase(in.requested_left, base, in.requested_x);
    w = 2ull * scanResFromBase(in.requested_width, base, in.requested_x);
    t = 2ull * scanResFromBase(in.requested_top, base, in.requested_y);
    h = 2ull * scanResFromBase(in.requested_height, base, in.requested_y);
  }
  // A zero alignment or unit counts as 1, which keeps the divisions below defined.
  const uint64_t align = in.x_alignment ? in.x_alignment : 1;
  const uint64_t unit = in.width_unit ? in.width_unit : 1;
  // Left is rounded down, the width grows by the same amount to keep the right edge, and is then
  // rounded up to the unit. With alignment 8 and unit 16, left 100 and width 200 become 96 and
  // 204, then 208.
  uint64_t left = in.simple_read ? l : l - l % align;
  uint64_t width = w + (l - left);
  if (!in.simple_read) width = (width + unit - 1) / unit * unit;
  int64_t height = static_cast<int64_t>(h);
  if (!in.simple_read) {
    // A nonzero four-row stagger count replaces the two-row one; they are not added. Colour
    // distance 4 and stagger 2 add 2 x 4 + 2 = 10 lines.
    const uint64_t s = in.stagger4_last ? in.stagger4_last : in.stagger2;
    height += static_cast<int64_t>(2ull * in.colour_line_distance + s);
    if (in.lens_adjust) height += lensOffset(in.lens_id, in.y_resolution);
    if (height < 0) height = 0;  // a negative lens offset never wraps the height
  }
  // Must come before the casts to 32 bits, which would silently cut larger values.
  if (left > 0xFFFFFFFFull || width > 0xFFFFFFFFull || t > 0xFFFFFFFFull || height > 0xFFFFFFFFll) return false;
  set_DWORD(out + 28, static_cast<uint32_t>(left));
  set_DWORD(out + 32, static_cast<uint32_t>(t));
  set_DWORD(out + 36, static_cast<uint32_t>(width));
  set_DWORD(out + 40, static_cast<uint32_t>(height));
  // Reports the area as sent, after alignment and added lines, which can differ from the input
  // area.
  if (sent) {
    sent->left = static_cast<uint32_t>(left);
    sent->top = static_cast<uint32_t>(t);
    sent->width = static_cast<uint32_t>(width);
    sent->height = static_cast<uint32_t>(height);
  }

  switch (in.bits) {
    case 8:
    case 16: out[44] = 4; break;
    case 24:
    case 48: out[44] = 8; break;
    default: return false;
  }
  out[45] = in.bits;
  out[46] = 0;
  if (in.source == 2) {
    if (in.film_type == 0 || in.film_type == 4) out[46] = 1;
    else if (in.film_type == 1 || in.film_type == 5) out[46] = 2;
    else return false;
  }
  const uint8_t density = in.mode_bytes[1];
  if (density == 0) out[47] = 1;
  else if (density <= 2) out[47] = 2;
  else return false;
  out[48] = 0xFF;
  switch (in.scan_mode) {
    // Replaces the density code chosen above with 0, so this switch must follow it. A density
    // above 2 is refused even in this mode.
    case 0: out[47] = 0; set_WORD(out + 49, 0x8100); break;
    case 1: set_WORD(out + 49, 0x8200); break;
    case 2: set_WORD(out + 49, 0x8300); break;
    case 3: set_WORD(out + 49, 0x8400); break;
    default: return false;
  }
  out[51] = 2;
  out[52] = 1;
  out[53] = in.film_flag;
  std::memset(out + 54, 0, 4);
  std::memset(out + 58, 0, 8);
  out[64] = 1;
  // In mode 0 the bytes from 58 to 65 stay 0 except byte 64, which is 1.
  if (in.scan_mode != 0) {
    out[58] = in.mode_bytes[1];
    for (int i = 0; i < 5; ++i) out[59 + i] = in.mode_bytes[2 + i] ? 1 : 0;
    out[64] = in.mode_bytes[8];
    out[65] = 1;
  }
  std::memset(out + 66, 0, 5);
  checksumBlock(out, kScanParameterBlockBytes, in.header_length);
  return true;
}

uint8_t unitModeCode(uint8_t value) {
  switch (value) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    default: return 0;
  }
}

uint16_t decodeScannerStatus(const uint8_t* answer, uint32_t count, uint8_t support_method,
                             bool thread_status_38, OpuDecoded* out) {
  *out = OpuDecoded{};
  // The lens id ends at byte 22, so 23 bytes are needed.
  if (count < 23) return CreateDetailErrorCode(155, 52);
  out->unit_mode_a = unitModeCode(answer[19]);
  out->unit_mode_b = unitModeCode(answer[20]);
  out->lens_id = get_WORD(answer + 21);
  out->record[5] = out->unit_mode_a;
  out->record[6] = out->unit_mode_b;
  out->record[0] = (answer[8] >> 2) & 1;
  out->record[1] = (answer[8] >> 1) & 1;
  out->feeder = out->record[1] != 0;
  if (!out->feeder) return 0;
  const uint8_t state = answer[9];
  // The order sets the priority when several bits are on: 0x02 wins over 0x08, and 0x08 over 0x10.
  // The unit modes and lens id are already stored, so they hold even when an error is returned.
  if (state & 0x02) return CreateDetailErrorCode(103, 0);
  if (state & 0x08) return CreateDetailErrorCode(9, 0);
  if (state & 0x10) return CreateDetailErrorCode(118, 0);
  uint8_t byte2 = 0;
  if (support_method & 0x04) {
    // With duplex support, the state's low bit counts only if byte 10 is 1; otherwise the result
    // is 0x10.
    byte2 = answer[10] == 1 ? (state & 0x01) : 0x10;
  } else if (support_method & 0x02) {
    byte2 = state;
  }
  if (byte2 == 0 && thread_status_38) byte2 = 1;
  out->record[2] = byte2;
  return 0;
}

// Returns bare category codes, without the detail that decodeScannerStatus packs in. Code 105
// needs the low bit of both byte 9 and byte 10.
uint16_t decodeFeederStatus(const uint8_t* answer, uint32_t count) {
  if (count < 11 || !(answer[8] & 0x02)) return 250;
  const uint8_t state = answer[9];
  if (state & 0x02) return 103;
  if (state & 0x08) return 9;
  if (state & 0x10) return 118;
  if ((state & 0x01) && (answer[10] & 0x01)) return 105;
  return 0;
}

uint8_t calibrationState(const uint8_t* answer, uint32_t count) { return count > 8 ? answer[8] : 0; }

uint32_t dataStatusValue(const uint8_t* answer, uint32_t count) {
  // A short answer gives 0, which the caller can't tell from a device value of 0.
  if (count < 12) return 0;
  return get_DWORD(answer + 8);
}

bool decodeAGAnswer(const uint8_t* answer, uint32_t count, uint16_t* values) {
  // Needs 8 + 2 x 21 = 50 bytes; a shorter answer leaves values untouched.
  if (count < kStatusHeaderBytes + 2 * kAGValues) return false;
  for (uint32_t i = 0; i < kAGValues; ++i) {
    values[i] = get_WORD(answer + 8 + 2 * i);
  }
  return true;
}

void encodeAGBlock(uint8_t* out, const uint16_t* values, uint32_t header_length) {
  std::memset(out, 0, kAGBlockBytes);
  encodeFrame(out, kOpSetAGData, kAGBlockBytes - kFrameBytes);
  for (uint32_t i = 0; i < kAGValues; ++i) set_WORD(out + 16 + 2 * i, values[i]);
  checksumBlock(out, kAGBlockBytes, header_length);
}

bool decodeButtonState(uint8_t state, uint8_t* index64) {
  // State 0 succeeds with an all-zero record, so the return value alone separates it from an
  // unknown state.
  std::memset(index64, 0, kButtonRecordBytes);
  switch (state) {
    case 0: return true;
    case 1: index64[0] = 0x80, index64[3] = 1; return true;
    case 2: index64[0] = 0x80, index64[3] = 2; return true;
    case 0xFF: index64[0] = 0x80, index64[3] = 4; return true;
    default: return false;
  }
}

void encodeErrorBlock(uint8_t* out, uint16_t kind, uint32_t header_length) {
  std::memset(out, 0, kErrorBlockBytes);
  encodeFrame(out, kOpHostError, kErrorBlockBytes - kFrameBytes);
  // Kind 2 sets byte 17; a kind outside the range leaves the payload zero.
  if (kind >= 1 && kind <= 3) out[15 + kind] = 1;
  checksumBlock(out, kErrorBlockBytes, header_length);
}

}  // namespace dravix::ops
