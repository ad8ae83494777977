/*
 * Filters an image line by line with a weighted mean. kImg_FilterOpen lays out one block of input
 * and output rows, kImg_FilterSend rotates a new line in and computes the output lines it
 * completes, kImg_FilterRead hands them out, and kImg_FilterClose frees the block. Each send
 * restarts the ready count, so finished lines must be read before the next send. A stage layer
 * wraps this state in an opaque handle that keeps its first error, and FLT_Initialize turns the
 * set-up values into such a handle.
 */
#include "driver/acquisition/line_filter.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/acquisition/error_code.h"

namespace dravix::acquisition {
namespace {

// What an opaque handle points to. Once status is not kFilterOk, SetLine and GetLine return it
// without touching the engine; ready mirrors the engine's count of unread lines.
template <int M>
struct FilterStage {
  uint32_t status;
  uint32_t ready;
  BasicFilterInfo<M> info;
};

template <typename Sample>
const Sample* SamplesOf(const uint8_t* row) {
  return reinterpret_cast<const Sample*>(row);
}

// Moves every row one place up by swapping pointers, so the oldest buffer becomes the last row and
// takes the next line. After the last image line nextLine is 0xFFFFFFFF, which the cast stores as
// -1, the mark for a row without an image line.
template <int M>
void RotateInputRows(BasicFilterInfo<M>* f) {
  uint8_t* oldest = f->inputRows[0];
  for (int r = 0; r + 1 < f->rows; ++r) {
    f->inputRows[r] = f->inputRows[r + 1];
    f->rowLine[r] = f->rowLine[r + 1];
  }
  f->inputRows[f->rows - 1] = oldest;
  f->rowLine[f->rows - 1] = static_cast<int32_t>(f->nextLine);
}

// Whether image pixel x + j - (hc - 1) lies inside the line.
template <int M>
bool ColumnInside(const BasicFilterInfo<M>* f, uint32_t x, int j) {
  // With 5 columns halfColumns is 3, so at x = 0 the columns j = 0 and 1 give pixels -2 and -1 and
  // fall outside, while j = 2 is pixel 0 itself. The sum is signed so that such pixels come out
  // negative.
  const int64_t pixel = static_cast<int64_t>(x) + j - (f->halfColumns - 1);
  return pixel >= 0 && pixel < static_cast<int64_t>(f->width);
}

// Window sums of every sample of the line, accumulated in 32 bits. Rows without an
// image line are left out; samples outside the line are the zero margin and tail of
// each row, so they add nothing, and the sum over all columns equals the sum over
// those inside.
// acc[s] += in[s] x weight over one block.
template <typename Sample>
void AddTap(int32_t* __restrict acc, const Sample* __restrict in, int32_t weight, uint32_t len) {
  for (uint32_t s = 0; s < len; ++s) acc[s] += static_cast<int32_t>(in[s]) * weight;
}

// Lists the weights in use as taps, then adds them up for the whole line. A row begins halfColumns
// - 1 pixels before pixel 0, so tap j, starting j pixels into the row, lines up with output sample
// 0 without a further offset.
template <typename Sample, int M>
void SumWindow(BasicFilterInfo<M>* f, uint32_t samplesPerPixel) {
  const uint32_t n = f->width * samplesPerPixel;
  // Taps in use: source row, column offset in samples, weight.
  const Sample* taps[M * M];
  int16_t weights[M * M];
  int count = 0;
  for (int r = 0; r < f->rows; ++r) {
    // Must match the rows that ForEachDivisorRun leaves out, or sum and divisor would cover
    // different weights.
    if (f->rowLine[r] < 0) continue;
    const Sample* row = SamplesOf<Sample>(f->inputRows[r]);
    for (int j = 0; j < f->columns; ++j) {
      // A zero weight adds nothing to the sum or the divisor, so its tap is dropped to save a
      // pass.
      if (f->param.weight[r][j] == 0) continue;
      taps[count] = row + static_cast<uint32_t>(j) * samplesPerPixel;
      weights[count++] = f->param.weight[r][j];
    }
  }
  if constexpr (sizeof(Sample) == 1) {
    f->kernels8.sumTaps(f->sums, taps, weights, count, n);
    return;
  }
  // Blocks small enough that their sums stay in the first-level cache while every
  // tap is added.
  constexpr uint32_t kBlock = 512;
  // The largest sum, 81 x 65535 x 128, is about 6.8 x 10^8 and fits in 32 bits.
  for (uint32_t s0 = 0; s0 < n; s0 += kBlock) {
    const uint32_t len = n - s0 < kBlock ? n - s0 : kBlock;
    int32_t acc[kBlock] = {};
    for (int t = 0; t < count; ++t) {
      AddTap(acc, taps[t] + s0, weights[t], len);
    }
    std::memcpy(f->sums + s0, acc, len * sizeof(int32_t));
  }
}

// Calls run(first, end, divisor) over runs of pixels with one divisor for the rows
// held now: the whole interior is one run, each pixel near the edges its own.
template <int M, typename Run>
void ForEachDivisorRun(const BasicFilterInfo<M>* f, Run run) {
  // Divisor of a pixel whose columns all lie inside the line; it still depends on which rows hold
  // an image line.
  int32_t inner = 0;
  for (int r = 0; r < f->rows; ++r) {
    if (f->rowLine[r] < 0) continue;
    for (int j = 0; j < f->columns; ++j) inner += f->param.weight[r][j];
  }
  const uint32_t leftEdge = f->halfColumns - 1;            // x below: left columns outside
  const uint32_t rightReach = f->columns - f->halfColumns;  // columns right of x
  for (uint32_t x = 0; x < f->width;) {
    // With 5 columns and a width of 10, both reaches are 2: pixels 0 and 1 run alone, 2 to 7 form
    // one run, and 8 and 9 run alone. In a line narrower than the window this test fails
    // throughout and each pixel gets its own divisor.
    if (x >= leftEdge && static_cast<uint64_t>(x) + rightReach < f->width) {
      const uint32_t end = f->width - rightReach;
      run(x, end, inner);
      x = end;
      continue;
    }
    int32_t d = 0;
    for (int r = 0; r < f->rows; ++r) {
      if (f->rowLine[r] < 0) continue;
      for (int j = 0; j < f->columns; ++j)
        if (ColumnInside(f, x, j)) d += f->param.weight[r][j];
    }
    run(x, x + 1, d);
    ++x;
  }
}

// Exact quotient n / d for 0 <= n < 2^31 by a multiplication: with
// L = ceil(log2 d) and m = ceil(2^(31 + L) / d), n / d = (n m) >> (31 + L), and
// m < 2^32.
struct Reciprocal {
  uint64_t multiplier;
  uint32_t shift;
};

// For d = 9, l is 4, the shift is 35 and the multiplier is 3817748708; n = 100 then gives 11. d
// must be at least 1, which FilterLine ensures by handling d <= 0 first.
Reciprocal ReciprocalOf(uint32_t d) {
  uint32_t l = 0;
  while ((uint64_t{1} << l) < d) ++l;
  const uint32_t shift = 31 + l;
  return {((uint64_t{1} << shift) + d - 1) / d, shift};
}

// Sums the whole line first, then divides run by run, since the divisor changes only near the
// edges. The output row has the same left margin as the input rows.
template <typename Sample, int M>
void FilterLine(BasicFilterInfo<M>* f, uint8_t* outputRow, uint32_t samplesPerPixel, uint32_t maximum) {
  SumWindow<Sample, M>(f, samplesPerPixel);
  // The row of the line being output, for windows without a usable divisor.
  const Sample* centre =
      SamplesOf<Sample>(f->inputRows[f->rows - f->halfRows]) + (f->halfColumns - 1) * samplesPerPixel;
  Sample* out = reinterpret_cast<Sample*>(outputRow + f->leftMargin);
  ForEachDivisorRun(f, [&](uint32_t x, uint32_t end, int32_t d) {
    const uint32_t first = x * samplesPerPixel, count = (end - x) * samplesPerPixel;
    // Weights may be negative, so a full window, or the part of it left at an edge, can add up to
    // 0 or less. The unfiltered pixel is copied then.
    if (d <= 0) {
      std::memcpy(out + first, centre + first, count * sizeof(Sample));
      return;
    }
    const Reciprocal reciprocal = ReciprocalOf(static_cast<uint32_t>(d));
    if constexpr (sizeof(Sample) == 1) {
      f->kernels8.divide(out + first, f->sums + first, count, reciprocal.multiplier, reciprocal.shift);
      return;
    }
    for (uint32_t s = first; s < first + count; ++s) {
      const int32_t sum = f->sums[s];
      // Divided as unsigned numbers, a negative sum (2^32 - |sum| with |sum| < 2^30)
      // over a divisor below 2^14 always clamps to the maximum.
      uint32_t v = maximum;
      if (sum >= 0) {
        const uint64_t q = (static_cast<uint64_t>(sum) * reciprocal.multiplier) >> reciprocal.shift;
        if (q < maximum) v = static_cast<uint32_t>(q);
      }
      out[s] = static_cast<Sample>(v);
    }
  });
}

// Picks sample type and samples per pixel from the pixel size. kImg_FilterOpen admits 1, 2, 3 and
// 6 only, so the default case is 6: three 16-bit samples.
template <int M>
void calcFilterInfo(BasicFilterInfo<M>* f, uint8_t* outputRow) {
  switch (f->bytesPerPixel) {
    case 1: FilterLine<uint8_t>(f, outputRow, 1, 255); break;
    case 3: FilterLine<uint8_t>(f, outputRow, 3, 255); break;
    case 2: FilterLine<uint16_t>(f, outputRow, 1, 65535); break;
    default: FilterLine<uint16_t>(f, outputRow, 3, 65535); break;
  }
}

}  // namespace

template <int M>
uint32_t kImg_FilterOpen(BasicFilterInfo<M>* f, uint32_t lineBytes, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel, const BasicFilterParam<M>* param) {
  if (f == nullptr) return kFilterBadArgument;
  // Cleared before the checks so that a refused open leaves magic at 0 and the other calls answer
  // "not open". Buffers of a state still open would be lost here, so close it first.
  std::memset(static_cast<void*>(f), 0, sizeof(*f));
  // The counts are signed bytes: 128..255 are negative and refused like 0.
  const int columns = static_cast<int8_t>(param ? param->columns : 0);
  const int rows = static_cast<int8_t>(param ? param->rows : 0);
  // The width limit of 2^24 keeps the 32-bit stride arithmetic below from overflowing. lineBytes
  // may be shorter than the pixels need but not longer, because it is the length copied into each
  // row.
  if (param == nullptr || columns < 1 || columns > M || rows < 1 || rows > M || width == 0 ||
      (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 3 && bytesPerPixel != 6) ||
      lineBytes == 0 || lineBytes > static_cast<uint64_t>(width) * bytesPerPixel ||
      width > 0x1000000)
    return kFilterBadArgument;
  f->magic = kFilterMagic;
  f->lineBytes = lineBytes;
  f->width = width;
  f->height = height;
  f->bytesPerPixel = bytesPerPixel;
  f->param = *param;
  f->kernels8 = BestKernels8();
  f->nextLine = 0;
  for (int32_t& line : f->rowLine) line = -1;
  f->columns = param->columns;
  f->rows = param->rows;
  f->halfColumns = static_cast<uint8_t>((f->columns + 1) / 2);
  f->halfRows = static_cast<uint8_t>((f->rows + 1) / 2);
  f->columnsHalf = static_cast<uint8_t>(f->columns / 2);
  f->rowsLess1 = static_cast<uint8_t>(f->rows - 1);
  // Room for the columns left of pixel 0: with 5 columns and 3 bytes per pixel, 6 bytes.
  f->leftMargin = (f->halfColumns - 1) * bytesPerPixel;
  f->paddedWidth = width + f->halfColumns;
  // The extra 256 bytes let the wide 8-bit kernels read past the line's end within the row. With 9
  // columns and 3 bytes per pixel the last tap starts at byte 24 and may be read 63 bytes too far,
  // to width x 3 + 87, while the stride is at least width x 3 + 268.
  f->stride = ((width + f->halfColumns) * bytesPerPixel + 256) & ~3u;
  const size_t rowsHeld = static_cast<size_t>(f->rows) + f->halfRows;
  // The rows must start zeroed: the margin and tail are not written later, and SumWindow counts on
  // them adding nothing.
  f->buffer = static_cast<uint8_t*>(std::calloc(rowsHeld, f->stride));
  // Sized for three samples per pixel whatever the format.
  f->sums = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * width * 3));
  if (f->buffer == nullptr || f->sums == nullptr) {
    std::free(f->buffer);
    std::free(f->sums);
    std::memset(static_cast<void*>(f), 0, sizeof(*f));
    return kFilterNoMemory;
  }
  // Input rows come first in the block and output rows after them. Later only these pointers are
  // rotated, so buffer remains the address to free.
  for (int r = 0; r < f->rows; ++r) f->inputRows[r] = f->buffer + static_cast<size_t>(f->stride) * r;
  for (int j = 0; j < f->halfRows; ++j)
    f->outputRows[j] = f->buffer + static_cast<size_t>(f->stride) * (f->rows + j);
  return kFilterOk;
}

