// One row of a driver's built-in model table: product id to plug-in and table file.
#pragma once

#include <cstdint>

struct DriverModelRow {
  int32_t productId;      // -1 ends the table
  const char* seriesName;  // data only
  const char* pluginFile;  // handed to the dynamic loader unchanged
  const char* tableFile;   // "qrt" + four lower-case hex digits + "d.tbl"
};

// The end row of every table.
inline constexpr DriverModelRow kDriverModelTableEnd{-1, "", "", ""};
