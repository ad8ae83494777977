// Sense data to single error numbers: the row layout of this revision's exported
// ErrorNumberTable, the tables of the two earlier deliverables and the lookup.
#ifndef DRAVIX_REVISION_SENSE_NUMBERS_H
#define DRAVIX_REVISION_SENSE_NUMBERS_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace dravix::revision {

// One row of the exported table (16 bytes on i386).
struct SenseNumberRow {
  uint8_t lun_class = 0;  // 0 or 1 match; 0xFF ends the table
  uint8_t flags[2] = {0, 0};
  uint8_t sense_key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint8_t padding[2] = {0, 0};
  int32_t number = -1;  // -1: none (reported as 250)
  const char* message = "";
};

static_assert(offsetof(SenseNumberRow, sense_key) == 3 && offsetof(SenseNumberRow, number) == 8 &&
              offsetof(SenseNumberRow, message) == 8 + sizeof(int32_t) + (sizeof(void*) == 8 ? 4 : 0));

namespace detail {

constexpr SenseNumberRow row(uint8_t lun, uint8_t key, uint8_t asc, uint8_t ascq, int32_t number = -1,
                             uint8_t flag2 = 0) {
  SenseNumberRow r;
  r.lun_class = lun;
  r.flags[1] = flag2;
  r.sense_key = key;
  r.asc = asc;
  r.ascq = ascq;
  r.number = number;
  return r;
}

constexpr SenseNumberRow endRow() {
  SenseNumberRow r = row(0xFF, 0, 0, 0);
  r.message = nullptr;
  return r;
}

template <size_t N>
constexpr std::array<SenseNumberRow, N - 1> withoutRow(const std::array<SenseNumberRow, N>& rows, size_t drop) {
  std::array<SenseNumberRow, N - 1> out{};
  for (size_t i = 0, o = 0; i < N; ++i) {
    if (i != drop) out[o++] = rows[i];
  }
  return out;
}

}  // namespace detail

