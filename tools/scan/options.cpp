/*
 * Turns the command line into an Options record, one argument at a time from left to right, and
 * converts inch measurements into whole device units. parseOptions hands numeric text to the
 * strict helpers, which reject trailing characters and out-of-range values, and it stops at the
 * first refusal with a message as its result. Options set before that point stay changed, so the
 * record is meaningful only when the returned text is empty. A repeated option overwrites its
 * earlier value.
 */
#include "tools/scan/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace dravix::scan {

namespace {

// A whole decimal or 0x-prefixed number in [lo, hi], nothing after it.
bool parseInteger(const char* text, long lo, long hi, int32_t* out) {
  // strtol reports overflow only through errno and never clears it, so a stale error would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 0);
  if (end == text || *end != 0 || errno != 0 || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Four finite numbers separated by commas (NaN and infinities are refused).
bool parseArea(const char* text, double area[4]) {
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    errno = 0;
    char* end = nullptr;
    area[i] = std::strtod(p, &end);
    // The character after each number must be a comma for the first three and the terminator for
    // the fourth, so "0,0,8.5" fails at its third number and "0,0,8.5,11,2" at its fourth.
    if (end == p || errno != 0 || !std::isfinite(area[i]) || *end != (i < 3 ? ',' : 0)) return false;
    p = end + 1;
  }
  return area[0] >= 0 && area[1] >= 0 && area[2] > 0 && area[3] > 0;
}

std::string refused(const std::string& option, const char* value, const char* expected) {
  return "option " + option + " cannot take '" + value + "': " + expected;
}

}  // namespace

bool inchesToUnits(double inches, double unitsPerInch, int32_t* units) {
  // Rounding comes before the range check, so 8.27 inches at 300 units per inch, about 2481, gives
  // 2481. The check must precede the cast, because converting an out-of-range double to an integer
  // is undefined.
  const double v = std::nearbyint(inches * unitsPerInch);
  if (!std::isfinite(v) || v < 0 || v > static_cast<double>(std::numeric_limits<int32_t>::max())) return false;
  *units = static_cast<int32_t>(v);
  return true;
}

std::string parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      // Parsing goes on after help, so a bad later argument still yields an error.
      o->help = true;
      continue;
    }
    if (a == "--gray") {
      o->gray = true;
      continue;
    }
    if (a == "--raw") {
      o->correct = false;
      continue;
    }
    // Each name here needs a branch below; without one, the option and its value would be accepted
    // and silently dropped.
    static const char* const kWithValue[] = {"--lib", "--product", "--dpi", "--bits", "--feeder", "--area", "--out"};
    bool known = false;
    for (const char* k : kWithValue) known = known || a == k;
    if (!known) return "unknown option '" + a + "'";
    if (i + 1 >= argc) return "option " + a + " needs a value";
    // The next argument is taken whatever it looks like: "--out --gray" names the file "--gray"
    // and leaves gray unset.
    const char* v = argv[++i];
    if (a == "--lib") {
      o->library = v;
    } else if (a == "--product") {
      if (!parseInteger(v, 0, 0xFFFF, &o->product))
        return refused(a, v, "a USB product id such as 0x2ac3");
    } else if (a == "--dpi") {
      if (!parseInteger(v, 1, 65535, &o->dpi)) return refused(a, v, "a resolution of 1 to 65535 dpi");
    } else if (a == "--bits") {
      // The range check alone would let 9 to 15 through.
      if (!parseInteger(v, 8, 16, &o->bits) || (o->bits != 8 && o->bits != 16))
        return refused(a, v, "8 or 16");
    } else if (a == "--feeder") {
      if (!parseInteger(v, 1, 100000, &o->pages)) return refused(a, v, "a page count of 1 or more");
      o->feeder = true;
    } else if (a == "--area") {
      if (!parseArea(v, o->area))
        return refused(a, v, "four finite numbers L,T,W,H in inches, L and T 0 or more, W and H above 0");
      o->areaGiven = true;
    } else if (a == "--out") {
      if (*v == 0) return refused(a, v, "a file name");
      o->output = v;
    }
  }
  return {};
}

// The defaults quoted in this text are typed by hand and must follow the initializers in Options.
void printUsage() {
  std::printf(
      "usage: dravix-scan [options]\n"
      "  --lib PATH        driver library (default: the one of this install that carries\n"
      "                    the product id)\n"
      "  --product ID      product id of the emulated model (default 0x2ac3)\n"
      "  --dpi N           resolution (default 300)\n"
      "  --gray            gray instead of colour\n"
      "  --bits 8|16       bits per sample (default 8)\n"
      "  --feeder N        scan N pages from the document feeder\n"
      "  --area L,T,W,H    scan area in inches (default the chosen source's whole area)\n"
      "  --out FILE        output file (default scan.pnm; feeder pages get -1, -2, ...);\n"
      "                    the corrected page goes beside it as FILE-corrected.pnm\n"
      "  --raw             no image processing\n");
}

}  // namespace dravix::scan
