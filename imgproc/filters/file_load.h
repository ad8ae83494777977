// Whole-file loaders of the colour-conversion stages.
#pragma once
#include <cstddef>

namespace dravix::filters {

// 0 with the file's bytes (malloc'ed, owned by the caller) and size, or -1.
// Only regular files are taken.
int LoadWholeFile(const char* path, void** data, size_t* size);
// The same into a plug-in data block (free it with FreePluginData), which keeps the
// size itself.
int LoadPluginDataFile(const char* path, void** data);

}  // namespace dravix::filters
