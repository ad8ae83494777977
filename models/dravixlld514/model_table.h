// Built-in model table of libdravixlld514: product id to codec plug-in and table file.
#pragma once

#include "driver/core/profile.h"

namespace dravixlld514 {

// Ended by the end row; a profile counts the rows before it.
inline constexpr dravix::DriverModelRow kModelTable[] = {
    {0x2a8a, "KT923 series", "libdravixlld508c.so", "qrt2a8ad.tbl"},
    {0x2a90, "KT293 series", "libdravixlld514c.so", "qrt2a90d.tbl"},
    {0x2a96, "KT893 series", "libdravixlld523c.so", "qrt2a96d.tbl"},
    {-1, "", "", ""},
};

}  // namespace dravixlld514
