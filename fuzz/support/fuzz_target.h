// What every fuzz target shares: the seeds it defines, a reader over the input, a
// scratch directory for the files the libraries under test read, and the libraries'
// directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dravix_fuzz {

using Bytes = std::vector<uint8_t>;

// Defined by each target: the inputs its corpus starts from, made by the fixture
// writers. Written to a directory by running the target with DRAVIX_FUZZ_WRITE_SEEDS
// set to it.
std::vector<Bytes> Seeds();

// Where the built shared libraries are.
std::string LibraryDir();

// A built shared library loaded from that directory as a host loads it, and one of
// its exported names; both abort when the library or the name is not there.
void* OpenLibrary(const std::string& file);
void* ExportedSymbol(void* library, const char* name);
template <typename T>
void Bind(void* library, T& slot, const char* name) {
  slot = reinterpret_cast<T>(ExportedSymbol(library, name));
}

// A directory of this process, removed at exit (in memory when /dev/shm exists).
const std::string& ScratchDir();

// Writes bytes to a file in the scratch directory; its path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);
inline std::string WriteScratchFile(const std::string& name, const Bytes& bytes) {
  return WriteScratchFile(name, bytes.data(), bytes.size());
}

// Threads of this process; a target aborts when one outlives its input.
size_t ThreadCount();
void AbortWhenThreadsLeft(size_t expected);

// Reads the input front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  size_t left() const { return done() ? 0 : size_ - at_; }
  uint8_t byte() { return done() ? 0 : data_[at_++]; }
  uint16_t u16() {
    const uint16_t lo = byte();
    return static_cast<uint16_t>(lo | byte() << 8);
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | uint32_t{u16()} << 16;
  }
  // Up to n bytes.
  Bytes take(size_t n) {
    n = n < left() ? n : left();
    Bytes out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  // The bytes before the next `end` byte (which is skipped), or the rest.
  Bytes until(uint8_t end) {
    Bytes out;
    while (!done()) {
      const uint8_t b = data_[at_++];
      if (b == end) break;
      out.push_back(b);
    }
    return out;
  }
  Bytes rest() { return take(left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace dravix_fuzz
