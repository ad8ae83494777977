/*
 * Finds the built-in rows of a product and adapts a device information record to its generation.
 * The lookups return pointers into shared constant tables, so a caller copies a row before
 * SetDeviceInfoDirectly changes it. CalMaxRequestSize then relies on the request sizes left by
 * that step, where 0 means that a slot has no size of its own.
 */
#include "driver/older/device_tables.h"

#include "driver/older/generation.h"

namespace dravix::older {

namespace {

// The table must end with a row whose product_id is 0, since nothing else bounds the loop. With
// duplicate ids the first row wins.
template <class Row>
const Row* findRow(const Row* table, int32_t product_id) {
  if (product_id == 0) return nullptr;
  for (const Row* row = table; row->product_id != 0; ++row) {
    if (row->product_id == product_id) return row;
  }
  return nullptr;
}

// Zero counts as not set, so a row cannot ask for a real 0 in a field filled this way.
void byDefault(uint32_t& field, uint32_t value) {
  if (field == 0) field = value;
}
void byDefault(uint8_t& field, uint8_t value) {
  if (field == 0) field = value;
}

// The same slot is also reached by port-type bit 3.
enum { kNetworkSize = 3 };

}  // namespace

const DeviceInfo_07* findDeviceInfo(int32_t product_id) {
  const DeviceInfoRow_07* row = findRow(dev_info_tbl, product_id);
  return row ? row->info : nullptr;
}

const SCANNERABILITYXP_struct_07* findAbility(int32_t product_id) {
  const AbilityRow_07* row = findRow(sax07_tbl, product_id);
  return row ? row->ability : nullptr;
}

const ResolutionInfo_07* findResolutionRecords(int32_t product_id) {
  const ResolutionRow_07* row = findRow(resinfo_tbl, product_id);
  return row ? row->records : nullptr;
}

// Null gives 0. A list without a closing record of x resolution 0 would be read past its end.
int32_t countResolutionRecords(const ResolutionInfo_07* records) {
  int32_t n = 0;
  while (records && records[n].x_resolution != 0) ++n;
  return n;
}

// Plain assignments override the row, byDefault respects it. Generation 7 takes the default branch
// and keeps its row unchanged.
void SetDeviceInfoDirectly(DeviceInfo_07* d, uint8_t generation) {
  if (!d) return;
  switch (generation) {
    case kGeneration4:
      d->gamma_points = 4096;
      byDefault(d->gamma_points_default, 4096);
      d->cmd_header_length = 10;
      d->min_reply_length = 2;
      d->read_header_length = 4;
      byDefault(d->request_size[0], 49152);
      byDefault(d->request_size[1], 49152);
      // Clearing these slots sends network transfers and port-type bits 2 to 4 back to slot 0,
      // which is 49152 unless the row says otherwise.
      for (int i = 2; i < 5; ++i) d->request_size[i] = 0;
      d->window_left_align = 0;
      d->window_width_align = 0;
      byDefault(d->reserved_defaults[0], 1000);
      byDefault(d->reserved_defaults[1], 1000);
      byDefault(d->reserved_defaults[2], 10);
      byDefault(d->reserved_defaults[3], 10);
      byDefault(d->line_order[0], 1);
      byDefault(d->line_order[2], 1);
      break;
    case kGeneration5:
      d->gamma_points = 4096;
      byDefault(d->gamma_points_default, 4096);
      byDefault(d->cmd_header_length, 16);
      byDefault(d->min_reply_length, 8);
      byDefault(d->read_header_length, 8);
      byDefault(d->request_size[0], 0x80000);
      byDefault(d->request_size[1], 0x80000);
      // Only port-type bit 2 loses its own size here and falls back to slot 0.
      d->request_size[2] = 0;
      byDefault(d->request_size[3], 0x80000);
      byDefault(d->request_size[4], 0x80000);
      d->window_left_align = 0;
      d->window_width_align = 0;
      byDefault(d->reserved_defaults[0], 1000);
      byDefault(d->reserved_defaults[1], 1000);
      byDefault(d->reserved_defaults[2], 10);
      byDefault(d->reserved_defaults[3], 10);
      byDefault(d->line_order[0], 1);
      byDefault(d->line_order[2], 1);
      break;
    case kGeneration6:
      byDefault(d->gamma_points, 1024);
      byDefault(d->gamma_points_default, 2048);
      byDefault(d->cmd_header_length, 16);
      byDefault(d->min_reply_length, 8);
      byDefault(d->read_header_length, 8);
      byDefault(d->request_size[0], 0x100000);
      byDefault(d->request_size[1], 0x800000);
      d->request_size[2] = 0;
      byDefault(d->request_size[3], 0x100000);
      byDefault(d->request_size[4], 0x100000);
      // Generation 6 is the only one here that ends up with a window alignment; the two before it
      // force 0.
      byDefault(d->window_left_align, 32);
      byDefault(d->window_width_align, 32);
      byDefault(d->reserved_defaults[0], 1000);
      byDefault(d->reserved_defaults[1], 1000);
      byDefault(d->reserved_defaults[2], 10);
      byDefault(d->reserved_defaults[3], 10);
      byDefault(d->line_order[0], 1);
      byDefault(d->line_order[2], 1);
      break;
    default:
      break;
  }
}

uint32_t CalMaxRequestSize(const DeviceInfo_07& d, bool network, uint8_t port_type) {
  uint32_t size = d.request_size[0];
  if (network) {
    size = d.request_size[kNetworkSize];
  } else {
    for (int bit = 0; bit < 5; ++bit) {
      // The lowest set bit wins: port type 0x06 has bits 1 and 2 set and selects slot 1.
      if (port_type & (1u << bit)) {
        size = d.request_size[bit];
        break;
      }
    }
  }
  return size != 0 ? size : d.request_size[0];
}

}  // namespace dravix::older
