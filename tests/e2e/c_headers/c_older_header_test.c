/* The older driver's header as a C front end includes it: it stands alone in strict
 * C and keeps the sizes of the records it shares with the host. */
#include "dravix_older_driver.h"

int main(void) {
  if (sizeof(DeviceInfo_07) != 80 || sizeof(SourceInfo_07) != 24) return 1;
  if (sizeof(void*) == 4 && (sizeof(SCANNERABILITYXP_struct_07) != 132 || sizeof(ErrorNumberEntry) != 16)) return 1;
  if (sizeof(void*) == 8 && (sizeof(SCANNERABILITYXP_struct_07) != 192 || sizeof(ErrorNumberEntry) != 24 ||
                             sizeof(ResolutionInfo_07) != 72))
    return 1;
  return sizeof(ApiAbilityRecord) == 564 ? 0 : 1;
}
