// Per-line lookup-table stages. Each initialise precomputes its tables; the line
// operations only stream through the line in place.
#include "imgproc/engine/lut_stages.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dravix_imgproc_gray16.h"
#include "imgproc/engine/tone_curve.h"

namespace {

// Builds lookup-table records and runs image lines through them in place, one line a call. An
// initialise call allocates a record and takes over or computes its tables, the set_and_get_line
// call rewrites the caller's buffer, and terminate frees both and clears the handle. Stages that
// narrow samples walk the line forwards and stages that widen them walk backwards, so no sample is
// overwritten before it is read. The last functions fold one stage's tables into another's, so
// that a single lookup replaces several. The constant counts entries, not bytes.
constexpr size_t kTable16 = 65536;

// A zeroed stage record of the given geometry, or null.
template <typename T>
T* NewRecord(int32_t width, int32_t height, int32_t channels) {
  // Zeroing matters: a table pointer or map that a set-up does not fill stays null, and the line
  // code tests for that.
  T* r = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (r) {
    r->width = width;
    r->height = height;
    r->channels = channels;
  }
  return r;
}

// Any channel count other than 3 means one sample per pixel: width 100 gives 300 samples for 3
// channels and 100 for 1 or 0.
int32_t SampleCount(int32_t width, int32_t channels) { return channels == 3 ? width * 3 : width; }

void Map16(uint16_t* s, int32_t n, const uint16_t* t) {
  int32_t i = 0;
  // Four samples are looked up before four are stored, and the loop below takes the rest: 10
  // samples run as 4 + 4 + 2.
  for (; i + 4 <= n; i += 4) {
    uint16_t a = t[s[i]], b = t[s[i + 1]], c = t[s[i + 2]], d = t[s[i + 3]];
    s[i] = a;
    s[i + 1] = b;
    s[i + 2] = c;
    s[i + 3] = d;
  }
  for (; i < n; ++i) s[i] = t[s[i]];
}

void Map16PerChannel(uint16_t* s, int32_t pixels, const uint16_t* r, const uint16_t* g, const uint16_t* b) {
  for (int32_t i = 0; i < pixels; ++i, s += 3) {
    uint16_t x = r[s[0]], y = g[s[1]], z = b[s[2]];
    s[0] = x;
    s[1] = y;
    s[2] = z;
  }
}

// Per-channel lookup of samples into bytes, written from the start (so in place too).
template <typename S>
void MapToBytes(const S* s, uint8_t* d, int32_t width, int32_t channels, int32_t count, uint8_t* const* t) {
  // In place, byte i lands in 16-bit sample i / 2, which has already been read, so the walk must
  // go upwards.
  if (channels != 3) {
    for (int32_t i = 0; i < width; ++i) d[i] = t[0][s[i]];
  } else if (count == 1) {
    for (int32_t i = 0; i < width * 3; ++i) d[i] = t[0][s[i]];
  } else {
    for (int32_t i = 0; i < width; ++i) {
      // All three samples are read before any byte is stored. At pixel 0 the three bytes cover
      // sample 0 and half of sample 1, so storing x early would spoil y.
      uint8_t x = t[0][s[3 * i]], y = t[1][s[3 * i + 1]], z = t[2][s[3 * i + 2]];
      d[3 * i] = x;
      d[3 * i + 1] = y;
      d[3 * i + 2] = z;
    }
  }
}

// Three tables of `n` entries each starting at `base`: equal ones collapse to one.
template <typename T>
int32_t Collapse(T* base, int32_t count, size_t n, T* tables[3]) {
  // All three pointers are valid even with one table, so tables[0] serves every channel. Any count
  // other than 3 is taken as 1.
  tables[0] = tables[1] = tables[2] = base;
  if (count != 3) return 1;
  if (std::memcmp(base, base + n, n * sizeof(T)) == 0 && std::memcmp(base, base + 2 * n, n * sizeof(T)) == 0)
    return 1;
  tables[1] = base + n;
  tables[2] = base + 2 * n;
  return 3;
}

// Takes `tables` over in every case: the record owns them on success and they are freed on
// failure. *h is written only on success, so a caller that needs null after a failure clears it
// first.
template <typename Rec, typename T>
int32_t InitTableStage(Rec** h, T* tables, int32_t width, int32_t height, int32_t channels, int32_t count,
                       size_t n) {
  Rec* r = NewRecord<Rec>(width, height, channels);
  if (!r || !tables) {
    std::free(r);
    std::free(tables);
    return r ? -128 : kLutNoMemory;
  }
  r->owned = tables;
  // The stored count is the one after collapsing, so three equal tables passed with count 3 leave
  // a record with count 1 and the faster single-table path.
  r->count = Collapse(tables, count, n, r->tables);
  *h = r;
  return 0;
}

template <typename Rec>
void FreeTableStage(Rec** h) {
  if (!h || !*h) return;
  // Only `owned` is freed, since tables[] are pointers into that same block.
  std::free((*h)->owned);
  std::free(*h);
  *h = nullptr;
}

void UserGammaLine(user_gamma* h, uint16_t* s) {
  if (h->channels != 3) Map16(s, h->width, h->tables[0]);
  else if (h->count == 1) Map16(s, h->width * 3, h->tables[0]);
  else Map16PerChannel(s, h->width, h->tables[0], h->tables[1], h->tables[2]);
}

// gamma_16, regamma and degamma: one table of `count` entries (none for a null-table
// degamma) over every sample of the line.
template <typename Rec>
int32_t InitGammaRecord(Rec** h, double gamma, int32_t width, int32_t height, int32_t channels,
                        double tableGamma, int32_t count, bool withTable) {
  Rec* r = NewRecord<Rec>(width, height, channels);
  if (!r) return kLutNoMemory;
  if (withTable) {
    // The table is built from tableGamma, while the record keeps the caller's gamma. For degamma
    // the two are reciprocals: gamma 2.2 gives a table for 1/2.2.
    r->table = dravix::img::CreateGamma(tableGamma, count, 65536, 0, 1);
    if (!r->table) {
      std::free(r);
      return kLutNoMemory;
    }
  }
  // Index of the last sample, not a count: 100 pixels of 3 channels give 299. Line code that goes
  // forwards adds 1.
  r->lastIndex = SampleCount(width, channels) - 1;
  r->gamma = gamma;
  *h = r;
  return 0;
}

template <typename Rec>
void FreeGammaRecord(Rec** h) {
  if (!h || !*h) return;
  std::free((*h)->table);
  std::free(*h);
  *h = nullptr;
}

// The small conversions: a record without tables, in *h.
int32_t InitSmall(conv16to8** h, int32_t width, int32_t height, int32_t channels) {
  if (!h) return -128;
  *h = NewRecord<conv16to8>(width, height, channels);
  return *h ? 0 : kLutNoMemory;
}

template <typename T>
void FreeSmall(T** h) {
  if (!h || !*h) return;
  std::free(*h);
  *h = nullptr;
}

uint8_t High(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

template <typename T>
void RgbToGrayLine(const conv16to8* h, T* s) {
  for (int32_t i = 0; i < h->width; ++i) {
    uint32_t r = s[3 * i], g = s[3 * i + 1], b = s[3 * i + 2];
    // Weights of 3, 6 and 1 tenths, rounded down: 100, 200, 50 gives 1550 / 10 = 155. The sum is
    // held in 32 bits, as 16-bit samples can bring it to 655350.
    T gray = static_cast<T>(h->greenOnly ? g : (3 * r + 6 * g + b) / 10);
    // With any other outChannels the gray samples are packed at the start of the line. Index i
    // never passes 3 * i, so unread pixels stay intact.
    if (h->outChannels == 3) s[3 * i] = s[3 * i + 1] = s[3 * i + 2] = gray;
    else s[i] = gray;
  }
}

template <typename T>
void SpreadGray(const conv16to8* h, T* s) {
  if (h->channels != 3) return;
  // Runs from the last pixel because pixel i is written to 3 * i and up. Going forwards, pixel 0
  // would overwrite gray samples 1 and 2 before they were read. The buffer needs room for three
  // samples per pixel.
  for (int32_t i = h->width - 1; i >= 0; --i) {
    T v = s[i];
    s[3 * i] = s[3 * i + 1] = s[3 * i + 2] = v;
  }
}

}  // namespace

namespace dravix::img {

int32_t NewSmallStage(conv16to8** h, int32_t width, int32_t height, int32_t channels) {
  return InitSmall(h, width, height, channels);
}

int32_t NewUserGammaStage(user_gamma** h, uint16_t* tables, int32_t width, int32_t height, int32_t channels,
                          int32_t count, bool collapse) {
  if (!h) {
    // The tables are taken over even when there is no handle to return a stage in, so the caller
    // must not free them after any result.
    std::free(tables);
    return -128;
  }
  int32_t rc = InitTableStage(h, tables, width, height, channels, count, kTable16);
  // Undoes the collapse for callers that want three separate tables even when they are equal. The
  // pointers are set again from `tables`, which the new record now owns.
  if (rc == 0 && !collapse && count == 3) {
    user_gamma* r = *h;
    r->count = 3;
    r->tables[1] = tables + kTable16;
    r->tables[2] = tables + 2 * kTable16;
  }
  return rc;
}

int32_t NewDegammaStage(degamma** h, double gamma, int32_t width, int32_t height, int32_t channels,
                        bool tableForUnity) {
  if (!h) return -128;
  *h = nullptr;
  // Only gamma exactly 1.0 without tableForUnity leaves the table null; the line code then
  // multiplies by 256.
  return InitGammaRecord(h, gamma, width, height, channels, 1.0 / gamma, 256, tableForUnity || gamma != 1.0);
}

}  // namespace dravix::img

extern "C" {

DRAVIX_API int32_t CompareTables_16(const uint16_t* a, const uint16_t* b) {
  // memcmp counts bytes, hence twice the entry count. 0 means equal and -1 different, so the
  // result must not be read as a truth value.
  return std::memcmp(a, b, kTable16 * 2) == 0 ? 0 : -1;
}
DRAVIX_API int32_t CompareTables_16_8(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, kTable16) == 0 ? 0 : -1;
}
DRAVIX_API int32_t CompareTables_8(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 256) == 0 ? 0 : -1; }
DRAVIX_API int32_t Check16Liner(const uint16_t* t) {
  // Returns 0 for the identity table, where every entry equals its index, and -1 at the first
  // entry that differs.
  for (size_t i = 0; i < kTable16; ++i)
    if (t[i] != i) return -1;
  return 0;
}

