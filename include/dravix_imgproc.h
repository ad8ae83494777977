/* Image-processing interface of the libdraviximg* libraries: job settings, work record,
 * option calls, tone curves, splines, scaling and the per-line lookup-table stages.
 * C linkage; usable from C and C++. The 16-bit gray-to-RGB step that only some of the
 * libraries have is in dravix_imgproc_gray16.h.
 *
 * Results: 0 for success, -128 for failure, unless a stage error is passed through
 * (module << 24 | kind << 16 | detail; kind 1 no memory, 3 no further output). */
#ifndef DRAVIX_IMGPROC_H
#define DRAVIX_IMGPROC_H

#include <stddef.h>
#include <stdint.h>

#include "dravix_export.h"
#include "dravix_stage_types.h"

DRAVIX_EXTERN_C_BEGIN

/* What a result of these functions means, as one line of text (header only: nothing
 * is exported for it): -128 a refused argument, a missing or unreadable parameter file
 * or a failed allocation; a stage error names its module and kind. */
static inline const char* dravix_imgproc_result_text(int32_t result) {
  if (result == 0) return "success";
  if (result == -128)
    return "refused: check the settings, the parameter-file directories and the model name";
  switch (((uint32_t)result >> 16) & 0xFF) {
    case 1: return "a stage ran out of memory: scan a smaller area or a lower resolution";
    case 3: return "a stage has no further output";
    default: break;
  }
  switch (((uint32_t)result >> 24) & 0xFF) {
    case 0x04: return "the colour-conversion (P) file could not be loaded: check pFileDir";
    case 0x05: return "the unsharp mask stage failed: check the parameter file's unsharp block";
    case 0x06: return "the smoothing stage failed: check the parameter file's smoothing block";
    case 0x0D: return "the moire reduction stage failed";
    case 0x0F: return "the resize stage failed: check the output sizes and resolutions";
    case 0x10: return "a lookup-table stage failed";
    case 0x30: return "the gamma lookup tables or colour masking failed: check the parameter file";
    case 0x50: return "the colour conversion failed: check the P file and the sizes";
    default: return "unlisted stage error";
  }
}

/* Settings of one job. Owned by the caller; VrexImgProcWorkInit copies it whole.
 * Offsets are given as i386 / x86-64. Integers are 32-bit host order; the two doubles
 * sit on a 4-byte boundary on i386 and an 8-byte boundary on x86-64 (four bytes of
 * padding after gammaMode). The record is 534,776 bytes on i386 and 534,800 on x86-64,
 * where the last reserved block is 8 bytes longer. */
