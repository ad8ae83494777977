// The demo front end's command line: every value checked, every refusal naming the
// option and the value it could not take.
#ifndef DRAVIX_TOOLS_SCAN_OPTIONS_H
#define DRAVIX_TOOLS_SCAN_OPTIONS_H

#include <cstdint>
#include <string>

namespace dravix::scan {

struct Options {
  std::string library;  // empty: the deliverable that carries the product id
  int32_t product = 0x2ac3;
  int32_t dpi = 300;
  bool gray = false;
  int32_t bits = 8;
  bool feeder = false;
  int32_t pages = 1;
  bool areaGiven = false;  // without --area: the chosen source's whole area
  double area[4] = {};     // left, top, width, height in inches
  std::string output = "scan.pnm";
  bool correct = true;
  bool help = false;
};

// Parses argv into *o. Returns an empty text on success, else the usage error.
std::string parseOptions(int argc, char** argv, Options* o);

void printUsage();

// inches x units_per_inch rounded to the nearest unit; false when the result is not a
// value 0..2^31-1 (the driver's area arguments are 32-bit).
bool inchesToUnits(double inches, double unitsPerInch, int32_t* units);

}  // namespace dravix::scan

#endif
