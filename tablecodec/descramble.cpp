// Record descrambling: a byte stream from a 32-bit shift register seeded by the tail
// and the lane sums of the stored body, then a weighted sum over the plain body that
// restores the tail. Not a check: damaged records decode without an error.
#include "tablecodec/descramble.h"

#include "tablecodec/block_tree_format.h"
#include "tablecodec/scramble_constants.h"

namespace dravix::codec {
namespace {

namespace sc = dravix::scramble;

uint32_t next_register(uint32_t r) {
  r <<= 1;
  const uint32_t a = (r >> sc::kTapA) & 1u;
  const uint32_t b = (r >> sc::kTapB) & 1u;
  return r | (a ^ b);
}

// length is a multiple of 4 and at least 4.
void descramble(unsigned char* p, uint32_t length) {
  const uint32_t body = length - 4;
  unsigned char lanes[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < body; ++i) lanes[i % 4] = uint8_t(lanes[i % 4] + p[i]);

  unsigned char* tail = p + body;
  unsigned char seed[4];
  uint32_t reg = 0;
  for (unsigned i = 0; i < 4; ++i) {
    seed[i] = uint8_t(tail[i] ^ lanes[sc::kSeedLane[i]]);
    reg |= uint32_t(seed[i]) << (8 * sc::kSeedPlace[i]);
  }
  for (uint32_t i = 0; i < body; ++i) {
    p[i] = uint8_t(p[i] ^ (reg & 0xFFu));
    reg = next_register(reg);
  }

  uint32_t sum = sc::kSumInitial;
  for (uint32_t i = 0; i < body; i += 4) {
    sum += sc::kWeight0 * p[i] + sc::kWeight1 * p[i + 1] + sc::kWeight2 * (p[i + 2] % sc::kModulus2) +
           sc::kAddend + sc::kWeight3 * p[i + 3];
  }
  for (unsigned i = 0; i < 4; ++i)
    tail[i] = uint8_t(seed[i] - uint8_t(sum >> (8 * sc::kTailSumByte[i])));
}

}  // namespace

int DecryptBlockTree(unsigned char* tree, uint32_t capacity) {
  if (!tree) return -2;
  TreeHeader h;
  if (capacity < kTreeHeaderBytes) return -2;
  if (!read_tree_header(tree, capacity, h)) return -32;
  if (!tree_size_valid(h, capacity)) return -2;
  const uint32_t payload = h.size - kTreeHeaderBytes;
  if (payload % 4 != 0) return -128;
  if ((h.flags & kFlagScrambled) == 0) return 0;
  // An empty payload has nothing to restore; only the flag changes.
  if (payload >= 4) descramble(tree + kTreeHeaderBytes, payload);
  h.flags &= ~kFlagScrambled;
  write_tree_header(tree, h);
  return 0;
}

}  // namespace dravix::codec

extern "C" int TableDecode(unsigned char* record, int length) {
  if (!record || length < 1 || length % 4 != 0) return -1;
  dravix::codec::descramble(record, static_cast<uint32_t>(length));
  return 0;
}