typedef struct ProcSettings {
  const char* modelName;      /*      0 /      0  matched against the model table (prefix) */
  const char* paramDir;       /*      4 /      8  directory of the main parameter file */
  int32_t source;             /*      8 /     16  0 flatbed, 1 feeder, 2 feeder both sides */
  int32_t secondBaseGamma;    /*     12 /     20  libdraviximg526 only: 1 takes the second base gamma
                                                    for a final scan (else the copy gamma) */
  int32_t scanKind;           /*     16 /     24  0 final; other preview; 1 whole-source preview */
  int32_t reserved20[2];      /*     20 /     28  not read */
  int32_t colorMode;          /*     28 /     36  0 colour, 1 (options only), 2 gray, 3 b&w */
  int32_t outResolution;      /*     32 /     40  output dpi */
  int32_t scanResX;           /*     36 /     44  written by VrexParamSetOptionResolution */
  int32_t scanResY;           /*     40 /     48 */
  int32_t areaWidth;          /*     44 /     52  area in pixels at the output resolution */
  int32_t areaHeight;         /*     48 /     56 */
  int32_t targetWidth;        /*     52 /     60  requested image size (scale target) */
  int32_t targetHeight;       /*     56 /     64 */
  int32_t scanAreaWidth;      /*     60 /     68  area in scan pixels (VrexParamSetOptionScanArea); */
  int32_t scanAreaHeight;     /*     64 /     72  also the base image of the smoothing road */
  int32_t fullWidth;          /*     68 /     76  full-area image (preview road) */
  int32_t fullHeight;         /*     72 /     80 */
  int32_t fullOutWidth;       /*     76 /     84  full-area output width (line buffers only) */
  int32_t reserved80;         /*     80 /     88  not read */
  int32_t cropInWidth;        /*     84 /     92  crop input, pixels as delivered */
  int32_t cropInHeight;       /*     88 /     96 */
  int32_t cropOutWidth;       /*     92 /    100  crop output */
  int32_t cropOutHeight;      /*     96 /    104 */
  int32_t offsetH;            /*    100 /    108  area offset at the output resolution */
  int32_t offsetV;            /*    104 /    112 */
  int32_t scanOffsetH;        /*    108 /    116  area offset in scan pixels (ScanArea) */
  int32_t scanOffsetV;        /*    112 /    120 */
  uint8_t reserved116[8];     /*    116 /    124  not read */
  int32_t olderUnsharpMask;   /*    124 /    132  libdraviximg526 only: 1 switches the unsharp mask on */
  uint16_t userTone[3][65536];/*    128 /    136  user tone tables R, G, B */
  int32_t bwThresholdCrop;    /* 393344 / 393352  black-and-white threshold, crop road */
  int32_t bwThresholdFull;    /* 393348 / 393356  black-and-white threshold, full road */
  int32_t gammaMode;          /* 393352 / 393360  0 normal; 2 also user gamma on finals */
  double userGamma;           /* 393356 / 393368 */
  double effectiveGamma;      /* 393364 / 393376  written by VrexParamSetOptionGammaTable */
  uint16_t gammaTable[65536]; /* 393372 / 393384  written by VrexParamSetOptionGammaTable */
  int32_t channels;           /* 524444 / 524456  channels delivered (1 or 3) */
  int32_t bits;               /* 524448 / 524460  bits per sample delivered (8 or 16) */
  uint8_t reserved524452[10248]; /* 524452 / 524464  not read */
  const char* pFileDir;       /* 534700 / 534712  directory of the colour-conversion file */
  int32_t unsharpMask;        /* 534704 / 534720  nonzero: unsharp mask on */
  int32_t moireReduction;     /* 534708 / 534724  nonzero: moire reduction on */
  uint8_t reserved534712[64 + (sizeof(void*) == 8 ? 8 : 0)]; /* 534712 / 534728 */
} ProcSettings;

#if defined(__cplusplus)
#define DRAVIX_IMG_ASSERT static_assert
#else
#define DRAVIX_IMG_ASSERT _Static_assert
#endif
#if UINTPTR_MAX == 0xFFFFFFFFu
DRAVIX_IMG_ASSERT(sizeof(ProcSettings) == 534776, "ProcSettings is 534,776 bytes on i386");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, userTone) == 128, "userTone");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, userGamma) == 393356, "userGamma");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, gammaTable) == 393372, "gammaTable");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, channels) == 524444, "channels");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, pFileDir) == 534700, "pFileDir");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, moireReduction) == 534708, "moireReduction");
#else
DRAVIX_IMG_ASSERT(sizeof(ProcSettings) == 534800, "ProcSettings is 534,800 bytes on x86-64");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, source) == 16, "source");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, userTone) == 136, "userTone");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, gammaMode) == 393360, "gammaMode");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, userGamma) == 393368, "userGamma");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, gammaTable) == 393384, "gammaTable");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, channels) == 524456, "channels");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, pFileDir) == 534712, "pFileDir");
DRAVIX_IMG_ASSERT(offsetof(ProcSettings, moireReduction) == 534724, "moireReduction");
#endif

/* libdraviximg526 copies the record only up to and including pFileDir: 534,704 bytes on
 * i386, 534,720 on x86-64. The unsharp-mask and moire switches behind it are not read. */
#define DRAVIX_IMG526_SETTINGS_BYTES (offsetof(ProcSettings, pFileDir) + sizeof(const char*))

/* The work record of one job; owned by the library. */
typedef struct ProcWork ProcWork;

/* Original RGB values of a preview: 16-bit samples, three per pixel. Passed to the
 * caller by VrexImgProcOriginalDataPGet. libdraviximg508 and libdraviximg541 hand out
 * the first seven fields only (no channels word). */
typedef struct OriginalRGBData {
  uint16_t* data;         /* (height x 6 + 30) x width bytes */
  uint16_t* writePos;
  int32_t width;
  int32_t height;
  int32_t bytesPerLine;   /* width x channels x 2 (x 6 in 508 and 541) */
  int32_t samplesPerLine; /* width x channels (x 3 in 508 and 541) */
  int32_t linesCopied;
  int32_t channels;       /* output channels (not in 508 and 541) */
} OriginalRGBData;

