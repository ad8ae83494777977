// Which driver deliverable carries a product id: the demo loads that one by default and
// names it when the library given with --lib does not carry the id.
#ifndef DRAVIX_TOOLS_SCAN_CARRIERS_H
#define DRAVIX_TOOLS_SCAN_CARRIERS_H

#include <cstdint>

namespace dravix::scan {

// The deliverable's name ("libdravixlld568"), or null when no deliverable carries it.
const char* carrierOf(int32_t productId);

// True when the carrying deliverable needs tolvi_end_scan after every page before the
// next page's parameters (it keeps no page count across feeder pages).
bool endsEachPage(int32_t productId);

}  // namespace dravix::scan

#endif
