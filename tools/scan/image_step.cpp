/*
 * Runs scanned lines through a dlopened image-processing engine and writes the result as an 8-bit
 * PNM file. The calls go in order: load() binds the entry points, prepare() fills settings_ and
 * lets the engine choose the scan resolutions, then each page takes beginPage(), line() for each
 * raw line, and finishPage(). A line passes through the base chain first, and whatever that yields
 * goes through sendCrop() to the file. The engine's per-page state is work_; a null work_ means no
 * page is open, and an engine or write failure during a page brings it back to that through
 * endPage().
 */
#include "tools/scan/image_step.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>

#include "imgproc/engine/profile.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

namespace dravix::scan {

// Entry points looked up at run time. decltype takes each pointer's type from the engine's header
// without linking against the library. The struct is complete only in this file, so the
// constructor and destructor that handle api_ are defined here too.
struct ImageStep::Api {
  decltype(&VrexParamSetOptionColor) optionColor;
  decltype(&VrexParamSetOptionResolution) optionResolution;
  decltype(&VrexParamSetOptionScanArea) optionScanArea;
  decltype(&VrexParamSetOptionGammaTable) optionGammaTable;
  decltype(&VrexImgProcWorkInit) workInit;
  decltype(&VrexImgProcModInit) modInit;
  decltype(&VrexImgProcCorrectSetBase) setBase;
  decltype(&VrexImgProcCorrectSetCrop) setCrop;
  decltype(&VrexImgProcCorrectGet) get;
  decltype(&VrexImgProcCorrectComplete) complete;
  decltype(&VrexImgProcGetHistogram) histogram;
  decltype(&VrexImgProcTerminate) terminate;
};

namespace {

// Looks up one symbol and names it on stderr when it is absent. F is deduced from the Api member,
// so the cast always matches the declared signature.
template <typename F>
bool bind(void* lib, F& f, const char* name) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  if (!f) std::fprintf(stderr, "dravix-scan: the image-processing library has no %s\n", name);
  return f != nullptr;
}

// The model rows of the engine name the model by its series ("KW693 series"), the
// name the emulated model carries; the first row whose prefix the name starts with is
// the one the engine itself picks.
const img::ModelFileRow* rowOf(const std::string& model) {
  // A name shorter than the prefix cannot match, because compare() then sees strings of different
  // length.
  for (const img::ModelFileRow& row : img::kModelFileTable)
    if (model.compare(0, std::strlen(row.prefix), row.prefix) == 0) return &row;
  return nullptr;
}

// Device units at `dpi`: rounded to the nearest pixel, or, for a far edge, down to the
// pixel that still lies on the source (a rounded-up edge would reach past the glass).
int32_t atDpi(int64_t units, int32_t dpi, uint32_t unitsPerInch, bool edge) {
  // The product is formed in 64 bits, and the units must not be negative. With 1200 units per
  // inch, 2551 units at 300 dpi are 637.75 pixels: 638 when rounded, 637 as a far edge.
  const uint64_t scaled = static_cast<uint64_t>(units) * static_cast<uint32_t>(dpi);
  return static_cast<int32_t>(edge ? scaled / unitsPerInch : (scaled + unitsPerInch / 2) / unitsPerInch);
}

// Output size of a delivered size at another resolution, rounded to nearest.
int32_t rescale(uint32_t size, int32_t to, int32_t from) {
  // Adding half the divisor rounds to nearest: 2481 pixels from 600 to 300 dpi are 1240.5 and give
  // 1241. `from` must be positive, which beginPage() checks before calling.
  return static_cast<int32_t>((uint64_t{size} * static_cast<uint32_t>(to) + static_cast<uint32_t>(from) / 2) /
                              static_cast<uint32_t>(from));
}

}  // namespace

// Needs only the model table, so it can be asked before load().
bool ImageStep::hasModel(const std::string& model) {
  const img::ModelFileRow* row = rowOf(model);
  return row && row->pFile;
}

// Zeroing the settings gives a known value to the fields prepare() does not set, and makes both
// scan resolutions read 0 until then.
ImageStep::ImageStep() : api_(std::make_unique<Api>()), settings_(std::make_unique<ProcSettings>()) {
  std::memset(settings_.get(), 0, sizeof(ProcSettings));
}

ImageStep::~ImageStep() {
  // The page must end before dlclose, since terminate is code inside the library.
  endPage();
  if (lib_) dlclose(lib_);
}

