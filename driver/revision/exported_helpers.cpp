/*
 * Provides C-linkage helpers for a host: a text copy, a resolution record copy that respects who
 * owns the buffers, an empty platform hook and a network discovery call that cleans up after
 * failure.
 */
#include "driver/revision/exported_helpers.h"

#include <cstdlib>
#include <cstring>

#include "driver/core/model_records.h"
#include "driver/core/operations.h"
#include "driver/core/platform_hooks.h"

namespace {

// The product is formed in 64 bits, since 65536 by 65536 would be 0 in 32 bits and pass for an
// empty matrix.
uint64_t matrixValues(const ResolutionInfo_struct* r) { return uint64_t{r->FilterRows} * r->FilterColumns; }

// Whether the destination's own matrix can take the source's values.
bool matrixFits(const ResolutionInfo_struct* destination, const ResolutionInfo_struct* source) {
  const uint64_t n = matrixValues(source);
  if (n == 0) return true;
  return source->pFilterMatrix && destination->pFilterMatrix && matrixValues(destination) >= n;
}

}  // namespace

extern "C" {

DRAVIX_API char* getStringInfo(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

DRAVIX_API void cpResolutionInfo(ResolutionInfo_struct* destination, const ResolutionInfo_struct* source) {
  if (!destination || !source || destination == source) return;
  // Saved first, because the assignment below overwrites the destination's pointers and sizes.
  const ResolutionInfo_struct own = *destination;
  *destination = *source;
  // The matrix and the list stay the destination's own; its size changes only with
  // the values that fit into it.
  destination->pFilterMatrix = own.pFilterMatrix;
  destination->pSubResList = own.pSubResList;
  // The test uses the saved record, as the destination already carries the source's size. A 5 by 5
  // source does not fit an own 3 by 3 matrix, so 3 by 3 is put back.
  if (!matrixFits(&own, source)) {
    destination->FilterRows = own.FilterRows;
    destination->FilterColumns = own.FilterColumns;
    return;
  }
  const uint64_t n = matrixValues(source);
  if (n) std::memcpy(destination->pFilterMatrix, source->pFilterMatrix, static_cast<size_t>(n) * sizeof(int32_t));
}

DRAVIX_API void setErrFromGlovalForWin(uint16_t*) {}

DRAVIX_API int FindScannerEx_Network(LLDContext** handle, const char* port_name, uint16_t product_id) {
  const int ok = FindScannExMain(handle, port_name, product_id, 1, 1, 0);
  if (!ok) callTerminateScannerForWin(handle);
  return ok;
}

}  // extern "C"
