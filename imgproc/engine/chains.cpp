// The three chains: base (smoothing), full area (preview) and crop (pull chain).
#include <cstdlib>
#include <cstring>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/engine/proc_work.h"
#include "imgproc/engine/profile.h"
#include "imgproc/engine/stage_info.h"

namespace {

// Takes scan lines through the base, full-area and crop chains of one ProcWork. Each entry starts
// a line list, copies the caller's line into its first node and lets the configured stages work on
// the node's buffer; a null stage handle means the stage is skipped. The full-area chain gives one
// line per call, while smoothing, moire, resize and unsharp mask may give none or several, so
// those are pulled in a loop that appends a node per line. Finished lines stay in the list with
// the cursor at its head.
size_t Bytes(int64_t a, int64_t b, int64_t c, int64_t d) { return static_cast<size_t>(a * b * c * d); }

// Once a line list has been requested, each exit passes through here, on success or error, so the
// cursor never stays on the last node written.
int32_t Finish(ProcWork* w, int32_t rc) {
  w->cursor = w->head;
  return rc;
}

// Copy of one line into the original-data record (through the gamma table), spread
// to three samples per pixel when the line is gray.
int32_t CopyOriginal(ProcWork* w, const uint16_t* line) {
  OriginalRGBData* o = w->original;
  if (!o || !o->data || !o->writePos) return -128;
  // Lines beyond the record's height are dropped and still count as success, which keeps writePos
  // inside the record.
  if (o->linesCopied >= o->height) return 0;
  const bool spread = dravix::img::ActiveProfile().originalWithChannels;
  const int32_t width = w->settings.cropInWidth;
  const int32_t samples = spread ? width * w->channelsOut : width * 3;
  uint16_t* dst = o->writePos;
  const uint16_t* table = w->gammaTable;
  for (int32_t i = 0; i < samples; ++i) dst[i] = table ? table[line[i]] : line[i];
  // The spread runs in place, so it must go from the last pixel down. With width 2, pixel 1 fills
  // samples 3 to 5 before pixel 0 fills 0 to 2; going upwards would overwrite sample 1 before it
  // was read.
  if (spread && w->channelsOut == 1)
    for (int32_t i = width - 1; i >= 0; --i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = dst[i];
  o->writePos = dst + static_cast<size_t>(width) * 3;
  o->linesCopied += 1;
  return 0;
}

// Per-line stages between the pull stages (16-bit part of the crop chain).
int32_t CropMiddle(ProcWork* w, uint8_t* line) {
  if (w->gamma045[kCrop]) gamma_16_set_and_get_line(w->gamma045[kCrop], line);
  // The original copy and the first histogram need 16-bit samples, so they come before the user
  // gamma and the conversion to 8 bits.
  if (w->enable[kRowHistogram]) {
    if (CopyOriginal(w, reinterpret_cast<const uint16_t*>(line)) != 0) return -128;
    const int32_t kind = (w->settings.colorMode == 2 || w->settings.colorMode == 3) ? 1 : 3;
    if (AccumulateHistogram(w->hist16, line, w->settings.cropInWidth, 16, kind, w->gammaTable) != 0) return -128;
  }
  if (w->userGamma[kCrop]) user_gamma_set_and_get_line(w->userGamma[kCrop], line);
  if (w->conv8[kCrop]) conv16to8_set_and_get_line(w->conv8[kCrop], line);
  if (w->lookupTail[kCrop]) tone_16_8_set_and_get_line(w->lookupTail[kCrop], line);
  return 0;
}

// Stages after the unsharp mask: the line is finished afterwards.
int32_t CropTail(ProcWork* w, uint8_t* line) {
  if (w->blackWhite[kCrop]) blackwhite_set_and_get_line(w->blackWhite[kCrop], line);
  if (w->enable[kRowHistogram]) {
    const int32_t kind = (w->settings.colorMode == 2 || w->settings.colorMode == 3) ? 1 : 3;
    if (AccumulateHistogram(w->hist8, line, w->settings.cropOutWidth, 8, kind, nullptr) != 0) return -128;
  }
  // Comes after the histogram, which counts gray lines as one sample per pixel.
  if (w->grayToRgb[kCrop]) gray2rgb_set_and_get_line(w->grayToRgb[kCrop], line);
  return 0;
}

}  // namespace

extern "C" {

DRAVIX_API int32_t VrexImgProcCorrectSetBase(const void* lines, ProcWork* w) {
  if (!lines || !w) return -128;
  const ProcSettings& s = w->settings;
  const size_t L = Bytes(w->channels16, s.scanAreaWidth, w->bits / 8, 1);
  // A node must hold whichever is larger, two input lines or the smoothing stage's own line size.
  const size_t node = 2 * L > static_cast<size_t>(w->smoothingLineBytes) ? 2 * L : w->smoothingLineBytes;
  LineNode* n = StartLineList(w, node);
  if (!n) return Finish(w, -128);
  std::memcpy(n->buffer, lines, L);
  // Without smoothing the copied input line is itself the output.
  if (!w->smoothing) return Finish(w, 0);
  SMAC_set_line(w->smoothing, n->buffer);
  for (;;) {
    // The first output line reuses the node that held the input. Result 1 means a line was
    // written, 0 that the stage has no more for now, and other values are errors; in the last two
    // cases the cursor's node holds no line and is removed.
    int32_t r = SMAC_get_line(w->smoothing, w->cursor->buffer);
    if (r == 0) {
      RemoveCursorNode(w);
      return Finish(w, 0);
    }
    if (r != 1) {
      RemoveCursorNode(w);
      return Finish(w, r);
    }
    // The node just filled is kept, and no further one is added once the scan height is reached.
    if (++w->outputCount[0] >= s.scanAreaHeight) return Finish(w, 0);
    if (!AppendLineNode(w, node)) return Finish(w, -128);
  }
}

DRAVIX_API int32_t VrexImgProcCorrectSetFull(const void* line, ProcWork* w) {
  if (!line || !w) return -128;
  // The full-area chain works on 16-bit samples and belongs to previews only.
  if (w->bits != 16 || w->settings.scanKind == 0) return -128;
  const ProcSettings& s = w->settings;
  const int32_t wide = s.fullWidth > s.fullOutWidth ? s.fullWidth : s.fullOutWidth;
  // The buffer is larger than the input because the stages work in place: width 12 with 3 channels
  // gives 288 bytes for a 72-byte line.
  LineNode* n = StartLineList(w, Bytes(4, wide, w->channels16, 2));
  if (!n) return Finish(w, -128);
  std::memcpy(n->buffer, line, Bytes(s.fullWidth, w->channels16, 2, 1));
  uint8_t* b = n->buffer;
  if (w->gamma22[kFull]) gamma_16_set_and_get_line(w->gamma22[kFull], b);
  // Colour conversion sits between the two gamma stages and takes 16-bit samples, so it must
  // precede conv8.
  if (w->colorConversion[kFull]) ijfshlib_set_and_get_line(w->colorConversion[kFull], reinterpret_cast<uint16_t*>(b));
  if (w->gamma045[kFull]) gamma_16_set_and_get_line(w->gamma045[kFull], b);
  if (w->userGamma[kFull]) user_gamma_set_and_get_line(w->userGamma[kFull], b);
  if (w->conv8[kFull]) conv16to8_set_and_get_line(w->conv8[kFull], b);
  if (w->lookupTail[kFull]) tone_16_8_set_and_get_line(w->lookupTail[kFull], b);
  if (w->blackWhite[kFull]) blackwhite_set_and_get_line(w->blackWhite[kFull], b);
  if (w->grayToRgb[kFull]) gray2rgb_set_and_get_line(w->grayToRgb[kFull], b);
  return Finish(w, 0);
}

DRAVIX_API int32_t VrexImgProcCorrectSetCrop(const void* line, ProcWork* w) {
  if (!line || !w) return -128;
  // The crop chain works on 16-bit samples; more lines than announced are refused.
  if (w->bits != 16) return -128;
  const ProcSettings& s = w->settings;
  if (w->cropLinesFed >= s.cropInHeight) return -128;
  // Counted before the stages run, so a line that fails later still uses up one of the announced
  // lines.
  w->cropLinesFed += 1;
  const int32_t wide = s.cropInWidth > s.cropOutWidth ? s.cropInWidth : s.cropOutWidth;
  const size_t S = Bytes(10, wide, w->channels16, 2);
  LineNode* n = StartLineList(w, S);
  if (!n) return Finish(w, -128);
  std::memcpy(n->buffer, line, Bytes(s.cropInWidth, w->channels16, 2, 1));
  uint8_t* in = n->buffer;
  if (w->gamma22[kCrop]) gamma_16_set_and_get_line(w->gamma22[kCrop], in);
  if (w->colorConversion[kCrop])
    ijfshlib_set_and_get_line(w->colorConversion[kCrop], reinterpret_cast<uint16_t*>(in));

  void* const moire = w->moire;
  resize* const rs = w->resizer;
  void* const usm = w->unsharpMask;
  enum Level { kMoire, kResize, kUnsharp, kEnd, kFinished };
  Level level;
  // Feeds a line that left the moire level (or the input) down the chain; returns the
  // level to continue at.
  auto afterResize = [&](uint8_t* b, int32_t* err) -> Level {
    if ((*err = CropMiddle(w, b)) != 0) return kEnd;
    // With an unsharp mask the line is handed over here, and CropTail waits until the mask gives a
    // line back.
    if (usm) {
      ausm_set_line(usm, b);
      return kUnsharp;
    }
    if ((*err = CropTail(w, b)) != 0) return kEnd;
    return kFinished;
  };
  auto afterMoire = [&](uint8_t* b, int32_t* err) -> Level {
    if (rs) {
      resize_set_line(rs, b);
      return kResize;
    }
    return afterResize(b, err);
  };
  int32_t err = 0;
  if (moire) {
    moire_set_line(moire, in);
    level = kMoire;
  } else {
    level = afterMoire(in, &err);
  }
  // Without a pull stage, one input line gives exactly one output line and the loop ends after it.
  const bool pulls = moire || rs || usm;
  for (;;) {
    // A failed stage leaves an unfinished line in the cursor's node, so that node is dropped while
    // lines finished earlier stay in the list.
    if (err) {
      RemoveCursorNode(w);
      return Finish(w, err);
    }
    uint8_t* b = w->cursor->buffer;
    int32_t r = 0;
    switch (level) {
      case kMoire:
        r = moire_get_line(moire, b);
        if (r == 0) level = kEnd;
        else if (r == 1) level = afterMoire(b, &err);
        else err = r;
        continue;
      case kResize:
        r = resize_get_line(rs, b);
        if (r == 0) level = moire ? kMoire : kEnd;
        else if (r == 1) level = afterResize(b, &err);
        else err = r;
        continue;
      case kUnsharp:
        r = ausm_get_line(usm, b);
        // An empty stage sends control back to the nearest stage above it, which may still hold
        // lines; with none above, the call ends.
        if (r == 0) level = rs ? kResize : moire ? kMoire : kEnd;
        else if (r == 1) level = (err = CropTail(w, b)) != 0 ? kEnd : kFinished;
        else err = r;
        continue;
      case kEnd:
        // This node was waiting for a line that did not come.
        RemoveCursorNode(w);
        return Finish(w, 0);
      case kFinished:
        if (!pulls) return Finish(w, 0);
        if (++w->outputCount[2] >= s.cropOutHeight) return Finish(w, 0);
        if (!AppendLineNode(w, S)) return Finish(w, -128);
        // Continues at the lowest pull stage, so it is emptied before the stage above feeds it
        // again. With resize and unsharp mask, one line goes resize, unsharp, finished, then
        // unsharp until empty, then resize again.
        level = usm ? kUnsharp : rs ? kResize : kMoire;
        continue;
    }
  }
}

}  // extern "C"
