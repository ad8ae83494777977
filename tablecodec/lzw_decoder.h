// LZW decoder of the TIFF kind: codes read most significant bit first, 9 to 12 bits
// wide, the width growing one code early; 256 clears, 257 ends. Results are byte
// counts or 32-bit codes whose top byte tells the class: 0xF8 bad argument, 0xE8
// wrong state, 0x80 corrupt data (0xF0 / 0xFC: output cannot grow / no memory).
#pragma once

#include <cstdint>

namespace dravix::codec {

inline constexpr int32_t kLzwBadInput = int32_t(0xF8328104u);
inline constexpr int32_t kLzwNullState = int32_t(0xF8328109u);
inline constexpr int32_t kLzwNotIdle = int32_t(0xE832810Du);
inline constexpr int32_t kLzwBadCode = int32_t(0x8032813Du);
inline constexpr int32_t kLzwStringTooLong = int32_t(0x80328141u);
inline constexpr int32_t kLzwTableFull = int32_t(0x8032814Eu);
inline constexpr int32_t kLzwByteTooLarge = int32_t(0xF032812Fu);
inline constexpr int32_t kLzwByteNoMemory = int32_t(0xFC32812Fu);
inline constexpr int32_t kLzwStringTooLarge = int32_t(0xF0328148u);
inline constexpr int32_t kLzwStringNoMemory = int32_t(0xFC328148u);
inline constexpr int32_t kLzwCompleteNullState = int32_t(0xF8328174u);
inline constexpr int32_t kLzwCompleteWrongOutput = int32_t(0xF8328178u);
inline constexpr int32_t kLzwCompleteNotFinished = int32_t(0xE832817Cu);
inline constexpr int32_t kLzwCloseNullState = int32_t(0xF83280E5u);
inline constexpr int32_t kLzwCloseBadState = int32_t(0xE83280E9u);

// A new idle decoder, or null.
void* OpenDecompressA();
// Decodes one stream; the decoded bytes stay in the decoder's output buffer, whose
// address goes to *output. Returns the byte count or a code above. The output is
// capped (DRAVIX_FT_LZW_MAX_OUTPUT) so a small stream cannot demand unbounded memory.
int32_t ProduceDecompressA(const unsigned char* input, int length, unsigned char** output, void* state);
// Takes the output back; the decoder is idle again.
int32_t CompleteDecompressA(unsigned char* output, void* state);
// Releases the output buffer and the decoder.
int32_t CloseDecompressA(void* state);

}  // namespace dravix::codec
