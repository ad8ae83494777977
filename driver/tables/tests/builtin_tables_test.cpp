// The built-in model tables of every driver agree with the model descriptions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>

#include "driver/tables/fentor_loader.h"
#include "models/dravixlld514/model_table.h"
#include "models/dravixlld547/model_table.h"
#include "models/dravixlld568/model_table.h"
#include "models/dravixlld595/profile.h"
#include "tools/fixtures/models/scanner_model.h"

namespace {

using dravix::DriverModelRow;

// Each table with its end row; the 595 profile counts its rows instead.
constexpr DriverModelRow k595[] = {dravix::lld595::kModelRows[0], dravix::lld595::kModelRows[1],
                                   dravix::lld595::kModelRows[2], {-1, "", "", ""}};

// One driver's name and table. The rows include the end row, so the tests take size() - 1 of them.
struct Deliverable {
  const char* name;
  std::span<const DriverModelRow> rows;
};

const Deliverable kDeliverables[] = {{"595", k595},
                                     {"568", dravixlld568::kModelTable},
                                     {"547", dravixlld547::kModelTable},
                                     {"514", dravixlld514::kModelTable}};

TEST(BuiltInTables, RowsNameTheirTableFileAndModelAndEndWithTheEndRow) {
  size_t total = 0;
  for (const Deliverable& d : kDeliverables) {
    // One model row and the end row are the least a table can have; back() and first() below rely
    // on it.
    ASSERT_GE(d.rows.size(), 2u);
    EXPECT_EQ(d.rows.back().product_id, -1) << d.name;
    for (const DriverModelRow& r : d.rows.first(d.rows.size() - 1)) {
      const auto* model = dravix::fixtures::find_scanner_model(r.product_id);
      ASSERT_NE(model, nullptr) << std::hex << r.product_id;
      EXPECT_EQ(dravix::fixtures::table_file_name(r.product_id), r.table_file);
      EXPECT_EQ(model->series, r.series_name);
      ++total;
    }
  }
  // Catches a model that no driver lists. An id held by two drivers could hide such a gap in the
  // total, but it fails in the next test.
  EXPECT_EQ(total, dravix::fixtures::scanner_models().size());
}

TEST(BuiltInTables, EachDriverFindsOnlyItsOwnIds) {
  for (const Deliverable& d : kDeliverables) {
    // The profile's row count leaves out the end row.
    const dravix::DriverProfile profile{d.name, d.rows.data(), d.rows.size() - 1, nullptr};
    dravix::setDriverProfile(&profile);
    for (const Deliverable& other : kDeliverables) {
      for (const DriverModelRow& r : other.rows.first(other.rows.size() - 1)) {
        char* name = getFentorTblName(nullptr, static_cast<uint16_t>(r.product_id));
        // A name must come back exactly when the row belongs to the active driver's own table, so
        // the two loops also prove that no id is shared between drivers.
        EXPECT_EQ(name != nullptr, &d == &other) << d.name << " " << std::hex << r.product_id;
        std::free(name);
      }
    }
  }
  // The profile is passed by address and lives for one turn of the loop, so it is withdrawn before
  // other tests run.
  dravix::setDriverProfile(nullptr);
}

}  // namespace
