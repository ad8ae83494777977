/*
 * Gives the fuzz targets their common ground: library loading, one scratch directory per process,
 * a thread check and the writing of seeds. Failures of this setup end the process with a message,
 * so that a broken installation is not taken for a quiet run. The scratch directory is made on
 * first use and removed by an exit handler.
 */
#include "fuzz/support/fuzz_target.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace dravix_fuzz {

std::string LibraryDir() {
  // The environment variable wins over the directory compiled in.
  if (const char* dir = std::getenv("DRAVIX_LIB_DIR")) return dir;
  return DRAVIX_FUZZ_LIB_DIR;
}

void* OpenLibrary(const std::string& file) {
  const std::string path = LibraryDir() + "/" + file;
  // RTLD_NOW resolves the library's functions at load, so a missing one shows here and not in the
  // middle of an input.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "dravix-fuzz: cannot load %s: %s\n", path.c_str(), dlerror());
    std::abort();
  }
  return library;
}

void* ExportedSymbol(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "dravix-fuzz: %s is not exported\n", name);
    std::abort();
  }
  return symbol;
}

namespace {

void removeScratch() {
  // Passing an error code keeps remove_all from throwing filesystem errors inside an exit handler.
  std::error_code ignored;
  std::filesystem::remove_all(ScratchDir(), ignored);
}

}  // namespace

const std::string& ScratchDir() {
  // Never destroyed: the exit handler that removes the directory needs its name.
  static const std::string* dir = [] {
    struct stat st;
    std::string tmpl = (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
    tmpl += "/dravix-fuzz-XXXXXX";
    // mkdtemp replaces the six X's in place, so tmpl holds the real name afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("dravix-fuzz: scratch directory");
      std::abort();
    }
    auto* name = new std::string(tmpl);
    std::atexit(removeScratch);
    return name;
  }();
  return *dir;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  // With size 0 nothing is written and data may be null; the result is an empty file.
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size)) {
    std::perror("dravix-fuzz: scratch file");
    std::abort();
  }
  std::fclose(f);
  return path;
}

size_t ThreadCount() {
  size_t n = 0;
  // Each thread has one entry here; the test on the first character leaves out "." and "..". If
  // the directory cannot be opened the count is 0.
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

void AbortWhenThreadsLeft(size_t expected) {
  // A joined thread can stay listed for a moment while the kernel finishes its exit.
  size_t now = ThreadCount();
  // Waits at most 100 times 2 ms, about 0.2 s, and stops as soon as the count is back at the
  // baseline.
  for (int wait = 0; wait < 100 && now > expected; ++wait) {
    usleep(2000);
    now = ThreadCount();
  }
  if (now > expected) {
    std::fprintf(stderr, "dravix-fuzz: %zu thread(s) left after the input\n", now - expected);
    std::abort();
  }
}

}  // namespace dravix_fuzz

// Run with DRAVIX_FUZZ_WRITE_SEEDS=<dir>, the target writes its seeds there and exits
// instead of fuzzing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("DRAVIX_FUZZ_WRITE_SEEDS");
  if (dir == nullptr) return 0;
  std::filesystem::create_directories(dir);
  const std::vector<dravix_fuzz::Bytes> seeds = dravix_fuzz::Seeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%04zu", i);
    FILE* f = std::fopen((std::string(dir) + name).c_str(), "wb");
    if (f == nullptr || (!seeds[i].empty() && std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size())) {
      std::perror("dravix-fuzz: seed");
      std::exit(1);
    }
    std::fclose(f);
  }
  std::printf("%zu seeds written to %s\n", seeds.size(), dir);
  // exit runs the exit handlers, so a scratch directory made while building the seeds is removed
  // too.
  std::exit(0);
}
