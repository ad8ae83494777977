// The directory of the model table files, set by tolvi_set_tblpath.
#ifndef DRAVIX_CORE_TABLE_PATH_H
#define DRAVIX_CORE_TABLE_PATH_H

#include "dravix_export.h"

enum { kTablePathSize = 1024 };

extern "C" DRAVIX_API char fentor_path[kTablePathSize];

#endif
