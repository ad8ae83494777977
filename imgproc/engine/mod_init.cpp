// Mode set-up: chooses the mode, then prepares the stages the mode and the settings
// switch on.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/engine/lookup_compose.h"
#include "imgproc/engine/mode_table.h"
#include "imgproc/engine/profile.h"
#include "imgproc/engine/stage_info.h"
#include "imgproc/engine/tone_curve.h"

namespace dravix::img {

// Turns the settings of a job into a chain of open stages held in the work record.
// VrexImgProcModInit clears what an earlier set-up left, derives channel counts and line sizes,
// chooses the mode and fills the enable flags; PrepareStages then opens each enabled stage, for
// the crop area and in some modes also for the full area. The order matters, because later steps
// read what earlier ones stored and may switch off rows still to come. The mode is one static
// value shared by the whole process, not kept per job.
int32_t& ProcessingMode() {
  static int32_t mode = kModeRefused;
  return mode;
}

}  // namespace dravix::img

using namespace dravix::img;

namespace {

constexpr size_t kTable = 65536;

int32_t MakeOriginal(ProcWork* w, int32_t width, int32_t height, int32_t channels) {
  const bool eight = ActiveProfile().originalWithChannels;
  // Without originalWithChannels the record ends just before `channels`, so that member may be
  // touched only when `eight` is set.
  const size_t recordSize = eight ? sizeof(OriginalRGBData) : offsetof(OriginalRGBData, channels);
  auto* r = static_cast<OriginalRGBData*>(std::calloc(1, recordSize));
  if (!r) return -128;
  // Room for six bytes per pixel whatever the channel count, plus 30 bytes per column: 100 x 200
  // gives 1230 * 100 = 123000 bytes, of which 200 lines of 600 bytes use 120000.
  const uint64_t bytes = (uint64_t{static_cast<uint32_t>(height)} * 6 + 30) * static_cast<uint32_t>(width);
  if (bytes > SIZE_MAX) {
    std::free(r);
    return -128;
  }
  r->data = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (!r->data) {
    std::free(r);
    return -128;
  }
  r->writePos = r->data;
  r->width = width;
  r->height = height;
  const int32_t perPixel = eight ? channels : 3;
  r->bytesPerLine = width * perPixel * 2;
  r->samplesPerLine = width * perPixel;
  if (eight) r->channels = channels;
  w->original = r;
  return 0;
}

// Three tables of 65536 entries: base[c][g(i)], or g(i) without base tables, where g is
// the gamma table or, without one, the identity.
uint16_t* ComposedTables(const uint16_t* gamma, const uint16_t (*base)[65536]) {
  auto* t = static_cast<uint16_t*>(std::malloc(3 * kTable * sizeof(uint16_t)));
  if (!t) return nullptr;
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < kTable; ++i) {
      // Gamma comes first and its result indexes the base table, so the order of the two cannot be
      // swapped. The caller owns the returned block.
      const uint16_t g = gamma ? gamma[i] : static_cast<uint16_t>(i);
      t[c * kTable + i] = base ? base[c][g] : g;
    }
  return t;
}

void FillStageInfo(ProcWork* w) {
  const ProcSettings& s = w->settings;
  StageImageInfo& in = w->inInfo;
  in = StageImageInfo{};
  in.width = s.cropInWidth;
  in.height = s.cropInHeight;
  in.channels = w->channelsOut;
  in.bits = w->bits;
  in.xResolution = s.scanResX;
  in.yResolution = s.scanResY;
  in.bytesPerLine = (int64_t{s.cropInWidth} * w->channelsOut * w->bits + 7) / 8;
  in.paramData = w->paramFile;
  in.paramSize = w->paramSize;
  in.product = w->product;
  in.scanClass = s.scanKind == 0 ? 2 : 0;
  // The output record starts as a copy, so the input one must be complete by now. Only size, depth
  // and line length differ: 100 pixels of 3 channels take 600 bytes at 16 bits and 300 at 8.
  w->outInfo = in;
  w->outInfo.width = s.cropOutWidth;
  w->outInfo.height = s.cropOutHeight;
  w->outInfo.bits = 8;
  w->outInfo.bytesPerLine = int64_t{w->channelsOut} * s.cropOutWidth;
  w->outInfo.reductionFactor = 0;
}

// Settings the chains cannot serve.
bool Servable(const ProcWork* w, int32_t mode) {
  const ProcSettings& s = w->settings;
  if (s.channels != w->channels16) return false;
  if (s.bits != 8 && s.bits != 16) return false;
  if (s.cropInWidth <= 0 || s.cropInHeight <= 0 || s.cropOutWidth <= 0 || s.cropOutHeight <= 0) return false;
  if (s.scanKind != 0 && (s.fullWidth <= 0 || s.fullHeight <= 0 || s.fullOutWidth < 0)) return false;
  // The scan area matters only if smoothing will run. The limit of 600 must match the one in
  // VrexImgProcModInit that switches the row off.
  if (StageEnabled(kRowSmoothing, mode) && s.scanResY <= 600 && (s.scanAreaWidth <= 0 || s.scanAreaHeight <= 0))
    return false;
  return true;
}

