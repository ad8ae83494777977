// The built-in model tables of every driver agree with the model descriptions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>

#include "driver/tables/fentor_loader.h"
#include "models/dravixlld514/model_table.h"
#include "models/dravixlld547/model_table.h"
#include "models/dravixlld568/model_table.h"
#include "models/dravixlld595/model_table.h"
#include "tools/fixtures/models/scanner_model.h"

namespace {

struct Deliverable {
  const char* name;
  std::span<const DriverModelRow> rows;
};

const Deliverable kDeliverables[] = {{"595", dravixlld595::kModelTable},
                                     {"568", dravixlld568::kModelTable},
                                     {"547", dravixlld547::kModelTable},
                                     {"514", dravixlld514::kModelTable}};

TEST(BuiltInTables, RowsNameTheirTableFileAndModelAndEndWithTheEndRow) {
  size_t total = 0;
  for (const Deliverable& d : kDeliverables) {
    ASSERT_GE(d.rows.size(), 2u);
    EXPECT_EQ(d.rows.back().productId, -1) << d.name;
    for (const DriverModelRow& r : d.rows.first(d.rows.size() - 1)) {
      const auto* model = dravix::fixtures::find_scanner_model(r.productId);
      ASSERT_NE(model, nullptr) << std::hex << r.productId;
      EXPECT_EQ(dravix::fixtures::table_file_name(r.productId), r.tableFile);
      EXPECT_EQ(model->series, r.seriesName);
      ++total;
    }
  }
  EXPECT_EQ(total, dravix::fixtures::scanner_models().size());
}

TEST(BuiltInTables, EachDriverFindsOnlyItsOwnIds) {
  for (const Deliverable& d : kDeliverables) {
    setDriverModelTable(d.rows.data());
    for (const Deliverable& other : kDeliverables) {
      for (const DriverModelRow& r : other.rows.first(other.rows.size() - 1)) {
        char* name = getFentorTblName(nullptr, static_cast<uint16_t>(r.productId));
        EXPECT_EQ(name != nullptr, &d == &other) << d.name << " " << std::hex << r.productId;
        std::free(name);
      }
    }
  }
  setDriverModelTable(nullptr);
}

}  // namespace
