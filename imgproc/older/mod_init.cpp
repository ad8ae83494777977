// Stage selection of the oldest image library: every stage is switched on or off by
// the settings themselves, then prepared in a fixed order.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/engine/tone_curve.h"
#include "imgproc/older/gamma_lut.h"
#include "imgproc/older/older_work.h"

namespace dravix::older {
namespace {

constexpr size_t kTable = 65536;

// The seven-word original-data record of Wi x Hi pixels, three samples each.
int32_t MakeOriginal(Work* w, int32_t width, int32_t height) {
  // Callers read the first seven fields only; the record is still allocated whole, so
  // that it is a complete object of its type (the channels word stays zero).
  auto* r = static_cast<OriginalRGBData*>(std::calloc(1, sizeof(OriginalRGBData)));
  if (!r) return -128;
  // (height x 6 + 30) x width bytes, which passes 32 bits at high resolutions: counted
  // in 64 bits and refused when it cannot be had whole.
  const uint64_t bytes = (uint64_t{static_cast<uint32_t>(height)} * 6 + 30) * static_cast<uint32_t>(width);
  r->data = bytes <= SIZE_MAX ? static_cast<uint16_t*>(std::calloc(static_cast<size_t>(bytes), 1)) : nullptr;
  if (!r->data) {
    std::free(r);
    return -128;
  }
  r->writePos = r->data;
  r->width = width;
  r->height = height;
  r->bytesPerLine = width * 6;
  r->samplesPerLine = width * 3;
  w->original = r;
  return 0;
}

// Three tables: base[c][gamma[i]], or gamma[i] without base tables.
uint16_t* ComposedTables(const uint16_t* gamma, const uint16_t (*base)[65536]) {
  auto* t = static_cast<uint16_t*>(std::malloc(3 * kTable * sizeof(uint16_t)));
  if (!t) return nullptr;
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < kTable; ++i) t[c * kTable + i] = base ? base[c][gamma[i]] : gamma[i];
  return t;
}

void ChooseStages(Work* w) {
  const ProcSettings& s = w->settings;
  const bool final = s.scanKind == 0, preview = !final;
  const int32_t cm = s.colorMode, gm = s.gammaMode;
  bool* on = w->enable;
  for (int i = 0; i < kStageCount; ++i) on[i] = false;
  on[kSmoothing] = s.scanResY <= 600 && w->channels == 3;
  on[kDegamma] = on[kConv16to8] = w->channels == 3 || cm == 2;
  on[kGamma22] = gm == 0 && cm != 3;
  on[kColorConversion] = (cm == 0 || cm == 1) && gm == 0;
  on[kGrayConversion] = preview && (cm == 2 || cm == 3);
  on[kTone] = cm != 3 && gm != 2;
  w->secondBase = s.secondBaseGamma == 1 || preview;
  on[kOriginal] = s.scanKind == 2 || s.scanKind == 3;
  on[kGammaTable] = on[kUserGamma] = cm != 3;
  on[kBlackWhite] = cm == 3;
  on[kCropResize] = final && (s.cropInWidth != s.cropOutWidth || s.cropInHeight != s.cropOutHeight);
  on[kUnsharpMask] = s.olderUnsharpMask == 1;
}

bool Servable(const Work* w) {
  const ProcSettings& s = w->settings;
  if (s.colorMode < 0 || s.colorMode > 3) return false;
  if (s.cropInWidth <= 0 || s.cropInHeight <= 0 || s.cropOutWidth <= 0 || s.cropOutHeight <= 0) return false;
  if (s.fullWidth < 0 || s.fullHeight < 0 || s.fullOutWidth < 0) return false;
  // A line node holds 12 bytes per pixel of the wider side; the stages count samples
  // in 32 bits.
  constexpr int32_t kWidest = INT32_MAX / 12;
  if (s.cropInWidth > kWidest || s.cropOutWidth > kWidest || s.fullWidth > kWidest || s.fullOutWidth > kWidest ||
      s.scanAreaWidth > kWidest)
    return false;
  if (w->enable[kSmoothing] && (s.scanAreaWidth <= 0 || s.scanAreaHeight <= 0 || s.channels <= 0 || s.bits != 8))
    return false;
  return true;
}

// Prepares one stage on both roads; the full road only when it has lines.
template <typename Init>
int32_t BothRoads(const Work* w, Init init) {
  const ProcSettings& s = w->settings;
  if (s.fullWidth > 0)
    if (int32_t rc = init(kFull, s.fullWidth, s.fullHeight)) return rc;
  return init(kCrop, s.cropInWidth, s.cropInHeight);
}

int32_t PrepareTone(Work* w) {
  const ProcSettings& s = w->settings;
  const int32_t k = w->channels;
  return BothRoads(w, [&](int road, int32_t width, int32_t height) {
    uint16_t* t = nullptr;
    int32_t rc = w->secondBase
                     ? sm2ndBaseGamma_Initialize(&t, w->paramFile, w->paramSize, w->product, 0, s.colorMode == 2 ? 1 : 3)
                     : CopyGamma_Initialize(&t, w->paramFile, w->paramSize, w->product, 0);
    if (rc) return rc;
    if (s.colorMode == 2) {
      std::memcpy(t + kTable, t, kTable * sizeof(uint16_t));
      std::memcpy(t + 2 * kTable, t, kTable * sizeof(uint16_t));
    }
    return tone_adjust_initialize(&w->tone[road], t, width, height, k, 3);
  });
}

int32_t PrepareUserGamma(Work* w) {
  const ProcSettings& s = w->settings;
  return BothRoads(w, [&](int road, int32_t width, int32_t height) {
    uint16_t* t = ComposedTables(w->gammaTable, road == kFull ? nullptr : s.userTone);
    if (!t) return -128;
    int32_t rc = UserGammaStage(&w->userGamma[road], t, width, height, w->channels, 3);
    return rc == kLutNoMemory ? -128 : rc;
  });
}

int32_t PrepareStages(Work* w) {
  const ProcSettings& s = w->settings;
  const bool* on = w->enable;
  const int32_t k = w->channels;
  const bool final = s.scanKind == 0;
  int32_t rc = 0;
  if (on[kSmoothing]) {
    // The smoothing record here is chosen by 1 for a preview, as this library's
    // parameter files are written for.
    rc = smSMAC_Initialize(&w->smoothing, final ? 0 : 1, 0, s.scanAreaWidth, s.scanAreaHeight, s.channels, s.bits,
                           s.scanResX, s.scanResY, w->smoothingLineBytes, w->paramFile, w->paramSize, w->product);
    if (rc) return rc;
  }
  if (on[kDegamma] && (rc = BothRoads(w, [&](int road, int32_t width, int32_t) {
        return degammma_initialize(&w->degammaStage[road], s.effectiveGamma, width, k);
      })))
    return rc;
  if (on[kGamma22] && (rc = BothRoads(w, [&](int road, int32_t width, int32_t height) {
        return gamma_16_initialize(&w->gamma22[road], 2.2, width, height, k);
      })))
    return rc;
  if (on[kColorConversion] && (rc = BothRoads(w, [&](int road, int32_t width, int32_t height) {
        return ijfshlib_initialize(&w->colorConversion[road], &w->pfile, 0, 1, width, height, 16);
      })))
    return rc;
  if (on[kGrayConversion] && (rc = BothRoads(w, [&](int road, int32_t width, int32_t height) {
        return rgbToGray_initialize(&w->grayConversion[road], 0, width, height, 16, 3);
      })))
    return rc;
  if (on[kTone] && (rc = PrepareTone(w))) return rc;
  if (on[kOriginal] && MakeOriginal(w, s.cropInWidth, s.cropInHeight) != 0) return -128;
  std::memset(w->hist16, 0, sizeof w->hist16);
  std::memset(w->hist8, 0, sizeof w->hist8);
  if (on[kGammaTable]) {
    w->gammaTable = img::CreateGamma(s.userGamma, 65536, 65536, 0, 1);
    if (!w->gammaTable) return -128;
  }
  if (on[kUserGamma] && (rc = PrepareUserGamma(w))) return rc;
  if (on[kConv16to8] && (rc = BothRoads(w, [&](int road, int32_t width, int32_t) {
        return conv16to8_initialize(&w->conv8[road], width, k);
      })))
    return rc;
  if (on[kBlackWhite]) {
    if (s.fullWidth > 0 && (rc = blackwhite_initialize(&w->blackWhite[kFull], s.fullWidth, k, s.bwThresholdFull)))
      return rc;
    if ((rc = blackwhite_initialize(&w->blackWhite[kCrop], s.cropOutWidth, k, s.bwThresholdCrop))) return rc;
  }
  if (on[kCropResize] &&
      (rc = resize_initialze(&w->resizer[kCrop], s.cropOutWidth, s.cropOutHeight, s.cropInWidth, s.cropInHeight, k,
                             8)))
    return rc;
  if (on[kUnsharpMask] &&
      (rc = ausm_initialize(&w->unsharpMask, &w->geometry, 0, 0, final ? 2 : 0, 0, w->paramFile, w->paramSize,
                            w->product)))
    return rc;
  return 0;
}

}  // namespace

int32_t ModInit(Work* w) {
  if (!w) return -128;
  // A second set-up ends the stages and the record of the first.
  EndStages(w);
  const ProcSettings& s = w->settings;
  w->channels = (s.scanKind == 0 && (s.colorMode == 2 || s.colorMode == 3)) ? 1 : 3;
  w->bits = 8;
  w->smoothingLineBytes = static_cast<int32_t>((int64_t{s.scanAreaWidth} * s.channels + 3) & ~int64_t{3});
  w->geometry = AusmGeometry{s.cropOutWidth, s.cropOutHeight, w->channels, 8, s.scanResX, s.scanResX,
                             static_cast<int32_t>(int64_t{s.cropOutWidth} * w->channels)};
  w->outputCount[0] = w->outputCount[1] = w->outputCount[2] = 0;
  w->cropLinesFed = 0;
  ChooseStages(w);
  if (!Servable(w)) return -128;
  return PrepareStages(w);
}

}  // namespace dravix::older
