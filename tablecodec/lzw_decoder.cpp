/*
 * Turns one LZW stream at a time into bytes held in a growing heap buffer. Open creates an idle
 * decoder, Produce reads the codes, rebuilds their strings through the prefix and suffix tables
 * and marks the decoder finished, Complete makes it idle again, and Close frees it. The calls
 * share one Decoder, whose state field decides which of them is accepted. The buffer stays with
 * the decoder, so its bytes must be used before the next stream or Close.
 */
#include "tablecodec/lzw_decoder.h"

#include <cstdlib>
#include <cstring>

#include "dravix_codec_limits.h"

namespace dravix::codec {
namespace {

constexpr uint32_t kIdle = 0x253B37EAu;
constexpr uint32_t kFinished = 0x253B37EBu;
constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr uint32_t kFirstFree = 258;
constexpr uint32_t kMaxCode = 4095;
constexpr uint32_t kNoCode = 0xFFFF;
constexpr uint32_t kTableSize = 4096;
constexpr uint32_t kStackSize = 4096;
constexpr size_t kInitialOutput = 1024;
constexpr size_t kGrowLimit = 0x3FFFFFFF;

struct Decoder {
  uint32_t state;
  uint32_t width;
  uint32_t width_max;  // 2^width - 1
  uint32_t next_free;
  uint32_t previous;
  uint8_t first_byte;
  const unsigned char* cursor;
  uint32_t remaining;
  uint32_t bit_count;
  uint32_t bit_buffer;
  unsigned char* out_start;
  unsigned char* out_end;
  unsigned char* out_pos;
  // Entry c stands for the string of prefix[c] followed by the byte suffix[c]. prefix[c] is
  // smaller than c, so following it ends at a literal.
  uint16_t prefix[kTableSize];
  uint8_t suffix[kTableSize];
  uint8_t stack[kStackSize];
};

// Makes room for n more bytes: 0, -4 (cannot grow beyond the limit) or -1.
int reserve(Decoder& d, size_t n) {
  const size_t used = size_t(d.out_pos - d.out_start);
  size_t cap = size_t(d.out_end - d.out_start);
  if (cap - used >= n) return 0;
  // With a limit of 0x3FFFFFFF at most, a byte count stays positive in int32_t and cannot be
  // mistaken for an error code, which is negative.
  const size_t limit = kGrowLimit < size_t(DRAVIX_FT_LZW_MAX_OUTPUT) ? kGrowLimit
                                                                     : size_t(DRAVIX_FT_LZW_MAX_OUTPUT);
  while (cap - used < n) {
    if (cap > limit / 2) {
      if (used + n > limit) return -4;
      cap = limit;
      break;
    }
    cap *= 2;
  }
  // On failure realloc leaves the old block alone, so the decoder still owns it and Close can free
  // it.
  auto* grown = static_cast<unsigned char*>(std::realloc(d.out_start, cap));
  if (!grown) return -1;
  d.out_start = grown;
  d.out_end = grown + cap;
  d.out_pos = grown + used;
  return 0;
}

// Puts the class in the top six bits: -4 shifted by 26 gives 0xF0000000 and -1 gives 0xFC000000.
// With 0x32812F these are kLzwByteTooLarge and kLzwByteNoMemory.
int32_t grow_error(int e, uint32_t check) {
  return int32_t((uint32_t(e) << 26) | check);
}

// Next code, or 257 when the input ends before a whole code.
uint32_t next_code(Decoder& d) {
  while (d.bit_count < d.width) {
    if (d.remaining == 0) return kEnd;
    d.bit_buffer = (d.bit_buffer << 8) | *d.cursor++;
    --d.remaining;
    d.bit_count += 8;
  }
  d.bit_count -= d.width;
  // At width 9 the bytes 0x80 0x00 fill 16 bits; shifting by 7 yields 256, and 7 bits stay for the
  // next code.
  const uint32_t code = (d.bit_buffer >> d.bit_count) & ((1u << d.width) - 1);
  d.bit_buffer &= (1u << d.bit_count) - 1;
  return code;
}

void clear_tables(Decoder& d) {
  // Old entries kept at width 9 are out of reach, because a code above next_free is refused.
  if (d.width > 9) {
    std::memset(d.prefix, 0, sizeof d.prefix);
    std::memset(d.suffix, 0, sizeof d.suffix);
  }
  d.width = 9;
  d.width_max = (1u << 9) - 1;
  d.next_free = kFirstFree;
  d.previous = kNoCode;
}

}  // namespace

void* OpenDecompressA() {
  auto* d = static_cast<Decoder*>(std::calloc(1, sizeof(Decoder)));
  if (!d) return nullptr;
  d->out_start = static_cast<unsigned char*>(std::malloc(kInitialOutput));
  if (!d->out_start) {
    std::free(d);
    return nullptr;
  }
  d->out_end = d->out_start + kInitialOutput;
  d->out_pos = d->out_start;
  d->width = 9;
  d->width_max = (1u << 9) - 1;
  // No table until the first clear: every code but 256 and 257 is corrupt.
  d->next_free = kNoCode;
  d->previous = 0;
  d->state = kIdle;
  return d;
}

int32_t ProduceDecompressA(const unsigned char* input, int length, unsigned char** output, void* state) {
  if (!input || length < 1 || !output) return kLzwBadInput;
  if (!state) return kLzwNullState;
  Decoder& d = *static_cast<Decoder*>(state);
  if (d.state != kIdle) return kLzwNotIdle;
  d.cursor = input;
  d.remaining = uint32_t(length);
  d.bit_count = 0;
  d.bit_buffer = 0;

  for (;;) {
    const uint32_t k = next_code(d);
    if (k == kClear) {
      clear_tables(d);
      continue;
    }
    if (k == kEnd) {
      d.state = kFinished;
      *output = d.out_start;
      return int32_t(d.out_pos - d.out_start);
    }
    if (d.next_free == kNoCode) return kLzwBadCode;  // no clear yet
    if (d.previous == kNoCode) {
      // First code after a clear: a literal byte, nothing else.
      if (k > 255) return kLzwBadCode;
      if (int e = reserve(d, 1)) return grow_error(e, 0x32812F);
      *d.out_pos++ = uint8_t(k);
      d.first_byte = uint8_t(k);
      d.previous = k;
      continue;
    }
    if (k > d.next_free) return kLzwBadCode;
    // Unwind the string of k (or of the previous code plus its first byte) onto the
    // stack, last byte first.
    uint32_t top = 0;
    uint32_t code = k;
    if (k == d.next_free) {
      // k names the entry about to be made, so its string is the previous one plus that string's
      // first byte. After literal 97, code 258 gives 97 97.
      d.stack[top++] = d.first_byte;
      code = d.previous;
    }
    uint32_t steps = 0;
    while (code > 255) {
      if (++steps > kStackSize - 1 || top >= kStackSize) return kLzwStringTooLong;
      d.stack[top++] = d.suffix[code];
      code = d.prefix[code];
    }
    if (top >= kStackSize) return kLzwStringTooLong;
    d.stack[top++] = uint8_t(code);
    if (int e = reserve(d, top)) return grow_error(e, 0x328148);
    const uint8_t first = d.stack[top - 1];
    while (top > 0) *d.out_pos++ = d.stack[--top];

    if (d.next_free > kMaxCode) return kLzwTableFull;
    d.prefix[d.next_free] = uint16_t(d.previous);
    d.suffix[d.next_free] = first;
    ++d.next_free;
    // Adding entry 510 brings next_free to 511, equal to width_max, so the next code is read with
    // 10 bits. At 12 bits the width stays.
    if (d.next_free >= d.width_max && d.width < 12) {
      ++d.width;
      d.width_max = (1u << d.width) - 1;
    }
    d.first_byte = first;
    d.previous = k;
  }
}

int32_t CompleteDecompressA(unsigned char* output, void* state) {
  if (!state) return kLzwCompleteNullState;
  Decoder& d = *static_cast<Decoder*>(state);
  if (output != d.out_start) return kLzwCompleteWrongOutput;
  if (d.state != kFinished) return kLzwCompleteNotFinished;
  // Only the write position goes back; a grown buffer is kept for the next stream.
  d.out_pos = d.out_start;
  d.state = kIdle;
  return 0;
}

int32_t CloseDecompressA(void* state) {
  if (!state) return kLzwCloseNullState;
  Decoder* d = static_cast<Decoder*>(state);
  if (d->state != kIdle && d->state != kFinished) return kLzwCloseBadState;
  std::free(d->out_start);
  d->state = 0;
  std::free(d);
  return 0;
}

}  // namespace dravix::codec
