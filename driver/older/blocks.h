// Encoders of the older devices' set-command blocks: the scan parameter and scanning
// window blocks, AG data, second gamma, scanner unit and memory. Each fills a whole
// command (frame included) and its checksum; pure functions.
#ifndef DRAVIX_OLDER_BLOCKS_H
#define DRAVIX_OLDER_BLOCKS_H

#include <cstdint>

namespace dravix::older {

// The window of one scan as the request and the resolution record give it.
struct WindowInput {
  uint16_t x_resolution;  // of the working request
  uint16_t y_resolution;
  uint16_t resolution_flag;  // OR-ed into both resolution words
  uint32_t left_pixels;
  uint32_t top_lines;
  uint32_t width_pixels;
  uint32_t device_lines;
  uint8_t bits;
  uint8_t source;       // the source byte handed to the builder
  uint8_t film_type;
  uint8_t film_flag;    // request byte 23
  uint8_t byte25;
  uint8_t byte26;
  uint8_t byte28;
  uint8_t byte37;
  uint8_t lamp_mode;
  uint32_t left_align;  // generations 5 and 6 (device information words 13, 14)
  uint32_t width_align;
};

struct DeviceWindow {
  uint32_t left;
  uint32_t width;
  uint32_t lines;
};

enum : uint32_t { kScanParameterBytes = 72, kWindowBytes = 64, kWindowBytes2004 = 56 };

// Generation 7's 72-byte Set Scan Parameter; returns the record name for the source.
// false (nothing written) for a depth other than 8, 24 or 48.
bool encodeScanParameter(const WindowInput& in, uint8_t* block, DeviceWindow* window, const char** name);

// Generation 5 and 6 Set Scanning Window (64 bytes) and the generation-4 one (56
// bytes); false for a depth other than 8, 24 or 48. The film code is given.
bool encodeScanningWindow(uint8_t generation, const WindowInput& in, uint8_t film_code, uint8_t* block,
                          DeviceWindow* window);
bool encodeScanningWindow2004(const WindowInput& in, uint8_t film_code, uint8_t* block, DeviceWindow* window);

// Film code of the scanning windows: source 2 only; with use_film_flag a film flag of
// 0 gives 2, else the film type decides (0, 4 -> 1; 1, 5 -> 2; other 0).
uint8_t filmCode(uint8_t source, uint8_t film_type, uint8_t film_flag, bool use_film_flag);

// Set AG Data: 21 values, big-endian, low byte first in generation 4. block holds the
// whole command of the generation (frame already built).
void encodeAGData(uint8_t generation, const uint16_t values[21], uint8_t* block, uint32_t length);

// Set SecondGamma from the gamma points buffer: generation 7 sends the 1024 points as
// 16-bit values low byte first; 5 and 6 copy 4096 or 2048 bytes of the buffer.
void encodeSecondGamma(uint8_t generation, const uint8_t* points, uint8_t* block, uint32_t length);

// Set Scanner Unit for the working source and flag byte 3; returns its record name.
const char* encodeScannerUnit(uint8_t generation, uint8_t source, uint8_t both_sides, uint8_t* block,
                              uint32_t length);

// Generation 4's Set Memory with a 32-bit value.
void encodeSetMemory(uint32_t value, uint8_t* block, uint32_t length);

// 1024 device points from a 65536-entry table by linear interpolation; 16-bit each.
void gammaPoints1024(const uint16_t* table, uint16_t* points);

}  // namespace dravix::older

#endif
