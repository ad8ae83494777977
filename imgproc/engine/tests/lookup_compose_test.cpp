// The folded table stage against the stages it replaces, run one after another on
// lines that hold every 16-bit value in every channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "imgproc/engine/lookup_compose.h"

using dravix::img::ComposeLookupTail;

namespace {

constexpr int32_t kValues = 65536;

struct Case {
  bool gamma;
  int32_t userTables;  // 0 (no user gamma), 1 or 3
  int32_t channels;
};

// The block has room for three tables whatever the count. For 3 the channels get different curves,
// with products wrapping at 65536; otherwise one falling curve, from 65535 down to 43690, is
// repeated three times.
uint16_t* UserTables(int32_t count) {
  auto* t = static_cast<uint16_t*>(std::malloc(3 * kValues * 2));
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t i = 0; i < kValues; ++i)
      t[c * kValues + i] = static_cast<uint16_t>(count == 3 ? (i * (7 + 2 * c) + c * 911) : 65535 - i / 3);
  return t;
}

class LookupComposeTest : public ::testing::TestWithParam<Case> {};

TEST_P(LookupComposeTest, FoldedTableMatchesTheStagesInARow) {
  const Case k = GetParam();
  // Pixel i holds (i, i + 21845, i + 43690) so every channel sees every value.
  const int32_t width = kValues;
  const size_t samples = size_t(width) * (k.channels == 3 ? 3 : 1);
  std::vector<uint16_t> line(samples);
  // The cast wraps the sum: pixel 50000 holds 50000, 6309 and 28154.
  for (size_t i = 0; i < samples; ++i)
    line[i] = static_cast<uint16_t>(k.channels == 3 ? (i / 3 + (i % 3) * 21845) : i);

  // The ASSERT macros return from the enclosing function, which must be void; a failure here
  // leaves the lambda but not the test body.
  auto make = [&](gamma_16** g, user_gamma** u, conv16to8** c) {
    *g = nullptr, *u = nullptr, *c = nullptr;
    if (k.gamma) {
      ASSERT_EQ(gamma_16_initialize(g, 0.45454545454545453, width, 1, k.channels), 0);
    }
    if (k.userTables) {
      ASSERT_EQ(user_gamma_initialize(u, UserTables(k.userTables), width, 1, k.channels, 3), 0);
    }
    ASSERT_EQ(conv16to8_initialize(c, width, 1, k.channels), 0);
  };
  gamma_16* g;
  user_gamma* u;
  conv16to8* c;
  make(&g, &u, &c);
  std::vector<uint16_t> expected = line;
  if (g) gamma_16_set_and_get_line(g, expected.data());
  if (u) user_gamma_set_and_get_line(u, expected.data());
  conv16to8_set_and_get_line(c, expected.data());
  gamma_16_terminate(&g);
  user_gamma_terminate(&u);
  conv16to8_terminate(&c);

  // The first set of stages was ended after producing the expected line, so the fold gets a fresh
  // set with the same settings.
  make(&g, &u, &c);
  tone_16_8* folded = nullptr;
  ASSERT_EQ(ComposeLookupTail(&g, &u, &c, &folded), 0);
  ASSERT_NE(folded, nullptr);
  // A successful fold takes over the stages and clears their handles, which leaves just the folded
  // stage to end.
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(u, nullptr);
  EXPECT_EQ(c, nullptr);
  std::vector<uint16_t> got = line;
  tone_16_8_set_and_get_line(folded, got.data());
  tone_16_8_terminate(&folded);
  // Samples are 8 bits wide by now, so the result fills `samples` bytes, the first half of the
  // 16-bit buffer.
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), samples), 0);
}

// Each case has a gamma or a user table, since a conversion alone is not folded.
INSTANTIATE_TEST_SUITE_P(Stages, LookupComposeTest,
                         ::testing::Values(Case{true, 3, 3}, Case{true, 1, 3}, Case{false, 3, 3}, Case{true, 0, 3},
                                           Case{true, 3, 1}, Case{false, 1, 1}));

TEST(LookupCompose, NothingToFoldLeavesTheStages) {
  gamma_16* g = nullptr;
  user_gamma* u = nullptr;
  conv16to8* c = nullptr;
  // Starts as a non-null dummy, so the check below proves that the call itself wrote null.
  tone_16_8* folded = reinterpret_cast<tone_16_8*>(&g);
  ASSERT_EQ(gamma_16_initialize(&g, 2.2, 8, 1, 3), 0);
  ASSERT_EQ(ComposeLookupTail(&g, &u, &c, &folded), 0);  // no conversion
  EXPECT_EQ(folded, nullptr);
  // Without a fold the stages still belong to the caller, who has to end them.
  EXPECT_NE(g, nullptr);
  gamma_16_terminate(&g);
  ASSERT_EQ(conv16to8_initialize(&c, 8, 1, 3), 0);
  ASSERT_EQ(ComposeLookupTail(&g, &u, &c, &folded), 0);  // no table stage
  EXPECT_EQ(folded, nullptr);
  EXPECT_NE(c, nullptr);
  conv16to8_terminate(&c);
}

}  // namespace
