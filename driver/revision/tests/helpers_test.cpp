// The small exported functions of the earlier revision.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "driver/core/context.h"
#include "driver/core/model_records.h"
#include "driver/core/operations.h"
#include "driver/revision/exported_helpers.h"

namespace {

// Null gives null, while a text gives a separate block that the caller has to release with free().
TEST(GetStringInfo, CopiesTheTextTheCallerFrees) {
  EXPECT_EQ(getStringInfo(nullptr), nullptr);
  const char text[] = "KW623 series";
  char* copy = getStringInfo(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  std::free(copy);
  char* empty = getStringInfo("");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  std::free(empty);
}

// Builds a record with a known value in each copied field. The matrix is filled with rising
// numbers, so 3 x 3 from 100 holds 100 to 108; it must have room for rows * columns entries and
// stays owned by the caller. A null matrix gives a record that states a size but has no values.
ResolutionInfo_struct recordWithMatrix(int32_t* matrix, uint32_t rows, uint32_t columns, int32_t first) {
  ResolutionInfo_struct r{};
  r.SourceKey = 2;
  r.XResolution = 600;
  r.YResolution = 1200;
  r.SideMultiple = 1;
  r.ColorLineDistance = 8;
  r.StaggerDistance2 = 3;
  for (uint32_t i = 0; i < 4; ++i) r.StaggerDistance4[i] = i + 1;
  r.DivisionMode = 2;
  r.FilterRows = rows;
  r.FilterColumns = columns;
  r.pFilterMatrix = matrix;
  for (uint32_t i = 0; matrix && i < rows * columns; ++i) matrix[i] = first + static_cast<int32_t>(i);
  return r;
}

struct CopyCase {
  const char* name;
  uint32_t source_rows, source_columns;
  uint32_t destination_rows, destination_columns;
  bool destination_matrix;
  bool values_copied;
};

class CpResolutionInfo : public ::testing::TestWithParam<CopyCase> {};

// Both arrays hold 25 entries, enough for the largest shape of 5 x 5. The destination is filled
// with -7 first, so an entry that was written by mistake shows up.
TEST_P(CpResolutionInfo, CopiesValuesOnlyIntoAMatrixLargeEnough) {
  const CopyCase& c = GetParam();
  int32_t source_matrix[25], destination_matrix[25];
  SubResList_struct list{};
  const ResolutionInfo_struct source = recordWithMatrix(source_matrix, c.source_rows, c.source_columns, 100);
  ResolutionInfo_struct destination{};
  destination.FilterRows = c.destination_rows;
  destination.FilterColumns = c.destination_columns;
  destination.pFilterMatrix = c.destination_matrix ? destination_matrix : nullptr;
  for (int& v : destination_matrix) v = -7;
  destination.pSubResList = &list;

  cpResolutionInfo(&destination, &source);

  EXPECT_EQ(destination.XResolution, 600) << c.name;
  EXPECT_EQ(destination.YResolution, 1200);
  EXPECT_EQ(destination.SourceKey, 2);
  EXPECT_EQ(destination.SideMultiple, 1);
  EXPECT_EQ(destination.ColorLineDistance, 8u);
  EXPECT_EQ(destination.StaggerDistance2, 3u);
  EXPECT_EQ(destination.StaggerDistance4[3], 4u);
  EXPECT_EQ(destination.DivisionMode, 2);
  // Pointers stay the destination's own.
  EXPECT_EQ(destination.pFilterMatrix, c.destination_matrix ? destination_matrix : nullptr);
  EXPECT_EQ(destination.pSubResList, &list);
  const uint32_t n = c.source_rows * c.source_columns;
  if (c.values_copied) {
    EXPECT_EQ(destination.FilterRows, c.source_rows);
    EXPECT_EQ(destination.FilterColumns, c.source_columns);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(destination_matrix[i], 100 + static_cast<int32_t>(i));
    // Entries past the copied count must be untouched: after 9 values go into a 5 x 5 matrix,
    // entries 9 to 24 still hold -7.
    for (uint32_t i = n; i < 25; ++i) EXPECT_EQ(destination_matrix[i], -7);
  } else {
    // When the values do not fit, the destination keeps its own size too; taking the source's size
    // would describe a matrix larger than the one it points to.
    EXPECT_EQ(destination.FilterRows, c.destination_rows);
    EXPECT_EQ(destination.FilterColumns, c.destination_columns);
    for (int v : destination_matrix) EXPECT_EQ(v, -7);
  }
}

// The fit is judged by the number of entries, not by the shape: 1 x 9 goes into 3 x 3 because both
// have 9, while 25 values do not fit into 9 and leave matrix and size alone. A source of size 0 x
// 0 counts as copied, which sets the destination's size to 0 x 0 without writing a value.
INSTANTIATE_TEST_SUITE_P(
    Table, CpResolutionInfo,
    ::testing::Values(CopyCase{"same size", 3, 3, 3, 3, true, true},
                      CopyCase{"into a larger matrix", 3, 3, 5, 5, true, true},
                      CopyCase{"same count other shape", 1, 9, 3, 3, true, true},
                      CopyCase{"into a smaller matrix", 5, 5, 3, 3, true, false},
                      CopyCase{"into no matrix", 3, 3, 3, 3, false, false},
                      CopyCase{"no source matrix", 0, 0, 3, 3, true, true}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n) ch = ch == ' ' ? '_' : ch;
      return n;
    });

// A null record on either side makes the call do nothing. A source that states 2 x 2 but has no
// matrix still passes on its plain fields, and the destination's matrix keeps its values.
TEST(CpResolutionInfoArguments, NullRecordsAndASourceWithoutItsMatrix) {
  ResolutionInfo_struct r{};
  cpResolutionInfo(nullptr, &r);
  cpResolutionInfo(&r, nullptr);
  int32_t destination_matrix[4] = {1, 2, 3, 4};
  ResolutionInfo_struct source = recordWithMatrix(nullptr, 2, 2, 0);  // size without values
  ResolutionInfo_struct destination{};
  destination.FilterRows = 2;
  destination.FilterColumns = 2;
  destination.pFilterMatrix = destination_matrix;
  cpResolutionInfo(&destination, &source);
  EXPECT_EQ(destination.XResolution, 600);
  EXPECT_EQ(destination_matrix[0], 1);
  EXPECT_EQ(destination.pFilterMatrix, destination_matrix);
}

// The function has no effect on the code and accepts null, so a caller cannot rely on it to fetch
// an error.
TEST(SetErrFromGlovalForWin, LeavesTheCodeAlone) {
  uint16_t code = 0x9B00;
  setErrFromGlovalForWin(&code);
  setErrFromGlovalForWin(nullptr);
  EXPECT_EQ(code, 0x9B00);
}

TEST(FindScannerExNetwork, DiscoversWithTheNetworkFlagWhateverThePortName) {
  // No model-table subsystem is bound here, so discovery fails after the flags are set.
  LLDContext* handle = nullptr;
  EXPECT_EQ(FindScannerEx_Network(&handle, "USB", 0x2aa5), 0);
  // A failed discovery still hands out a context, so that its last error can be read; the caller
  // has to release it with TerminateScanner.
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(handle->flags, nullptr);
  EXPECT_EQ(handle->flags->network_port.load(), 1);
  EXPECT_EQ(handle->last_error.category(), 252);
  EXPECT_EQ(TerminateScanner(&handle), 1);
  // Without a place to store the handle the call gives 0 as well.
  EXPECT_EQ(FindScannerEx_Network(nullptr, "NET", 0x2aa5), 0);
}

}  // namespace
