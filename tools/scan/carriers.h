// Which driver deliverable carries a product id: the demo loads that one by default and
// names it when the library given with --lib does not carry the id.
#ifndef DRAVIX_TOOLS_SCAN_CARRIERS_H
#define DRAVIX_TOOLS_SCAN_CARRIERS_H

#include <cstdint>

namespace dravix::scan {

// The deliverable's name ("libdravixlld568"), or null when no deliverable carries it.
const char* carrierOf(int32_t productId);

}  // namespace dravix::scan

#endif
