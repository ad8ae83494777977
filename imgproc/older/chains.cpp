// The three chains of the oldest image library: base (smoothing), full area and crop
// (the pull chain). Input lines are 8-bit; the widening stage makes them 16-bit and
// the 16-to-8-bit stage narrows them again.
#include <cstdlib>
#include <cstring>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/older/older_work.h"

namespace dravix::older {
namespace {

// Each entry point copies one input line into the first of a list of line buffers and runs the
// in-place stages on it. The base and crop chains can then pull output lines from stages that hold
// lines back, one list node per line, so a call may end with no line or with several; the full
// chain gives one for one. The stages, output counts and count of fed crop lines live in Work and
// carry over between calls.
size_t Bytes(int64_t a, int64_t b) { return a > 0 && b > 0 ? static_cast<size_t>(a * b) : 0; }

int32_t Finish(Work* w, int32_t rc) {
  w->cursor = w->head;
  return rc;
}

// The line before the pull stages: widening, gamma 2.2, colour conversion, gray
// conversion and tone adjust, each when present.
void FrontStages(Work* w, int road, uint8_t* b) {
  if (w->degammaStage[road]) degamma_set_and_get_line(w->degammaStage[road], b);
  if (w->gamma22[road]) gamma_16_set_and_get_line(w->gamma22[road], b);
  if (w->colorConversion[road]) ijfshlib_set_and_get_line(w->colorConversion[road], reinterpret_cast<uint16_t*>(b));
  if (w->grayConversion[road]) rgbToGray_set_and_get_line(w->grayConversion[road], b);
  if (w->tone[road]) tone_adjust_set_and_get_line(w->tone[road], b);
}

// The user gamma tables are indexed by 16-bit samples, so that stage has to run before the
// narrowing.
void NarrowStages(Work* w, int road, uint8_t* b) {
  if (w->userGamma[road]) user_gamma_set_and_get_line(w->userGamma[road], b);
  if (w->conv8[road]) conv16to8_set_and_get_line(w->conv8[road], b);
}

// Copy of one 16-bit line into the original-data record, through the gamma table.
void CopyOriginal(Work* w, const uint16_t* line) {
  OriginalRGBData* o = w->original;
  if (!o || !o->data || !o->writePos || o->linesCopied >= o->height) return;
  // Three samples per pixel hold here: the record is made only for scan kinds 2 and 3, which
  // ModInit sets to three channels.
  const int32_t samples = w->settings.cropInWidth * 3;
  const uint16_t* table = w->gammaTable;
  for (int32_t i = 0; i < samples; ++i) o->writePos[i] = table ? table[line[i]] : line[i];
  o->writePos += samples;
  o->linesCopied += 1;
}

// After the unsharp mask: the line is finished afterwards.
void TailStages(Work* w, uint8_t* b) {
  if (w->blackWhite[kCrop]) BlackWhiteLine(w->blackWhite[kCrop], b);
  // No table is passed, as any user gamma has already been applied; the 16-bit histogram is taken
  // before that stage and gets the gamma table instead.
  if (w->enable[kOriginal]) AddHistogram(w->hist8, b, w->settings.cropOutWidth, 8, nullptr);
}

}  // namespace

int32_t CorrectSetBase(const void* lines, Work* w) {
  if (!lines || !w) return -128;
  const ProcSettings& s = w->settings;
  const size_t L = Bytes(s.scanAreaWidth, s.channels);
  const size_t node = 4 * L > static_cast<size_t>(w->smoothingLineBytes) ? 4 * L : w->smoothingLineBytes;
  if (!StartLines(w, node)) return Finish(w, -128);
  std::memcpy(w->head->buffer, lines, L);
  if (!w->smoothing) return Finish(w, 0);
  SMAC_set_line(w->smoothing, w->head->buffer);
  for (;;) {
    int32_t r = SMAC_get_line(w->smoothing, w->cursor->buffer);
    // Any code but 1 ends the pull and becomes the result. The node set aside for the next line
    // holds no output then, so it is dropped.
    if (r != 1) {
      DropCursorLine(w);
      return Finish(w, r);
    }
    if (++w->outputCount[0] >= s.scanAreaHeight) return Finish(w, 0);
    if (!AppendLine(w, node)) return Finish(w, -128);
  }
}

int32_t CorrectSetFull(const void* line, Work* w) {
  if (!line || !w) return -128;
  const ProcSettings& s = w->settings;
  if (s.fullWidth <= 0) return -128;
  const int32_t wide = s.fullWidth > s.fullOutWidth ? s.fullWidth : s.fullOutWidth;
  if (!StartLines(w, 12 * static_cast<size_t>(wide))) return Finish(w, -128);
  uint8_t* b = w->head->buffer;
  std::memcpy(b, line, Bytes(s.fullWidth, w->channels));
  FrontStages(w, kFull, b);
  NarrowStages(w, kFull, b);
  if (w->blackWhite[kFull]) BlackWhiteLine(w->blackWhite[kFull], b);
  return Finish(w, 0);
}

int32_t CorrectSetCrop(const void* line, Work* w) {
  if (!line || !w) return -128;
  const ProcSettings& s = w->settings;
  // More lines than announced would break the resize stage's send rule.
  if (w->cropLinesFed >= s.cropInHeight) return -128;
  w->cropLinesFed += 1;
  const int32_t wide = s.cropInWidth > s.cropOutWidth ? s.cropInWidth : s.cropOutWidth;
  // The first node takes the input line and later an output line, so the wider side counts: 1000
  // pixels in and 2500 out give 30000 bytes.
  const size_t S = 12 * static_cast<size_t>(wide);
  if (!StartLines(w, S)) return Finish(w, -128);
  uint8_t* in = w->head->buffer;
  std::memcpy(in, line, Bytes(s.cropInWidth, w->channels));
  FrontStages(w, kCrop, in);
  if (w->enable[kOriginal]) {
    CopyOriginal(w, reinterpret_cast<const uint16_t*>(in));
    AddHistogram(w->hist16, in, s.cropInWidth, 16, w->gammaTable);
  }
  NarrowStages(w, kCrop, in);

  resize* const rs = w->resizer[kCrop];
  void* const usm = w->unsharpMask;
  if (!rs && !usm) {
    TailStages(w, in);
    return Finish(w, 0);
  }
  // The first two name the stage to pull from next; kEnd means the cursor's node holds no output,
  // kFinished that it holds a finished line.
  enum Level { kResize, kUnsharp, kEnd, kFinished };
  auto afterResize = [&](uint8_t* b) -> Level {
    if (!usm) {
      TailStages(w, b);
      return kFinished;
    }
    ausm_set_line(usm, b);
    return kUnsharp;
  };
  Level level;
  if (rs) {
    resize_set_line(rs, in);
    level = kResize;
  } else {
    level = afterResize(in);
  }
  for (;;) {
    uint8_t* b = w->cursor->buffer;
    int32_t r = 0;
    switch (level) {
      case kResize:
        r = resize_get_line(rs, b);
        if (r == 0) level = kEnd;
        else if (r == 1) level = afterResize(b);
        else {
          DropCursorLine(w);
          return Finish(w, r);
        }
        continue;
      case kUnsharp:
        r = ausm_get_line(usm, b);
        if (r == 0) level = rs ? kResize : kEnd;
        else if (r == 1) {
          TailStages(w, b);
          level = kFinished;
        } else {
          DropCursorLine(w);
          return Finish(w, r);
        }
        continue;
      case kEnd:
        DropCursorLine(w);
        return Finish(w, 0);
      case kFinished:
        if (++w->outputCount[2] >= s.cropOutHeight) return Finish(w, 0);
        if (!AppendLine(w, S)) return Finish(w, -128);
        // The last stage is emptied before the one ahead of it is asked again. If one input gives
        // two resized lines and the mask returns one for each, the order is resize, mask,
        // finished, mask (0), resize, mask, finished, mask (0), resize (0), end.
        level = usm ? kUnsharp : kResize;
        continue;
    }
  }
}

}  // namespace dravix::older
