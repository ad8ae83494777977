/* Driver interface of the dravix scanner driver libraries: the functions a front end
 * calls, the records it exchanges with them and the exported data objects.
 * C linkage; usable from C and C++.
 *
 * Order of use: tolvi_set_tblpath (optional), tolvi_init_driver (read callback first),
 * tolvi_init_scanner, then per page tolvi_set_parameter, tolvi_start_scan,
 * tolvi_get_parameters, tolvi_read_scan..., and tolvi_end_scan or tolvi_do_cancel;
 * finally tolvi_terminate_scanner. Functions return 0 for success and -1 for failure
 * (the set-parameter calls may also return 2: the feeder holds no document). After a
 * failure tolvi_get_status reports the error's category. */
#ifndef DRAVIX_DRIVER_H
#define DRAVIX_DRIVER_H

#include <stdint.h>

#include "dravix_export.h"

DRAVIX_EXTERN_C_BEGIN

/* Host I/O callbacks; both return 0 for success. The read callback receives the
 * buffer size in *length and returns the received count there. */
typedef int32_t (*DravixReadCallback)(uint8_t* buffer, uint32_t* length);
typedef int32_t (*DravixWriteCallback)(const uint8_t* buffer, uint32_t length);

/* One scan source in the ability record (23 words). */
typedef struct ApiSourceRecord {
  uint32_t present;
  uint32_t width;  /* area, in 1 / conversion_resolution inch */
  uint32_t height;
  uint32_t preview_resolution_index;
  uint32_t highest_resolution_index;
  uint32_t lowest_resolution_index;
  uint32_t centring; /* 1: the source centres the page */
  uint32_t reserved[16];
} ApiSourceRecord;

/* The scanner's abilities as tolvi_get_ability hands them out (564 bytes). */
typedef struct ApiAbilityRecord {
  uint32_t version; /* 0x101 */
  uint32_t sensor_class; /* 1 CCD, 2 CIS */
  uint32_t support_method; /* bit 0 flatbed, bit 1 feeder, bit 2 feeder both sides */
  uint32_t max_wait_calibration;
  uint32_t max_wait_warmup;
  uint32_t resolution_count;
  uint32_t x_resolutions[16];
  uint32_t y_resolutions[16];
  uint32_t conversion_resolution;
  uint32_t maximum_resolution;
  ApiSourceRecord flatbed;
  ApiSourceRecord feeder;
  ApiSourceRecord feeder_duplex;
  uint32_t silent_mode;
  uint32_t manual_calibration;
  uint32_t reserved[30];
} ApiAbilityRecord;

#ifdef __cplusplus
static_assert(sizeof(ApiSourceRecord) == 92, "ApiSourceRecord is 92 bytes");
static_assert(sizeof(ApiAbilityRecord) == 564, "ApiAbilityRecord is 564 bytes");
#else
_Static_assert(sizeof(ApiSourceRecord) == 92, "ApiSourceRecord is 92 bytes");
_Static_assert(sizeof(ApiAbilityRecord) == 564, "ApiAbilityRecord is 564 bytes");
#endif

/* Flatbed facts that tolvi_init_scanner can fill (41 words). */
typedef struct FlatbedInfoRecord {
  uint32_t conversion_resolution;
  uint32_t second_x_resolution;
  uint32_t second_y_resolution;
  uint32_t highest_x_resolution;
  uint32_t highest_y_resolution;
  uint32_t lowest_x_resolution;
  uint32_t lowest_y_resolution;
  uint32_t area_width;
  uint32_t area_height;
  uint32_t x_count;
  uint32_t x_resolutions[15];
  uint32_t y_count;
  uint32_t y_resolutions[15];
} FlatbedInfoRecord;

/* The current page as tolvi_get_parameters reports it. */
typedef struct ScanParametersReport {
  uint32_t bytes_per_line;
  uint32_t line_width; /* pixels per line (for 16-bit data: samples in halves) */
  uint32_t lines;
  uint32_t total_bytes;
} ScanParametersReport;

/* Options of tolvi_set_parameter_ex; tolvi_set_parameter passes {1, 0}. */
typedef struct SetParameterOptions {
  uint32_t first; /* 0 or 1 */
  uint32_t second; /* 0 or 1 */
} SetParameterOptions;

#ifndef DRAVIX_DRIVER_RECORDS_ONLY
/* One row of the sense-error table: sense key, ASC and ASCQ to an error. */
typedef struct ErrorNumberRow {
  uint8_t lun_class; /* 0 or 1 match; 0xFF ends the table */
  uint8_t flags[2];
  uint8_t sense_key;
  uint8_t asc;
  uint8_t ascq;
  uint8_t padding[2];
  int32_t category; /* -1: no code */
  uint32_t detail;
  const char* message;
} ErrorNumberRow;

DRAVIX_API int32_t tolvi_init_driver(DravixReadCallback read_cb, DravixWriteCallback write_cb);
DRAVIX_API int32_t tolvi_set_tblpath(const char* dir);
DRAVIX_API int32_t tolvi_init_scanner(int32_t product_id, int32_t usb_speed, FlatbedInfoRecord* out);
DRAVIX_API int32_t tolvi_get_ability_ver(uint32_t* version);
DRAVIX_API int32_t tolvi_get_ability(ApiAbilityRecord* record);
DRAVIX_API int32_t tolvi_set_parameter(int32_t x_res, int32_t y_res, int32_t left, int32_t top,
                                       int32_t width, int32_t height, int32_t colour_mode,
                                       int32_t bits, int32_t source, const uint16_t* gamma_table,
                                       void* reserved);
DRAVIX_API int32_t tolvi_set_parameter_ex(int32_t x_res, int32_t y_res, int32_t left, int32_t top,
                                          int32_t width, int32_t height, int32_t colour_mode,
                                          int32_t bits, int32_t source,
                                          const uint16_t* gamma_table, void* reserved,
                                          const SetParameterOptions* options);
DRAVIX_API int32_t tolvi_start_scan(void);
DRAVIX_API int32_t tolvi_get_parameters(ScanParametersReport* out);
DRAVIX_API int32_t tolvi_read_scan(uint8_t* buffer, uint32_t length);
DRAVIX_API int32_t tolvi_end_scan(void);
DRAVIX_API int32_t tolvi_do_cancel(void);
DRAVIX_API int32_t tolvi_get_status(uint32_t* category);
DRAVIX_API int32_t tolvi_get_calibration_status(uint32_t* calibrating);
DRAVIX_API int32_t tolvi_terminate_scanner(void);

/* Exported data objects. */
DRAVIX_API extern const ErrorNumberRow ErrorNumberTable[];
DRAVIX_API extern DravixReadCallback p_iom_read;
DRAVIX_API extern DravixWriteCallback p_iom_write;
DRAVIX_API extern int32_t iom_product_id;
DRAVIX_API extern int32_t iom_usb_speed;
#endif /* DRAVIX_DRIVER_RECORDS_ONLY: the records alone, for the older driver's header */

DRAVIX_EXTERN_C_END

#endif
