// Byte-shuffle masks between eight interleaved 16-bit RGB pixels (three 16-byte
// vectors) and one vector of eight words per channel, for the vector forms.
#pragma once

#include <cstdint>

namespace dravix::filters {

struct Rgb16Shuffles {
  alignas(16) uint8_t gather[3][3][16];   // [vector][channel]: that channel's words of the vector
  alignas(16) uint8_t scatter[3][3][16];  // [vector][channel]: the channel's words back in place
  Rgb16Shuffles() {
    for (int v = 0; v < 3; ++v)
      for (int c = 0; c < 3; ++c)
        for (int p = 0; p < 8; ++p) {
          const int j = 3 * p + c;  // word of pixel p, channel c, in the 24 words
          const int k = 8 * v + p;  // output word k is channel k % 3 of pixel k / 3
          const bool in = j / 8 == v, mine = k % 3 == c;
          gather[v][c][2 * p] = in ? uint8_t(2 * (j % 8)) : 0x80;
          gather[v][c][2 * p + 1] = in ? uint8_t(2 * (j % 8) + 1) : 0x80;
          scatter[v][c][2 * p] = mine ? uint8_t(2 * (k / 3)) : 0x80;
          scatter[v][c][2 * p + 1] = mine ? uint8_t(2 * (k / 3) + 1) : 0x80;
        }
  }
};

}  // namespace dravix::filters