// Takes one line and reports how many output lines are ready. Output lags by halfRows - 1 lines.
// With 5 rows and 100 lines, sends 0 and 1 give nothing, sends 2 to 98 give one line each, and
// send 99 gives the last three.
template <int M>
uint32_t kImg_FilterSend(BasicFilterInfo<M>* f, const void* line, uint32_t* ready) {
  if (f == nullptr || f->magic != kFilterMagic) return kFilterNotOpen;
  if (line == nullptr || ready == nullptr) return kFilterBadArgument;
  // This also catches a height of 0, for which height - 1 below would wrap around.
  if (f->height <= f->rows) {
    // No window fits: every line passes unfiltered.
    std::memcpy(f->outputRows[0] + f->leftMargin, line, f->lineBytes);
    f->readyCount = 1;
    *ready = 1;
    return kFilterOk;
  }
  // The last line is followed by halfRows - 1 blank passes that push out the lines still waiting
  // for rows below them.
  const uint32_t passes = f->nextLine >= f->height - 1 ? f->halfRows : 1;
  f->readyCount = 0;
  for (uint32_t k = 0; k < passes; ++k) {
    RotateInputRows(f);
    uint8_t* newest = f->inputRows[f->rows - 1] + f->leftMargin;
    if (k == 0) {
      std::memcpy(newest, line, f->lineBytes);
    } else {
      std::memset(newest, 0, f->lineBytes);  // blank line below the image
    }
    // The output line is nextLine - (halfRows - 1), so the first passes have nothing to compute.
    if (f->nextLine >= static_cast<uint32_t>(f->halfRows - 1)) {
      calcFilterInfo(f, f->outputRows[f->readyCount]);
      ++f->readyCount;
    }
    // The end mark stays put through the blank passes: RotateInputRows stores it as -1 and the row
    // is left out of sum and divisor.
    f->nextLine = f->nextLine >= f->height - 1 ? 0xFFFFFFFFu : f->nextLine + 1;
  }
  *ready = f->readyCount;
  return kFilterOk;
}

