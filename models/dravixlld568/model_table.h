// Built-in model table of libdravixlld568: product id to codec plug-in and table file.
#pragma once

#include "driver/core/profile.h"

namespace dravixlld568 {

// Ended by the end row; a profile counts the rows before it.
inline constexpr dravix::DriverModelRow kModelTable[] = {
    {0x2aae, "KT963 series", "libdravixlld568c.so", "qrt2aaed.tbl"},
    {0x2ab1, "KT203 series", "libdravixlld571c.so", "qrt2ab1d.tbl"},
    {0x2ab4, "KT843 series", "libdravixlld574c.so", "qrt2ab4d.tbl"},
    {0x2ab7, "KT363 series", "libdravixlld577c.so", "qrt2ab7d.tbl"},
    {0x2aba, "KT433 series", "libdravixlld580c.so", "qrt2abad.tbl"},
    {0x2abd, "KT993 series", "libdravixlld586c.so", "qrt2abdd.tbl"},
    {-1, "", "", ""},
};

}  // namespace dravixlld568
