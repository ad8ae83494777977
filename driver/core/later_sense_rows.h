// Rows of the newest revision's sense table (LUN class, key, ASC, ASCQ -> category,
// detail), as one list so that each deliverable that carries these rows defines its
// own exported ErrorNumberTable from it and the core keeps a private copy for builds
// that install no profile.
#ifndef DRAVIX_CORE_LATER_SENSE_ROWS_H
#define DRAVIX_CORE_LATER_SENSE_ROWS_H

#include "dravix_driver.h"

#define DRAVIX_SENSE_ROW(lun, key, asc, ascq, cat, det) {lun, {0, 0}, key, asc, ascq, {0, 0}, cat, det, ""}

#define DRAVIX_LATER_SENSE_ROWS                                 \
  DRAVIX_SENSE_ROW(0, 0x00, 0x00, 0x00, 250, 2),                \
      DRAVIX_SENSE_ROW(0, 0x05, 0x20, 0x00, 155, 1),            \
      DRAVIX_SENSE_ROW(0, 0x05, 0x24, 0x00, 155, 2),            \
      DRAVIX_SENSE_ROW(0, 0x05, 0x25, 0x00, 155, 3),            \
      DRAVIX_SENSE_ROW(0, 0x05, 0x26, 0x00, 151, 1),            \
      DRAVIX_SENSE_ROW(0, 0x05, 0x26, 0x90, 155, 4),            \
      DRAVIX_SENSE_ROW(0, 0x05, 0x2C, 0x00, 250, 3),            \
      DRAVIX_SENSE_ROW(0, 0x0B, 0x21, 0x00, 152, 1),            \
      DRAVIX_SENSE_ROW(0, 0x0B, 0x21, 0x80, 155, 5),            \
      DRAVIX_SENSE_ROW(0, 0x0B, 0x00, 0x00, 110, 0),            \
      DRAVIX_SENSE_ROW(1, 0x03, 0x3A, 0x00, 105, 0),            \
      DRAVIX_SENSE_ROW(1, 0x03, 0x3A, 0x80, 118, 0),            \
      DRAVIX_SENSE_ROW(1, 0x03, 0x3A, 0x81, 104, 0),            \
      DRAVIX_SENSE_ROW(1, 0x03, 0x3A, 0x82, 9, 0),              \
      DRAVIX_SENSE_ROW(1, 0x03, 0x3B, 0x05, 103, 0),            \
      DRAVIX_SENSE_ROW(1, 0x03, 0x3A, 0x40, 122, 0),            \
      DRAVIX_SENSE_ROW(1, 0x04, 0x60, 0x00, 178, 0),            \
      DRAVIX_SENSE_ROW(1, 0x04, 0x80, 0x04, 250, 4),            \
      DRAVIX_SENSE_ROW(1, 0x04, 0x80, 0x05, 179, 0),            \
      DRAVIX_SENSE_ROW(1, 0x04, 0x80, 0x06, 190, 0),            \
      DRAVIX_SENSE_ROW(3, 0x0B, 0x14, 0x00, 155, 6),            \
      DRAVIX_SENSE_ROW(4, 0x0B, 0x14, 0x00, 155, 7),            \
      DRAVIX_SENSE_ROW(4, 0x0B, 0x14, 0x80, 155, 8),            \
      DRAVIX_SENSE_ROW(5, 0x0B, 0x14, 0x80, 155, 9),            \
      {0xFF, {0, 0}, 0, 0, 0, {0, 0}, -1, 0xFFFFFFFFu, nullptr}

#endif