// --- gamma family ---
DRAVIX_API int32_t gamma_16_initialize(gamma_16** h, double gamma, int32_t width, int32_t height,
                                       int32_t channels) {
  if (!h) return -128;
  *h = nullptr;
  return InitGammaRecord(h, gamma, width, height, channels, gamma, 65536, true);
}
DRAVIX_API int32_t gamma_16_set_and_get_line(gamma_16* h, void* line) {
  Map16(static_cast<uint16_t*>(line), h->lastIndex + 1, h->table);
  return 1;
}
DRAVIX_API void gamma_16_terminate(gamma_16** h) { FreeGammaRecord(h); }

DRAVIX_API int32_t regamma_initialize(regamma** h, double gamma, int32_t width, int32_t height,
                                      int32_t channels) {
  if (!h) return -128;
  *h = nullptr;
  // Gamma 1.0 needs no stage: the result is 0 with a null handle. The line call does not test for
  // null, so the caller has to skip it.
  if (gamma == 1.0) return 0;
  return InitGammaRecord(h, gamma, width, height, channels, gamma, 65536, true);
}
DRAVIX_API int32_t regamma_set_and_get_line(regamma* h, void* line) { return gamma_16_set_and_get_line(h, line); }
DRAVIX_API void regamma_terminate(regamma** h) { FreeGammaRecord(h); }

