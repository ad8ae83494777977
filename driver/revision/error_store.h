// The single-number error store of the earlier revision. A number is kept in the
// context's last error as (number, 0), so the exported layer, which reads the high
// byte of a composed code, sees the number itself.
#ifndef DRAVIX_REVISION_ERROR_STORE_H
#define DRAVIX_REVISION_ERROR_STORE_H

#include <cstdint>

struct LLDContext;

namespace dravix::revision {

// The number setLastError stores for `number` on this context's model: the model
// remapping of the later revision, except that 190 stays 190.
uint16_t remapErrorNumber(const LLDContext* ctx, uint16_t number);

// Stores the remapped number (0 clears); returns 0. A null context stores nothing.
int setLastError(LLDContext* ctx, uint16_t number);

// The stored number; 0 for a null context.
uint16_t lastErrorNumber(const LLDContext* ctx);

// code := code << 8 (16 bits): the form the exported layer reads the number in.
void SetErrorCode(uint16_t* code);

}  // namespace dravix::revision

#endif
