// Builds directory + "/" + name the way every file function of the runtime layer does.
#pragma once

#include <cstddef>

#include "druz.h"

namespace druz {

// Room for the longest path plus its terminator.
using PathBuffer = char[DRUZ_MAX_PATH + 1];

// The separator is added only when the directory does not already end with '/'; with
// no directory (null or empty) the path is just the name. Fails for a null name or a
// path longer than DRUZ_MAX_PATH characters.
bool build_path(const char* dir, const char* name, PathBuffer& out);

}  // namespace druz
