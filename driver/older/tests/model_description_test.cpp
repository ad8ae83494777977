// The built-in tables against the older model description that the emulator's
// devices are made from: both must describe the same scanners.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/older/device_tables.h"
#include "tools/fixtures/models/older_models.h"

namespace dravix::older {
namespace {

// Walks the description and looks up each product in both built-in tables, so a model that is
// described but missing from the driver fails here. A table entry with no description goes
// unnoticed, as nothing walks the other way.
TEST(OlderModelDescription, TablesAgreeWithTheDescription) {
  for (const dravix::fixtures::OlderModel& m : dravix::fixtures::older_models()) {
    SCOPED_TRACE(m.product_id);
    const SCANNERABILITYXP_struct_07* a = findAbility(m.product_id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(m.maker, a->maker_name);
    EXPECT_EQ(m.model_name, a->model_name);
    EXPECT_EQ(m.sensor_name, a->sensor_name);
    EXPECT_EQ(a->sensor_type, m.cis ? 1 : 0);
    EXPECT_EQ(a->optical_resolution, m.optical_dpi);
    EXPECT_EQ(a->maximum_resolution, m.maximum_dpi);
    EXPECT_EQ(a->base_resolution, m.base_dpi);
    ASSERT_NE(a->sources[0], nullptr);
    EXPECT_EQ(a->sources[0]->width, m.area_width);
    EXPECT_EQ(a->sources[0]->height, m.area_height);
    // The counts are asserted because the loop below uses one index for the description, the
    // ability's resolutions and the records, which must therefore keep the same order.
    ASSERT_EQ(a->resolution_count, m.resolutions.size());
    const ResolutionInfo_07* records = findResolutionRecords(m.product_id);
    ASSERT_EQ(countResolutionRecords(records), static_cast<int32_t>(m.resolutions.size()));
    for (size_t i = 0; i < m.resolutions.size(); ++i) {
      const dravix::fixtures::OlderResolution& d = m.resolutions[i];
      SCOPED_TRACE(d.dpi);
      EXPECT_EQ(a->resolutions[i].x, d.dpi);
      EXPECT_EQ(a->resolutions[i].y, d.dpi);
      const ResolutionInfo_07& r = records[i];
      EXPECT_EQ(r.source, 0u);
      EXPECT_EQ(r.x_resolution, d.dpi);
      EXPECT_EQ(r.y_resolution, d.dpi);
      EXPECT_EQ(r.half_width, d.half_width ? 1u : 0u);
      EXPECT_EQ(r.division_mode, d.division_mode);
      EXPECT_EQ(r.line_distance, 0u);
      EXPECT_EQ(r.two_row_distance, 0u);
      ASSERT_EQ(r.filter_rows, d.filter_rows);
      ASSERT_EQ(r.filter_columns, d.filter_columns);
      // A record without a filter must have a null weights pointer, and one with a filter must
      // not.
      ASSERT_EQ(r.weights != nullptr, d.filter_rows != 0);
      // Only the low byte of a stored weight counts, read as signed: 0xFE stands for -2.
      for (size_t w = 0; w < d.weights.size(); ++w) EXPECT_EQ(static_cast<int8_t>(r.weights[w] & 0xFF), d.weights[w]);
    }
  }
}

}  // namespace
}  // namespace dravix::older
