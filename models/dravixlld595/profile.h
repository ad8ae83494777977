// Variant choices and built-in model table of libdravixlld595.
#ifndef DRAVIX_MODELS_DRAVIXLLD595_PROFILE_H
#define DRAVIX_MODELS_DRAVIXLLD595_PROFILE_H

#include "driver/core/profile.h"

namespace dravix::lld595 {

inline constexpr DriverModelRow kModelRows[] = {
    {0x2ac3, "KW693 series", "libdravixlld595c.so", "qrt2ac3d.tbl"},
    {0x2ac6, "KW763 series", "libdravixlld598c.so", "qrt2ac6d.tbl"},
    {0x2ac9, "KW803 series", "libdravixlld601c.so", "qrt2ac9d.tbl"},
};

inline constexpr DriverProfile kProfile{
    "libdravixlld595",
    kModelRows,
    sizeof(kModelRows) / sizeof(kModelRows[0]),
    nullptr,  // the subsystems are bound by binding.cpp, which links them
};

}  // namespace dravix::lld595

#endif
