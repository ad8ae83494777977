// libdraviximg526's parameter file through a job of its exported Vrex* functions: the
// gamma lookup-table sub-blocks and the colour-masking matrix with the filter modules.
// Byte 0 picks the job's settings (bit 0 preview, bit 1 gray, bit 2 unsharp mask, bit 3
// a feeder source, bit 4 user gamma on finals); the rest is the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "dravix_imgproc.h"
#include "fuzz/support/fuzz_target.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

namespace {

namespace fx = dravix::fixtures;
using dravix_fuzz::Bytes;

// Turns each fuzz input into one image-processing job against the shared library. The input's tail
// is written to disk as the parameter file, beside a fixed P file, and its first byte chooses the
// settings. The job then follows the library's call order: gamma option, work set-up, module
// set-up, the three chains line by line, histogram, terminate. The bound entry points and the job
// directory are made once and shared by later inputs, so only the parameter file and the settings
// change. Seeds come from well-formed files built by the fixture writer.
constexpr const char* kProduct = "KT683";
constexpr int kWidth = 12, kHeight = 6;

struct Engine {
  decltype(&VrexImgProcWorkInit) workInit;
  decltype(&VrexImgProcModInit) modInit;
  decltype(&VrexParamSetOptionGammaTable) gammaTable;
  decltype(&VrexImgProcCorrectSetBase) setBase;
  decltype(&VrexImgProcCorrectSetFull) setFull;
  decltype(&VrexImgProcCorrectSetCrop) setCrop;
  decltype(&VrexImgProcCorrectGet) get;
  decltype(&VrexImgProcCorrectComplete) complete;
  decltype(&VrexImgProcGetHistogram) histogram;
  decltype(&VrexImgProcTerminate) terminate;
};

// The library is opened and its entries looked up by name on the first call; later inputs reuse
// the same table.
const Engine& engine() {
  static const Engine e = [] {
    void* lib = dravix_fuzz::OpenLibrary("libdraviximg526.so");
    Engine x{};
    dravix_fuzz::Bind(lib, x.workInit, "VrexImgProcWorkInit");
    dravix_fuzz::Bind(lib, x.modInit, "VrexImgProcModInit");
    dravix_fuzz::Bind(lib, x.gammaTable, "VrexParamSetOptionGammaTable");
    dravix_fuzz::Bind(lib, x.setBase, "VrexImgProcCorrectSetBase");
    dravix_fuzz::Bind(lib, x.setFull, "VrexImgProcCorrectSetFull");
    dravix_fuzz::Bind(lib, x.setCrop, "VrexImgProcCorrectSetCrop");
    dravix_fuzz::Bind(lib, x.get, "VrexImgProcCorrectGet");
    dravix_fuzz::Bind(lib, x.complete, "VrexImgProcCorrectComplete");
    dravix_fuzz::Bind(lib, x.histogram, "VrexImgProcGetHistogram");
    dravix_fuzz::Bind(lib, x.terminate, "VrexImgProcTerminate");
    return x;
  }();
  return e;
}

// The P file is written once, on first use. The string is static, so the c_str() pointers that
// runJob stores in the settings outlive the job.
const std::string& jobDir() {
  static const std::string dir = [] {
    const std::string d = dravix_fuzz::ScratchDir() + "/engine526";
    std::filesystem::create_directories(d);
    fx::WriteBytes(d + "/QRT683P.DAT", fx::DefaultPFile());
    return d;
  }();
  return dir;
}

// Pulls at most 24 lines (4 * 6) and stops early on a nonzero result or a null line, so a get call
// that keeps succeeding cannot hang the run. The complete call follows in each case.
void drain(const Engine& e, ProcWork* work) {
  void* p = nullptr;
  for (int i = 0; i < 4 * kHeight && e.get(&p, work) == 0 && p; ++i) {
  }
  e.complete(work);
}

void runJob(uint8_t bits) {
  const Engine& e = engine();
  // The settings hold three tone tables of 65536 entries, too much to put on the stack. Clearing
  // them first gives zero to each field not set below.
  auto s = std::make_unique<ProcSettings>();
  std::memset(s.get(), 0, sizeof(ProcSettings));
  const bool gray = bits & 2;
  s->modelName = "KT683 series";
  s->paramDir = s->pFileDir = jobDir().c_str();
  // A nonzero scanKind opens the full-area chain; with 0, VrexImgProcCorrectSetFull returns -128.
  s->scanKind = (bits & 1) ? 2 : 0;
  s->colorMode = gray ? 2 : 0;
  s->olderUnsharpMask = (bits & 4) ? 1 : 0;
  s->source = (bits & 8) ? 1 : 0;
  s->gammaMode = (bits & 16) ? 2 : 0;
  s->outResolution = 300;
  s->scanResX = s->scanResY = 300;
  s->scanAreaWidth = kWidth, s->scanAreaHeight = kHeight;
  s->fullWidth = kWidth, s->fullHeight = kHeight, s->fullOutWidth = kWidth;
  s->cropInWidth = kWidth, s->cropInHeight = kHeight, s->cropOutWidth = kWidth, s->cropOutHeight = kHeight;
  s->userGamma = 1.8;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 65536; ++i) s->userTone[c][i] = static_cast<uint16_t>(i);
  s->channels = 3;
  s->bits = 8;
  s->bwThresholdCrop = s->bwThresholdFull = 128;
  e.gammaTable(s.get());

