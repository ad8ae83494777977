// One table instead of two or three passes over the line: every 16-bit value goes
// through the stages' own tables once here, so the line sees exactly what the stages
// in a row would have made of it.
#include "imgproc/engine/lookup_compose.h"

#include <cstdlib>

namespace dravix::img {

namespace {
constexpr uint32_t kValues = 65536;
}

int32_t ComposeLookupTail(gamma_16** gamma, user_gamma** user, conv16to8** conv, tone_16_8** out) {
  *out = nullptr;
  if (!*conv || (!*gamma && !*user)) return 0;
  const gamma_16* g = *gamma;
  const user_gamma* u = *user;
  const int32_t count = (u && u->count == 3) ? 3 : 1;
  auto* tables = static_cast<uint8_t*>(std::malloc(size_t{3} * kValues));
  if (!tables) return -128;
  for (int32_t c = 0; c < count; ++c) {
    const uint16_t* ut = u ? u->tables[c] : nullptr;
    uint8_t* t = tables + size_t(c) * kValues;
    for (uint32_t i = 0; i < kValues; ++i) {
      uint16_t v = static_cast<uint16_t>(i);
      if (g) v = g->table[v];
      if (ut) v = ut[v];
      t[i] = static_cast<uint8_t>(v >> 8);
    }
  }
  const conv16to8* k = *conv;
  if (tone_16_8_initialize(out, tables, k->width, k->height, k->channels, count) != 0) {
    *out = nullptr;
    return -128;
  }
  gamma_16_terminate(gamma);
  user_gamma_terminate(user);
  conv16to8_terminate(conv);
  return 0;
}

}  // namespace dravix::img
