#include "imgproc/filters/plugin_data.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace dravix::filters {
namespace {

// The size word is padded so that the bytes behind it are aligned as malloc's are.
constexpr size_t kPrefix = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

}  // namespace

void* NewPluginData(size_t bytes) {
  if (bytes > SIZE_MAX - kPrefix) return nullptr;
  auto* block = static_cast<unsigned char*>(std::calloc(1, kPrefix + bytes));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  return block + kPrefix;
}

void FreePluginData(void* data) {
  if (data != nullptr) std::free(static_cast<unsigned char*>(data) - kPrefix);
}

size_t PluginDataSize(const void* data) {
  if (data == nullptr) return 0;
  size_t bytes = 0;
  std::memcpy(&bytes, static_cast<const unsigned char*>(data) - kPrefix, sizeof bytes);
  return bytes;
}

}  // namespace dravix::filters
