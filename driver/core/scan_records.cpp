/*
 * Classifies a scan source; kSourceFeederDuplex2 (4) is not counted and gives 0.
 */
#include "driver/core/scan_records.h"

int ADFOrNot(uint8_t source) { return source == kSourceFeeder || source == kSourceFeederDuplex ? 1 : 0; }
