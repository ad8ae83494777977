// The image-processing step of the demo front end: takes the scanned lines of a page
// through the image-processing engine (libdraviximg601, loaded with dlopen) and writes
// the corrected page beside the raw one.
#ifndef DRAVIX_TOOLS_SCAN_IMAGE_STEP_H
#define DRAVIX_TOOLS_SCAN_IMAGE_STEP_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dravix_driver.h"
#include "dravix_imgproc.h"
#include "tools/scan/checked_file.h"

namespace dravix::scan {

struct ImageRequest {
  std::string modelName;  // the emulated model's series name, e.g. "KW693 series"
  std::string fileDir;    // where the default parameter file and P file are written
  int32_t dpi = 300;
  bool gray = false;
  bool feeder = false;
  int32_t area[4] = {};  // left, top, width, height in the driver's units (the ability
                         // record's conversion resolution per inch)
};

class ImageStep {
 public:
  ImageStep();
  ~ImageStep();
  ImageStep(const ImageStep&) = delete;
  ImageStep& operator=(const ImageStep&) = delete;

  // True when the engine has a row with a colour-conversion file for the model.
  static bool hasModel(const std::string& modelName);
  // Loads the engine from `library`; false (with a message) when it cannot be used.
  bool load(const std::string& library);
  // Writes the model's default files and runs the option calls. On success the scan
  // resolutions the engine chose are in scanResX() and scanResY().
  bool prepare(const ImageRequest& request, const ApiAbilityRecord& ability);
  int32_t scanResX() const;
  int32_t scanResY() const;

  // One page: the delivered geometry, then each raw line in the driver's sample order,
  // then finish, which prints what was done. A false result ends the step for this page.
  bool beginPage(const std::string& file, uint32_t width, uint32_t lines, int32_t bits);
  bool line(const uint8_t* raw);
  bool finishPage();

 private:
  struct Api;
  bool fail(const char* what, int32_t rc);
  void endPage();
  bool sendCrop(const void* line);
  bool writeFailed();

  void* lib_ = nullptr;
  std::unique_ptr<Api> api_;
  std::unique_ptr<ProcSettings> settings_;
  std::string model_, paramDir_;
  ProcWork* work_ = nullptr;
  std::unique_ptr<CheckedFile> out_;
  std::string file_;
  uint32_t width_ = 0, bits_ = 8, channels_ = 3;
  uint32_t outWidth_ = 0, outLines_ = 0, written_ = 0, baseLines_ = 0;
  std::vector<uint16_t> wide_;
  std::vector<std::vector<uint8_t>> held_;
};

}  // namespace dravix::scan

#endif