/* One tone-curve entry. */
typedef struct tagMRGBSETD {
  uint32_t master, r, g, b;
} tagMRGBSETD;

/* Caller's tone parameters: words 0..15 black (master, R, G, B), mid, white, one unused
 * word, gray balance R, G, B; bytes 64..71 brightness (master, R, G, B) and contrast. */
typedef struct ToneCurveParams {
  uint32_t black[4];
  uint32_t mid[4];
  uint32_t white[4];
  uint32_t unused;
  uint32_t grayBalance[3];
  uint8_t brightness[4];
  uint8_t contrast[4];
} ToneCurveParams;

/* Job interface. */
DRAVIX_API int32_t VrexImgProcWorkInit(const ProcSettings* settings, ProcWork** out);
DRAVIX_API int32_t VrexImgProcModInit(ProcWork* work);
DRAVIX_API int32_t VrexImgProcCorrectSetBase(const void* lines, ProcWork* work);
DRAVIX_API int32_t VrexImgProcCorrectSetFull(const void* line, ProcWork* work);
DRAVIX_API int32_t VrexImgProcCorrectSetCrop(const void* line, ProcWork* work);
DRAVIX_API int32_t VrexImgProcCorrectGet(void** line, ProcWork* work);
DRAVIX_API void VrexImgProcCorrectComplete(ProcWork* work);
DRAVIX_API void VrexImgProcTerminate(ProcWork* work);
DRAVIX_API int32_t VrexImgProcGetHistogram(uint32_t* hist16, uint32_t* hist8, ProcWork* work);
DRAVIX_API OriginalRGBData* VrexImgProcOriginalDataPGet(ProcWork* work);
DRAVIX_API void VrexImgProcOriginalDataPDispose(OriginalRGBData** data);
DRAVIX_API int32_t VrexImgProcGetOriginalRGB(OriginalRGBData* data, int32_t x, int32_t y,
                                             int32_t* r, int32_t* g, int32_t* b);

/* Option calls. `ability` is the driver's 564-byte ability record. */
DRAVIX_API int32_t VrexParamSetOptionColor(ProcSettings* settings);
DRAVIX_API int32_t VrexParamSetOptionResolution(ProcSettings* settings, const void* ability);
DRAVIX_API int32_t VrexParamSetOptionScanArea(ProcSettings* settings, const void* ability);
DRAVIX_API int32_t VrexParamSetOptionGammaTable(ProcSettings* settings);

DRAVIX_API int32_t VrexOpenPluginInfo(ParamInfo_struct* info, int32_t type, const char* path);
DRAVIX_API void VrexClosePluginInfo(ParamInfo_struct* info);

/* The same calls as function-pointer types, for a front end that loads the library with
 * dlopen and binds them with dlsym. */
typedef int32_t (*VrexImgProcWorkInit_fn)(const ProcSettings* settings, ProcWork** out);
typedef int32_t (*VrexImgProcModInit_fn)(ProcWork* work);
typedef int32_t (*VrexImgProcCorrectSetBase_fn)(const void* lines, ProcWork* work);
typedef int32_t (*VrexImgProcCorrectSetFull_fn)(const void* line, ProcWork* work);
typedef int32_t (*VrexImgProcCorrectSetCrop_fn)(const void* line, ProcWork* work);
typedef int32_t (*VrexImgProcCorrectGet_fn)(void** line, ProcWork* work);
typedef void (*VrexImgProcCorrectComplete_fn)(ProcWork* work);
typedef void (*VrexImgProcTerminate_fn)(ProcWork* work);
typedef int32_t (*VrexImgProcGetHistogram_fn)(uint32_t* hist16, uint32_t* hist8, ProcWork* work);
typedef OriginalRGBData* (*VrexImgProcOriginalDataPGet_fn)(ProcWork* work);
typedef void (*VrexImgProcOriginalDataPDispose_fn)(OriginalRGBData** data);
typedef int32_t (*VrexImgProcGetOriginalRGB_fn)(OriginalRGBData* data, int32_t x, int32_t y, int32_t* r,
                                                int32_t* g, int32_t* b);