// libdravixlld547: 73 rows and the end row. The first matching row wins, so rows 31
// and 32 never decide, and row 1 (flag byte 2 set) is shadowed by row 0.
inline constexpr std::array<SenseNumberRow, 74> kErrorNumberTable547 = {
    detail::row(0, 0x00, 0x00, 0x00, 0),      detail::row(0, 0x00, 0x00, 0x00, -1, 1),
    detail::row(0, 0x01, 0x37, 0x00),         detail::row(1, 0x02, 0x00, 0x00),
    detail::row(2, 0x02, 0x00, 0x00),         detail::row(5, 0x02, 0x00, 0x00),
    detail::row(2, 0x02, 0x04, 0x01),         detail::row(5, 0x02, 0x04, 0x01),
    detail::row(1, 0x02, 0x04, 0x03, 104),    detail::row(2, 0x02, 0x04, 0x03),
    detail::row(5, 0x02, 0x04, 0x03),         detail::row(3, 0x02, 0x53, 0x02),
    detail::row(1, 0x03, 0x00, 0x00),         detail::row(2, 0x03, 0x00, 0x00),
    detail::row(5, 0x03, 0x00, 0x00),         detail::row(2, 0x03, 0x1B, 0x80),
    detail::row(2, 0x03, 0x36, 0x00),         detail::row(2, 0x03, 0x36, 0x80),
    detail::row(1, 0x03, 0x3A, 0x00, 105),    detail::row(1, 0x03, 0x3A, 0x80, 118),
    detail::row(1, 0x03, 0x3A, 0x81, 104),    detail::row(1, 0x03, 0x3A, 0x82, 9),
    detail::row(2, 0x03, 0x3A, 0x00),         detail::row(5, 0x03, 0x3A, 0x00),
    detail::row(2, 0x03, 0x3A, 0x80),         detail::row(2, 0x03, 0x3A, 0x81),
    detail::row(1, 0x03, 0x3B, 0x05, 103),    detail::row(1, 0x03, 0x3A, 0x40, 122),
    detail::row(2, 0x03, 0x3B, 0x05),         detail::row(5, 0x03, 0x3B, 0x05),
    detail::row(2, 0x03, 0x3B, 0x80),         detail::row(1, 0x03, 0x3A, 0x80, 9),
    detail::row(1, 0x03, 0x3A, 0x82, 9),      detail::row(0, 0x04, 0x00, 0x00),
    detail::row(1, 0x04, 0x60, 0x00, 178),    detail::row(1, 0x04, 0x62, 0x00),
    detail::row(1, 0x04, 0x80, 0x01),         detail::row(1, 0x04, 0x80, 0x02),
    detail::row(1, 0x04, 0x80, 0x03),         detail::row(1, 0x04, 0x80, 0x04, 250),
    detail::row(1, 0x04, 0x80, 0x05, 179),    detail::row(0, 0x05, 0x1A, 0x00, -1, 1),
    detail::row(0, 0x05, 0x20, 0x00),         detail::row(0, 0x05, 0x24, 0x00),
    detail::row(0, 0x05, 0x25, 0x00),         detail::row(0, 0x05, 0x26, 0x00, 151),
    detail::row(0, 0x05, 0x26, 0x80),         detail::row(0, 0x05, 0x26, 0x90),
    detail::row(0, 0x05, 0x2C, 0x00, 250),    detail::row(5, 0x05, 0x2C, 0x80),
    detail::row(5, 0x05, 0x2C, 0x81),         detail::row(0, 0x05, 0x3D, 0x00),
    detail::row(0, 0x05, 0x80, 0x02),         detail::row(0, 0x06, 0x29, 0x00),
    detail::row(0, 0x06, 0x2A, 0x00),         detail::row(4, 0x07, 0x13, 0x80),
    detail::row(2, 0x07, 0x80, 0x00),         detail::row(3, 0x07, 0x80, 0x00),
    detail::row(5, 0x07, 0x80, 0x00),         detail::row(0, 0x0B, 0x00, 0x00, 110),
    detail::row(2, 0x0B, 0x14, 0x00),         detail::row(3, 0x0B, 0x14, 0x00),
    detail::row(4, 0x0B, 0x14, 0x00),         detail::row(5, 0x0B, 0x14, 0x00),
    detail::row(4, 0x0B, 0x14, 0x80),         detail::row(5, 0x0B, 0x14, 0x80),
    detail::row(0, 0x0B, 0x21, 0x00, 152),    detail::row(0, 0x0B, 0x21, 0x80),
    detail::row(0, 0x0B, 0x45, 0x00),         detail::row(0, 0x0B, 0x47, 0x00),
    detail::row(0, 0x0B, 0x48, 0x00),         detail::row(0, 0x0B, 0x49, 0x00),
    detail::row(0, 0x0B, 0x80, 0x00),         detail::endRow(),
};

// libdravixlld514: the same without row 20 (key 3, ASC 3A, ASCQ 81), 72 rows.
inline constexpr std::array<SenseNumberRow, 73> kErrorNumberTable514 = detail::withoutRow(kErrorNumberTable547, 20);

// The number of the first matching row (LUN class 0 or 1): 250 for no row or a row
// without number. A deliverable's sense policy binds this over its exported table.
uint16_t lookupSenseNumber(const SenseNumberRow* rows, uint8_t sense_key, uint8_t asc, uint8_t ascq);

// The number of a request-sense answer through the running deliverable's sense lookup:
// key = byte 10 AND 0x0F, ASC = byte 20, ASCQ = byte 21. 155 when the answer is shorter
// than those fields. A lookup that finds "no error" (0) also gives 250: the device
// answered the command with an error, so its sense cannot make it a success. On a
// feeder source 110 becomes 111.
uint16_t senseNumber(const uint8_t* answer, uint32_t count, bool feeder);

}  // namespace dravix::revision

#endif
