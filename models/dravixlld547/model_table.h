// Built-in model table of libdravixlld547: product id to codec plug-in and table file.
#pragma once

#include "driver/core/profile.h"

namespace dravixlld547 {

// Ended by the end row; a profile counts the rows before it.
inline constexpr dravix::DriverModelRow kModelTable[] = {
    {0x2aa2, "KW553 series", "libdravixlld544c.so", "qrt2aa2d.tbl"},
    {0x2aa5, "KW623 series", "libdravixlld547c.so", "qrt2aa5d.tbl"},
    {0x2a9f, "KW733 series", "libdravixlld541c.so", "qrt2a9fd.tbl"},
    {-1, "", "", ""},
};

}  // namespace dravixlld547
