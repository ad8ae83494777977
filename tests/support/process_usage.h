// What the kernel reports of this process: resident memory now and at its peak, and
// the number of threads. For the long-run tests that check nothing grows.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dravix_test {

// A "Vm...:" line of /proc/self/status in kB; 0 when it cannot be read.
inline uint64_t StatusKilobytes(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  uint64_t kb = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      kb = std::strtoull(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

inline uint64_t ResidentKilobytes() { return StatusKilobytes("VmRSS"); }
inline uint64_t PeakResidentKilobytes() { return StatusKilobytes("VmHWM"); }

// Threads of this process, as the kernel lists them.
inline size_t ThreadCount() {
  size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// Sanitizer builds keep freed memory in quarantine and shadow it: resident memory
// there says nothing about the code under test.
constexpr bool kResidentMemoryMeaningful =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

}  // namespace dravix_test
