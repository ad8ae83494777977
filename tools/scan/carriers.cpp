#include "tools/scan/carriers.h"

namespace dravix::scan {

namespace {

struct Carrier {
  const char* deliverable;
  int32_t ids[6];  // 0 ends a shorter list
  bool endEachPage;
};

// The product ids each driver deliverable accepts. libdravixlld514 keeps no page
// count: each set-parameter call locks the scanner anew and is refused while it is
// locked, so every page ends with tolvi_end_scan.
constexpr Carrier kCarriers[] = {
    {"libdravixlld595", {0x2ac3, 0x2ac6, 0x2ac9}, false},
    {"libdravixlld568", {0x2aae, 0x2ab1, 0x2ab4, 0x2ab7, 0x2aba, 0x2abd}, false},
    {"libdravixlld547", {0x2a9f, 0x2aa2, 0x2aa5}, false},
    {"libdravixlld514", {0x2a8a, 0x2a90, 0x2a96}, true},
    {"libdravixlld526", {0x2a63, 0x2a6c, 0x2a6f, 0x2a9c}, false},
};

const Carrier* find(int32_t productId) {
  for (const Carrier& c : kCarriers)
    for (int32_t id : c.ids)
      if (id != 0 && id == productId) return &c;
  return nullptr;
}

}  // namespace

const char* carrierOf(int32_t productId) {
  const Carrier* c = find(productId);
  return c ? c->deliverable : nullptr;
}

bool endsEachPage(int32_t productId) {
  const Carrier* c = find(productId);
  return c && c->endEachPage;
}

}  // namespace dravix::scan