typedef int32_t (*VrexParamSetOptionColor_fn)(ProcSettings* settings);
typedef int32_t (*VrexParamSetOptionResolution_fn)(ProcSettings* settings, const void* ability);
typedef int32_t (*VrexParamSetOptionScanArea_fn)(ProcSettings* settings, const void* ability);
typedef int32_t (*VrexParamSetOptionGammaTable_fn)(ProcSettings* settings);
typedef int32_t (*VrexOpenPluginInfo_fn)(ParamInfo_struct* info, int32_t type, const char* path);
typedef void (*VrexClosePluginInfo_fn)(ParamInfo_struct* info);

/* Curves and scaling. */
DRAVIX_API int32_t VrexImgMakeToneCurve(const ToneCurveParams* p, const tagMRGBSETD* in,
                                        tagMRGBSETD* out);
DRAVIX_API int32_t VrexImgMakeToneCurve16(const ToneCurveParams* p, const tagMRGBSETD* in,
                                          tagMRGBSETD* out);
DRAVIX_API int32_t VrexImgSplineCalc(uint8_t* table, int32_t preset);
DRAVIX_API int32_t VrexImgSplineCalc16(uint16_t* table, int32_t preset);
DRAVIX_API int32_t VrexImgScaleFromMemory(const void* src, void* dst, int32_t bpp,
                                          const int32_t srcSize[2], const int32_t dstSize[2]);
/* A new table of n x copies entries (packed to bytes when n is 256), or null. */
DRAVIX_API void* CreateGamma(double gamma, int32_t count, int32_t n, int32_t swap, int32_t copies);

/* Per-line lookup-table stages. Initialise: 0 or 0x10010000; line step: 1. */
typedef struct gamma_16 gamma_16;
typedef struct gamma_16 regamma;
typedef struct degamma degamma;
typedef struct user_gamma user_gamma;
typedef struct user_gamma tone_16;
typedef struct user_gamma_8 user_gamma_8;
typedef struct user_gamma_8 tone_16_8;
typedef struct tone_8 tone_8;
typedef struct conv16to8 conv16to8;
typedef struct conv16to8 rgbToGray;
typedef struct conv16to8 blackwhite;
typedef struct conv16to8 gray2rgb;

/* Every stage has a line step, `<name>_set_and_get_line`, and an end,
 * `<name>_terminate`, which frees the record and clears the handle. */
#define DRAVIX_LINE_STAGE(name, rec)                                  \
  DRAVIX_API int32_t name##_set_and_get_line(rec* h, void* line);     \
  DRAVIX_API void name##_terminate(rec** h)

/* The gamma stages: `<name>_initialize(h, gamma, width, height, channels)`. */
#define DRAVIX_GAMMA_STAGE(name, rec)                                                              \
  DRAVIX_API int32_t name##_initialize(rec** h, double gamma, int32_t width, int32_t height,        \
                                       int32_t channels);                                          \
  DRAVIX_LINE_STAGE(name, rec)

/* The table stages take over `tables`: room for three tables of samples of type T
 * (65536 entries each; 256 for tone_8), freed by the stage, also when the initialise
 * fails. `<name>_initialize(h, tables, width, height, channels, count)`. */
#define DRAVIX_TABLE_STAGE(name, rec, T)                                                           \
  DRAVIX_API int32_t name##_initialize(rec** h, T* tables, int32_t width, int32_t height,          \
                                       int32_t channels, int32_t count);                           \
  DRAVIX_LINE_STAGE(name, rec)

DRAVIX_GAMMA_STAGE(gamma_16, gamma_16);
DRAVIX_GAMMA_STAGE(regamma, regamma);
DRAVIX_GAMMA_STAGE(degamma, degamma);
DRAVIX_TABLE_STAGE(user_gamma, user_gamma, uint16_t);
DRAVIX_API void user_gamma_update_size(user_gamma* h, int32_t width, int32_t height);
DRAVIX_TABLE_STAGE(tone_16, tone_16, uint16_t);
DRAVIX_TABLE_STAGE(tone_16_8, tone_16_8, uint8_t);
DRAVIX_TABLE_STAGE(user_gamma_8, user_gamma_8, uint8_t);
DRAVIX_TABLE_STAGE(tone_8, tone_8, uint8_t);
DRAVIX_API int32_t tone_8_gray_initialize(tone_8** h, uint8_t* table, int32_t width, int32_t height,
                                          int32_t channels);