  ProcWork* work = nullptr;
  // Terminate is reached only with a work that was handed out, so a refused set-up ends the job
  // here.
  if (e.workInit(s.get(), &work) != 0 || work == nullptr) return;
  // When the modules do not start, the lines and the histogram are skipped but terminate still
  // runs.
  if (e.modInit(work) == 0) {
    std::vector<uint8_t> line(size_t{kWidth} * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i * 37 + y * 11);
      e.setBase(line.data(), work);
      drain(e, work);
      e.setFull(line.data(), work);
      drain(e, work);
      e.setCrop(line.data(), work);
      drain(e, work);
    }
    uint32_t h16[5 * 256], h8[5 * 256];
    e.histogram(h16, h8, work);
  }
  e.terminate(work);
}

// The gamma lookup modules with short tables (the fuzzer's inputs stay small), each
// entry `bytes` wide.
std::vector<fx::ModuleSpec> shortGammaModules(uint32_t bytes) {
  std::vector<fx::ModuleSpec> modules;
  for (uint32_t module : {0x10700u, 0x10E00u}) {
    std::vector<fx::GammaLutEntry> entries;
    for (char letter : {'R', 'G', 'B', 'M'}) {
      fx::GammaLutEntry g;
      g.letter = letter;
      g.bytesPerEntry = bytes;
      // Two- and four-byte tables rise in steps of 1024, from 0 to 64512 at v = 63.
      for (uint32_t v = 0; v < 64; ++v) g.table.push_back(v * 1024 % (bytes == 1 ? 256 : 65536));
      entries.push_back(std::move(g));
    }
    modules.push_back({module, 0, {{kProduct, 0x1080, 0, 0, fx::GammaLutSubBlock(entries)}}});
  }
  return modules;
}

// Takes the gamma modules by value so they can be moved in behind the default filter modules; an
// empty list gives a file without them.
Bytes file(std::vector<fx::ModuleSpec> gamma, bool masking) {
  std::vector<fx::ModuleSpec> modules = fx::DefaultFilterModules(kProduct);
  for (auto& m : gamma) modules.push_back(std::move(m));
  if (masking) {
    // Each row sums to 1024, as in 1100 - 50 - 26, so equal inputs give equal outputs in the three
    // rows. The last six terms stay zero.
    static const int32_t kRows[3][9] = {{1100, -50, -26, 0, 0, 0, 0, 0, 0},
                                        {-40, 1090, -26, 0, 0, 0, 0, 0, 0},
                                        {-20, -30, 1074, 0, 0, 0, 0, 0, 0}};
    modules.push_back(fx::ColorMaskingModule(kProduct, kRows));
  }
  return fx::BuildParameterFile(modules);
}

}  // namespace

// Five files times five settings bytes make 25 seeds. The value 17 sets bits 0 and 4, a preview
// with gammaMode 2.
std::vector<Bytes> dravix_fuzz::Seeds() {
  std::vector<Bytes> files;
  for (uint32_t bytes : {1u, 2u, 4u}) files.push_back(file(shortGammaModules(bytes), true));
  files.push_back(file({}, true));
  files.push_back(file(shortGammaModules(2), false));
  std::vector<Bytes> seeds;
  for (const Bytes& f : files)
    for (uint8_t bits : {0, 2, 4, 8, 17}) {
      Bytes seed{bits};
      seed.insert(seed.end(), f.begin(), f.end());
      seeds.push_back(std::move(seed));
    }
  return seeds;
}

// An empty input has no settings byte and is skipped; a single byte runs the job with an empty
// parameter file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fx::WriteBytes(jobDir() + "/QRT683.DAT", Bytes(data + 1, data + size));
  runJob(data[0]);
  return 0;
}