bool ImageStep::load(const std::string& library) {
  lib_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib_) {
    std::fprintf(stderr, "dravix-scan: cannot load %s: %s\n", library.c_str(), dlerror());
    return false;
  }
  Api& a = *api_;
  // Stops at the first missing symbol. The library stays open in lib_ either way, and the
  // destructor closes it.
  return bind(lib_, a.optionColor, "VrexParamSetOptionColor") &&
         bind(lib_, a.optionResolution, "VrexParamSetOptionResolution") &&
         bind(lib_, a.optionScanArea, "VrexParamSetOptionScanArea") &&
         bind(lib_, a.optionGammaTable, "VrexParamSetOptionGammaTable") &&
         bind(lib_, a.workInit, "VrexImgProcWorkInit") && bind(lib_, a.modInit, "VrexImgProcModInit") &&
         bind(lib_, a.setBase, "VrexImgProcCorrectSetBase") && bind(lib_, a.setCrop, "VrexImgProcCorrectSetCrop") &&
         bind(lib_, a.get, "VrexImgProcCorrectGet") && bind(lib_, a.complete, "VrexImgProcCorrectComplete") &&
         bind(lib_, a.histogram, "VrexImgProcGetHistogram") && bind(lib_, a.terminate, "VrexImgProcTerminate");
}

// Reports an engine error and ends the page, so later line() and finishPage() calls return false
// instead of using a terminated work_.
bool ImageStep::fail(const char* what, int32_t rc) {
  std::fprintf(stderr, "dravix-scan: image processing: %s failed (%d, 0x%08x): %s\n", what, rc,
               static_cast<uint32_t>(rc), dravix_imgproc_result_text(rc));
  endPage();
  return false;
}

bool ImageStep::prepare(const ImageRequest& r, const ApiAbilityRecord& ability) {
  const img::ModelFileRow* row = rowOf(r.modelName);
  if (!row || !row->pFile) {
    std::fprintf(stderr, "dravix-scan: image processing: no model row for %s\n", r.modelName.c_str());
    return false;
  }
  // The model's default parameter file and colour-conversion file, as the fixture
  // writer makes them, beside the images.
  paramDir_ = r.fileDir;
  const std::string paramFile = paramDir_ + "/" + row->paramFile, pFile = paramDir_ + "/" + row->pFile;
  if (!fixtures::WriteBytes(paramFile, fixtures::DefaultParameterFile(row->product)) ||
      !fixtures::WriteBytes(pFile, fixtures::DefaultPFile())) {
    std::fprintf(stderr, "dravix-scan: image processing: cannot write %s\n", paramFile.c_str());
    return false;
  }
  // The settings hold bare pointers into model_ and paramDir_, so both strings must stay unchanged
  // while settings_ is in use.
  model_ = r.modelName;
  ProcSettings& s = *settings_;
  s.modelName = model_.c_str();
  s.paramDir = s.pFileDir = paramDir_.c_str();
  s.source = r.feeder ? 1 : 0;
  s.scanKind = 0;  // a final scan
  s.colorMode = r.gray ? 2 : 0;
  s.outResolution = r.dpi;
  // A record without a conversion resolution counts as 1 unit per inch, which keeps the divisions
  // below defined.
  const uint32_t unitsPerInch = ability.conversion_resolution ? ability.conversion_resolution : 1;
  s.offsetH = atDpi(r.area[0], r.dpi, unitsPerInch, false);
  s.offsetV = atDpi(r.area[1], r.dpi, unitsPerInch, false);
  // The size is the far edge minus the offset, not the width converted by itself, so the two
  // cannot add up past the edge. At 1200 units per inch and 300 dpi, left 2 and width 1000 give
  // offset 1, far edge 250 and width 249. The sum is taken in 64 bits because left plus width may
  // exceed int32_t.
  s.areaWidth = s.targetWidth = atDpi(int64_t{r.area[0]} + r.area[2], r.dpi, unitsPerInch, true) - s.offsetH;
  s.areaHeight = s.targetHeight = atDpi(int64_t{r.area[1]} + r.area[3], r.dpi, unitsPerInch, true) - s.offsetV;
  if (s.areaWidth <= 0 || s.areaHeight <= 0) {
    std::fprintf(stderr, "dravix-scan: image processing: the area is less than a pixel at %d dpi\n", r.dpi);
    return false;
  }
  s.gammaMode = 0;
  s.userGamma = 1.0;
  // Identity tables: with userGamma 1.0, the user's tone step is given nothing to change.
  for (auto& tone : s.userTone)
    for (uint32_t i = 0; i < 65536; ++i) tone[i] = static_cast<uint16_t>(i);
  s.channels = r.gray ? 1 : 3;
  s.bits = 16;  // the crop chain works on 16-bit samples; 8-bit scans are widened
  s.unsharpMask = 1;
  s.moireReduction = 0;

  // Colour and resolution are set first because the trimming below reads scanResX and scanResY;
  // the scan-area call follows it so that the engine sees the trimmed size.
  const int32_t oneChannel = api_->optionColor(&s);
  api_->optionResolution(&s, &ability);
  // With a resize the engine scans the area at its own resolution, each size rounded;
  // a pixel that rounding would carry past the source's edge is left out.
  const ApiSourceRecord& source = r.feeder ? ability.feeder : ability.flatbed;
  // Repeats the rounding of offset and size at the scan resolution, then converts the sum back to
  // device units. Take a source 1002 units wide at 1200 per inch, 200 dpi output and a 300 dpi
  // scan: 167 pixels become 250.5, rounded to 251, which is 1004 units and too far. 166 pixels
  // become 249, or 996 units, and fit.
  const auto pastEdge = [&](int32_t offset, int32_t size, int32_t scanRes, uint32_t extent) {
    if (scanRes <= 0) return false;
    const int64_t out = s.outResolution;
    const int64_t scanned = (int64_t{scanRes} * offset + out / 2) / out + (int64_t{scanRes} * size + out / 2) / out;
    return (scanned * unitsPerInch + scanRes / 2) / scanRes > int64_t{extent};
  };
  // Target and area sizes shrink together, so trimming introduces no scaling of its own, and at
  // least one pixel is left.
  while (s.areaWidth > 1 && pastEdge(s.offsetH, s.areaWidth, s.scanResX, source.width))
    s.targetWidth = --s.areaWidth;
  while (s.areaHeight > 1 && pastEdge(s.offsetV, s.areaHeight, s.scanResY, source.height))
    s.targetHeight = --s.areaHeight;
  if (api_->optionScanArea(&s, &ability) != 0) {
    std::fprintf(stderr, "dravix-scan: image processing: the area does not fit the source\n");
    return false;
  }
  api_->optionGammaTable(&s);
  std::printf("  image processing: %s (%s, %s), scan at %d x %d dpi for %d dpi output, %s delivered, gamma %.2f\n",
              model_.c_str(), row->paramFile, row->pFile, s.scanResX, s.scanResY, s.outResolution,
              oneChannel ? "one channel" : "three channels", s.effectiveGamma);
  return true;
}