// Copies out the oldest ready line and lowers the count. ready receives the number still waiting.
template <int M>
uint32_t kImg_FilterRead(BasicFilterInfo<M>* f, void* out, uint32_t* ready) {
  if (f == nullptr || f->magic != kFilterMagic) return kFilterNotOpen;
  if (f->readyCount == 0) return kFilterNothingReady;
  if (out == nullptr || ready == nullptr) return kFilterBadArgument;
  std::memcpy(out, f->outputRows[0] + f->leftMargin, f->lineBytes);
  --f->readyCount;
  *ready = f->readyCount;
  if (f->readyCount > 0) {
    // Next ready line first; rows are rotated as pointers, never copied.
    uint8_t* first = f->outputRows[0];
    // Moving the pointers up keeps the next line to read in outputRows[0]. The buffer just read
    // goes last and is reused by a later send.
    for (int j = 0; j + 1 < f->halfRows; ++j) f->outputRows[j] = f->outputRows[j + 1];
    f->outputRows[f->halfRows - 1] = first;
  }
  return kFilterOk;
}

// Zeroing the state also clears magic, so a second close returns -1 instead of freeing the buffers
// again.
template <int M>
int32_t kImg_FilterClose(BasicFilterInfo<M>* f) {
  if (f == nullptr || f->magic != kFilterMagic) return -1;
  std::free(f->buffer);
  std::free(f->sums);
  std::memset(static_cast<void*>(f), 0, sizeof(*f));
  return 0;
}

