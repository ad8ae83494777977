// Line filter: a weighted mean over a window of up to 9 x 9 pixels (7 x 7 in the older
// form; one engine templated on the largest matrix), run line by
// line on the caller's thread. Weights that fall outside the image are left out of
// both the sum and the divisor, so the edges are not darkened. Output lines come
// out delayed by half the matrix height.
#pragma once

#include <cstdint>

#include "driver/acquisition/line_filter_kernels.h"

// The plug-in info of the older form (not read).
struct ParamInfo_struct;

namespace dravix::acquisition {

inline constexpr uint32_t kFilterMagic = 0x11992288;
inline constexpr int kFilterMaxSize = 9;
// The older form of the oldest driver and image library.
inline constexpr int kOlderFilterMaxSize = 7;

// The matrix: column and row counts (1..MaxSize, read as signed bytes) and the weights
// with a row stride of MaxSize.
template <int MaxSize>
struct BasicFilterParam {
  uint8_t columns = 0;
  uint8_t rows = 0;
  int8_t weight[MaxSize][MaxSize] = {};
};

// Engine state; the first word tells an open state.
template <int MaxSize>
struct BasicFilterInfo {
  static constexpr int kOutputRows = (MaxSize + 1) / 2;
  uint32_t magic;
  uint32_t lineBytes;
  uint32_t width;
  uint32_t height;
  uint32_t bytesPerPixel;  // 1, 3 (8-bit samples) or 2, 6 (16-bit samples)
  uint8_t* buffer;         // all row buffers
  uint8_t* inputRows[MaxSize];
  uint8_t* outputRows[kOutputRows];
  int32_t rowLine[MaxSize];  // image line held by each input row, -1 for none
  uint8_t halfColumns;       // (columns + 1) / 2
  uint8_t halfRows;          // (rows + 1) / 2
  uint8_t columns;
  uint8_t rows;
  uint8_t columnsHalf;  // columns / 2
  uint8_t rowsLess1;    // rows - 1
  uint32_t leftMargin;  // bytes before pixel 0 of every row
  uint32_t paddedWidth;
  uint32_t stride;
  uint32_t nextLine;    // next input line; -1 once the last is in
  uint32_t readyCount;  // output lines computed and not yet read
  BasicFilterParam<MaxSize> param;  // the matrix in use, copied at open
  int32_t* sums;        // window sums of one line, one per sample
  FilterKernels8 kernels8;  // inner loops for 8-bit samples, picked for this processor
};

using FilterParam = BasicFilterParam<kFilterMaxSize>;
using FilterInfo = BasicFilterInfo<kFilterMaxSize>;

enum : uint32_t {
  kFilterOk = 0,
  kFilterNoMemory = 1,
  kFilterNotOpen = 2,
  kFilterNothingReady = 3,
  kFilterBadArgument = 4,  // matrix or geometry outside what the rows can hold
};

template <int M>
uint32_t kImg_FilterOpen(BasicFilterInfo<M>* info, uint32_t lineBytes, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel, const BasicFilterParam<M>* param);
template <int M>
uint32_t kImg_FilterSend(BasicFilterInfo<M>* info, const void* line, uint32_t* ready);
template <int M>
uint32_t kImg_FilterRead(BasicFilterInfo<M>* info, void* out, uint32_t* ready);
template <int M>
int32_t kImg_FilterClose(BasicFilterInfo<M>* info);

// Divisor and effective weights at output pixel x for the rows now held.
template <int M>
int32_t kImg_GetDivAndMatrix(const BasicFilterInfo<M>* info, uint32_t x, int8_t matrix[M][M]);

#define DRAVIX_LINE_FILTER_SIZE(M)                                                                        \
  extern template uint32_t kImg_FilterOpen<M>(BasicFilterInfo<M>*, uint32_t, uint32_t, uint32_t, uint32_t, \
                                              const BasicFilterParam<M>*);                                \
  extern template uint32_t kImg_FilterSend<M>(BasicFilterInfo<M>*, const void*, uint32_t*);               \
  extern template uint32_t kImg_FilterRead<M>(BasicFilterInfo<M>*, void*, uint32_t*);                     \
  extern template int32_t kImg_FilterClose<M>(BasicFilterInfo<M>*);                                       \
  extern template int32_t kImg_GetDivAndMatrix<M>(const BasicFilterInfo<M>*, uint32_t, int8_t[M][M])
DRAVIX_LINE_FILTER_SIZE(kFilterMaxSize);
DRAVIX_LINE_FILTER_SIZE(kOlderFilterMaxSize);
#undef DRAVIX_LINE_FILTER_SIZE

// Stage layer over the engine.
inline constexpr uint32_t kFilterStageNoMemory = 0x40010000;
inline constexpr uint32_t kFilterStageOpenFailed = 0x40000000;

uint32_t Filter_Initialize(void** handle, const FilterParam* param, int width, int lines,
                           int channels, int bitsPerChannel, int lineBytes);
uint32_t Filter_set_line(void* handle, const unsigned char* line);
uint32_t Filter_get_line(void* handle, unsigned char* out);
void Filter_Terminate(void** handle);

// The values the filter set-up reads from the context and the current resolution record.
struct FilterSetupInputs {
  uint32_t filterRows = 0;
  uint32_t filterColumns = 0;
  const int32_t* matrix = nullptr;  // rows x columns values, row by row
  uint32_t originalWidth = 0;       // output pixels per line
  uint32_t lines = 0;               // output lines of the page
  uint32_t bitsPerPixel = 24;       // working request
  bool infrared = false;            // the filtered line is the 8-bit gray infrared line
  bool output16Bit = false;
};

// Builds the matrix and opens the filter into *handle (ending one still open there).
// Returns 0 or a detail error code: (151, 31) refused, (152, 12) no memory.
uint16_t FLT_Initialize(const FilterSetupInputs& in, void** handle);

// The 7 x 7 form of the oldest driver and image library: its Filter_Initialize takes a
// plug-in info it does not use before the matrix. Same results as above.
namespace older {

using FilterParam = BasicFilterParam<kOlderFilterMaxSize>;
using FilterInfo = BasicFilterInfo<kOlderFilterMaxSize>;

uint32_t Filter_Initialize(void** handle, const ParamInfo_struct* unused, const FilterParam* param, int width,
                           int lines, int channels, int bitsPerChannel, int lineBytes);
uint32_t Filter_set_line(void* handle, const unsigned char* line);
uint32_t Filter_get_line(void* handle, unsigned char* out);
void Filter_Terminate(void** handle);

}  // namespace older

}  // namespace dravix::acquisition
