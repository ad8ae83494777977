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
DRAVIX_CHECK_FN(VrexImgProcWorkInit)
DRAVIX_CHECK_FN(VrexImgProcModInit)
DRAVIX_CHECK_FN(VrexImgProcCorrectSetBase)
DRAVIX_CHECK_FN(VrexImgProcCorrectSetFull)
DRAVIX_CHECK_FN(VrexImgProcCorrectSetCrop)
DRAVIX_CHECK_FN(VrexImgProcCorrectGet)
DRAVIX_CHECK_FN(VrexImgProcCorrectComplete)
DRAVIX_CHECK_FN(VrexImgProcTerminate)
DRAVIX_CHECK_FN(VrexImgProcGetHistogram)
DRAVIX_CHECK_FN(VrexImgProcOriginalDataPGet)
DRAVIX_CHECK_FN(VrexImgProcOriginalDataPDispose)
DRAVIX_CHECK_FN(VrexImgProcGetOriginalRGB)
DRAVIX_CHECK_FN(VrexParamSetOptionColor)
DRAVIX_CHECK_FN(VrexParamSetOptionResolution)
DRAVIX_CHECK_FN(VrexParamSetOptionScanArea)
DRAVIX_CHECK_FN(VrexParamSetOptionGammaTable)
DRAVIX_CHECK_FN(VrexOpenPluginInfo)
DRAVIX_CHECK_FN(VrexClosePluginInfo)

int main(void) {
  if (dravix_category_text(151)[0] == 0 || dravix_category_text(12345)[0] == 0) return 1;
  return sizeof(ApiAbilityRecord) == 564 ? 0 : 1;
}
