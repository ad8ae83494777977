// The scan request of one page and the page-end record.
#ifndef DRAVIX_CORE_SCAN_RECORDS_H
#define DRAVIX_CORE_SCAN_RECORDS_H

#include <cstdint>

// Device source codes of SCANPARAMETER::Source.
enum ScanSource : uint8_t {
  kSourceFlatbed = 0,
  kSourceFeeder = 1,
  kSourceFilm = 2,
  kSourceFeederDuplex = 3,
  kSourceFeederDuplex2 = 4,
};

struct SCANPARAMETER {
  uint16_t XResolution;
  uint16_t YResolution;
  uint32_t Left;
  uint32_t Top;
  uint32_t Width;
  uint32_t Height;
  uint8_t Source;
  uint8_t BitsPerPixel;
  uint8_t Byte22;        // 0xFF as built by the exported layer
  uint8_t FilmFlag;      // byte 23
  uint8_t FilmType;      // byte 24
  uint8_t Option25;      // byte 25
  uint8_t Option26;      // byte 26
  uint8_t ScanMode;      // byte 27
  uint8_t ModeBytes[9];  // bytes 28-36
  uint8_t Byte37;
  uint8_t Output16Bit;  // byte 38
  uint8_t Tail[5];      // bytes 39-43
};

struct DIRECTIONCONTROL {
  uint8_t Byte0[3];
  uint8_t NextPage;  // byte 3
  uint8_t Byte4;
  uint8_t Cancel;  // byte 5
  uint8_t Byte6[2];
};

// 1 for the feeder source codes 1 and 3.
int ADFOrNot(uint8_t source);

#endif
