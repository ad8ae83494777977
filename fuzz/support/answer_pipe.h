// The host's two callbacks between a driver and the emulator: at each write the
// device's whole answer is taken at once, handed to an edit, and served to the driver's
// reads in pieces; a read may be made to fail or to report one byte more than it gave.
#pragma once

#include <cstdint>

#include "fuzz/support/fuzz_target.h"

namespace dravix_fuzz {

// Called with the request and the device's answer to it, before the answer is served.
using AnswerEdit = void (*)(const uint8_t* request, uint32_t length, Bytes& answer);

// Starts a run: no answer pending, `edit` applied to every answer.
void ResetAnswerPipe(AnswerEdit edit);
int32_t PipeWrite(const uint8_t* buffer, uint32_t length);
int32_t PipeRead(uint8_t* buffer, uint32_t* length);
void FailNextRead();
void OversizeNextRead();

// Control bytes of the answer edits: below 0x80 the answer stays as it is; the top
// three bits choose an edit, the low five its size or kind.
enum : uint8_t {
  kOverwrite = 4,  // low bits + 1 input bytes written at the offset of the next byte
  kTruncate = 5,   // cut to the next byte's length
  kReplace = 6,    // a 16-bit length, then that many input bytes are the answer
  kSpecial = 7,    // the edit's own kinds (a failed read at least)
};

// Applies the overwrite, truncate and replace edits of control byte `c`; false for
// the special kinds, which the caller applies.
bool EditAnswer(uint8_t c, Bytes& answer, Input& in);

}  // namespace dravix_fuzz
