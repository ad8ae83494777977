/*
 * Checks the per-product lookups and the functions that derive values from the rows they return.
 * The first two tests read the rows as they stand; the other two work on copies of a
 * DeviceInfo_07, because SetDeviceInfoDirectly changes the structure it is given and one
 * generation's values must not leak into the next check. Expected values are literals, so an
 * intended edit of a row needs the matching edit here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "driver/older/ability_codec.h"
#include "driver/older/device_tables.h"

using namespace dravix::older;

namespace {

struct ModelCase {
  int32_t product;
  const char* model;
  int32_t records;
  uint16_t resolutions;
  // Grows by 4 bytes with each resolution: 416 + 4 * 5 = 436, 416 + 4 * 7 = 444, 416 + 4 * 8 =
  // 448.
  uint32_t tagged_bytes;
};

const ModelCase kModels[] = {
    {0x2a63, "KT683", 5, 5, 436},
    {0x2a6c, "KT153", 7, 7, 444},
    {0x2a6f, "KT783", 8, 8, 448},
    {0x2a9c, "KT543", 5, 5, 436},
};

TEST(OlderTables, EveryProductHasItsRows) {
  for (const ModelCase& m : kModels) {
    SCOPED_TRACE(m.product);
    const DeviceInfo_07* info = findDeviceInfo(m.product);
    // The fatal form ends the test here, since the next lines read through the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->product_id, static_cast<uint32_t>(m.product));
    const SCANNERABILITYXP_struct_07* a = findAbility(m.product);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->model_name, m.model);
    EXPECT_STREQ(a->maker_name, "TOLVI");
    EXPECT_EQ(a->resolution_count, m.resolutions);
    EXPECT_EQ(a->base_resolution, 9600);
    ASSERT_NE(a->sources[0], nullptr);
    EXPECT_EQ(a->sources[0]->width, 81664u);
    EXPECT_EQ(a->sources[0]->highest_index, m.resolutions - 1);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(a->sources[i], nullptr);
    EXPECT_EQ(countResolutionRecords(findResolutionRecords(m.product)), m.records);
    EXPECT_EQ(CalcTotalBufferSize(*a), m.tagged_bytes);
  }
  // Compares pointers, not contents: both products must share one record array, so an edit for one
  // reaches the other.
  EXPECT_EQ(findResolutionRecords(0x2a9c), findResolutionRecords(0x2a63));
  EXPECT_EQ(findDeviceInfo(0x2a64), nullptr);
  EXPECT_EQ(findAbility(0), nullptr);
  EXPECT_EQ(findResolutionRecords(0x2a64), nullptr);
}

TEST(OlderTables, FilterWeightsOfTheHighResolutions) {
  const ResolutionInfo_07* r = findResolutionRecords(0x2a6c);
  const ResolutionInfo_07& r4800 = r[6];
  EXPECT_EQ(r4800.x_resolution, 4800u);
  EXPECT_EQ(r4800.half_width, 1u);
  EXPECT_EQ(r4800.division_mode, 2u);
  ASSERT_EQ(r4800.filter_rows, 5u);
  ASSERT_EQ(r4800.filter_columns, 7u);
  // Weights lie row after row, filter_columns to a row: row 2, column 3 is index 2 * 7 + 3 = 17,
  // the middle of the 35 weights.
  EXPECT_EQ(r4800.weights[2 * 7 + 3], 5);
  EXPECT_EQ(r4800.weights[1 * 7 + 5], 2);
  const ResolutionInfo_07& v9600 = findResolutionRecords(0x2a6f)[7];
  EXPECT_EQ(v9600.x_resolution, 9600u);
  EXPECT_EQ(v9600.division_mode, 3u);
  EXPECT_EQ(v9600.weights[7], 6);
}

TEST(OlderTables, GenerationsCompleteTheDeviceInformation) {
  const DeviceInfo_07 table = *findDeviceInfo(0x2a63);
  DeviceInfo_07 g7 = table;
  SetDeviceInfoDirectly(&g7, 7);
  // The rows already hold the generation 7 values, so completing them for 7 must change no byte.
  EXPECT_EQ(std::memcmp(&g7, &table, sizeof table), 0);

  DeviceInfo_07 g4 = table;
  SetDeviceInfoDirectly(&g4, 4);
  // Frame and reply sizes of generation 4 replace the generation-7 values of the rows.
  EXPECT_EQ(g4.cmd_header_length, 10u);
  EXPECT_EQ(g4.min_reply_length, 2u);
  EXPECT_EQ(g4.read_header_length, 4u);
  EXPECT_EQ(g4.gamma_points, 4096u);
  EXPECT_EQ(g4.request_size[0], 1048576u);
  EXPECT_EQ(g4.request_size[1], 8388608u);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(g4.request_size[i], 0u);
  EXPECT_EQ(g4.window_left_align, 0u);
  EXPECT_EQ(g4.window_width_align, 0u);
  EXPECT_EQ(g4.line_order[0], 1);
  EXPECT_EQ(g4.line_order[1], 0);
  EXPECT_EQ(g4.line_order[2], 1);

  DeviceInfo_07 g5 = table;
  SetDeviceInfoDirectly(&g5, 5);
  EXPECT_EQ(g5.gamma_points, 4096u);
  EXPECT_EQ(g5.cmd_header_length, 16u);
  EXPECT_EQ(g5.request_size[2], 0u);
  EXPECT_EQ(g5.request_size[3], 1048576u);
  EXPECT_EQ(g5.window_left_align, 0u);

  DeviceInfo_07 g6 = table;
  SetDeviceInfoDirectly(&g6, 6);
  EXPECT_EQ(g6.gamma_points, 1024u);
  EXPECT_EQ(g6.window_left_align, 32u);
  EXPECT_EQ(g6.line_order[0], 1);
}

TEST(OlderTables, RequestSizeByPortBit) {
  DeviceInfo_07 d = *findDeviceInfo(0x2a6f);
  struct Case {
    bool network;
    uint8_t port;
    uint32_t expected;
  } cases[] = {
      {false, 0x00, 1048576}, {false, 0x01, 1048576}, {false, 0x02, 8388608}, {false, 0x12, 8388608},
      {false, 0x08, 1048576}, {false, 0x10, 1048576}, {true, 0x02, 1048576},
      {false, 0x04, 1048576},  // the word of bit 2 is 0: the default size
  };
  // Bit 1 picks the large size even when bit 4 is set too (0x12). A network connection ignores the
  // port bits: port 0x02 gives 1048576 there and 8388608 otherwise.
  for (const Case& c : cases) EXPECT_EQ(CalMaxRequestSize(d, c.network, c.port), c.expected) << int(c.port);
  SetDeviceInfoDirectly(&d, 4);
  EXPECT_EQ(CalMaxRequestSize(d, true, 0), 1048576u);  // cleared network word
  EXPECT_EQ(CalMaxRequestSize(d, false, 0x10), 1048576u);
}

}  // namespace