DRAVIX_API int32_t degamma_initialize(degamma** h, double gamma, int32_t width, int32_t height,
                                      int32_t channels) {
  return dravix::img::NewDegammaStage(h, gamma, width, height, channels, false);
}
DRAVIX_API int32_t degamma_set_and_get_line(degamma* h, void* line) {
  // Widening in place: from the last sample backwards so no input is overwritten unread.
  const uint8_t* s = static_cast<const uint8_t*>(line);
  uint16_t* d = static_cast<uint16_t*>(line);
  // The buffer must hold two bytes for each input byte. Writing sample i touches bytes 2 * i and 2
  // * i + 1, and the bytes still to be read lie below them.
  for (int32_t i = h->lastIndex; i >= 0; --i) {
    uint8_t v = s[i];
    // Without a table 255 becomes 65280, not 65535.
    d[i] = h->table ? h->table[v] : static_cast<uint16_t>(v * 256);
  }
  return 1;
}
DRAVIX_API void degamma_terminate(degamma** h) { FreeGammaRecord(h); }

// --- 16-bit table stages ---
DRAVIX_API int32_t user_gamma_set_and_get_line(user_gamma* h, void* line) {
  UserGammaLine(h, static_cast<uint16_t*>(line));
  return 1;
}
DRAVIX_API void user_gamma_terminate(user_gamma** h) { FreeTableStage(h); }
DRAVIX_API void user_gamma_update_size(user_gamma* h, int32_t width, int32_t height) {
  if (!h) return;
  // The tables do not depend on the size, so only the geometry changes and the next line already
  // runs with the new width.
  h->width = width;
  h->height = height;
}

