/* Every public header in one C translation unit: they must stand alone in C, and the
 * host-visible record keeps its size. */
#include "dravix_codec.h"
#include "dravix_codec_limits.h"
#include "dravix_driver.h"
#include "dravix_filters.h"
#include "dravix_imgproc.h"
#include "dravix_imgproc_gray16.h"
#include "dravix_stage_types.h"
#include "druz.h"

int main(void) {
  return sizeof(ApiAbilityRecord) == 564 ? 0 : 1;
}
