// The device context's last error and the store that remaps categories by model.
#ifndef DRAVIX_CORE_ERROR_STORE_H
#define DRAVIX_CORE_ERROR_STORE_H

#include <atomic>
#include <cstdint>

struct LLDContext;

// Category and detail of the last error, kept as one atomic value because the
// caller's thread and the read thread both write it.
class LastError {
 public:
  void store(uint16_t category, uint16_t detail) {
    packed_.store((static_cast<uint32_t>(category) << 16) | detail, std::memory_order_release);
  }
  void clear() { packed_.store(0, std::memory_order_release); }
  uint16_t category() const { return static_cast<uint16_t>(packed_.load(std::memory_order_acquire) >> 16); }
  uint16_t detail() const { return static_cast<uint16_t>(packed_.load(std::memory_order_acquire)); }
  // Both words from one read.
  void load(uint16_t* category, uint16_t* detail) const {
    uint32_t v = packed_.load(std::memory_order_acquire);
    *category = static_cast<uint16_t>(v >> 16);
    *detail = static_cast<uint16_t>(v);
  }

 private:
  std::atomic<uint32_t> packed_{0};
};

// Stores (category, detail) after the model-dependent remapping; returns 0 so that an
// operation can end with `return setLastErrorDetail(...)`. A null context stores nothing.
int setLastErrorDetail(LLDContext* ctx, uint16_t category, uint16_t detail);

namespace dravix {

// The category setLastErrorDetail stores for `category` on this context's model. Model
// records not yet built (early in discovery) match no condition.
uint16_t remapErrorCategory(const LLDContext* ctx, uint16_t category);

// Stores a composed 16-bit code (category in the high byte).
int storeErrorCode(LLDContext* ctx, uint16_t code);

// The last error as a composed 16-bit code (detail cut to 8 bits); 0 for a null context.
uint16_t lastErrorCode(const LLDContext* ctx);
uint16_t lastErrorCategory(const LLDContext* ctx);

}  // namespace dravix

#endif
