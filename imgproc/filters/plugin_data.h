// The data block of a plug-in info. The colour-conversion stage checks its table
// entries against the size of the loaded P file, yet the caller's info record has two
// words only, so the size sits in front of the bytes the info points at.
#pragma once
#include <cstddef>

namespace dravix::filters {

// A zeroed block of `bytes`, or null; free it with FreePluginData.
void* NewPluginData(size_t bytes);
// Frees a block of NewPluginData; null is ignored.
void FreePluginData(void* data);
// The byte count of a block of NewPluginData; 0 for null.
size_t PluginDataSize(const void* data);

}  // namespace dravix::filters
