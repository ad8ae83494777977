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

// The number in the high byte: the form the core's callers and the exported layer
// read an error code in.
constexpr uint16_t numberAsCode(uint16_t number) { return static_cast<uint16_t>(number << 8); }

// code := code << 8 (16 bits).
void SetErrorCode(uint16_t* code);

}  // namespace dravix::revision

#endif
