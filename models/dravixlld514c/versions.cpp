// Version texts of the model-table codec plug-in.
#include "dravix_codec.h"

extern "C" {
const char DRUZversion[] = "MARLINES_DRUZ_1.50.01.001";
const char FENTORversion[] = "MARLINES_FENTOR_1.01.01.001";
}
