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

/* Host I/O callbacks; both return 0 for success and any other value for failure.
 * The write callback sends `length` bytes. The read callback receives the buffer size
 * in *length and returns the received count there (0 is a valid count). A failed read
 * is tried up to three times in all (once for a network device). Called from the
 * caller's thread and from the driver's read thread, never from both at once. */
typedef int32_t (*DravixReadCallback)(uint8_t* buffer, uint32_t* length);
typedef int32_t (*DravixWriteCallback)(const uint8_t* buffer, uint32_t length);

/* One scan source in the ability record (23 words). */
typedef struct ApiSourceRecord {
  uint32_t present; /* 1: the scanner has this source; 0: every other field is 0 */
  uint32_t width;  /* the source's whole area, in 1 / conversion_resolution inch */
  uint32_t height;
  uint32_t preview_resolution_index; /* indexes into x_resolutions / y_resolutions */
  uint32_t highest_resolution_index;
  uint32_t lowest_resolution_index;
  uint32_t centring; /* 1: the feeder centres the page; the driver then moves the
                        area's left edge by (width - area width) / 2 */
  uint32_t reserved[16];
} ApiSourceRecord;

/* The scanner's abilities as tolvi_get_ability hands them out (564 bytes). */
typedef struct ApiAbilityRecord {
  uint32_t version; /* the caller sets 0x101 before tolvi_get_ability (any 0x1nn is
                       accepted); the driver refuses a record of another version */
  uint32_t sensor_class; /* 1 CCD (gray is scanned as colour and converted by the
                            driver), 2 CIS */
  uint32_t support_method; /* bit 0 flatbed, bit 1 feeder, bit 2 feeder both sides */
  uint32_t max_wait_calibration; /* seconds, as the model table gives them */
  uint32_t max_wait_warmup;
  uint32_t resolution_count; /* valid entries of the two lists below */
  uint32_t x_resolutions[16]; /* dots per inch, pairs (x_resolutions[i], y_resolutions[i]) */
  uint32_t y_resolutions[16];
  uint32_t conversion_resolution; /* units per inch of every area value */
  uint32_t maximum_resolution; /* dots per inch */
  ApiSourceRecord flatbed;
  ApiSourceRecord feeder;
  ApiSourceRecord feeder_duplex;
  uint32_t silent_mode; /* 1: the model has a silent mode */
  uint32_t manual_calibration; /* 1: the model can be calibrated on request */
  uint32_t reserved[30];
} ApiAbilityRecord;

#ifdef __cplusplus
static_assert(sizeof(ApiSourceRecord) == 92, "ApiSourceRecord is 92 bytes");
static_assert(sizeof(ApiAbilityRecord) == 564, "ApiAbilityRecord is 564 bytes");
#else
_Static_assert(sizeof(ApiSourceRecord) == 92, "ApiSourceRecord is 92 bytes");
_Static_assert(sizeof(ApiAbilityRecord) == 564, "ApiAbilityRecord is 564 bytes");
#endif

/* Flatbed facts that tolvi_init_scanner can fill (41 words). Resolutions in dots per
 * inch, the area in 1 / conversion_resolution inch. */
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
  uint32_t bytes_per_line; /* the length to pass to tolvi_read_scan for one line */
  uint32_t line_width; /* bytes_per_line / 3 for colour, bytes_per_line for gray
                          (so for 16-bit data it counts samples in halves) */
  uint32_t lines;
  uint32_t total_bytes; /* bytes_per_line x lines, in 32 bits */
} ScanParametersReport;

/* Options of tolvi_set_parameter_ex; tolvi_set_parameter passes {1, 0}. */
typedef struct SetParameterOptions {
  uint32_t first; /* 0 or 1 */
  uint32_t second; /* 0 or 1 */
} SetParameterOptions;

#ifndef DRAVIX_DRIVER_RECORDS_ONLY
/* One row of the sense-error table: sense key, ASC and ASCQ to an error. */
typedef struct ErrorNumberRow {
  uint8_t lun_class; /* 0 or 1: the row is matched against the device's sense data
                        (the table holds both); 3, 4 and 5: kept in the table, never
                        matched; 0xFF: the end row */
  uint8_t flags[2];
  uint8_t sense_key;
  uint8_t asc;
  uint8_t ascq;
  uint8_t padding[2];
  int32_t category; /* -1: no code */
  uint32_t detail;
  const char* message;
} ErrorNumberRow;