DRAVIX_API int32_t tone_16_initialize(tone_16** h, uint16_t* tables, int32_t width, int32_t height,
                                      int32_t channels, int32_t count) {
  if (!h) {
    std::free(tables);
    return -128;
  }
  *h = nullptr;
  int32_t rc = InitTableStage(h, tables, width, height, channels, count, kTable16);
  // A single identity table would change nothing, so the stage is dropped: the result is 0 with a
  // null handle, and the tables are freed. Three tables that differ are kept even if one of them
  // is the identity.
  if (rc == 0 && (*h)->count == 1 && Check16Liner((*h)->tables[0]) == 0) FreeTableStage(h);
  return rc;
}
DRAVIX_API int32_t tone_16_set_and_get_line(tone_16* h, void* line) { return user_gamma_set_and_get_line(h, line); }
DRAVIX_API void tone_16_terminate(tone_16** h) { FreeTableStage(h); }

// --- 16-bit to byte table stages ---
DRAVIX_API int32_t tone_16_8_initialize(tone_16_8** h, uint8_t* tables, int32_t width, int32_t height,
                                        int32_t channels, int32_t count) {
  if (!h) {
    std::free(tables);
    return -128;
  }
  // Unlike tone_16_initialize this does not clear *h beforehand, so after a failure the handle
  // holds whatever the caller had in it.
  return InitTableStage(h, tables, width, height, channels, count, kTable16);
}
DRAVIX_API int32_t tone_16_8_set_and_get_line(tone_16_8* h, void* line) {
  MapToBytes(static_cast<const uint16_t*>(line), static_cast<uint8_t*>(line), h->width, h->channels, h->count,
             h->tables);
  return 1;
}
DRAVIX_API void tone_16_8_terminate(tone_16_8** h) { FreeTableStage(h); }
DRAVIX_API int32_t user_gamma_8_initialize(user_gamma_8** h, uint8_t* tables, int32_t width, int32_t height,
                                           int32_t channels, int32_t count) {
  return tone_16_8_initialize(h, tables, width, height, channels, count);
}
DRAVIX_API int32_t user_gamma_8_set_and_get_line(user_gamma_8* h, void* line) {
  return tone_16_8_set_and_get_line(h, line);
}
DRAVIX_API void user_gamma_8_terminate(user_gamma_8** h) { FreeTableStage(h); }

// --- byte table stages ---
DRAVIX_API int32_t tone_8_initialize(tone_8** h, uint8_t* tables, int32_t width, int32_t height,
                                     int32_t channels, int32_t count) {
  if (!h) {
    std::free(tables);
    return -128;
  }
  *h = nullptr;
  const int32_t rc = InitTableStage(h, tables, width, height, channels, count, 256);
  // The mapping function is chosen once here, so the processor test is not repeated for each line.
  if (rc == 0) (*h)->map = dravix::img::BestLut8Kernels().map;
  return rc;
}
DRAVIX_API int32_t tone_8_set_and_get_line(tone_8* h, void* line) {
  // The chosen form knows a single table, so it serves one-channel lines and collapsed colour
  // lines; three different tables go through MapToBytes. Width is tested first because a negative
  // one would turn into a huge size_t.
  auto* s = static_cast<uint8_t*>(line);
  // Records made by the other byte-table set-ups carry no chosen form.
  if (h->width > 0 && h->map && (h->channels != 3 || h->count == 1))
    h->map(s, static_cast<size_t>(h->width) * (h->channels == 3 ? 3 : 1), h->tables[0]);
  else
    MapToBytes(s, s, h->width, h->channels, h->count, h->tables);
  return 1;
}
DRAVIX_API void tone_8_terminate(tone_8** h) { FreeTableStage(h); }

