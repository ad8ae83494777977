// The exported road of the older driver: the tolvi_* entries, which always run the
// newest generation (7). One scanner per process.
#ifndef DRAVIX_OLDER_TOLVI_API_H
#define DRAVIX_OLDER_TOLVI_API_H

#include <cstdint>

#include "dravix_older_driver.h"

namespace dravix::older::api {

int32_t init_driver(DravixReadCallback read_cb, DravixWriteCallback write_cb);
int32_t init_scanner(int32_t product_id, int32_t usb_speed, FlatbedInfoRecord* out);
int32_t terminate_scanner();
int32_t get_ability_ver(uint32_t* version);
int32_t get_ability(ApiAbilityRecord* record);
int32_t set_parameter(int32_t x_res, int32_t y_res, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t colour_mode, uint8_t bits, uint8_t source, const uint16_t* gamma_table, void* reserved);
int32_t start_scan();
int32_t get_parameters(ScanParametersReport* out);
int32_t read_scan(uint8_t* buffer, uint32_t length);
int32_t do_cancel();
int32_t get_status(uint32_t* category);
int32_t get_calibration_status(uint32_t* calibrating);

// The product ids the deliverable accepts (its profile's list, which outlives the calls).
void setAcceptedProducts(const int32_t* products, uint32_t count);

// API version of this road: 1.
int GetTolviAPIVersion(void* context, uint32_t* version);

}  // namespace dravix::older::api

#endif