/* Error categories that tolvi_get_status reports after a failed call (the high byte of
 * the driver's error code; the detail stays inside the driver). Each comment says what
 * happened and what the user can do. 0 after a call that did not fail, and also for
 * "calibrating", which the driver waits out by itself. */
typedef enum DravixErrorCategory {
  DRAVIX_CAT_NONE = 0,                  /* no error recorded */
  DRAVIX_CAT_DOCUMENT_TOO_LONG = 9,     /* the document is longer than the feeder takes: use a shorter page */
  DRAVIX_CAT_FEEDER_JAM = 103,          /* paper jam in the feeder: open it and remove the paper */
  DRAVIX_CAT_FEEDER_COVER_OPEN = 104,   /* the feeder cover is open: close it */
  DRAVIX_CAT_NO_FEEDER_DOCUMENT = 105,  /* no document in the feeder: load one */
  DRAVIX_CAT_COMMAND_ABORTED = 110,     /* the device aborted the command: scan again */
  DRAVIX_CAT_FEEDER_PAGE_ABORTED = 111, /* the device aborted a feeder page: reload the page, scan again */
  DRAVIX_CAT_SIZE_MISMATCH = 118,       /* the document does not match the chosen size: check the area */
  DRAVIX_CAT_INITIALISING = 120,        /* the device is starting up after power-on: wait, then retry */
  DRAVIX_CAT_CROP_STATUS = 121,         /* the device's crop status could not be read: retry */
  DRAVIX_CAT_FEEDER_ERROR = 122,        /* the feeder reports an error: check the feeder */
  DRAVIX_CAT_BUSY = 140,                /* the device stayed busy (another job?): wait, then retry */
  DRAVIX_CAT_STARTING_UP = 141,         /* starting up (this model's form of 120): wait, then retry */
  DRAVIX_CAT_FILM_UNIT = 142,           /* the film unit is not set up: check the film holder */
  DRAVIX_CAT_LAMP_NOT_READY = 143,      /* the lamp failed to warm up: check the lamp, power-cycle */
  DRAVIX_CAT_FILM_LAMP = 144,           /* the film unit's lamp failed: check the film unit */
  DRAVIX_CAT_NETWORK = 145,             /* communication failure on a network model: check the connection */
  DRAVIX_CAT_NETWORK_LOCKED = 146,      /* as 145, or the carriage is locked: check the lock and connection */
  DRAVIX_CAT_LAMP_FAILURE_CIS = 147,    /* lamp failure (this model's form of 178): power-cycle the device */
  DRAVIX_CAT_NO_IMAGE_DATA = 148,       /* no image data yet: read again (the driver already retries) */
  DRAVIX_CAT_INVALID = 151,             /* invalid parameter or state: check the values against the
                                           ability record (resolutions, the source's area) */
  DRAVIX_CAT_NO_MEMORY = 152,           /* out of memory: close other programs, use a smaller area */
  DRAVIX_CAT_COMMUNICATION = 155,       /* command or transfer failure: check the cable, power-cycle */
  DRAVIX_CAT_OLDER_BUSY = 162,          /* an older-generation device stayed busy: wait, then retry */
  DRAVIX_CAT_LAMP_STATE = 164,          /* the lamp is not ready: wait, then retry */
  DRAVIX_CAT_AUTO_DOCUMENT = 166,       /* automatic mode decided: a document (a state, not a fault) */
  DRAVIX_CAT_AUTO_FILM = 167,           /* automatic mode decided: film (a state, not a fault) */
  DRAVIX_CAT_LAMP_FAILURE = 178,        /* lamp or warm-up failure: power-cycle the device */
  DRAVIX_CAT_CARRIAGE_LOCKED = 179,     /* the scanner carriage is locked: release the transport lock */
  DRAVIX_CAT_CARRIAGE_LOCKED_2 = 189,   /* as 179 (this model's form): release the transport lock */
  DRAVIX_CAT_HARDWARE = 190,            /* hardware error: power-cycle; if it stays, service the device */
  DRAVIX_CAT_HARDWARE_2 = 191,          /* as 190 (this model's form) */
  DRAVIX_CAT_UNKNOWN = 250,             /* unknown error from the device: power-cycle, scan again */
  DRAVIX_CAT_PLUGIN = 252               /* the model table or its plug-in could not be read: check the
                                           table directory (tolvi_set_tblpath) and the installed plug-ins */
} DravixErrorCategory;

