// Memory blocks and handles. A handle is the block's own address: locking returns it,
// unlocking does nothing.
#include <cstdlib>

#include "druz.h"

extern "C" {

void* DRUZNewPTR(int32_t n) {
  if (n < 1) return nullptr;
  return std::calloc(static_cast<size_t>(n), 1);
}

void* DRUZNewPTRX(uint32_t n) {
  if (n == 0) return nullptr;
  return std::calloc(n, 1);
}

void DRUZDisposePTR(void* p) { std::free(p); }

void DRUZDisposePTRX(void* p) { std::free(p); }

void* DRUZNewHNDL(int32_t n) { return DRUZNewPTR(n); }

void DRUZDisposeHNDL(void** h) {
  if (!h) return;
  std::free(*h);
  *h = nullptr;
}

void* DRUZLockHNDL(void* h) { return h; }

void DRUZUnlockHNDL(void*) {}

}  // extern "C"
