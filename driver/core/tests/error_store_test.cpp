// Error codes, the last-error store with its model remapping, the sense table.
#include <gtest/gtest.h>

#include <thread>

#include "dravix_driver.h"
#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/sense_table.h"

namespace {

// 155 is 0x9B and 52 is 0x34, which gives 0x9B34. With inputs wider than a byte, 0x2AB leaves only
// 0xAB in the low byte and does not spill into the category.
TEST(ErrorCodes, ComposeAndSplit) {
  EXPECT_EQ(CreateDetailErrorCode(155, 52), 0x9B34);
  EXPECT_EQ(CreateDetailErrorCode(0x1FF, 0x2AB), 0xFFAB);
  EXPECT_EQ(GetHighByte(0x9B34), 155);
  EXPECT_EQ(GetLowByte(0x9B34), 52);
}

// The inputs of the category remapping. The has_ flags decide whether a record is attached to the
// context at all, which keeps a missing record apart from one whose fields are zero.
struct Model {
  bool has_device_info;
  uint8_t kind;  // LensAdjust
  bool has_ability;
  uint8_t sensor;
  uint8_t port_types;
  uint8_t method;
  bool has_support;
  uint32_t carriage_lock, frame_select, calibration_area;
};

struct RemapCase {
  Model model;
  uint16_t in;
  uint16_t out;
};

class Remap : public ::testing::TestWithParam<RemapCase> {};

TEST_P(Remap, StoresTheModelsCategory) {
  const RemapCase& c = GetParam();
  LLDContext* ctx = newLLDContext();
  DeviceInfo_struct di{};
  SCANNERABILITYXP a{};
  SUPPORT s{};
  di.LensAdjust = c.model.kind;
  a.SensorType = c.model.sensor;
  a.SupportPortType = c.model.port_types;
  a.SupportMethod = c.model.method;
  s.CarriageLock = c.model.carriage_lock;
  s.FrameSelect = c.model.frame_select;
  s.CalibrationArea = c.model.calibration_area;
  if (c.model.has_device_info) ctx->device_info = &di;
  if (c.model.has_ability) ctx->ability = &a;
  // The context already points at a, so the support record becomes visible to it through this late
  // assignment too.
  if (c.model.has_support) a.pSupport = &s;
  EXPECT_EQ(setLastErrorDetail(ctx, c.in, 300), 0);
  EXPECT_EQ(ctx->last_error.category(), c.out);
  EXPECT_EQ(ctx->last_error.detail(), 300);  // the detail word is kept whole
  // Both records live on this stack frame, so the context has to let go of them before it is
  // freed.
  ctx->device_info = nullptr;
  ctx->ability = nullptr;
  freeMemoryLLDC(ctx);
}

// The models below differ from this one just in the fields that steer a remapping, for example
// port type 0x08 in kNetwork or sensor 3 in kWled2.
constexpr Model kPlain{true, 1, true, 0, 0x01, 0x01, true, 0, 0, 0};
constexpr Model kKind0{true, 0, true, 0, 0x01, 0x01, true, 0, 0, 0};
constexpr Model kNetwork{true, 1, true, 0, 0x08, 0x01, true, 0, 0, 0};
constexpr Model kNetworkLock{true, 1, true, 0, 0x10, 0x01, true, 1, 0, 0};
constexpr Model kWled2{true, 1, true, 3, 0x01, 0x01, true, 0, 0, 0};
constexpr Model kLock1{true, 1, true, 0, 0x01, 0x01, true, 1, 0, 0};
constexpr Model kLock0{true, 0, true, 0, 0x01, 0x01, true, 1, 0, 0};
constexpr Model kFilm{true, 1, true, 0, 0x01, 0x09, true, 0, 1, 0};
constexpr Model kEarly{false, 0, false, 0, 0, 0, false, 0, 0, 0};  // nothing built yet

// Each row gives the model, the category passed in and the category expected in the store.
// Category 178 branches the most: sensor 3 gives 144, a carriage lock gives 143 with kind 1 but
// 147 with kind 0, and kPlain keeps 178. Category 179 becomes 189 for both kinds, yet stays 179
// for kEarly, where no record is attached.
INSTANTIATE_TEST_SUITE_P(
    Table, Remap,
    ::testing::Values(RemapCase{kKind0, 120, 141}, RemapCase{kPlain, 120, 120}, RemapCase{kNetwork, 155, 145},
                      RemapCase{kNetworkLock, 155, 146}, RemapCase{kPlain, 155, 155}, RemapCase{kWled2, 178, 144},
                      RemapCase{kLock1, 178, 143}, RemapCase{kLock0, 178, 147}, RemapCase{kPlain, 178, 178},
                      RemapCase{kPlain, 179, 189}, RemapCase{kKind0, 179, 189}, RemapCase{kFilm, 182, 142},
                      RemapCase{kPlain, 182, 182}, RemapCase{kKind0, 190, 191}, RemapCase{kPlain, 190, 190},
                      RemapCase{kPlain, 151, 151}, RemapCase{kEarly, 120, 120}, RemapCase{kEarly, 155, 155},
                      RemapCase{kEarly, 178, 178}, RemapCase{kEarly, 179, 179}, RemapCase{kEarly, 182, 182}));

TEST(ErrorStore, NullContextStoresNothing) { EXPECT_EQ(setLastErrorDetail(nullptr, 151, 0), 0); }

// Each writer stores one fixed pair, (151, 1) or (152, 2). A reader that saw 151 with 2 would have
// caught the two words halfway through a change.
TEST(ErrorStore, BothWordsChangeTogetherUnderConcurrentWriters) {
  LLDContext* ctx = newLLDContext();
  std::thread a([&] {
    for (int i = 0; i < 20000; ++i) setLastErrorDetail(ctx, 151, 1);
  });
  std::thread b([&] {
    for (int i = 0; i < 20000; ++i) setLastErrorDetail(ctx, 152, 2);
  });
  bool torn = false;
  for (int i = 0; i < 20000; ++i) {
    uint16_t c = 0, d = 0;
    ctx->last_error.load(&c, &d);
    if ((c == 151 && d != 1) || (c == 152 && d != 2)) torn = true;
  }
  // Both writers use ctx, so they have to end before it is freed.
  a.join();
  b.join();
  EXPECT_FALSE(torn);
  freeMemoryLLDC(ctx);
}

TEST(SenseTable, ExportedRowsAndEnd) {
  int rows = 0;
  while (dravix::kLaterSenseRows[rows].lun_class != 0xFF) ++rows;
  EXPECT_EQ(rows, 24);
  // The end row carries category -1, which lookupCategorySense treats as a row without a code.
  EXPECT_EQ(dravix::kLaterSenseRows[rows].category, -1);
  EXPECT_EQ(dravix::kLaterSenseRows[13].category, 9);
  EXPECT_STREQ(dravix::kLaterSenseRows[0].message, "");
  EXPECT_EQ(dravix::lookupSenseError(0x03, 0x3B, 0x05), CreateDetailErrorCode(103, 0));
  EXPECT_EQ(dravix::lookupSenseError(0x0B, 0x14, 0x80), CreateDetailErrorCode(250, 1));
}

}  // namespace