/* The meaning and advice of a category, as one line of text (header only: nothing is
 * exported for it). Unknown values give a generic text. */
static inline const char* dravix_category_text(uint32_t category) {
  switch (category) {
    case 0: return "no error recorded";
    case 9: return "the document is too long: use a shorter page";
    case 103: return "paper jam in the feeder: open it and remove the paper";
    case 104: return "the feeder cover is open: close it";
    case 105: return "no document in the feeder: load one";
    case 110: return "the device aborted the command: scan again";
    case 111: return "the device aborted a feeder page: reload the page and scan again";
    case 112: case 113: case 114: case 115: case 116: case 117:
      return "the device reports a state of its own: check the device's panel, then retry";
    case 118: return "the document does not match the chosen size: check the area";
    case 120: case 141: return "the device is starting up: wait, then retry";
    case 121: return "the device's crop status could not be read: retry";
    case 122: return "the feeder reports an error: check the feeder";
    case 140: case 162: return "the device stayed busy: wait, then retry";
    case 142: return "the film unit is not set up: check the film holder";
    case 143: case 147: case 178: return "lamp or warm-up failure: power-cycle the device";
    case 144: return "the film unit's lamp failed: check the film unit";
    case 145: return "communication failure on the network: check the connection";
    case 146: return "communication failure, or the carriage is locked: check the lock and the connection";
    case 148: return "no image data yet: read again";
    case 151: return "invalid parameter or state: check the values against the model's abilities";
    case 152: return "out of memory: close other programs or scan a smaller area";
    case 155: return "command or transfer failure: check the cable and power-cycle the device";
    case 164: return "the lamp is not ready: wait, then retry";
    case 166: return "automatic mode decided: a document";
    case 167: return "automatic mode decided: film";
    case 179: case 189: return "the scanner carriage is locked: release the transport lock";
    case 190: case 191: return "hardware error: power-cycle; if it stays, have the device serviced";
    case 250: return "unknown error from the device: power-cycle it and scan again";
    case 252: return "the model table or its plug-in could not be read: check the table directory and plug-ins";
    default: return "unlisted error category";
  }
}

/* Stores the two host I/O callbacks (both non-null, else -1). Call it before
 * tolvi_init_scanner. */
DRAVIX_API int32_t tolvi_init_driver(DravixReadCallback read_cb, DravixWriteCallback write_cb);
/* The directory of the model table files (qrt<product id>d.tbl); at most 1023
 * characters are kept. null -> -1. Optional: without it the directory is empty and the
 * file name is taken relative to the process's current directory. */
DRAVIX_API int32_t tolvi_set_tblpath(const char* dir);
/* Opens the model of `product_id` (a USB product id this library carries, else -1).
 * usb_speed: -1 for a network device; otherwise the USB port's speed code as the host
 * reports it: 2, 4, 8 and 16 select the model table's read request size for that
 * port kind, any other value the model's default size. `out` may
 * be null; otherwise it is filled with the flatbed's facts. Nothing is sent to the
 * device before the initialise step. */
DRAVIX_API int32_t tolvi_init_scanner(int32_t product_id, int32_t usb_speed, FlatbedInfoRecord* out);
/* Writes the ability record's version (0x101); -1 before a successful init. */
DRAVIX_API int32_t tolvi_get_ability_ver(uint32_t* version);
/* Copies the 564-byte ability record; record->version must be set to 0x101 (any
 * 0x1nn) by the caller first, else -1. */
DRAVIX_API int32_t tolvi_get_ability(ApiAbilityRecord* record);
/* Sets up the next page; the first call locks the scanner.
 *   x_res, y_res: dots per inch, a pair of the ability record's lists (1..65535)
 *   left, top, width, height: the area in 1 / conversion_resolution inch, measured
 *     from the top left corner of the chosen source's area; it must lie inside that
 *     area (ApiSourceRecord width and height)
 *   colour_mode: 2 gray; any other value colour (RGB, 3 samples per pixel)
 *   bits: 16 for 16 bits per sample (little-endian host order), any other value 8
 *   source: 0 flatbed, 1 feeder, 2 feeder both sides
 *   gamma_table: 65536 16-bit entries (host order), input sample -> output sample;
 *     the same table serves every channel
 *   reserved: must be non-null (any pointer); null -> -1 with category 0
 * Returns 0, -1 (tolvi_get_status tells why), or 2: the feeder holds no document. */