DRAVIX_API int32_t tone_8_gray_initialize(tone_8** h, uint8_t* table, int32_t width, int32_t height,
                                          int32_t channels) {
  if (!h) {
    std::free(table);
    return -128;
  }
  *h = nullptr;
  // Uses a tone_8 record with one table of 65536 entries instead of 256, and leaves map null. Such
  // a record belongs to tone_8_gray_set_and_get_line, because the index there runs past 255.
  return InitTableStage(h, table, width, height, channels, 1, kTable16);
}
DRAVIX_API int32_t tone_8_gray_set_and_get_line(tone_8* h, void* line) {
  uint8_t* s = static_cast<uint8_t*>(line);
  const uint8_t* t = h->tables[0];
  for (int32_t i = 0; i < h->width; ++i) {
    uint32_t sum = 3u * s[3 * i] + 6u * s[3 * i + 1] + s[3 * i + 2];
    // The weighted sum is scaled by 256 before the division, which keeps the tenths: 100, 200, 50
    // sums to 1550 and reads entry 39680, which is 155 * 256, while 1551 reads 39705. White sums
    // to 2550 and reads 65280, still inside the table. The gray byte goes to the front of the
    // line.
    s[i] = t[256 * sum / 10];
  }
  return 1;
}
DRAVIX_API void tone_8_gray_terminate(tone_8** h) { FreeTableStage(h); }

// --- small conversions ---
DRAVIX_API void smLineConvert16to8(const void* src, void* dst, int32_t count, int32_t channels) {
  const uint16_t* s = static_cast<const uint16_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  // `count` is in pixels. Samples are cut, not rounded: 0x01FF gives 1. src and dst may be the
  // same buffer, since bytes are written no faster than samples are read.
  const int32_t n = SampleCount(count, channels);
  for (int32_t i = 0; i < n; ++i) d[i] = High(s[i]);
}
DRAVIX_API int32_t conv16to8_set_and_get_line(conv16to8* h, void* line) {
  smLineConvert16to8(line, line, h->width, h->channels);
  return 1;
}
DRAVIX_API void conv16to8_terminate(conv16to8** h) { FreeSmall(h); }

DRAVIX_API int32_t rgbToGray_initialize(rgbToGray** h, int32_t greenOnly, int32_t width, int32_t height,
                                        int32_t bits, int32_t outChannels) {
  // Channels is stored as 0 because this stage reads three samples per pixel whatever it says;
  // only outChannels decides the layout written.
  if (int32_t rc = InitSmall(h, width, height, 0)) return rc;
  (*h)->greenOnly = greenOnly;
  (*h)->bits = bits == 16 ? 16 : 8;
  (*h)->outChannels = outChannels;
  return 0;
}
DRAVIX_API int32_t rgbToGray_set_and_get_line(rgbToGray* h, void* line) {
  if (h->bits == 16) RgbToGrayLine(h, static_cast<uint16_t*>(line));
  else RgbToGrayLine(h, static_cast<uint8_t*>(line));
  return 1;
}
DRAVIX_API void rgbToGray_terminate(rgbToGray** h) { FreeSmall(h); }

DRAVIX_API void blackwhite_terminate(blackwhite** h) { FreeSmall(h); }
DRAVIX_API int32_t UpdateBlackAndWhite(blackwhite* bw, const gamma_16* g) {
  if (!bw) return 0;
  // The negated test also catches a gamma that is not a number. The threshold then stays as it is.
  if (!g || !(g->gamma > 0.0)) return bw->threshold;
  // Moves the threshold through the curve with exponent 1 / gamma and keeps the high byte: 128
  // with gamma 2.2 gives about 47909, so 187. The result replaces the stored threshold, so a
  // second call would bend it again.
  double v = std::pow(bw->threshold / 255.0, 1.0 / g->gamma) * 65535.0;
  bw->threshold = (static_cast<int32_t>(v) >> 8) & 0xFF;
  return bw->threshold;
}

DRAVIX_API int32_t gray2rgb_initialize(gray2rgb** h, int32_t width, int32_t channels) {
  // Height is not used by this stage and is stored as 0. Channels decides whether a line is spread
  // at all: with anything but 3 the line calls leave it untouched.
  return InitSmall(h, width, 0, channels);
}
DRAVIX_API int32_t gray2rgb_set_and_get_line(gray2rgb* h, void* line) {
  SpreadGray(h, static_cast<uint8_t*>(line));
  return 1;
}
// Same record as the byte form; the record does not hold the sample size, so the caller picks the
// call that fits the line.
DRAVIX_API int32_t gray2rgb_set_and_get_line16(gray2rgb* h, void* line) {
  SpreadGray(h, static_cast<uint16_t*>(line));
  return 1;
}
DRAVIX_API void gray2rgb_terminate(gray2rgb** h) { FreeSmall(h); }

