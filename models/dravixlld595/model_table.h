// Built-in model table of libdravixlld595: product id to codec plug-in and table file.
#pragma once

#include "driver/tables/model_table.h"

namespace dravixlld595 {

inline constexpr DriverModelRow kModelTable[] = {
    {0x2ac3, "KW693 series", "libdravixlld595c.so", "qrt2ac3d.tbl"},
    {0x2ac6, "KW763 series", "libdravixlld598c.so", "qrt2ac6d.tbl"},
    {0x2ac9, "KW803 series", "libdravixlld601c.so", "qrt2ac9d.tbl"},
    kDriverModelTableEnd,
};

}  // namespace dravixlld595