DRAVIX_API int32_t tolvi_set_parameter(int32_t x_res, int32_t y_res, int32_t left, int32_t top,
                                       int32_t width, int32_t height, int32_t colour_mode,
                                       int32_t bits, int32_t source, const uint16_t* gamma_table,
                                       void* reserved);
/* tolvi_set_parameter with the two options of SetParameterOptions. */
DRAVIX_API int32_t tolvi_set_parameter_ex(int32_t x_res, int32_t y_res, int32_t left, int32_t top,
                                          int32_t width, int32_t height, int32_t colour_mode,
                                          int32_t bits, int32_t source,
                                          const uint16_t* gamma_table, void* reserved,
                                          const SetParameterOptions* options);
/* Starts the page set up by tolvi_set_parameter (waits while the device calibrates). */
DRAVIX_API int32_t tolvi_start_scan(void);
/* The page's geometry; call it after tolvi_start_scan and before reading. */
DRAVIX_API int32_t tolvi_get_parameters(ScanParametersReport* out);
/* Reads the next line into `buffer`: `length` must be the report's bytes_per_line
 * (gray pages converted by the driver also take a multiple of it: that many lines).
 * After the page's last line, further lines come back as 0xFF bytes. */
DRAVIX_API int32_t tolvi_read_scan(uint8_t* buffer, uint32_t length);
/* Ends the scan after the last page (stops and unlocks the scanner). */
DRAVIX_API int32_t tolvi_end_scan(void);
/* As tolvi_end_scan, and tells the device to abort the page in flight. */
DRAVIX_API int32_t tolvi_do_cancel(void);
/* Writes the category (DravixErrorCategory) of the last failure and clears it. */
DRAVIX_API int32_t tolvi_get_status(uint32_t* category);
/* Writes 1 while the device calibrates, else 0. */
DRAVIX_API int32_t tolvi_get_calibration_status(uint32_t* calibrating);
/* Closes the scanner opened by tolvi_init_scanner. */
DRAVIX_API int32_t tolvi_terminate_scanner(void);

/* Function-pointer types of the functions above, for a front end that binds them
 * with dlsym. */
typedef int32_t (*tolvi_init_driver_fn)(DravixReadCallback read_cb, DravixWriteCallback write_cb);
typedef int32_t (*tolvi_set_tblpath_fn)(const char* dir);
typedef int32_t (*tolvi_init_scanner_fn)(int32_t product_id, int32_t usb_speed, FlatbedInfoRecord* out);
typedef int32_t (*tolvi_get_ability_ver_fn)(uint32_t* version);
typedef int32_t (*tolvi_get_ability_fn)(ApiAbilityRecord* record);
typedef int32_t (*tolvi_set_parameter_fn)(int32_t x_res, int32_t y_res, int32_t left, int32_t top,
                                          int32_t width, int32_t height, int32_t colour_mode,
                                          int32_t bits, int32_t source, const uint16_t* gamma_table,
                                          void* reserved);
typedef int32_t (*tolvi_set_parameter_ex_fn)(int32_t x_res, int32_t y_res, int32_t left, int32_t top,
                                             int32_t width, int32_t height, int32_t colour_mode,
                                             int32_t bits, int32_t source, const uint16_t* gamma_table,
                                             void* reserved, const SetParameterOptions* options);
typedef int32_t (*tolvi_start_scan_fn)(void);
typedef int32_t (*tolvi_get_parameters_fn)(ScanParametersReport* out);
typedef int32_t (*tolvi_read_scan_fn)(uint8_t* buffer, uint32_t length);
typedef int32_t (*tolvi_end_scan_fn)(void);
typedef int32_t (*tolvi_do_cancel_fn)(void);
typedef int32_t (*tolvi_get_status_fn)(uint32_t* category);
typedef int32_t (*tolvi_get_calibration_status_fn)(uint32_t* calibrating);
typedef int32_t (*tolvi_terminate_scanner_fn)(void);

/* Exported data objects. */
DRAVIX_API extern const ErrorNumberRow ErrorNumberTable[];
DRAVIX_API extern DravixReadCallback p_iom_read;
DRAVIX_API extern DravixWriteCallback p_iom_write;
DRAVIX_API extern int32_t iom_product_id;
DRAVIX_API extern int32_t iom_usb_speed;
#endif /* DRAVIX_DRIVER_RECORDS_ONLY: the records alone, for the older driver's header */

DRAVIX_EXTERN_C_END

#endif
