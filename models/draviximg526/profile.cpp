// libdraviximg526: the first eight rows of the model table (no R file), the part of
// the settings record it copies, and its option-call rules.
#include "imgproc/engine/profile.h"
#include "imgproc/older/older_work.h"

namespace dravix::older {
namespace {

constexpr ModelRow kModels[] = {
    {"KT333", "qrt333.dat", "KT333", nullptr},
    {"KT983", "qrt983.dat", "KT983", nullptr},
    {"KT713", "qrt713.dat", "KT713", nullptr},
    {"KT193 series", "QRT193.DAT", "KT193", nullptr},
    {"KT683 series", "QRT683.DAT", "KT683", "QRT683P.DAT"},
    {"KT153 series", "QRT153.DAT", "KT153", "QRT153P.DAT"},
    {"KT783 series", "QRT783.DAT", "KT783", "QRT783P.DAT"},
    {"KT543 series", "QRT543.DAT", "KT543", "QRT543P.DAT"},
};

// Up to and including the P-file directory pointer: 534,704 bytes on i386, 534,720 on
// x86-64.
constexpr OlderProfile kProfile{kModels, sizeof(kModels) / sizeof(kModels[0]), DRAVIX_IMG526_SETTINGS_BYTES};
static_assert(kProfile.settingsBytes == (sizeof(void*) == 8 ? 534720 : 534704));

}  // namespace

const OlderProfile& ActiveOlderProfile() { return kProfile; }

}  // namespace dravix::older

namespace dravix::img {
namespace {

// The option calls read these; the job interface is the older chain's own.
constexpr EngineProfile kOptions{kModelFileTable, 8, /*sourceBitInModeWord=*/false,
                                 /*originalWithChannels=*/false, /*moireResolutionRule=*/false,
                                 /*olderGammaTable=*/true};

}  // namespace

const EngineProfile& ActiveProfile() { return kOptions; }

}  // namespace dravix::img
