// libdraviximg568: its rows of the model table and its revision's behaviours.
#include "imgproc/engine/profile.h"

namespace dravix::img {
namespace {

constexpr EngineProfile kProfile{kModelFileTable, 20, /*sourceBitInModeWord=*/false,
                                 /*originalWithChannels=*/true};
static_assert(kProfile.modelCount <= kModelFileTableRows);

}  // namespace

const EngineProfile& ActiveProfile() { return kProfile; }

}  // namespace dravix::img
