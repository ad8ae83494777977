/*
 * Checks that ability records survive the trip through their tagged byte form, and that the reader
 * copes with null, unknown, truncated and badly sized items. Each test builds a buffer, through
 * the encode helper or by hand with SetTag and SetData, and reads it into a zeroed record, so a
 * field that no tag filled shows up as zero or null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/older/ability_codec.h"
#include "driver/older/device_tables.h"

using namespace dravix::older;

namespace {

std::vector<uint8_t> encode(const SCANNERABILITYXP_struct_07& r, uint32_t* written) {
  // The 64 spare bytes hold 0xEE rather than zero, and the vector is returned uncut, so only
  // written tells where the encoded data ends.
  std::vector<uint8_t> buffer(CalcTotalBufferSize(r) + 64, 0xEE);
  *written = TranslateFromAbilitryXp(r, buffer.data());
  return buffer;
}

TEST(OlderAbilityCodec, BuiltInRecordsRoundTrip) {
  for (int32_t product : {0x2a63, 0x2a6c, 0x2a6f, 0x2a9c}) {
    const SCANNERABILITYXP_struct_07& a = *findAbility(product);
    uint32_t written = 0;
    std::vector<uint8_t> bytes = encode(a, &written);
    EXPECT_EQ(written, CalcTotalBufferSize(a));
    SCANNERABILITYXP_struct_07 back{};
    ASSERT_EQ(TranslateToAbilityXp(bytes.data(), written, &back), 0);
    EXPECT_STREQ(back.model_name, a.model_name);
    EXPECT_STREQ(back.sensor_name, a.sensor_name);
    EXPECT_EQ(back.sensor_type, 1);
    EXPECT_EQ(back.byte54, 3);
    EXPECT_EQ(back.resolution_count, a.resolution_count);
    ASSERT_NE(back.resolutions, nullptr);
    EXPECT_EQ(std::memcmp(back.resolutions, a.resolutions, 4u * a.resolution_count), 0);
    ASSERT_NE(back.support, nullptr);
    EXPECT_EQ(std::memcmp(back.support, a.support, sizeof(SupportInfo_07)), 0);
    ASSERT_NE(back.sources[0], nullptr);
    EXPECT_EQ(std::memcmp(back.sources[0], a.sources[0], sizeof(SourceInfo_07)), 0);
    EXPECT_EQ(back.sources[1], nullptr);
    EXPECT_EQ(back.base_resolution, 9600);
    EXPECT_EQ(back.calibration_wait, 150);
    ReleaseAbilityXp(&back);
  }
}

TEST(OlderAbilityCodec, NullBlocksAndScalarsInTheTags) {
  // This copy shares its blocks with the built-in record, so the test changes only the copy's own
  // fields and does not release it.
  SCANNERABILITYXP_struct_07 a = *findAbility(0x2a63);
  a.support = nullptr;
  a.byte54 = 200;
  uint32_t written = 0;
  std::vector<uint8_t> bytes = encode(a, &written);
  EXPECT_EQ(written + 36, CalcTotalBufferSize(a));  // the support record is counted anyway
  const uint8_t* cursor = bytes.data();
  DataTag tag{};
  for (;;) {
    tag = GetTag(&cursor);
    if (tag.id == 7) {
      EXPECT_EQ(tag.kind, 1);
      EXPECT_EQ(tag.size, 1);
      EXPECT_EQ(tag.value, 200);
    }
    if (tag.id == 9) {
      EXPECT_EQ(tag.size, 0);
      EXPECT_EQ(tag.value, 3);
    }
    if (tag.id == 18) {
      EXPECT_EQ(tag.kind, 3);
      EXPECT_EQ(tag.size, 0);
      EXPECT_EQ(tag.value, 3);
    }
    if (tag.id == kTagEndId) break;
    // Only these two kinds are followed by payload. Tag 7 carries its 200 inside the tag, so its
    // size of 1 must not move the cursor, and a null block has size 0.
    if (tag.kind == kTagFixed || tag.kind == kTagAllocated) cursor += tag.size;
  }
  // Ending exactly at written shows that the tags account for every encoded byte.
  EXPECT_EQ(static_cast<uint32_t>(cursor - bytes.data()), written);
  SCANNERABILITYXP_struct_07 back{};
  ASSERT_EQ(TranslateToAbilityXp(bytes.data(), written, &back), 0);
  EXPECT_EQ(back.support, nullptr);
  EXPECT_EQ(back.byte54, 200);
  ReleaseAbilityXp(&back);
}

TEST(OlderAbilityCodec, UnknownTagsAreSkippedWithoutPayload) {
  uint8_t bytes[32];
  uint8_t* cursor = bytes;
  // This tag states a size of 2 but has no payload behind it. A reader that skipped two bytes
  // would misread the next tag and miss the 4800.
  SetTag(&cursor, {38, 1, 2, 77});
  const uint16_t dpi = 4800;
  SetData(&cursor, 15, 1, 2, &dpi);
  SetData(&cursor, kTagEndId, 0, 0, nullptr);
  SCANNERABILITYXP_struct_07 back{};
  ASSERT_EQ(TranslateToAbilityXp(bytes, static_cast<uint32_t>(cursor - bytes), &back), 0);
  EXPECT_EQ(back.maximum_resolution, 4800);
}

TEST(OlderAbilityCodec, TheWalkStaysInsideTheBuffer) {
  const SCANNERABILITYXP_struct_07& a = *findAbility(0x2a6f);
  uint32_t written = 0;
  std::vector<uint8_t> bytes = encode(a, &written);
  // Every cut short of the end tag is refused, and nothing leaks or reads past it.
  for (uint32_t cut = 0; cut < written; cut += 7) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    SCANNERABILITYXP_struct_07 back{};
    EXPECT_EQ(TranslateToAbilityXp(part.data(), cut, &back), 151) << cut;
    // Released even after a refusal, because blocks ahead of the cut may already have been
    // allocated.
    ReleaseAbilityXp(&back);
  }
}

TEST(OlderAbilityCodec, CountsAndFieldsAreBoundedByTheirBlocks) {
  uint8_t bytes[128];
  uint8_t* cursor = bytes;
  // The count claims 500 entries, but the block written next holds 8 bytes, or two entries of 4,
  // so 2 is expected.
  const uint16_t count = 500;
  SetData(&cursor, 12, 1, 2, &count);
  const uint8_t pairs[8] = {75, 0, 75, 0, 150, 0, 150, 0};
  SetData(&cursor, 13, 3, 8, pairs);
  const char long_name[24] = "A-NAME-LONGER-THAN-12";
  SetData(&cursor, 1, 2, 24, long_name);  // larger than the 12-byte field
  const uint8_t short_source[4] = {1, 2, 3, 4};
  SetData(&cursor, 17, 3, 4, short_source);  // shorter than a source record
  SetData(&cursor, kTagEndId, 0, 0, nullptr);
  SCANNERABILITYXP_struct_07 back{};
  ASSERT_EQ(TranslateToAbilityXp(bytes, static_cast<uint32_t>(cursor - bytes), &back), 0);
  EXPECT_EQ(back.resolution_count, 2);
  EXPECT_EQ(std::memcmp(back.maker_name, long_name, 12), 0);
  // An empty model name shows that the 24-byte maker name did not spill into this field.
  EXPECT_EQ(back.model_name[0], 0);
  ASSERT_NE(back.sources[0], nullptr);
  EXPECT_EQ(back.sources[0]->width, 0u);  // the rest of the record is zero
  ReleaseAbilityXp(&back);
}

}  // namespace