// --- stages built from stages ---
static int32_t MixC16To8(user_gamma_8** out, const user_gamma* in) {
  if (!out || !in) return -128;
  *out = nullptr;
  auto* t = static_cast<uint8_t*>(std::malloc(3 * kTable16));
  if (!t) return kLutNoMemory;
  for (int c = 0; c < 3; ++c) {
    // With a single source table all three parts of the new block are filled from it, so the block
    // is fully set whatever the count. The source stage is only read and stays with its owner.
    const uint16_t* src = in->tables[in->count == 3 ? c : 0];
    for (size_t i = 0; i < kTable16; ++i) t[c * kTable16 + i] = High(src[i]);
  }
  // The new stage takes `t` over, also on failure, so nothing is freed here.
  return tone_16_8_initialize(out, t, in->width, in->height, in->channels, in->count);
}
DRAVIX_API int32_t Mix_TONE_C16To8(tone_16_8** out, tone_16* in) { return MixC16To8(out, in); }
DRAVIX_API int32_t Mix_UserGamma_C16To8(user_gamma_8** out, user_gamma* in) { return MixC16To8(out, in); }

DRAVIX_API int32_t ChangeTone8bit(tone_8** out, tone_16* tone, degamma* dg) {
  if (!out || !tone) return -128;
  *out = nullptr;
  auto* t = static_cast<uint8_t*>(std::malloc(3 * 256));
  if (!t) return kLutNoMemory;
  for (int c = 0; c < 3; ++c) {
    const uint16_t* src = tone->tables[tone->count == 3 ? c : 0];
    for (int i = 0; i < 256; ++i) {
      // Chains both stages for each byte value: the degamma entry, or i * 256 without one, is the
      // index into the tone table. Byte 100 without degamma reads entry 25600, and its high byte
      // is the result.
      uint32_t index = (dg && dg->table) ? dg->table[i] : static_cast<uint32_t>(i * 256);
      t[c * 256 + i] = High(src[index]);
    }
  }
  // Always passes three tables; equal ones collapse during set-up, which also opens the way to the
  // single-table mapping.
  return tone_8_initialize(out, t, tone->width, tone->height, tone->channels, 3);
}

DRAVIX_API int32_t ChangeTone8bitGRAY(tone_8** out, tone_16* tone, degamma* dg, int32_t* flag) {
  if (!out || !tone) return -128;
  *out = nullptr;
  // The gray stage forms its index straight from the bytes, with no place for a degamma table, so
  // that case is turned down with -1 and a null *out. The flag is only read.
  if ((dg && dg->table) || (flag && *flag)) return -1;
  auto* t = static_cast<uint8_t*>(std::malloc(kTable16));
  if (!t) return kLutNoMemory;
  for (size_t i = 0; i < kTable16; ++i) t[i] = High(tone->tables[0][i]);
  // The gray stage reads only the first table pointer: one 65536-entry table.
  return InitTableStage(out, t, tone->width, tone->height, tone->channels, 1, kTable16);
}

// Rewrites the user tables in place so that the user stage alone gives user gamma followed by
// stad: entry x becomes stad[user[x]]. The stad stage is only read. Each call composes once more,
// so one call per pair is enough.
DRAVIX_API int32_t MixUserGammaToSTAD(user_gamma* user, tone_16* stad) {
  if (!user || !stad) return -128;
  if (user->count == 3 && stad->count == 3) {
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < kTable16; ++i) user->tables[c][i] = stad->tables[c][user->tables[c][i]];
  } else if (stad->count != 3) {
    // One stad table serves every user table. Looping over user->count keeps a collapsed user
    // table from being mapped three times, as its three pointers are the same.
    for (int c = 0; c < user->count; ++c)
      for (size_t i = 0; i < kTable16; ++i) user->tables[c][i] = stad->tables[0][user->tables[c][i]];
  } else {
    // One user table, three stad tables: the user stage becomes three tables in its own
    // allocation, which always has room for three.
    uint16_t* base = user->owned;
    for (size_t i = 0; i < kTable16; ++i) {
      // The old entry is held in u because all three lookups need it and base[i] is itself
      // replaced.
      uint16_t u = base[i];
      base[kTable16 + i] = stad->tables[1][u];
      base[2 * kTable16 + i] = stad->tables[2][u];
      base[i] = stad->tables[0][u];
    }
    // Until now all three pointers led to the first table. Both they and the count must change, or
    // the line code would go on using one table for all channels.
    user->tables[0] = base;
    user->tables[1] = base + kTable16;
    user->tables[2] = base + 2 * kTable16;
    user->count = 3;
  }
  return 0;
}

}  // extern "C"
