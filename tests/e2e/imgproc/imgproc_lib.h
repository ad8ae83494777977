// Loads an image-processing deliverable with dlopen, as a front end does, and binds
// its exported functions by name.
#ifndef DRAVIX_TESTS_IMGPROC_LIB_H
#define DRAVIX_TESTS_IMGPROC_LIB_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dravix_imgproc.h"

class ImgLib {
 public:
  explicit ImgLib(const std::string& name) {
    const char* dir = std::getenv("DRAVIX_LIB_DIR");
    std::string path = std::string(dir ? dir : "build/lib") + "/lib" + name + ".so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
  }
  ~ImgLib() {
    if (handle_) dlclose(handle_);
  }
  ImgLib(const ImgLib&) = delete;
  ImgLib& operator=(const ImgLib&) = delete;

  void* Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
  bool ok() const { return handle_ != nullptr; }
  // The filter modules export these; the stand-ins do not.
  bool HasFilters() const { return Symbol("AusmParamAccess") != nullptr; }

 private:
  void* handle_ = nullptr;
};

// Binds `name` from `lib` with the type the public header declares.
#define IMG_FN(lib, name)                                                    \
  ([&]() {                                                                   \
    auto f = reinterpret_cast<decltype(&::name)>((lib).Symbol(#name));       \
    EXPECT_NE(f, nullptr) << #name " is not exported";                       \
    return f;                                                                \
  }())

// Everything written to standard error while `fn` runs.
template <typename F>
std::string CaptureStderr(F&& fn) {
  std::fflush(stderr);
  char path[] = "/tmp/dravix-stderr-XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(2);
  dup2(fd, 2);
  fn();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  FILE* f = std::fopen(path, "rb");
  if (f) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  close(fd);
  unlink(path);
  return text;
}

// A fresh directory removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/dravix-img-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Settings record on the heap (it is half a megabyte).
inline std::unique_ptr<ProcSettings> NewSettings() {
  auto s = std::make_unique<ProcSettings>();
  std::memset(s.get(), 0, sizeof(ProcSettings));
  return s;
}

#endif
