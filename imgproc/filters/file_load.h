// Whole-file loader of the colour-conversion stage.
#pragma once
#include <cstddef>

namespace dravix::filters {

// 0 with the file's bytes (a plug-in data block, owned by the caller: FreePluginData)
// and size, or -1.
// Only regular files are taken.
int LoadWholeFile(const char* path, void** data, size_t* size);

}  // namespace dravix::filters
