/*
 * Builds and inspects 16-bit tone curves kept as lookup tables. getDegamma and createDegammaTable
 * share one estimator that reduces a 65536-entry host curve to a single exponent.
 * createDegammaTable then has createGammaTable draw the opposite curve with 256 entries, except at
 * 2.2, where a stored table serves. lnrAdjust48 is separate: it picks a linearity entry by scan
 * source and film type and runs existing tone tables through it.
 */
#include "driver/acquisition/tone_tables.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "driver/acquisition/error_code.h"
#include "driver/acquisition/linearity_file.h"

namespace dravix::acquisition {
namespace {

uint16_t Entry(const unsigned char* table, uint32_t i) {
  uint16_t v;
  std::memcpy(&v, table + 2 * static_cast<size_t>(i), 2);
  return v;
}

double DegammaOf(const unsigned char* t) {
  // One sample a quarter of the way up identifies the common curves: 65535 x 0.25^(1 / 2.2) is
  // about 34898. On a match the rest of the table is not looked at.
  switch (Entry(t, 16384)) {
    case 30338: return 1.8;
    case 34898: return 2.2;
    case 16384: return 1.0;
    default: break;
  }
  uint32_t worst = 0, at = 0;
  for (uint32_t x = 0; x < 65536; ++x) {
    const int32_t diff = static_cast<int32_t>(Entry(t, x)) - static_cast<int32_t>(x);
    const uint32_t deviation = static_cast<uint32_t>(diff < 0 ? -diff : diff);
    if (deviation > worst) {
      worst = deviation;
      at = x;
    }
  }
  if (worst == 0) return 1.0;
  const double xn = at / 65535.0, yn = Entry(t, at) / 65535.0;
  // These points give no usable ratio: zero has no finite logarithm, and x = 1 would divide by
  // log(1) = 0.
  if (yn == 0.0 || xn == 0.0 || std::log(xn) == 0.0) return -1.0;
  // The host curve is y = x^(1 / gamma).
  const double v = std::floor(100.0 / (std::log(yn) / std::log(xn)) + 0.5);
  // Negated so that a NaN fails too. An output of 65535 below the last index makes log(yn) zero
  // and the quotient infinite, which also ends here.
  if (!(v >= 10.0 && v <= 1000.0)) return -1.0;
  return v / 100.0;
}

}  // namespace

bool createGammaTable(double gamma, unsigned long entries, unsigned long levels, unsigned short* out) {
  if (out == nullptr) return false;
  if (entries == 0) return true;
  if (entries == 1) return false;
  const double top = static_cast<double>(levels - 1), last = static_cast<double>(entries - 1);
  for (unsigned long i = 0; i < entries; ++i) {
    const double v = std::trunc(std::pow(static_cast<double>(i) / last, gamma) * top);
    // Out-of-range results (a negative gamma at 0, a NaN) become 0 instead of an
    // undefined conversion.
    const uint64_t n = (v >= 0.0 && v < 18446744073709551616.0) ? static_cast<uint64_t>(v) : 0;
    out[i] = static_cast<unsigned short>(n & 0xFFFF);
  }
  return true;
}

double getDegamma(const unsigned short* hostTable) {
  if (hostTable == nullptr) return -1.0;
  return DegammaOf(reinterpret_cast<const unsigned char*>(hostTable));
}

bool createDegammaTable(const unsigned char* hostTable, unsigned char* out) {
  if (hostTable == nullptr || out == nullptr) return false;
  if (Entry(hostTable, 16384) == 34898) {
    std::memcpy(out, DG22Table, sizeof(DG22Table));
    return true;
  }
  const double g = DegammaOf(hostTable);
  if (g <= 0.0) return false;
  unsigned short table[256];
  createGammaTable(g, 256, 65536, table);
  std::memcpy(out, table, sizeof(table));
  return true;
}

uint16_t LinearityKind(uint32_t source, uint32_t filmType) {
  if (source == 0) return 0;
  if (source == 2) return (filmType == 1 || filmType == 5) ? 2 : 1;
  return 3;
}

uint16_t lnrAdjust48(unsigned short* toneTables[3], const uint8_t* file, uint32_t fileSize,
                     uint32_t source, uint32_t filmType) {
  if (toneTables == nullptr || !toneTables[0] || !toneTables[1] || !toneTables[2])
    return kErrBadArgument;
  // Must come before the entry lookup, which relies on the file's layout; a failed check leaves
  // the tone tables untouched.
  if (CheckLinearityFile(file, fileSize) != 0) return kErrLinearityFile;
  const LinearityEntryView entry = FindLinearityEntry(file, LinearityKind(source, filmType));
  auto* t = static_cast<uint16_t*>(std::malloc(0x20000));
  if (t == nullptr) return kErrNoMemory;
  for (int c = 0; c < 3; ++c) {
    std::memcpy(t, toneTables[c], 0x20000);
    const uint8_t* linearity = file + entry.tableOffset[c];
    // The tone value is the index, and linearity entries are stored low byte first: a tone value
    // of 258 reads bytes 516 and 517.
    for (uint32_t i = 0; i < 65536; ++i)
      toneTables[c][i] = static_cast<unsigned short>(linearity[2 * t[i]] | linearity[2 * t[i] + 1] << 8);
  }
  std::free(t);
  return 0;
}

}  // namespace dravix::acquisition
