// What sets one image-processing deliverable apart: its rows of the model table and
// the few behaviours of earlier revisions.
#ifndef DRAVIX_IMGPROC_PROFILE_H
#define DRAVIX_IMGPROC_PROFILE_H

#include <cstddef>
#include <cstdint>

namespace dravix::img {

// One row of the built-in model table: the model name prefix and its files.
struct ModelFileRow {
  const char* prefix;
  const char* paramFile;
  const char* product;
  const char* pFile;  // null: none
  const char* rFile;  // null: none; read by nothing
};

struct EngineProfile {
  const ModelFileRow* models;
  size_t modelCount;
  // Bit 0x1000 of the colour-conversion mode word for a nonzero scan source.
  bool sourceBitInModeWord;
  // Eight-word original-data record with gray spreading; the earlier record has seven
  // words and always copies three samples per pixel.
  bool originalWithChannels;
  // With moire reduction on, a final scan needing at most 600 dpi is scanned at 600 x 600.
  bool moireResolutionRule = true;
  // The oldest library's gamma table: 1.0 for final gray or black-and-white scans, the
  // user gamma only for final colour scans, and always a power curve (no identity
  // shortcut).
  bool olderGammaTable = false;
};

// The full model table; each deliverable carries a leading part of it.
inline constexpr ModelFileRow kModelFileTable[] = {
    {"KT333", "qrt333.dat", "KT333", nullptr, nullptr},
    {"KT983", "qrt983.dat", "KT983", nullptr, nullptr},
    {"KT713", "qrt713.dat", "KT713", nullptr, nullptr},
    {"KT193 series", "QRT193.DAT", "KT193", nullptr, nullptr},
    {"KT683 series", "QRT683.DAT", "KT683", "QRT683P.DAT", nullptr},
    {"KT153 series", "QRT153.DAT", "KT153", "QRT153P.DAT", nullptr},
    {"KT783 series", "QRT783.DAT", "KT783", "QRT783P.DAT", nullptr},
    {"KT543 series", "QRT543.DAT", "KT543", "QRT543P.DAT", nullptr},
    {"KT893 series", "QRT893.DAT", "KT893", "QRT893P.DAT", "QRT893R.DAT"},
    {"KT293 series", "QRT293.DAT", "KT293", "QRT293P.DAT", "QRT293R.DAT"},
    {"KT923 series", "QRT923.DAT", "KT923", "QRT923P.DAT", "QRT923R.DAT"},
    {"KW553 series", "QRT553.DAT", "KW553", "QRT553P.DAT", "QRT553R.DAT"},
    {"KW623 series", "QRT623.DAT", "KW623", "QRT623P.DAT", "QRT623R.DAT"},
    {"KW733 series", "QRT733.DAT", "KW733", "QRT733P.DAT", "QRT733R.DAT"},
    {"KT963 series", "QRT963.DAT", "KT963", "QRT963P.DAT", "QRT963R.DAT"},
    {"KT203 series", "QRT203.DAT", "KT203", "QRT203P.DAT", "QRT203R.DAT"},
    {"KT843 series", "QRT843.DAT", "KT843", "QRT843P.DAT", "QRT843R.DAT"},
    {"KT363 series", "QRT363.DAT", "KT363", "QRT363P.DAT", "QRT363R.DAT"},
    {"KT433 series", "QRT433.DAT", "KT433", "QRT433P.DAT", "QRT433R.DAT"},
    {"KT993 series", "QRT993.DAT", "KT993", "QRT993P.DAT", "QRT993R.DAT"},
    {"KW693 series", "QRT693.DAT", "KW693", "QRT693P.DAT", nullptr},
    {"KW763 series", "QRT763.DAT", "KW763", "QRT763P.DAT", nullptr},
    {"KW803 series", "QRT803.DAT", "KW803", "QRT803P.DAT", nullptr},
};
inline constexpr size_t kModelFileTableRows = sizeof(kModelFileTable) / sizeof(kModelFileTable[0]);

// Defined by each deliverable.
const EngineProfile& ActiveProfile();

}  // namespace dravix::img

#endif
