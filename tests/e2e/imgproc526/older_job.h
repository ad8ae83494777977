// One job of libdraviximg526 over generated files: a parameter file with the gamma
// lookup tables and a P file whose 0x8001 table swaps R and B.
#ifndef DRAVIX_TESTS_OLDER_JOB_H
#define DRAVIX_TESTS_OLDER_JOB_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/imgproc/imgproc_lib.h"
// The declarations only this library has, once they live in a header of their own.
#if __has_include("dravix_imgproc526.h")
#include "dravix_imgproc526.h"
#endif
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

namespace older_job {

namespace fx = dravix::fixtures;

// Two grid points per axis; point (i1, i2, i3) holds (i3, i2, i1) x 65535.
inline fx::PTable SwapTable(uint16_t word) {
  fx::PTable t{word, 2, {}};
  for (uint32_t i = 0; i < 2; ++i)
    for (uint32_t j = 0; j < 2; ++j)
      for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t v : {k, j, i}) t.data.push_back(static_cast<uint16_t>(v * 65535u));
  return t;
}

struct Files {
  fx::GammaLutFault gammaFault = fx::GammaLutFault::kNone;
  bool gammaModules = true;
  fx::PFault pFault = fx::PFault::kNone;
  const fx::SmacSpec* smoothing = nullptr;  // in place of the default smoothing block
};

struct Job {
  explicit Job(const Files& files = {}, const std::string& product = "KT683") : lib("draviximg526") {
    std::vector<fx::ModuleSpec> modules = fx::DefaultFilterModules(product);
    for (auto& m : modules)
      if (m.id == 0x10F00 && files.smoothing) m.products[0].sub = fx::SmacSubBlock(*files.smoothing);
    if (files.gammaModules)
      for (auto& m : fx::DefaultGammaLutModules(product, files.gammaFault)) modules.push_back(std::move(m));
    const std::string base = dir.path() + "/QRT" + product.substr(2);
    EXPECT_TRUE(fx::WriteBytes(base + ".DAT", fx::BuildParameterFile(modules)));
    EXPECT_TRUE(fx::WriteBytes(base + "P.DAT", fx::BuildPFile({SwapTable(0x8001)}, files.pFault)));
    model = product + " series";
    s->modelName = model.c_str();
    s->paramDir = dir.path().c_str();
    s->pFileDir = dir.path().c_str();
    s->outResolution = 300;
    s->scanResX = s->scanResY = 300;
    s->userGamma = 1.8;
    for (int i = 0; i < 65536; ++i) {
      s->userTone[0][i] = static_cast<uint16_t>(i);
      s->userTone[1][i] = static_cast<uint16_t>(65535 - i);
      s->userTone[2][i] = static_cast<uint16_t>(i / 2);
    }
    s->channels = 3;
    s->bits = 8;
    Size(8, 4, 8, 4);
  }
  void Size(int wi, int hi, int wo, int ho) {
    s->cropInWidth = wi, s->cropInHeight = hi, s->cropOutWidth = wo, s->cropOutHeight = ho;
    s->fullWidth = wi, s->fullHeight = hi, s->fullOutWidth = wo;
    s->scanAreaWidth = wi, s->scanAreaHeight = hi;
  }
  int32_t Init() {
    int32_t rc = IMG_FN(lib, VrexImgProcWorkInit)(s.get(), &work);
    if (rc) return rc;
    return IMG_FN(lib, VrexImgProcModInit)(work);
  }
  ~Job() {
    if (work) IMG_FN(lib, VrexImgProcTerminate)(work);
  }
  std::vector<std::vector<uint8_t>> Take(size_t bytes) {
    std::vector<std::vector<uint8_t>> lines;
    auto get = IMG_FN(lib, VrexImgProcCorrectGet);
    void* p = nullptr;
    while (get(&p, work) == 0 && p) {
      auto* b = static_cast<const uint8_t*>(p);
      lines.emplace_back(b, b + bytes);
    }
    IMG_FN(lib, VrexImgProcCorrectComplete)(work);
    return lines;
  }

  ImgLib lib;
  TempDir dir;
  std::string model;
  std::unique_ptr<ProcSettings> s = NewSettings();
  ProcWork* work = nullptr;
};

}  // namespace older_job

#endif
