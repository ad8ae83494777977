// Power-law tables for the gamma stages, the mode set-up and the gamma option.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imgproc/engine/tone_curve.h"

namespace dravix::img {

uint16_t* CreateGamma(double gamma, int count, int n, int swap, int copies) {
  // A gamma that is not a positive finite number has no power curve.
  if (!(gamma > 0.0) || !std::isfinite(gamma) || n < 1 || copies < 1 || count < 0) return nullptr;
  size_t entries = static_cast<size_t>(n) * static_cast<size_t>(copies);
  auto* t = static_cast<uint16_t*>(std::calloc(entries, sizeof(uint16_t)));
  if (!t) return nullptr;
  // Entries beyond the block are never written; a one-entry curve is the constant 0.
  int m = count < n ? count : n;
  if (count >= 2) {
    const double top = static_cast<double>(n - 1);
    const double span = static_cast<double>(count - 1);
    const double e = 1.0 / gamma;
    for (int i = 0; i < m; ++i) {
      double v = top * std::pow(static_cast<double>(i) / span, e);
      t[i] = static_cast<uint16_t>(static_cast<int64_t>(v));
    }
  }
  if (swap)
    for (int i = 0; i < m; ++i) t[i] = static_cast<uint16_t>((t[i] >> 8) | (t[i] << 8));
  if (copies == 3) {
    std::memcpy(t + n, t, static_cast<size_t>(n) * sizeof(uint16_t));
    std::memcpy(t + 2 * static_cast<size_t>(n), t, static_cast<size_t>(n) * sizeof(uint16_t));
  }
  return t;
}

}  // namespace dravix::img

extern "C" DRAVIX_API void* CreateGamma(double gamma, int32_t count, int32_t n, int32_t swap, int32_t copies) {
  uint16_t* t = dravix::img::CreateGamma(gamma, count, n, swap, copies);
  if (t && n == 256) {
    // Packed to bytes in place: byte i is the low byte of entry i.
    auto* bytes = reinterpret_cast<uint8_t*>(t);
    for (int i = 0; i < copies * 256; ++i) bytes[i] = static_cast<uint8_t>(t[i] & 0xFF);
  }
  return t;
}