int32_t ImageStep::scanResX() const { return settings_->scanResX; }
int32_t ImageStep::scanResY() const { return settings_->scanResY; }

bool ImageStep::beginPage(const std::string& file, uint32_t width, uint32_t lines, int32_t bits) {
  // Drops a page that was left open, so its work_ is terminated before a new one is made.
  endPage();
  ProcSettings& s = *settings_;
  if (width == 0 || lines == 0 || width > 0x7FFFFFFF || lines > 0x7FFFFFFF || s.scanResX <= 0 || s.scanResY <= 0)
    return false;
  width_ = width;
  bits_ = static_cast<uint32_t>(bits);
  channels_ = static_cast<uint32_t>(s.channels);
  // The engine works on what the driver delivers; the output is that page at the
  // output resolution (the resize stage makes up a difference of resolutions).
  s.scanAreaWidth = s.cropInWidth = s.fullWidth = static_cast<int32_t>(width);
  s.scanAreaHeight = s.cropInHeight = s.fullHeight = static_cast<int32_t>(lines);
  s.cropOutWidth = s.fullOutWidth = rescale(width, s.outResolution, s.scanResX);
  s.cropOutHeight = rescale(lines, s.outResolution, s.scanResY);
  outWidth_ = static_cast<uint32_t>(s.cropOutWidth);
  outLines_ = static_cast<uint32_t>(s.cropOutHeight);
  written_ = baseLines_ = 0;
  // Counted in samples, not bytes; line() takes the length of a raw line from this size.
  wide_.assign(size_t{width} * channels_, 0);

  int32_t rc = api_->workInit(&s, &work_);
  if (rc != 0) return fail("VrexImgProcWorkInit", rc);
  if ((rc = api_->modInit(work_)) != 0) return fail("VrexImgProcModInit", rc);
  file_ = file;
  out_ = std::make_unique<CheckedFile>();
  // The header announces outLines_ before any line exists, so finishPage() has to bring the file
  // to that count. The largest sample is 255 because the crop chain delivers 8-bit samples.
  if (!out_->open(file) || !out_->header(channels_ == 1, outWidth_, outLines_, 255)) return writeFailed();
  return true;
}

