/*
 * Pushes a tiny synthetic image through the image-processing engine, whose functions are looked up
 * by name once per process. RunEngineInput puts the fuzzed file where the engine looks for it, and
 * RunEngineJob turns the settings byte into a job over that directory. Each line goes into the
 * base chain, the lines that come back go into the crop chain, and the histograms and original
 * data are fetched before the work is terminated. The files on disk outlast a job, so a file
 * written for one input stays until it is written again.
 */
#include "fuzz/support/engine_job.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "dravix_imgproc.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

namespace dravix_fuzz {
namespace {

namespace fx = dravix::fixtures;

// Input is 16 by 8 pixels and output 8 by 4, the same halving as from 600 to 300 in the job's
// resolutions.
constexpr int kWi = 16, kHi = 8, kWo = 8, kHo = 4;

// The slot types are taken from the engine's header, so a changed declaration there changes the
// call here as well.
struct Engine {
  decltype(&VrexImgProcWorkInit) workInit;
  decltype(&VrexImgProcModInit) modInit;
  decltype(&VrexImgProcCorrectSetBase) setBase;
  decltype(&VrexImgProcCorrectSetCrop) setCrop;
  decltype(&VrexImgProcCorrectGet) get;
  decltype(&VrexImgProcCorrectComplete) complete;
  decltype(&VrexImgProcGetHistogram) histogram;
  decltype(&VrexImgProcOriginalDataPGet) originalGet;
  decltype(&VrexImgProcOriginalDataPDispose) originalDispose;
  decltype(&VrexImgProcTerminate) terminate;
};

const Engine& engine() {
  static const Engine e = [] {
    void* lib = OpenLibrary("libdraviximg601.so");
    Engine x{};
    Bind(lib, x.workInit, "VrexImgProcWorkInit");
    Bind(lib, x.modInit, "VrexImgProcModInit");
    Bind(lib, x.setBase, "VrexImgProcCorrectSetBase");
    Bind(lib, x.setCrop, "VrexImgProcCorrectSetCrop");
    Bind(lib, x.get, "VrexImgProcCorrectGet");
    Bind(lib, x.complete, "VrexImgProcCorrectComplete");
    Bind(lib, x.histogram, "VrexImgProcGetHistogram");
    Bind(lib, x.originalGet, "VrexImgProcOriginalDataPGet");
    Bind(lib, x.originalDispose, "VrexImgProcOriginalDataPDispose");
    Bind(lib, x.terminate, "VrexImgProcTerminate");
    return x;
  }();
  return e;
}

// The lines a chain hands back now, `bytes` of each copied out, then the block is
// completed.
std::vector<std::vector<uint8_t>> drain(const Engine& e, ProcWork* work, size_t bytes) {
  std::vector<std::vector<uint8_t>> lines;
  void* p = nullptr;
  // Stops at a non-zero return, at a null line, or after 32 lines, so an engine that keeps handing
  // out lines cannot hold the loop forever.
  while (lines.size() < 4 * kHi && e.get(&p, work) == 0 && p) {
    const auto* b = static_cast<const uint8_t*>(p);
    lines.emplace_back(b, b + bytes);
  }
  e.complete(work);
  return lines;
}

}  // namespace

// The defaults are written on the first call only. EngineParameterFile and EnginePFile go through
// here, so both defaults exist before a target overwrites one of them, and the other keeps its
// default content.
const std::string& EngineDir() {
  static const std::string dir = [] {
    const std::string d = ScratchDir() + "/engine";
    std::filesystem::create_directories(d);
    fx::WriteBytes(d + "/QRT153.DAT", fx::DefaultParameterFile("KT153"));
    fx::WriteBytes(d + "/QRT153P.DAT", fx::DefaultPFile());
    return d;
  }();
  return dir;
}

std::string EngineParameterFile() { return EngineDir() + "/QRT153.DAT"; }
std::string EnginePFile() { return EngineDir() + "/QRT153P.DAT"; }

void RunEngineJob(uint8_t bits) {
  const Engine& e = engine();
  // The settings hold three tone tables of 65536 entries each, which is a lot for a stack frame,
  // so they live on the heap.
  auto s = std::make_unique<ProcSettings>();
  std::memset(s.get(), 0, sizeof(ProcSettings));
  const bool preview = bits & 1, gray = bits & 2, eight = bits & 4;
  s->modelName = "KT153 series";
  // The pointer stays valid for the whole job because EngineDir returns a string that lives as
  // long as the process.
  s->paramDir = s->pFileDir = EngineDir().c_str();
  s->scanKind = preview ? 1 : 0;
  s->colorMode = gray ? 2 : 0;
  s->gammaMode = (bits & 32) ? 2 : 0;
  s->outResolution = 300;
  s->scanResX = s->scanResY = 600;
  s->scanAreaWidth = kWi, s->scanAreaHeight = kHi;
  s->fullWidth = kWi, s->fullHeight = kHi, s->fullOutWidth = kWo;
  s->cropInWidth = kWi, s->cropInHeight = kHi, s->cropOutWidth = kWo, s->cropOutHeight = kHo;
  s->userGamma = 2.2;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 65536; ++i) s->userTone[c][i] = static_cast<uint16_t>(i);
  s->channels = gray ? 1 : 3;
  s->bits = eight ? 8 : 16;
  s->unsharpMask = (bits & 8) ? 1 : 0;
  s->moireReduction = (bits & 16) ? 1 : 0;

  ProcWork* work = nullptr;
  // Without a work there is nothing to terminate. From here on each path reaches terminate,
  // including a failed module init.
  if (e.workInit(s.get(), &work) != 0 || work == nullptr) return;
  if (e.modInit(work) == 0) {
    const size_t sampleBytes = eight ? 1 : 2;
    // The base chain hands back lines as they came in; the crop chain's lines are not read.
    std::vector<uint8_t> line(size_t(kWi) * s->channels * sampleBytes);
    for (int y = 0; y < kHi; ++y) {
      for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i * 37 + y * 11);
      // A refused line ends the feeding, but the histograms and the original data are still asked
      // for.
      if (e.setBase(line.data(), work) != 0) break;
      for (const auto& base : drain(e, work, line.size())) {
        // The base lines are copies, so they can be fed on although their block is already
        // completed. Draining with 0 bytes copies nothing but still fetches the crop chain's lines
        // and completes its block.
        if (e.setCrop(base.data(), work) == 0) drain(e, work, 0);
      }
    }
    std::vector<uint32_t> h16(5 * 256), h8(5 * 256);
    e.histogram(h16.data(), h8.data(), work);
    if (OriginalRGBData* original = e.originalGet(work)) e.originalDispose(&original);
  }
  e.terminate(work);
}

std::vector<Bytes> EngineSeeds(const Bytes& file, std::initializer_list<uint8_t> settings) {
  std::vector<Bytes> seeds;
  for (uint8_t bits : settings) {
    Bytes seed{bits};
    seed.insert(seed.end(), file.begin(), file.end());
    seeds.push_back(std::move(seed));
  }
  return seeds;
}

void RunEngineInput(const std::string& path, const uint8_t* data, size_t size) {
  if (size == 0) return;
  // The first byte is the settings and the rest the file, so a one-byte input runs the job with an
  // empty file.
  fx::WriteBytes(path, Bytes(data + 1, data + size));
  RunEngineJob(data[0]);
}

}  // namespace dravix_fuzz