DRAVIX_LINE_STAGE(tone_8_gray, tone_8);
#ifndef DRAVIX_IMG526_FORMS
DRAVIX_API int32_t conv16to8_initialize(conv16to8** h, int32_t width, int32_t height, int32_t channels);
#endif
DRAVIX_LINE_STAGE(conv16to8, conv16to8);
DRAVIX_API int32_t rgbToGray_initialize(rgbToGray** h, int32_t greenOnly, int32_t width, int32_t height,
                                        int32_t bits, int32_t outChannels);
DRAVIX_LINE_STAGE(rgbToGray, rgbToGray);
#ifndef DRAVIX_IMG526_FORMS
DRAVIX_API int32_t blackwhite_initialize(blackwhite** h, int32_t width, int32_t height, int32_t channels,
                                         int32_t threshold, int32_t zero, int32_t bits);
#endif
DRAVIX_LINE_STAGE(blackwhite, blackwhite);
DRAVIX_API int32_t gray2rgb_initialize(gray2rgb** h, int32_t width, int32_t channels);
DRAVIX_LINE_STAGE(gray2rgb, gray2rgb);

DRAVIX_API int32_t CompareTables_16(const uint16_t* a, const uint16_t* b);
DRAVIX_API int32_t CompareTables_16_8(const uint8_t* a, const uint8_t* b);
DRAVIX_API int32_t CompareTables_8(const uint8_t* a, const uint8_t* b);
DRAVIX_API int32_t Check16Liner(const uint16_t* table);
DRAVIX_API int32_t Mix_TONE_C16To8(tone_16_8** out, tone_16* in);
DRAVIX_API int32_t Mix_UserGamma_C16To8(user_gamma_8** out, user_gamma* in);
DRAVIX_API int32_t ChangeTone8bit(tone_8** out, tone_16* tone, degamma* dg);
DRAVIX_API int32_t ChangeTone8bitGRAY(tone_8** out, tone_16* tone, degamma* dg, int32_t* flag);
DRAVIX_API int32_t MixUserGammaToSTAD(user_gamma* user, tone_16* stad);
DRAVIX_API void smLineConvert16to8(const void* src, void* dst, int32_t count, int32_t channels);
DRAVIX_API int32_t UpdateBlackAndWhite(blackwhite* bw, const gamma_16* g);

/* Resize line stage over the zoom module. */
typedef struct resize resize;
DRAVIX_API int32_t resize_initialze2(resize** h, ParamInfo_struct* zoomInfo, const StageImageInfo* in);
#ifndef DRAVIX_IMG526_FORMS
DRAVIX_API int32_t resize_initialze(resize** h, ParamInfo_struct* zoomInfo, int32_t dstWidth, int32_t dstHeight,
                                    int32_t srcWidth, int32_t srcHeight, int32_t channels, int32_t bits);
#endif
DRAVIX_API void resize_set_line(resize* h, const void* line);
DRAVIX_API int32_t resize_get_line(resize* h, void* line);
DRAVIX_API void resize_teminate(resize** h);

/* Colour-masking matrix of a product from a parameter file (see param file readers). */
typedef struct MaskRequest {
  uint16_t kind;          /* 0, 8 or 9 */
  uint16_t sourceId;      /* 0, 0x1000, 0x1080, 0x2000, 0x3000, 0x3100, 0x3200 */
  uint16_t unit;          /* 0..3 */
  uint16_t matrixKind;    /* 1..5 or 15 */
  uint16_t matrixType;    /* 771 three terms, 772 four, 777 nine */
  uint16_t normalisation; /* 0, 256, 528, 544, 784, 800 */
  uint32_t bufferSize;    /* bytes of the caller's matrix, at least 24 x terms */
} MaskRequest;

typedef struct MaskResult {
  uint16_t matrixType;
  uint16_t rows;
  uint16_t terms;
  uint16_t sourceId;
  uint16_t unit;
  uint16_t normalisation;
  uint16_t values[3];     /* the record's three 16-bit values */
  uint16_t reserved;
  double gains[6];        /* per-channel gains */
} MaskResult;

DRAVIX_API int32_t GetColorMaskingMatrix(const char* product, const MaskRequest* req, MaskResult* res,
                                         uint32_t* outSize, double* matrix, uint32_t fileSize,
                                         const void* file);

DRAVIX_EXTERN_C_END

#endif