// Applies the same row and column rules as ForEachDivisorRun to a single pixel. Entries of matrix
// beyond rows and columns are left as they were.
template <int M>
int32_t kImg_GetDivAndMatrix(const BasicFilterInfo<M>* f, uint32_t x, int8_t matrix[M][M]) {
  int32_t divisor = 0;
  for (int r = 0; r < f->rows; ++r) {
    for (int j = 0; j < f->columns; ++j) {
      const bool applies = f->rowLine[r] >= 0 && ColumnInside(f, x, j);
      matrix[r][j] = applies ? f->param.weight[r][j] : 0;
      divisor += matrix[r][j];
    }
  }
  return divisor;
}

namespace {

// Allocates the stage and opens its engine. *handle is set only on success and is null after a
// failure. Engine errors are added to kFilterStageOpenFailed, so a bad argument comes back as
// 0x40000004.
template <int M>
uint32_t InitializeStage(void** handle, const BasicFilterParam<M>* param, int width, int lines, int channels,
                         int bitsPerChannel, int lineBytes) {
  if (handle == nullptr) return kFilterStageOpenFailed + kFilterBadArgument;
  *handle = nullptr;
  auto* stage = static_cast<FilterStage<M>*>(std::calloc(1, sizeof(FilterStage<M>)));
  if (stage == nullptr) return kFilterStageNoMemory;
  if (width <= 0 || lines < 0 || channels <= 0 || bitsPerChannel <= 0 || lineBytes <= 0) {
    std::free(stage);
    return kFilterStageOpenFailed + kFilterBadArgument;
  }
  // Bits are rounded up to whole bytes per channel: 16 bits in 3 channels make 6 bytes per pixel.
  const uint32_t bytesPerPixel = static_cast<uint32_t>((bitsPerChannel + 7) / 8 * channels);
  stage->status = kImg_FilterOpen(&stage->info, static_cast<uint32_t>(lineBytes),
                                  static_cast<uint32_t>(width), static_cast<uint32_t>(lines),
                                  bytesPerPixel, param);
  if (stage->status != kFilterOk) {
    const uint32_t status = stage->status;
    std::free(stage);
    return kFilterStageOpenFailed + status;
  }
  *handle = stage;
  return 0;
}

template <int M>
uint32_t SetLine(void* handle, const unsigned char* line) {
  if (handle == nullptr) return kFilterNotOpen;
  auto* stage = static_cast<FilterStage<M>*>(handle);
  if (stage->status != kFilterOk) return stage->status;
  stage->status = kImg_FilterSend(&stage->info, line, &stage->ready);
  return stage->status;
}

// Returns 1 when a line was written to out, 0 when none is ready, and otherwise the error status.
// A caller can repeat it after each SetLine until it stops returning 1.
template <int M>
uint32_t GetLine(void* handle, unsigned char* out) {
  if (handle == nullptr) return kFilterNotOpen;
  auto* stage = static_cast<FilterStage<M>*>(handle);
  if (stage->status != kFilterOk || stage->ready == 0) return stage->status;
  stage->status = kImg_FilterRead(&stage->info, out, &stage->ready);
  return stage->status != kFilterOk ? stage->status : 1;
}

// Frees the stage and nulls the caller's handle, so calling it again does nothing.
template <int M>
void TerminateStage(void** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  auto* stage = static_cast<FilterStage<M>*>(*handle);
  kImg_FilterClose(&stage->info);
  std::free(stage);
  *handle = nullptr;
}

}  // namespace