// Feeds one base-chain line to the crop chain and writes every line that comes out, which may be
// none or several when the page is resized.
bool ImageStep::sendCrop(const void* line) {
  const int32_t rc = api_->setCrop(line, work_);
  if (rc != 0) return fail("VrexImgProcCorrectSetCrop", rc);
  const size_t bytes = size_t{outWidth_} * channels_;
  void* p = nullptr;
  bool ok = true;
  while (api_->get(&p, work_) == 0 && p) {
    // After a failed write, or once the announced lines are in the file, the loop still drains the
    // chain and counts, but writes nothing. written_ can therefore exceed outLines_.
    if (written_ < outLines_ && ok) ok = out_->write(p, bytes);
    ++written_;
  }
  // Comes before writeFailed(), which terminates work_.
  api_->complete(work_);
  return ok ? true : writeFailed();
}

// `raw` must hold width times channels samples of the page's depth, with 16-bit ones in host byte
// order. The caller therefore passes the line before swapping bytes for its own file.
bool ImageStep::line(const uint8_t* raw) {
  if (!work_) return false;
  if (bits_ == 16) {
    std::memcpy(wide_.data(), raw, wide_.size() * 2);
  } else {
    // Multiplying by 257 repeats the byte in both halves, so the full range is kept: 0 stays 0,
    // 128 becomes 32896 and 255 becomes 65535.
    for (size_t i = 0; i < wide_.size(); ++i) wide_[i] = static_cast<uint16_t>(raw[i] * 257);
  }
  // The base chain (peak-and-valley smoothing, when the mode has it) may hold lines back
  // or hand out several; each line it yields goes on through the crop chain.
  int32_t rc = api_->setBase(wide_.data(), work_);
  if (rc != 0) return fail("VrexImgProcCorrectSetBase", rc);
  // Both chains share work_ and the same get and complete calls. The base lines are therefore
  // copied out and completed before the first of them enters the crop chain.
  held_.clear();
  const size_t bytes = wide_.size() * 2;
  void* p = nullptr;
  while (api_->get(&p, work_) == 0 && p) {
    const auto* b = static_cast<const uint8_t*>(p);
    held_.emplace_back(b, b + bytes);
  }
  api_->complete(work_);
  for (const auto& smoothed : held_) {
    ++baseLines_;
    if (!sendCrop(smoothed.data())) return false;
  }
  return true;
}

bool ImageStep::finishPage() {
  if (!work_) return false;
  std::vector<uint32_t> h16(5 * 256), h8(5 * 256);
  uint64_t counted = 0;
  // Read while work_ still exists; the sum only decides which text is printed below.
  if (api_->histogram(h16.data(), h8.data(), work_) == 0)
    for (uint32_t v : h8) counted += v;
  const ProcSettings& s = *settings_;
  // These two flags only word the report; they do not switch any stage on or off.
  const bool smoothing = s.colorMode == 0 && s.scanResY <= 600;
  const bool resize = s.cropInWidth != s.cropOutWidth || s.cropInHeight != s.cropOutHeight;
  std::printf("  image processing: %u scanned lines -> %u through the base chain -> %u corrected lines\n",
              s.cropInHeight, baseLines_, written_);
  std::printf("    stages: %sgamma 2.2, 3-D table colour conversion, gamma 1/2.2, user gamma, 16 to 8 bits, "
              "%sunsharp mask\n",
              smoothing ? "peak-and-valley smoothing, " : "", resize ? "resize, " : "");
  std::printf("    histograms: %s\n", counted ? "collected" : "none (the engine collects them for previews only)");
  const bool complete = written_ >= outLines_;
  if (!complete) {
    // Lines the chain did not yield are written white, so the file stays whole; the
    // run still fails.
    std::vector<uint8_t> white(size_t{outWidth_} * channels_, 0xFF);
    for (uint32_t y = written_; y < outLines_; ++y)
      if (!out_->write(white.data(), white.size())) return writeFailed();
    std::fprintf(stderr, "dravix-scan: image processing yielded %u of the %u lines it announced\n", written_,
                 outLines_);
  }
  // Closed explicitly so that a failed flush is reported; endPage() would only drop the file
  // without checking it.
  if (!out_->close()) return writeFailed();
  std::printf("  wrote %s: %u x %u pixels, %s, 8 bits per sample\n", file_.c_str(), outWidth_, outLines_,
              channels_ == 1 ? "gray" : "colour");
  endPage();
  return complete;
}

// Prints the message before endPage(), which destroys out_ and the error text it holds.
bool ImageStep::writeFailed() {
  std::fprintf(stderr, "dravix-scan: %s\n", out_ ? out_->error().c_str() : "cannot write the corrected page");
  endPage();
  return false;
}

// Safe to repeat, as both members are empty afterwards. It keeps settings_ and the loaded library,
// so another page can begin without a new prepare().
void ImageStep::endPage() {
  if (work_) api_->terminate(work_);
  work_ = nullptr;
  out_.reset();
}

}  // namespace dravix::scan
