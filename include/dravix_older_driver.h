/* Driver interface of the older-generation driver library (libdravixlld526): the
 * records and data objects it exports and the entries that differ from the newer
 * libraries. Its device tables are built in: the three index tables below map a
 * product id to the model's device information, ability record and resolution
 * records. C linkage; usable from C and C++.
 *
 * This header stands in for dravix_driver.h (it takes that header's shared records
 * only): the set-parameter call takes its bits and source as bytes, and the sense
 * table rows carry the EOM and ILI flags. */
#ifndef DRAVIX_OLDER_DRIVER_H
#define DRAVIX_OLDER_DRIVER_H

#include <stdint.h>

#include "dravix_export.h"
#define DRAVIX_DRIVER_RECORDS_ONLY
#include "dravix_driver.h"
#undef DRAVIX_DRIVER_RECORDS_ONLY

DRAVIX_EXTERN_C_BEGIN

/* Model information of one product (80 bytes). */
typedef struct DeviceInfo_07 {
  uint32_t product_id;
  uint32_t resolution_flag;     /* low 16 bits OR-ed into the window's resolution words */
  uint32_t memory_value;        /* generation 4: the second Set Memory value */
  uint32_t cmd_header_length;   /* checksums start after this many bytes */
  uint32_t min_reply_length;
  uint32_t read_header_length;  /* added to the read request size */
  uint32_t gamma_points;
  uint32_t gamma_points_default;
  uint32_t request_size[5];     /* by port-type bit 0..4; [0] also the default, [3] network */
  uint32_t window_left_align;   /* generations 5 and 6 */
  uint32_t window_width_align;  /* generation 6 */
  uint32_t reserved_defaults[4];
  uint8_t tone_tables;          /* 1: three software tone tables */
  uint8_t line_order[3];        /* flatbed, feeder, film unit */
} DeviceInfo_07;

/* One scan source (24 bytes); positions and sizes in base-resolution units. */
typedef struct SourceInfo_07 {
  uint32_t word0;
  uint32_t word1;
  uint32_t width;
  uint32_t height;
  uint8_t preview_index;
  uint8_t highest_index;
  uint8_t lowest_index;
  uint8_t feeder_centring;
  uint32_t word5;
} SourceInfo_07;

/* Nine words; word 1 silent mode, word 4 calibration. */
typedef struct SupportInfo_07 {
  uint32_t word[9];
} SupportInfo_07;

typedef struct ResolutionPair_07 {
  uint16_t x;
  uint16_t y;
} ResolutionPair_07;

/* One film-holder extension entry (16 bytes). */
typedef struct ExtensionEntry_07 {
  uint8_t bytes[16];
} ExtensionEntry_07;

typedef struct ExtensionList_07 {
  ExtensionEntry_07* entries;
  uint8_t count;
  uint8_t after_count;
  uint16_t word;
} ExtensionList_07;

/* The scanner's abilities (132 bytes on i386). */
typedef struct SCANNERABILITYXP_struct_07 {
  char maker_name[12];
  char model_name[20];
  uint8_t reserved_block[8];
  char sensor_name[12];
  uint8_t port_type;     /* the USB speed, set at discovery */
  uint8_t sensor_type;   /* 0 CCD, 1 contact image sensor */
  uint8_t byte54;
  uint8_t support_method; /* bit 0 flatbed, bit 1 feeder, bit 2 feeder both sides */
  SupportInfo_07* support;
  uint16_t calibration_wait;
  uint16_t warmup_wait;
  uint16_t resolution_count;
  ResolutionPair_07* resolutions;
  uint16_t optical_resolution;
  uint16_t maximum_resolution;
  uint16_t base_resolution;
  SourceInfo_07* sources[5]; /* flatbed first */
  ExtensionList_07 extensions[4];
} SCANNERABILITYXP_struct_07;

/* One scan setting (64 bytes on i386). */
typedef struct ResolutionInfo_07 {
  uint32_t source;
  uint32_t x_resolution;
  uint32_t y_resolution;
  uint32_t half_width;        /* 1: scanned at half x resolution, lines doubled */
  uint32_t line_distance;     /* colour line adjustment */
  uint32_t two_row_distance;  /* non-zero: staggered two-row sensor */
  uint32_t four_row_distance[4];
  uint32_t division_mode;     /* 1, 2, 4 or 8 interleaved segments for 0..3 */
  uint32_t calibration_byte;  /* generation 4: 0 first, 1 second, other the sum */
  uint32_t calibration_mask;
  uint32_t filter_rows;
  uint32_t filter_columns;
  const int32_t* weights;     /* rows x columns; the low byte is the signed weight */
} ResolutionInfo_07;