// The template bodies are visible only here and the header declares them extern, so both matrix
// sizes must be instantiated for other files to link.
#define DRAVIX_LINE_FILTER_SIZE(M)                                                                        \
  template uint32_t kImg_FilterOpen<M>(BasicFilterInfo<M>*, uint32_t, uint32_t, uint32_t, uint32_t,        \
                                       const BasicFilterParam<M>*);                                       \
  template uint32_t kImg_FilterSend<M>(BasicFilterInfo<M>*, const void*, uint32_t*);                      \
  template uint32_t kImg_FilterRead<M>(BasicFilterInfo<M>*, void*, uint32_t*);                            \
  template int32_t kImg_FilterClose<M>(BasicFilterInfo<M>*);                                              \
  template int32_t kImg_GetDivAndMatrix<M>(const BasicFilterInfo<M>*, uint32_t, int8_t[M][M])
DRAVIX_LINE_FILTER_SIZE(kFilterMaxSize);
DRAVIX_LINE_FILTER_SIZE(kOlderFilterMaxSize);
#undef DRAVIX_LINE_FILTER_SIZE

// The matrix size follows from the type of param, 9 here and 7 in the older form. The two stages
// differ in layout, so a handle must stay with the functions of the form that opened it.
uint32_t Filter_Initialize(void** handle, const FilterParam* param, int width, int lines,
                           int channels, int bitsPerChannel, int lineBytes) {
  return InitializeStage(handle, param, width, lines, channels, bitsPerChannel, lineBytes);
}
uint32_t Filter_set_line(void* handle, const unsigned char* line) { return SetLine<kFilterMaxSize>(handle, line); }
uint32_t Filter_get_line(void* handle, unsigned char* out) { return GetLine<kFilterMaxSize>(handle, out); }
void Filter_Terminate(void** handle) { TerminateStage<kFilterMaxSize>(handle); }

