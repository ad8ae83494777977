// Profile of libdravixlld526: the older-generation driver with its built-in tables.
#ifndef DRAVIX_MODELS_LLD526_PROFILE_H
#define DRAVIX_MODELS_LLD526_PROFILE_H

#include <cstdint>

namespace dravix::lld526 {

inline constexpr const char* kName = "dravixlld526";
// The products of its built-in tables; the exported road runs them as generation 7.
inline constexpr int32_t kProducts[] = {0x2a63, 0x2a6c, 0x2a6f, 0x2a9c};

}  // namespace dravix::lld526

#endif
