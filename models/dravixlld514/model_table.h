// Built-in model table of libdravixlld514: product id to codec plug-in and table file.
#pragma once

#include "driver/tables/model_table.h"

namespace dravixlld514 {

inline constexpr DriverModelRow kModelTable[] = {
    {0x2a8a, "KT923 series", "libdravixlld508c.so", "qrt2a8ad.tbl"},
    {0x2a90, "KT293 series", "libdravixlld514c.so", "qrt2a90d.tbl"},
    {0x2a96, "KT893 series", "libdravixlld523c.so", "qrt2a96d.tbl"},
    kDriverModelTableEnd,
};

}  // namespace dravixlld514
