/* Every public header in one C translation unit: they must stand alone in C, the
 * host-visible record keeps its size, and the function-pointer types match the
 * functions they stand for (a mismatch is a compile error). */
#include "dravix_codec.h"
#include "dravix_codec_limits.h"
#include "dravix_driver.h"
#include "dravix_filters.h"
#include "dravix_imgproc.h"
#include "dravix_imgproc_gray16.h"
#include "dravix_imgproc526.h"
#include "dravix_stage_types.h"
#include "druz.h"

/* Each typedef is exactly its function's type (unevaluated: nothing is linked). */
#define DRAVIX_CHECK_FN(name) \
  _Static_assert(_Generic(&name, name##_fn: 1, default: 0), #name "_fn matches " #name);

DRAVIX_CHECK_FN(tolvi_init_driver)
DRAVIX_CHECK_FN(tolvi_set_tblpath)
DRAVIX_CHECK_FN(tolvi_init_scanner)
DRAVIX_CHECK_FN(tolvi_get_ability_ver)
DRAVIX_CHECK_FN(tolvi_get_ability)
DRAVIX_CHECK_FN(tolvi_set_parameter)
DRAVIX_CHECK_FN(tolvi_set_parameter_ex)
DRAVIX_CHECK_FN(tolvi_start_scan)
DRAVIX_CHECK_FN(tolvi_get_parameters)
DRAVIX_CHECK_FN(tolvi_read_scan)
DRAVIX_CHECK_FN(tolvi_end_scan)
DRAVIX_CHECK_FN(tolvi_do_cancel)
DRAVIX_CHECK_FN(tolvi_get_status)
DRAVIX_CHECK_FN(tolvi_get_calibration_status)
DRAVIX_CHECK_FN(tolvi_terminate_scanner)

int main(void) {
  if (dravix_category_text(151)[0] == 0 || dravix_category_text(12345)[0] == 0) return 1;
  return sizeof(ApiAbilityRecord) == 564 ? 0 : 1;
}
