// Gamma lookup tables of the oldest image library: per-model tables in the main
// parameter file (second base gamma, module 0x10700; copy gamma, module 0x10E00), one
// per colour channel, chosen by scan source, channel letter, table length and unit key.
#pragma once

#include <cstdint>

namespace dravix::older {

struct GammaLutRequest {
  uint16_t kind;          // 0 exact only, 8 fallback silently, 9 fallback reported (130)
  uint16_t sourceId;      // 0, 0x1000, 0x1080, 0x2000, 0x3000, 0x3100, 0x3200
  uint16_t unit;          // 0..3, the wanted sub key
  uint16_t channels;      // 1 or 3
  uint16_t order;         // 1..6: RGB, RBG, GRB, GBR, BRG, BGR (3 channels only)
  uint16_t inputBits;     // 8, 12, 14, 16
  uint16_t outputBits;    // 8, 12, 14, 16
  uint32_t bufferSize;    // bytes of the caller's tables
};

struct GammaLutResult {
  uint32_t bytesPerEntry;  // 1 for 8 output bits, else 2
  uint32_t entries;        // 2^input bits
  uint32_t channels;
  uint32_t sourceId;       // 0xF000 when the identity was used
  uint32_t chosenKey;      // the unit key, 0 for a fallback, 15 when nothing was chosen
};

inline constexpr uint32_t kSecondBaseGammaModule = 0x10700;
inline constexpr uint32_t kCopyGammaModule = 0x10E00;
inline constexpr uint32_t kIdentitySource = 0xF000;

// Result codes.
enum : int32_t {
  kLutOrder = 16,
  kLutChannels = 31,
  kLutInputBits = 28,
  kLutOutputBits = 29,
  kLutSource = 34,
  kLutUnit = 36,
  kLutKind = 37,
  kLutBuffer = 41,
  kLutNoTable = 80,
  kLutFallbackUsed = 130,
  kLutBadEntry = 208,  // bytes per entry other than 1, 2, 4, or an entry or table outside the sub-block
};

// Gamma lookup stage errors: 0x30000000 | code; 0x30010000 when memory is short.
inline constexpr int32_t kGammaLutModule = 0x30000000;
inline constexpr int32_t kGammaLutNoMemory = 0x30010000;

// Source id of a scan source index: 0, 1, 2 -> 0x1080; 3 -> 0x3200; 4 -> 0x3100; else 0.
uint16_t GetImageSourceType(int32_t sourceIndex);

// One channel's table: 0, 130 (kind 9 fallback), 80 or 208. `sub` is the gamma
// sub-block, `table` receives entries x bytesPerEntry bytes in host order.
int32_t SeekSecondBaseGammaOnBlock(uint16_t kind, char letter, char subKey, char* chosenKey, int32_t entries,
                                   int32_t bytesPerEntry, const uint8_t* sub, uint32_t subSize, void* table,
                                   uint32_t* bytes);

// Every channel of the request in its order, channel i into table i. 0, 130, 80, 208
// or a container code 209..216. `entryWord` receives the product entry's word.
int32_t LoadSecondBaseGammaReadBuffer(const char* product, uint32_t moduleId, const GammaLutRequest& req,
                                      uint32_t* bytesOut, void* tables, uint32_t* entryWord, uint32_t* chosenKey,
                                      uint32_t fileSize, const void* file);

// 0, 130, or an error code (request errors first; then the walk's 209..216, 80, 208).
// On any result but 0 and 130 the tables hold the identity ramp.
int32_t LoadGammaLUT(const char* product, uint32_t moduleId, const GammaLutRequest* req, GammaLutResult* res,
                     uint32_t* bytesOut, void* tables, uint32_t fileSize, const void* file);
int32_t GetSecondBaseGammaLUT(const char* product, const GammaLutRequest* req, GammaLutResult* res,
                              uint32_t* bytesOut, void* tables, uint32_t fileSize, const void* file);
int32_t GetCopyGammaLUT(const char* product, const GammaLutRequest* req, GammaLutResult* res, uint32_t* bytesOut,
                        void* tables, uint32_t fileSize, const void* file);

// A 3 x 65536 uint16 table handed to the caller (free with free()): 0, 0x30010000, or
// 0x30000000 | the lookup's code. One channel is copied to the other two.
int32_t sm2ndBaseGamma_Initialize(uint16_t** table, const void* file, uint32_t fileSize, const char* product,
                                  int32_t sourceIndex, int32_t channels);
int32_t CopyGamma_Initialize(uint16_t** table, const void* file, uint32_t fileSize, const char* product,
                             int32_t sourceIndex);

}  // namespace dravix::older
