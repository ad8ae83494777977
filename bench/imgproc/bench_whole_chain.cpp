// The whole final colour job (mode 5) on a 600 dpi A4 page, 4960 x 7016 in and out,
// unsharp mask on, moire off, through the exported functions of libdraviximg601
// loaded with dlopen, as a front end runs it: each line through the base chain, each
// line it yields through the crop chain. Beside it, a memcpy of the page's 16-bit
// samples. The output's checksum is reported so runs can be compared byte for byte.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "dravix_imgproc.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

namespace {

constexpr int32_t kWidth = 4960, kHeight = 7016;
constexpr int kBandLines = 64;  // distinct input lines, fed over and over

struct Api {
  void* lib = nullptr;
  decltype(&VrexImgProcWorkInit) workInit;
  decltype(&VrexImgProcModInit) modInit;
  decltype(&VrexImgProcCorrectSetBase) setBase;
  decltype(&VrexImgProcCorrectSetCrop) setCrop;
  decltype(&VrexImgProcCorrectGet) get;
  decltype(&VrexImgProcCorrectComplete) complete;
  decltype(&VrexImgProcTerminate) terminate;
  bool ok = false;
};

template <typename F>
bool Bind(void* lib, F& f, const char* name) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  return f != nullptr;
}

const Api& Library() {
  static Api a = [] {
    Api a;
    const char* dir = std::getenv("DRAVIX_LIB_DIR");
    const std::string path = std::string(dir ? dir : "build/lib") + "/libdraviximg601.so";
    a.lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!a.lib) return a;
    a.ok = Bind(a.lib, a.workInit, "VrexImgProcWorkInit") && Bind(a.lib, a.modInit, "VrexImgProcModInit") &&
           Bind(a.lib, a.setBase, "VrexImgProcCorrectSetBase") && Bind(a.lib, a.setCrop, "VrexImgProcCorrectSetCrop") &&
           Bind(a.lib, a.get, "VrexImgProcCorrectGet") && Bind(a.lib, a.complete, "VrexImgProcCorrectComplete") &&
           Bind(a.lib, a.terminate, "VrexImgProcTerminate");
    return a;
  }();
  return a;
}

// The default parameter and colour-conversion files of one model, in a directory of
// their own.
const std::string& FileDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/dravix-bench-XXXXXX";
    std::string d = mkdtemp(tmpl);
    namespace fx = dravix::fixtures;
    fx::WriteBytes(d + "/QRT683.DAT", fx::DefaultParameterFile("KT683"));
    fx::WriteBytes(d + "/QRT683P.DAT", fx::DefaultPFile());
    return d;
  }();
  return dir;
}

// A page of smooth gradients with noise: the smoothing and sharpening see texture.
std::vector<uint16_t> Band() {
  std::vector<uint16_t> b(size_t(kBandLines) * kWidth * 3);
  std::mt19937 rng(16);
  for (int y = 0; y < kBandLines; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint32_t base = (uint32_t(x) * 13 + uint32_t(y) * 977 + uint32_t(c) * 20000) % 60000;
        b[(size_t(y) * kWidth + x) * 3 + c] = uint16_t(base + rng() % 4096);
      }
  return b;
}

std::unique_ptr<ProcSettings> Settings() {
  auto s = std::make_unique<ProcSettings>();
  std::memset(s.get(), 0, sizeof(ProcSettings));
  s->modelName = "KT683 series";
  s->paramDir = s->pFileDir = FileDir().c_str();
  s->scanKind = 0;
  s->colorMode = 0;
  s->gammaMode = 0;
  s->outResolution = 600;
  s->scanResX = s->scanResY = 600;
  s->scanAreaWidth = s->cropInWidth = s->fullWidth = s->cropOutWidth = s->fullOutWidth = kWidth;
  s->scanAreaHeight = s->cropInHeight = s->fullHeight = s->cropOutHeight = kHeight;
  s->userGamma = 1.0;
  for (auto& tone : s->userTone)
    for (uint32_t i = 0; i < 65536; ++i) tone[i] = uint16_t(i);
  s->channels = 3;
  s->bits = 16;
  s->unsharpMask = 1;
  s->moireReduction = 0;
  return s;
}

// FNV-1a over the output in 64-bit words (and the last bytes alone): cheap beside
// the job, and any changed byte changes it.
struct Checksum {
  uint64_t h = 1469598103934665603ull;
  void add(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      h = (h ^ w) * 1099511628211ull;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
};

void BM_WholeChainMode5(benchmark::State& st) {
  const Api& a = Library();
  if (!a.ok) {
    st.SkipWithError("libdraviximg601 not loaded");
    return;
  }
  const std::vector<uint16_t> band = Band();
  const size_t outBytes = size_t(kWidth) * 3;
  uint64_t lines = 0, sum = 0;
  for (auto _ : st) {
    auto s = Settings();
    ProcWork* w = nullptr;
    if (a.workInit(s.get(), &w) != 0 || a.modInit(w) != 0) {
      st.SkipWithError("job set-up refused");
      if (w) a.terminate(w);
      return;
    }
    Checksum ck;
    std::vector<std::vector<uint16_t>> held;
    void* p = nullptr;
    lines = 0;
    for (int y = 0; y < kHeight; ++y) {
      a.setBase(&band[size_t(y % kBandLines) * kWidth * 3], w);
      held.clear();
      while (a.get(&p, w) == 0 && p) {
        const auto* l = static_cast<const uint16_t*>(p);
        held.emplace_back(l, l + size_t(kWidth) * 3);
      }
      a.complete(w);
      for (const auto& line : held) {
        a.setCrop(line.data(), w);
        while (a.get(&p, w) == 0 && p) {
          ck.add(static_cast<const uint8_t*>(p), outBytes);
          ++lines;
        }
        a.complete(w);
      }
    }
    a.terminate(w);
    sum = ck.h;
  }
  st.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["out_lines"] = double(lines);
  char label[32];
  std::snprintf(label, sizeof label, "output %016llx", static_cast<unsigned long long>(sum));
  st.SetLabel(label);
}
BENCHMARK(BM_WholeChainMode5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WholeChainMode5_memcpy(benchmark::State& st) {
  std::vector<uint16_t> a(size_t(kWidth) * kHeight * 3, 1), b(a.size(), 2);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), a.size() * 2);
    benchmark::DoNotOptimize(b.data());
  }
  st.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WholeChainMode5_memcpy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return bench_table::Main(argc, argv,
                           {{"whole job, mode 5, 600 dpi A4, unsharp mask", "BM_WholeChainMode5/iterations:1",
                             "BM_WholeChainMode5_memcpy/iterations:3", "memcpy", "Mpx/s", 100, true}});
}