int32_t PrepareStages(ProcWork* w, int32_t mode) {
  const ProcSettings& s = w->settings;
  const int32_t c16 = w->channels16, t = w->channelsOut, b = w->bits;
  const int32_t Wi = s.cropInWidth, Hi = s.cropInHeight, Wo = s.cropOutWidth, Ho = s.cropOutHeight;
  const int32_t Wf = s.fullWidth, Hf = s.fullHeight;
  int32_t rc = 0;
  // Reads the flag at the moment of the call, so a row cleared by an earlier step, as moire does
  // with resize, is skipped.
  auto on = [&](int row) { return w->enable[row] != 0; };
  // Full-area stages exist only in the modes whose jobs send full-area lines.
  const bool full = ModeRunsFullRoad(mode);

  if (on(kRowSmoothing)) {
    rc = smSMAC_Initialize(&w->smoothing, s.scanKind == 0 ? 1 : 0, 0, s.scanAreaWidth, s.scanAreaHeight, s.channels,
                           b, s.scanResX, s.scanResY, w->smoothingLineBytes, w->paramFile, w->paramSize, w->product);
    if (rc) return rc;
  }
  if (on(kRowGamma22)) {
    if (full && (rc = gamma_16_initialize(&w->gamma22[kFull], kGammaEncode, Wf, Hf, c16))) return rc;
    if ((rc = gamma_16_initialize(&w->gamma22[kCrop], kGammaEncode, Wi, Hi, c16))) return rc;
  }
  if (on(kRowColorConversion)) {
    // The bits add up from the settings: gammaMode 2 with a non-zero colorMode gives 0x8211.
    int32_t word = 0x8001;
    if (s.source != 0 && ActiveProfile().sourceBitInModeWord) word |= 0x1000;
    if (s.gammaMode == 2) word |= 0x200;
    if (s.colorMode != 0) word |= 0x10;
    if (full && (rc = ijfshlib_initialize(&w->colorConversion[kFull], &w->colorInfo, 0, word, Wf, Hf, 16, c16, t))) return rc;
    if ((rc = ijfshlib_initialize(&w->colorConversion[kCrop], &w->colorInfo, 0, word, Wi, Hi, 16, c16, t))) return rc;
  }
  if (on(kRowHistogram) && MakeOriginal(w, Wi, Hi, t) != 0) return -128;
  std::memset(w->hist16, 0, sizeof w->hist16);
  std::memset(w->hist8, 0, sizeof w->hist8);
  if (on(kRowGamma045)) {
    if (full && (rc = gamma_16_initialize(&w->gamma045[kFull], kGammaDecode, Wf, Hf, t))) return rc;
    // This stage, the user gamma, the 16-to-8 conversion and black-and-white are sized by the
    // output crop, not the input crop.
    if ((rc = gamma_16_initialize(&w->gamma045[kCrop], kGammaDecode, Wo, Ho, t))) return rc;
  }
  if (on(kRowGammaTable)) {
    // A user gamma that is not a positive finite number has no table.
    w->gammaTable = dravix::img::CreateGamma(s.userGamma, 65536, 65536, 0, 1);
    if (!w->gammaTable) return -128;
  }
  if (on(kRowUserGamma)) {
    // The stages after the colour conversion see its t channels.
    uint16_t* fullTables = full ? ComposedTables(w->gammaTable, nullptr) : nullptr;
    uint16_t* crop = ComposedTables(w->gammaTable, s.userTone);
    // Neither block has been handed to a stage yet, so both are freed here; free accepts the null
    // one.
    if ((full && !fullTables) || !crop) {
      std::free(fullTables);
      std::free(crop);
      return -128;
    }
    if (full) rc = user_gamma_initialize(&w->userGamma[kFull], fullTables, Wf, Hf, t, 3);
    if (rc) {
      // The failed set-up has already taken over and freed fullTables, so only the crop block is
      // left to release.
      std::free(crop);
      return rc == 0x10010000 ? -128 : rc;
    }
    rc = user_gamma_initialize(&w->userGamma[kCrop], crop, Wo, Ho, t, 3);
    if (rc) return rc == 0x10010000 ? -128 : rc;
  }
  if (on(kRowConv16to8)) {
    if (full && (rc = conv16to8_initialize(&w->conv8[kFull], Wf, Hf, t))) return rc;
    if ((rc = conv16to8_initialize(&w->conv8[kCrop], Wo, Ho, t))) return rc;
  }
  // The full chain has nothing between its table stages; in the crop chain the original
  // data and the 16-bit histogram read the line after gamma 1/2.2.
  if (ComposeLookupTail(&w->gamma045[kFull], &w->userGamma[kFull], &w->conv8[kFull], &w->lookupTail[kFull]))
    return -128;
  // With the histogram on, the fold is given no gamma, so that stage stays separate while user
  // gamma and conversion can still be joined.
  gamma_16* cropGamma = on(kRowHistogram) ? nullptr : w->gamma045[kCrop];
  if (ComposeLookupTail(&cropGamma, &w->userGamma[kCrop], &w->conv8[kCrop], &w->lookupTail[kCrop])) return -128;
  // A fold ends the gamma stage and clears only the local copy. Storing it back keeps the record
  // from holding a freed handle.
  if (!on(kRowHistogram)) w->gamma045[kCrop] = cropGamma;
  if (on(kRowBlackWhite)) {
    if (full && (rc = blackwhite_initialize(&w->blackWhite[kFull], Wf, Hf, t, s.bwThresholdFull, 0, b))) return rc;
    if ((rc = blackwhite_initialize(&w->blackWhite[kCrop], Wo, Ho, t, s.bwThresholdCrop, 0, b))) return rc;
  }
  if (on(kRowMoire)) {
    int32_t r = 1;
    // The cast rounds down: 300 gives 2, 400 gives 1 and 1200 gives 0, which fails the test below.
    if (s.scanResX == 600 && s.scanResY == 600 && s.outResolution > 0) r = static_cast<int32_t>(600.0 / s.outResolution);
    // The factor counts only if it divides both sides exactly, such as 2400 to 1200 with r = 2.
    // The moire stage is then told the factor and the resize row is cleared, which is why moire is
    // set up before resize.
    if (r >= 1 && int64_t{Hi} == int64_t{Ho} * r && int64_t{Wi} == int64_t{Wo} * r) {
      w->enable[kRowResize] = 0;
      w->inInfo.reductionFactor = r;
    } else {
      w->inInfo.reductionFactor = 1;
    }
    if ((rc = moire_initialize(&w->moire, &w->moireInfo, &w->inInfo))) return rc;
  }
  if (on(kRowResize)) {
    w->outSize = {Wo, Ho};
    w->inInfo.outputSizeFlag = 1;
    // Points into the work record itself, so the record must stay at its address while the resizer
    // may use this.
    w->inInfo.outputSize = &w->outSize;
    if ((rc = resize_initialze2(&w->resizer, &w->zoomInfo, &w->inInfo))) return rc;
  }
  if (on(kRowUnsharpMask)) {
    if ((rc = ausm_initialize(&w->unsharpMask, &w->unsharpInfo, &w->outInfo))) return rc;
  }
  if (on(kRowGray2Rgb)) {
    if (full && (rc = gray2rgb_initialize(&w->grayToRgb[kFull], Wf, c16))) return rc;
    if ((rc = gray2rgb_initialize(&w->grayToRgb[kCrop], Wi, c16))) return rc;
  }
  return 0;
}

}  // namespace