/* Rows of the index tables, ended by product id 0. */
typedef struct DeviceInfoRow_07 {
  int32_t product_id;
  const DeviceInfo_07* info;
} DeviceInfoRow_07;

typedef struct AbilityRow_07 {
  int32_t product_id;
  const SCANNERABILITYXP_struct_07* ability;
} AbilityRow_07;

typedef struct ResolutionRow_07 {
  int32_t product_id;
  const ResolutionInfo_07* records; /* ended by a record whose x resolution is 0 */
} ResolutionRow_07;

/* One row of a sense-error table: sense data to an error number. */
typedef struct ErrorNumberEntry {
  uint8_t lun_class; /* LUN: 0 or 1 match; 0xFF ends the table */
  uint8_t eom;
  uint8_t ili;
  uint8_t sense_key;
  uint8_t asc;
  uint8_t ascq;
  uint8_t reserved[2];
  int32_t number; /* -1: none */
  const char* message;
} ErrorNumberEntry;

#ifdef __cplusplus
#define DRAVIX_OLDER_ASSERT static_assert
#else
#define DRAVIX_OLDER_ASSERT _Static_assert
#endif
DRAVIX_OLDER_ASSERT(sizeof(DeviceInfo_07) == 80, "DeviceInfo_07 is 80 bytes");
DRAVIX_OLDER_ASSERT(sizeof(SourceInfo_07) == 24, "SourceInfo_07 is 24 bytes");
DRAVIX_OLDER_ASSERT(sizeof(SupportInfo_07) == 36, "SupportInfo_07 is 36 bytes");
DRAVIX_OLDER_ASSERT(sizeof(void*) != 4 || sizeof(SCANNERABILITYXP_struct_07) == 132,
                    "the ability record is 132 bytes on i386");
DRAVIX_OLDER_ASSERT(sizeof(void*) != 4 || sizeof(ResolutionInfo_07) == 64,
                    "a resolution record is 64 bytes on i386");
DRAVIX_OLDER_ASSERT(sizeof(void*) != 4 || sizeof(ErrorNumberEntry) == 16,
                    "a sense row is 16 bytes on i386");
#undef DRAVIX_OLDER_ASSERT

DRAVIX_API extern const DeviceInfoRow_07 dev_info_tbl[];
DRAVIX_API extern const AbilityRow_07 sax07_tbl[];
DRAVIX_API extern const ResolutionRow_07 resinfo_tbl[];

/* Sense tables: generations 5 to 7, and generation 4. 71 rows and an end row. */
DRAVIX_API extern const ErrorNumberEntry ErrorNumberTable[];
DRAVIX_API extern const ErrorNumberEntry ErrorNumberTable2004[];


DRAVIX_EXTERN_C_END

#endif

/* The entries, declared once whatever included the records first. */
#if !defined(DRAVIX_OLDER_TABLES_ONLY) && !defined(DRAVIX_OLDER_DRIVER_ENTRIES)
#define DRAVIX_OLDER_DRIVER_ENTRIES
DRAVIX_EXTERN_C_BEGIN
DRAVIX_API int32_t tolvi_init_driver(DravixReadCallback read_cb, DravixWriteCallback write_cb);
DRAVIX_API int32_t tolvi_init_scanner(int32_t product_id, int32_t usb_speed, FlatbedInfoRecord* out);
DRAVIX_API int32_t tolvi_terminate_scanner(void);
DRAVIX_API int32_t tolvi_get_ability_ver(uint32_t* version);
DRAVIX_API int32_t tolvi_get_ability(ApiAbilityRecord* record);
/* bits and source are bytes here; colour mode 2 is gray. */
DRAVIX_API int32_t tolvi_set_parameter(int32_t x_res, int32_t y_res, int32_t left, int32_t top,
                                       int32_t width, int32_t height, int32_t colour_mode,
                                       uint8_t bits, uint8_t source, const uint16_t* gamma_table,
                                       void* reserved);
DRAVIX_API int32_t tolvi_start_scan(void);
DRAVIX_API int32_t tolvi_get_parameters(ScanParametersReport* out);
DRAVIX_API int32_t tolvi_read_scan(uint8_t* buffer, uint32_t length);
DRAVIX_API int32_t tolvi_do_cancel(void);
DRAVIX_API int32_t tolvi_get_status(uint32_t* category);
DRAVIX_API int32_t tolvi_get_calibration_status(uint32_t* calibrating);

DRAVIX_API extern DravixReadCallback p_iom_read;
DRAVIX_API extern DravixWriteCallback p_iom_write;
DRAVIX_API extern int32_t iom_product_id;
DRAVIX_API extern int32_t iom_usb_speed;
DRAVIX_EXTERN_C_END
#endif