namespace older {

uint32_t Filter_Initialize(void** handle, const ParamInfo_struct*, const FilterParam* param, int width, int lines,
                           int channels, int bitsPerChannel, int lineBytes) {
  return InitializeStage(handle, param, width, lines, channels, bitsPerChannel, lineBytes);
}
uint32_t Filter_set_line(void* handle, const unsigned char* line) {
  return SetLine<kOlderFilterMaxSize>(handle, line);
}
uint32_t Filter_get_line(void* handle, unsigned char* out) { return GetLine<kOlderFilterMaxSize>(handle, out); }
void Filter_Terminate(void** handle) { TerminateStage<kOlderFilterMaxSize>(handle); }

}  // namespace older

// Checks the geometry, repacks the matrix and works out the line format. The old filter is ended
// before the checks, so *handle must be null or a valid 9 x 9 handle on entry, and a refusal
// leaves it null.
uint16_t FLT_Initialize(const FilterSetupInputs& in, void** handle) {
  if (handle == nullptr) return kErrFilterSetup;
  Filter_Terminate(handle);  // a filter left open by an earlier page
  if (in.filterRows < 1 || in.filterRows > kFilterMaxSize || in.filterColumns < 1 ||
      in.filterColumns > kFilterMaxSize || in.matrix == nullptr)
    return kErrFilterSetup;
  FilterParam param;
  param.columns = static_cast<uint8_t>(in.filterColumns);
  param.rows = static_cast<uint8_t>(in.filterRows);
  // The source is packed with filterColumns values per row, while weight has a stride of 9: with 3
  // columns, row 1 column 2 is matrix[5]. The low byte is kept as a signed number, so 255 becomes
  // -1.
  for (uint32_t r = 0; r < in.filterRows; ++r)
    for (uint32_t j = 0; j < in.filterColumns; ++j)
      param.weight[r][j] = static_cast<int8_t>(in.matrix[r * in.filterColumns + j] & 0xFF);

  const uint32_t bits = in.bitsPerPixel;
  // 24 bits give three channels of 8 and 48 bits three of 16. A 1-bit line that is not infrared
  // comes to 0 bytes below and is refused.
  uint32_t channels = (bits == 8 || bits == 16 || bits == 1) ? 1 : 3;
  uint32_t bitsPerChannel = bits / channels;
  if (in.infrared) {
    // The infrared line reaches the filter as one 8-bit gray sample per pixel.
    channels = 1;
    bitsPerChannel = 8;
  } else if (in.output16Bit && (bits == 8 || bits == 24)) {
    bitsPerChannel *= 2;
  }
  // Multiplied in 64 bits so that the range check sees the true size before the casts to int.
  const uint64_t lineBytes = static_cast<uint64_t>(in.originalWidth) * channels * (bitsPerChannel / 8);
  if (lineBytes == 0 || lineBytes > 0x7FFFFFFF || in.lines > 0x7FFFFFFF) return kErrFilterSetup;
  const uint32_t r = Filter_Initialize(handle, &param, static_cast<int>(in.originalWidth),
                                       static_cast<int>(in.lines), static_cast<int>(channels),
                                       static_cast<int>(bitsPerChannel), static_cast<int>(lineBytes));
  if (r == 0) return 0;
  return r == kFilterStageNoMemory ? kErrFilterRecord : kErrFilterSetup;
}

}  // namespace dravix::acquisition