extern "C" DRAVIX_API int32_t VrexImgProcModInit(ProcWork* w) {
  if (!w) return -128;
  // A second set-up ends the stages and the record of the first.
  EndStages(w);
  std::free(w->gammaTable);
  w->gammaTable = nullptr;
  VrexImgProcOriginalDataPDispose(&w->original);

  const ProcSettings& s = w->settings;
  w->channelsOut = (s.colorMode == 2 || s.colorMode == 3) ? 1 : 3;
  // Channels entering the colour conversion. With colorMode 2 and a non-zero scanKind three go in
  // and one comes out.
  w->channels16 = (s.scanKind == 0 && (s.colorMode == 2 || s.colorMode == 3)) ? 1 : 3;
  w->bits = s.bits;
  w->bitsReduced = 8;
  // Rounded up to a multiple of four: 1001 pixels of 3 channels at 8 bits take 3003 bytes, stored
  // as 3004.
  w->smoothingLineBytes =
      static_cast<int32_t>(((int64_t{s.scanAreaWidth} * s.channels * s.bits) / 8 + 3) & ~int64_t{3});
  FillStageInfo(w);
  w->outputCount[0] = w->outputCount[1] = w->outputCount[2] = 0;
  w->cropLinesFed = 0;

  const int32_t mode = ChooseMode(s.scanKind, s.gammaMode, s.colorMode);
  ProcessingMode() = mode;
  if (mode == kModeRefused || !Servable(w, mode)) return -128;
  // The mode gives the starting flags and the settings below only switch rows off, so this loop
  // has to run first.
  for (int row = 0; row < kStageRows; ++row) w->enable[row] = StageEnabled(row, mode) ? 1 : 0;
  if (s.scanResY > 600) w->enable[kRowSmoothing] = 0;
  if (s.cropInWidth == s.cropOutWidth && s.cropInHeight == s.cropOutHeight) w->enable[kRowResize] = 0;
  if (s.scanKind == 1) w->enable[kRowHistogram] = 0;
  if (!s.unsharpMask) w->enable[kRowUnsharpMask] = 0;
  if (!s.moireReduction) w->enable[kRowMoire] = 0;
  // On failure the stages opened so far stay in the record; the EndStages call of the next set-up
  // ends them.
  return PrepareStages(w, mode);
}
