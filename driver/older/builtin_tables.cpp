// The built-in model data: device information, ability records and resolution records
// of the four products, and the filter weights of the high resolutions.
#include <cstddef>

#include "driver/older/device_tables.h"

namespace {

// The products differ only in their id. Values are positional, so they must follow the member
// order of DeviceInfo_07. The pair 32, 32 are values 13 and 14 counting from 0, the left and width
// alignment that WindowInput refers to.
constexpr DeviceInfo_07 deviceInfo(uint32_t product) {
  return DeviceInfo_07{product, 32768, 2097152, 16, 8, 8, 1024, 2048,
                       {1048576, 8388608, 0, 1048576, 1048576}, 32, 32, {1000, 1000, 100, 100},
                       0, {0, 0, 0}};
}

const DeviceInfo_07 DeviceInfoTable_Bixa1 = deviceInfo(0x2a63);
const DeviceInfo_07 DeviceInfoTable_Quill2 = deviceInfo(0x2a6c);
const DeviceInfo_07 DeviceInfoTable_Vardo = deviceInfo(0x2a6f);
const DeviceInfo_07 DeviceInfoTable_Bixa1II = deviceInfo(0x2a9c);

// The ability records point at these; discovery copies them before anything can
// change them, so they are never written.
SupportInfo_07 Support_Bixa1 = {{0, 1, 0, 0, 2, 0, 0, 0, 0}};
SupportInfo_07 Support_Quill2 = {{0, 1, 0, 0, 2, 0, 0, 0, 0}};
SupportInfo_07 Support_Vardo = {{0, 1, 0, 0, 2, 0, 0, 0, 0}};

// The length of each list is repeated by hand in two places: the count given to ability and the
// highest index given to flatbed. Five entries here mean count 5 and index 4; change all three
// together.
ResolutionPair_07 ResList_Bixa1[] = {{75, 75}, {150, 150}, {300, 300}, {600, 600}, {1200, 1200}};
ResolutionPair_07 ResList_Quill2[] = {{75, 75},     {150, 150},   {300, 300},  {600, 600},
                                      {1200, 1200}, {2400, 2400}, {4800, 4800}};
ResolutionPair_07 ResList_Vardo[] = {{75, 75},     {150, 150},   {300, 300},   {600, 600},
                                     {1200, 1200}, {2400, 2400}, {4800, 4800}, {9600, 9600}};

// 216 x 297 mm at 9600 units per inch.
constexpr SourceInfo_07 flatbed(uint8_t highest_index) {
  // 216 mm is about 81638 units and 297 mm about 112252; both are raised to a multiple of 128, the
  // units in one pixel at 75 dpi. The area is thus 638 by 877 whole pixels there, and whole at the
  // higher listed resolutions too.
  return SourceInfo_07{0, 0, 81664, 112256, 0, highest_index, 0, 0, 5};
}
SourceInfo_07 ScanInfo_Bixa1 = flatbed(4);
SourceInfo_07 ScanInfo_Quill2 = flatbed(6);
SourceInfo_07 ScanInfo_Vardo = flatbed(7);

// Builds a record around static blocks, so the result must not be given to ReleaseAbilityXp, which
// would call free on them. The model parameter accepts only arrays of 6 chars, so a literal of
// another length does not compile.
SCANNERABILITYXP_struct_07 ability(const char (&model)[6], const char* sensor, SupportInfo_07* support,
                                   ResolutionPair_07* list, uint16_t count, uint16_t optical,
                                   uint16_t maximum, SourceInfo_07* bed) {
  // Zeroing everything leaves the other four sources null and the extension lists empty, and it
  // provides the end of the sensor name.
  SCANNERABILITYXP_struct_07 a{};
  const char maker[] = "TOLVI";
  for (size_t i = 0; i < sizeof(maker); ++i) a.maker_name[i] = maker[i];
  for (size_t i = 0; i < sizeof(model); ++i) a.model_name[i] = model[i];
  // Stops one byte short of the field, so a long name is cut but still terminated.
  for (size_t i = 0; sensor[i] && i + 1 < sizeof(a.sensor_name); ++i) a.sensor_name[i] = sensor[i];
  a.port_type = 0;
  a.sensor_type = 1;
  a.byte54 = 3;
  a.support_method = 1;
  a.support = support;
  a.calibration_wait = 150;
  a.warmup_wait = 300;
  a.resolution_count = count;
  a.resolutions = list;
  a.optical_resolution = optical;
  a.maximum_resolution = maximum;
  a.base_resolution = 9600;
  a.sources[0] = bed;
  return a;
}

const SCANNERABILITYXP_struct_07 SAX_Bixa1 =
    ability("KT683", "CIS600", &Support_Bixa1, ResList_Bixa1, 5, 600, 1200, &ScanInfo_Bixa1);
const SCANNERABILITYXP_struct_07 SAX_Quill2 =
    ability("KT153", "CIS2400", &Support_Quill2, ResList_Quill2, 7, 2400, 4800, &ScanInfo_Quill2);
const SCANNERABILITYXP_struct_07 SAX_Vardo =
    ability("KT783", "CIS4800", &Support_Vardo, ResList_Vardo, 8, 4800, 4800, &ScanInfo_Vardo);
// Shares the support, list and flatbed blocks of Bixa1, so changing those changes both products.
const SCANNERABILITYXP_struct_07 SAX_Bixa1II =
    ability("KT543", "CIS600", &Support_Bixa1, ResList_Bixa1, 5, 600, 1200, &ScanInfo_Bixa1);

// Integer weights that are not scaled to a sum of 1: these add up to 13. The heaviest one is in
// the middle, and the filters here read the same backwards.
const int32_t filter3x3_Bixa1_Quill2[] = {1, 1, 1, 1, 5, 1, 1, 1, 1};
const int32_t filter3x5_Quill2[] = {1, 1, 1, 1, 2, 1, 1, 5, 1, 1, 2, 1, 1, 1, 1};
const int32_t filter5x7_Quill2[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 5,
                                    1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const int32_t filter3x3_Vardo[] = {1, 2, 1, 1, 10, 1, 1, 2, 1};
const int32_t filter3x5_4800_Vardo[] = {0, 1, 0, 1, 2, 1, 1, 10, 1, 1, 2, 1, 0, 1, 0};
const int32_t filter3x5_9600_Vardo[] = {1, 1, 1, 1, 2, 1, 1, 6, 1, 1, 2, 1, 1, 1, 1};

// The defaults mean no filter. When weights are given, rows times columns must equal the array's
// length, since the pointer carries none: 5 by 7 needs 35 values.
constexpr ResolutionInfo_07 res(uint32_t dpi, uint32_t half, uint32_t mode, uint32_t rows = 0,
                                uint32_t columns = 0, const int32_t* weights = nullptr) {
  return ResolutionInfo_07{0, dpi, dpi, half, 0, 0, {0, 0, 0, 0}, mode, 0, 0, rows, columns, weights};
}
// The all-zero record closes each list below, whose length is not stored anywhere.
constexpr ResolutionInfo_07 kEndRecord{};

// The resolutions stand in the same order as in the product's ResList, so add or remove an entry
// in both.
const ResolutionInfo_07 ResInfo_Bixa1[] = {
    res(75, 0, 0), res(150, 0, 0), res(300, 0, 0), res(600, 0, 0),
    res(1200, 1, 0, 3, 3, filter3x3_Bixa1_Quill2), kEndRecord};
const ResolutionInfo_07 ResInfo_Quill2[] = {
    res(75, 0, 0), res(150, 0, 0), res(300, 0, 0), res(600, 0, 0),
    res(1200, 0, 1, 3, 3, filter3x3_Bixa1_Quill2), res(2400, 0, 2, 3, 5, filter3x5_Quill2),
    res(4800, 1, 2, 5, 7, filter5x7_Quill2), kEndRecord};
const ResolutionInfo_07 ResInfo_Vardo[] = {
    res(75, 0, 0), res(150, 0, 0), res(300, 0, 0), res(600, 0, 0), res(1200, 0, 1),
    res(2400, 0, 2, 3, 3, filter3x3_Vardo), res(4800, 0, 3, 3, 5, filter3x5_4800_Vardo),
    res(9600, 1, 3, 3, 5, filter3x5_9600_Vardo), kEndRecord};

}  // namespace

extern "C" {

// A product needs a row with the same id in this table and in the two below. The row with id 0 and
// a null pointer must stay last.
const DeviceInfoRow_07 dev_info_tbl[] = {{0x2a63, &DeviceInfoTable_Bixa1},
                                         {0x2a6c, &DeviceInfoTable_Quill2},
                                         {0x2a6f, &DeviceInfoTable_Vardo},
                                         {0x2a9c, &DeviceInfoTable_Bixa1II},
                                         {0, nullptr}};

const AbilityRow_07 sax07_tbl[] = {
    {0x2a63, &SAX_Bixa1}, {0x2a6c, &SAX_Quill2}, {0x2a6f, &SAX_Vardo}, {0x2a9c, &SAX_Bixa1II}, {0, nullptr}};

// 0x2a9c reuses the Bixa1 list, which fits because its ability record also points at
// ResList_Bixa1.
const ResolutionRow_07 resinfo_tbl[] = {{0x2a63, ResInfo_Bixa1},
                                        {0x2a6c, ResInfo_Quill2},
                                        {0x2a6f, ResInfo_Vardo},
                                        {0x2a9c, ResInfo_Bixa1},
                                        {0, nullptr}};

}  // extern "C"
