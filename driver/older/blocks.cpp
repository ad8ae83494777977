/*
 * Fills the set-command blocks of the older scanners in buffers the caller provides. The scan
 * parameter and scanning window encoders clear the buffer, build the frame themselves and report
 * the rounded area through DeviceWindow, which can differ from the requested one. The other
 * encoders write only some payload bytes, so the caller must have built the frame and set the
 * remaining bytes beforehand. Each encoder sets the checksum last, once its payload is complete.
 * gammaPoints1024 stands apart and reduces a full gamma table to device points.
 */
#include "driver/older/blocks.h"

#include <cstring>

#include "driver/core/byte_order.h"
#include "driver/core/command_record.h"
#include "driver/older/generation.h"

namespace dravix::older {

namespace {

// A step of 0 means no alignment and returns the value unchanged, which also avoids a division by
// zero.
uint32_t roundDown(uint32_t v, uint32_t m) { return m ? v - v % m : v; }
uint32_t roundUp(uint32_t v, uint32_t m) { return m ? (v + m - 1) / m * m : v; }

bool supportedDepth(uint8_t bits) { return bits == 8 || bits == 24 || bits == 48; }

void bitsCode(uint8_t bits, uint8_t* out) {
  out[0] = bits == 8 ? 4 : 8;
  out[1] = bits;
}

// Gray widths go up to a multiple of 12, colour widths to a multiple of 4: 100 becomes 108 in gray
// and stays 100 in colour. A minimum should itself be such a multiple, as it is applied after the
// rounding.
uint32_t depthWidth(uint32_t width, uint8_t bits, uint32_t minimum_colour, uint32_t minimum_gray) {
  uint32_t w = bits == 8 ? roundUp(width, 12) : roundUp(width, 4);
  const uint32_t minimum = bits == 8 ? minimum_gray : minimum_colour;
  return w < minimum ? minimum : w;
}

void putLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

uint8_t filmCode(uint8_t source, uint8_t film_type, uint8_t film_flag, bool use_film_flag) {
  if (source != 2) return 0;
  // This test comes before the film type, so type 0 with flag 0 gives 2 here but 1 when the flag
  // is not used.
  if (use_film_flag && film_flag == 0) return 2;
  if (film_type == 0 || film_type == 4) return 1;
  if (film_type == 1 || film_type == 5) return 2;
  return 0;
}

bool encodeScanParameter(const WindowInput& in, uint8_t* b, DeviceWindow* window, const char** name) {
  // Tested before anything is written, so on false the block, window and name keep their old
  // contents.
  if (!supportedDepth(in.bits)) return false;
  std::memset(b, 0, kScanParameterBytes);
  // Must follow the memset, which would wipe the frame. The payload is the 56 bytes after the
  // 16-byte frame.
  buildCommandFrame(b, 0xD8, kScanParameterBytes - 16);
  uint8_t kind[4] = {1, 1, 1, 0};
  auto setKind = [&kind](uint8_t a, uint8_t b1, uint8_t c, uint8_t d) {
    kind[0] = a;
    kind[1] = b1;
    kind[2] = c;
    kind[3] = d;
  };
  *name = "Set Scan Parameter(Book)";
  switch (in.source) {
    case 1: case 5:
      setKind(2, 1, 1, 1);
      *name = "Set Scan Parameter(ADF)";
      break;
    case 2:
      setKind(in.lamp_mode == 8 ? 3 : 4, 2, 1, 0);
      *name = "Set Scan Parameter(TPU)";
      break;
    case 3: case 4:
      setKind(2, 1, 3, (in.byte28 & 4) ? 1 : 3);
      *name = "Set Scan Parameter(ADF Both Side)";
      break;
    // Any other source keeps the flatbed values and the Book name set above.
    default:
      break;
  }
  std::memcpy(b + 16, kind, 4);
  b[20] = in.byte26 == 1 ? 1 : 0;
  // The sense is inverted: a request byte of 0 sets this one to 1.
  b[21] = in.byte25 == 0 ? 1 : 0;
  set_WORD(b + 24, static_cast<uint16_t>(in.x_resolution | in.resolution_flag));
  set_WORD(b + 26, static_cast<uint16_t>(in.y_resolution | in.resolution_flag));
  window->left = roundDown(in.left_pixels, 32);
  // The pixels gained by moving the left edge are added before rounding, so the right edge stays
  // covered. Left 100 and width 200 give left 96 and width 224, spanning 96 to 320.
  window->width = roundUp(in.width_pixels + in.left_pixels - window->left, 32);
  window->lines = in.device_lines;
  set_DWORD(b + 28, window->left);
  set_DWORD(b + 32, in.top_lines);
  set_DWORD(b + 36, window->width);
  set_DWORD(b + 40, window->lines);
  bitsCode(in.bits, b + 44);
  // The film flag does not affect the code here; it is sent separately in byte 53.
  b[46] = filmCode(in.source, in.film_type, in.film_flag, false);
  b[48] = 0xFF;
  set_WORD(b + 49, 0x8100);
  b[51] = 2;
  b[52] = 1;
  b[53] = in.film_flag;
  setBlockChecksum(b, kScanParameterBytes, 16);
  return true;
}

bool encodeScanningWindow(uint8_t generation, const WindowInput& in, uint8_t film_code, uint8_t* b,
                          DeviceWindow* window) {
  if (!supportedDepth(in.bits)) return false;
  std::memset(b, 0, kWindowBytes);
  buildCommandFrame(b, 0xDE, kWindowBytes - 16);
  set_WORD(b + 20, static_cast<uint16_t>(in.x_resolution | in.resolution_flag));
  set_WORD(b + 22, static_cast<uint16_t>(in.y_resolution | in.resolution_flag));
  window->left = in.left_align ? roundDown(in.left_pixels, in.left_align) : in.left_pixels;
  // Generation 5 rounds by depth and has a minimum: 10 gray pixels become 12, then 24. Otherwise
  // the width is rounded to the device's own alignment, or taken as it is when that is 0.
  if (generation == kGeneration5) {
    window->width = depthWidth(in.width_pixels, in.bits, 8, 24);
  } else {
    window->width = in.width_align ? roundUp(in.left_pixels - window->left + in.width_pixels, in.width_align)
                                   : in.width_pixels;
  }
  window->lines = in.device_lines;
  set_DWORD(b + 24, window->left);
  set_DWORD(b + 28, in.top_lines);
  set_DWORD(b + 32, window->width);
  set_DWORD(b + 36, window->lines);
  bitsCode(in.bits, b + 40);
  b[42] = film_code;
  b[48] = 0xFF;
  set_WORD(b + 51, 0x8100);
  b[54] = 2;
  b[55] = 1;
  b[56] = in.film_flag;
  setBlockChecksum(b, kWindowBytes, 16);
  return true;
}

bool encodeScanningWindow2004(const WindowInput& in, uint8_t film_code, uint8_t* b, DeviceWindow* window) {
  if (!supportedDepth(in.bits)) return false;
  std::memset(b, 0, kWindowBytes2004);
  // This generation has a 10-byte frame, written by hand; the length word holds the 46 bytes that
  // follow it.
  b[0] = 0xDE;
  b[1] = 0x20;
  set_WORD(b + 7, kWindowBytes2004 - 10);
  set_WORD(b + 14, static_cast<uint16_t>(in.x_resolution | in.resolution_flag));
  set_WORD(b + 16, static_cast<uint16_t>(in.y_resolution | in.resolution_flag));
  window->left = in.left_pixels;
  // Minimums of 0 leave only the rounding by depth.
  window->width = depthWidth(in.width_pixels, in.bits, 0, 0);
  window->lines = in.device_lines;
  set_DWORD(b + 18, window->left);
  set_DWORD(b + 22, in.top_lines);
  set_DWORD(b + 26, window->width);
  set_DWORD(b + 30, window->lines);
  bitsCode(in.bits, b + 34);
  b[36] = film_code;
  b[40] = 127;
  b[41] = 127;
  b[42] = 0xFF;
  set_WORD(b + 45, 0x8100);
  b[48] = 2;
  b[49] = 1;
  b[50] = in.film_flag;
  const uint8_t mode = in.byte37 & 3;
  // Only 1 and 2 pass through; 3 is sent as 0.
  b[51] = mode == 1 ? 1 : mode == 2 ? 2 : 0;
  setBlockChecksum(b, kWindowBytes2004, 10);
  return true;
}

void encodeAGData(uint8_t generation, const uint16_t values[21], uint8_t* block, uint32_t length) {
  const FrameShape f = frameShape(generation);
  // The payload starts right after the generation's frame, so the block needs room for 42 more
  // bytes there.
  uint8_t* data = block + f.frame_length;
  for (int i = 0; i < 21; ++i) {
    if (generation == kGeneration4) {
      putLE16(data + 2 * i, values[i]);
    } else {
      set_WORD(data + 2 * i, values[i]);
    }
  }
  setBlockChecksum(block, length, f.frame_length);
}

void encodeSecondGamma(uint8_t generation, const uint8_t* points, uint8_t* block, uint32_t length) {
  uint8_t* data = block + 16;
  data[0] = 0x10;
  // 2048 bytes are 1024 points of 16 bits. They are copied as they lie in memory, without
  // swapping.
  const uint32_t copied = generation == kGeneration5 ? 4096 : 2048;
  // The length word includes the 4 bytes in front of the points, so it is 2052 or 4100.
  set_WORD(data + 2, static_cast<uint16_t>(copied + 4));
  std::memcpy(data + 4, points, copied);
  setBlockChecksum(block, length, 16);
}

const char* encodeScannerUnit(uint8_t generation, uint8_t source, uint8_t both_sides, uint8_t* block,
                              uint32_t length) {
  const FrameShape f = frameShape(generation);
  uint8_t* data = block + f.frame_length;
  uint8_t v[4] = {1, 1, 1, 0};
  const char* name = "[MFP Command] Set Scanner Unit (Book)";
  if (source == 1) {
    v[0] = 2; v[1] = 1; v[2] = both_sides ? 3 : 1; v[3] = both_sides ? 3 : 1;
    name = "[MFP Command] Set Scanner Unit (ADF)";
  } else if (source == 2) {
    v[0] = 4; v[1] = 2; v[2] = 1; v[3] = 0;
    name = "[MFP Command] Set Scanner Unit (TPU, Transparency)";
  }
  // Generation 4 takes only two bytes, the unit and a transparency mark. The other layout leaves
  // data bytes 2 to 4 untouched.
  if (generation == kGeneration4) {
    data[0] = v[0];
    data[1] = source == 2 ? 2 : 0;
  } else {
    data[0] = v[0];
    data[1] = v[1];
    data[5] = v[2];
    data[6] = v[3];
  }
  setBlockChecksum(block, length, f.frame_length);
  return name;
}

void encodeSetMemory(uint32_t value, uint8_t* block, uint32_t length) {
  uint8_t* data = block + 10;
  data[0] = 1;
  set_DWORD(data + 2, value);
  setBlockChecksum(block, length, 10);
}

void gammaPoints1024(const uint16_t* table, uint16_t* points) {
  for (uint32_t k = 0; k < 1023; ++k) {
    // The product stays below 2^26, so 32 bits suffice. For k = 1, 65535 / 1023 gives entry 64
    // with remainder 63, so the point lies about 6% of the way to entry 65.
    const uint32_t p = 65535u * k;
    const uint32_t i = p / 1023;
    const double f = static_cast<double>(p % 1023) / 1023.0;
    const double v = table[i] + f * (static_cast<double>(table[i + 1]) - table[i]);
    const uint32_t t = static_cast<uint32_t>(v);
    points[k] = static_cast<uint16_t>(t > 65535 ? 65535 : t);
  }
  // The last point is set on its own because interpolating there would read entry 65536, one past
  // the table.
  points[1023] = table[65535];
}

}  // namespace dravix::older
