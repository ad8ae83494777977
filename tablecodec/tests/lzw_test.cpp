/*
 * Tests the LZW decoder with whole streams from the fixture encoder and with hand-packed code
 * sequences that an encoder would not produce. In these streams 256 clears the table, 257 ends the
 * data, and new strings are numbered from 258. The decoder keeps its state behind an opaque
 * pointer: open it, produce once, hand the output back with CompleteDecompressA, then close. The
 * decode helper keeps to that order, and the last test breaks it on purpose.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dravix_codec_limits.h"
#include "tablecodec/lzw_decoder.h"
#include "tools/fixtures/table_writer/lzw_encoder.h"

using namespace dravix::codec;
using dravix::fixtures::lzw_encode;

namespace {

// Packs codes MSB-first with the given widths.
std::vector<uint8_t> pack(const std::vector<std::pair<uint32_t, unsigned>>& codes) {
  std::vector<uint8_t> out;
  uint64_t buffer = 0;
  unsigned bits = 0;
  for (auto [code, width] : codes) {
    // Bits already written stay above the pending ones and are cut off by the cast to a byte. For
    // example, {256, 9} emits 0x80 and keeps one 0 bit for the next code.
    buffer = (buffer << width) | code;
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(buffer >> bits));
    }
  }
  // The last partial byte is filled with zero bits on the right, so a stream may end in up to
  // seven bits that belong to no code.
  if (bits) out.push_back(uint8_t(buffer << (8 - bits)));
  return out;
}

struct Decoded {
  int32_t result;
  std::vector<uint8_t> bytes;
};

Decoded decode(const std::vector<uint8_t>& in) {
  void* d = OpenDecompressA();
  unsigned char* out = nullptr;
  Decoded r{ProduceDecompressA(in.data(), int(in.size()), &out, d), {}};
  // A negative result is an error code and leaves no output to copy or complete; closing the state
  // must still succeed.
  if (r.result >= 0) {
    r.bytes.assign(out, out + r.result);
    EXPECT_EQ(CompleteDecompressA(out, d), 0);
  }
  EXPECT_EQ(CloseDecompressA(d), 0);
  return r;
}

}  // namespace

TEST(Lzw, RoundTripsThroughTheEncoder) {
  std::mt19937 rng(3);
  // The first three inputs are no bytes, a single byte of value 42, and a long run that makes the
  // strings grow.
  std::vector<std::vector<uint8_t>> inputs = {{}, {42}, std::vector<uint8_t>(100000, 7)};
  std::vector<uint8_t> text;
  for (int i = 0; i < 200000; ++i) text.push_back(uint8_t("abcabcabd"[rng() % 9]));
  inputs.push_back(text);
  std::vector<uint8_t> noise(300000);
  for (auto& b : noise) b = uint8_t(rng());
  inputs.push_back(noise);
  for (const auto& in : inputs) {
    Decoded r = decode(lzw_encode(in.data(), in.size()));
    ASSERT_EQ(r.result, int32_t(in.size()));
    EXPECT_EQ(r.bytes, in);
  }
}

TEST(Lzw, CodesBeforeTheFirstClearAreCorrupt) {
  EXPECT_EQ(decode(pack({{65, 9}, {257, 9}})).result, kLzwBadCode);
  EXPECT_EQ(decode(pack({{300, 9}})).result, kLzwBadCode);
  // The end code alone is valid without a clear before it and gives an empty output.
  Decoded end_only = decode(pack({{257, 9}}));
  EXPECT_EQ(end_only.result, 0);
}

TEST(Lzw, FirstCodeAfterAClearMustBeALiteral) {
  // After a clear there is no previous string, so 258 cannot be formed yet. The second stream
  // shows the same after a later clear, with a literal decoded in between.
  EXPECT_EQ(decode(pack({{256, 9}, {258, 9}, {257, 9}})).result, kLzwBadCode);
  EXPECT_EQ(decode(pack({{256, 9}, {65, 9}, {256, 9}, {300, 9}})).result, kLzwBadCode);
}

TEST(Lzw, CodeEqualToTheNextFreeCodeRepeatsItsFirstByte) {
  // "a", then 258 = "a" + "a" before it exists: "aaa".
  Decoded r = decode(pack({{256, 9}, {'a', 9}, {258, 9}, {257, 9}}));
  ASSERT_EQ(r.result, 3);
  EXPECT_EQ(r.bytes, (std::vector<uint8_t>{'a', 'a', 'a'}));
  // With 258 as the next free code, 259 is one too far and cannot be derived from the previous
  // string.
  EXPECT_EQ(decode(pack({{256, 9}, {'a', 9}, {259, 9}})).result, kLzwBadCode);
}

TEST(Lzw, WidthGrowsWhenTheNextFreeCodeReaches511) {
  // 254 literals after the clear add entries 258..510; the next free code is then
  // 511 and the following code is 10 bits wide.
  std::vector<std::pair<uint32_t, unsigned>> codes = {{256, 9}};
  std::vector<uint8_t> expected;
  // The first literal after the clear adds no entry, so 254 literals make 253 entries: 258 to 510.
  for (int i = 0; i < 254; ++i) {
    codes.push_back({uint32_t(i % 200), 9});
    expected.push_back(uint8_t(i % 200));
  }
  // If the decoder widened one code too late, it would read 7 from nine bits and every later code
  // would be shifted.
  codes.push_back({7, 10});
  codes.push_back({257, 10});
  expected.push_back(7);
  Decoded r = decode(pack(codes));
  ASSERT_EQ(r.result, int32_t(expected.size()));
  EXPECT_EQ(r.bytes, expected);
}

TEST(Lzw, InputEndingInsideACodeEndsTheStream) {
  const std::vector<uint8_t> whole = pack({{256, 9}, {'x', 9}, {'y', 9}});
  ASSERT_EQ(whole.size(), 4u);
  // Three codes take 27 bits. Three bytes hold 24: the clear, 'x' and six bits of 'y', which are
  // dropped without an error.
  const std::vector<uint8_t> in(whole.begin(), whole.begin() + 3);  // the last code is cut
  Decoded r = decode(in);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.bytes, (std::vector<uint8_t>{'x'}));
}

TEST(Lzw, OutputIsCapped) {
  // Runs of one byte compress to ever longer strings: far more than the cap.
  std::vector<std::pair<uint32_t, unsigned>> codes = {{256, 9}, {0, 9}};
  uint32_t next = 258;
  unsigned width = 9;
  for (int round = 0; round < 400; ++round) {
    // Each code is the one about to be defined, so every string is one byte longer than the last:
    // 258 gives 2 zeros, 259 gives 3, up to 3734 for code 3990. One round expands to almost 7
    // million bytes, and there are 400 rounds.
    for (uint32_t c = 258; c < 4000; ++c) {
      codes.push_back({c, width});
      ++next;
      // Mirrors the decoder's width rule: wider codes start when the next free code reaches 511,
      // 1023 and 2047.
      if (next == (1u << width) - 1 && width < 12) ++width;
      if (next > 3990) break;
    }
    // The clear is still written at the current width; nine bits apply from the code after it.
    codes.push_back({256, width});
    width = 9;
    next = 258;
    codes.push_back({0, 9});
  }
  Decoded r = decode(pack(codes));
  EXPECT_EQ(r.result, kLzwStringTooLarge);
}

TEST(Lzw, StateAndArgumentChecks) {
  const uint8_t in[2] = {0x80, 0x40};
  unsigned char* out = nullptr;
  void* d = OpenDecompressA();
  ASSERT_NE(d, nullptr);
  // The refused calls leave the state idle, which is why the same d can decode a stream further
  // down.
  EXPECT_EQ(ProduceDecompressA(nullptr, 2, &out, d), kLzwBadInput);
  EXPECT_EQ(ProduceDecompressA(in, 0, &out, d), kLzwBadInput);
  EXPECT_EQ(ProduceDecompressA(in, 2, nullptr, d), kLzwBadInput);
  EXPECT_EQ(ProduceDecompressA(in, 2, &out, nullptr), kLzwNullState);
  EXPECT_EQ(CompleteDecompressA(nullptr, nullptr), kLzwCompleteNullState);
  const auto stream = pack({{256, 9}, {'z', 9}, {257, 9}});
  ASSERT_EQ(ProduceDecompressA(stream.data(), int(stream.size()), &out, d), 1);
  // The first output has not been completed yet, so a second produce on the same state is refused.
  EXPECT_EQ(ProduceDecompressA(stream.data(), int(stream.size()), &out, d), kLzwNotIdle);
  // A wrong pointer is refused without ending the finished state, so the right pointer still works
  // on the next line. A repeated complete then fails, because nothing is outstanding.
  EXPECT_EQ(CompleteDecompressA(out + 1, d), kLzwCompleteWrongOutput);
  EXPECT_EQ(CompleteDecompressA(out, d), 0);
  EXPECT_EQ(CompleteDecompressA(out, d), kLzwCompleteNotFinished);
  EXPECT_EQ(CloseDecompressA(nullptr), kLzwCloseNullState);
  EXPECT_EQ(CloseDecompressA(d), 0);
}
