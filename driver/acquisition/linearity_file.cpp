/*
 * Loads linearity table files into memory, checks their layout and looks up the three table
 * offsets of an entry. ReadLinerityTbl joins the loader and the check, so a buffer it hands out
 * satisfies what LinearityFileExtent and FindLinearityEntry rely on: both take the entry count as
 * it stands. The two exported functions go another way and copy headerless values straight into
 * the caller's buffer.
 */
#include "driver/acquisition/linearity_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/acquisition/error_code.h"

namespace dravix::acquisition {
namespace {

uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Gives 0 for a null path, a failed stat and anything but a regular file, so callers treat these
// like an empty file.
uint64_t FileSize(const char* path) {
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool ReadRaw(unsigned short* buffer, const unsigned char* path, size_t values) {
  if (buffer == nullptr || path == nullptr) return false;
  const char* name = reinterpret_cast<const char*>(path);
  // Tested before opening, so a file that is too short leaves the buffer unwritten; extra bytes of
  // a longer one are ignored.
  if (FileSize(name) < values * sizeof(unsigned short)) return false;
  FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return false;
  const size_t got = std::fread(buffer, sizeof(unsigned short), values, f);
  std::fclose(f);
  return got == values;
}

}  // namespace

uint16_t CheckLinearityFile(const uint8_t* data, uint32_t size) {
  if (data == nullptr || size < kLinearityHeaderBytes) return kErrLinearityFile;
  const int32_t count = static_cast<int32_t>(ReadLE32(data + 20));
  // The size test above keeps the subtraction from wrapping, and dividing avoids overflow from a
  // huge count. With 56 bytes, (56 - 24) / 16 = 2, so a count of 3 fails before an entry outside
  // the data is read.
  if (count < 1 || static_cast<uint32_t>(count) > (size - kLinearityHeaderBytes) / kLinearityEntryBytes)
    return kErrLinearityFile;
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* entry = data + kLinearityHeaderBytes + kLinearityEntryBytes * k;
    for (int c = 0; c < 3; ++c) {
      // Summed in 64 bits: in 32 bits 0xFFFFFFFF + 131072 would wrap to 131071 and could pass.
      const uint64_t offset = ReadLE32(entry + 4 + 4 * c);
      if (offset + kLinearityTableBytes > size) return kErrLinearityFile;
    }
  }
  return 0;
}

uint32_t LinearityFileExtent(const uint8_t* data) {
  const uint32_t count = ReadLE32(data + 20);
  uint64_t extent = kLinearityHeaderBytes + uint64_t{count} * kLinearityEntryBytes;
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* entry = data + kLinearityHeaderBytes + kLinearityEntryBytes * k;
    for (int c = 0; c < 3; ++c) {
      // Tables may overlap or leave gaps, so the furthest end counts, not a sum. One entry with
      // offsets 40, 131112 and 262184 gives 262184 + 131072 = 393256.
      extent = std::max<uint64_t>(extent, uint64_t{ReadLE32(entry + 4 + 4 * c)} + kLinearityTableBytes);
    }
  }
  return extent > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(extent);
}

LinearityEntryView FindLinearityEntry(const uint8_t* data, uint16_t kind) {
  const uint32_t count = ReadLE32(data + 20);
  // Fallback when no kind matches; it needs a count of at least 1, since 0 would wrap.
  uint32_t chosen = count - 1;
  for (uint32_t k = 0; k < count; ++k) {
    if (ReadLE16(data + kLinearityHeaderBytes + kLinearityEntryBytes * k) == kind) {
      chosen = k;
      break;
    }
  }
  const uint8_t* entry = data + kLinearityHeaderBytes + kLinearityEntryBytes * chosen;
  return {ReadLE16(entry), {ReadLE32(entry + 4), ReadLE32(entry + 8), ReadLE32(entry + 12)}};
}

int LoadFileToMemory(const char* path, unsigned char** data, int* size) {
  if (data == nullptr || size == nullptr) return -1;
  *data = nullptr;
  *size = 0;
  const uint64_t n = FileSize(path);
  if (n == 0 || n > 0x7FFFFFFF) return -1;
  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
  if (buffer == nullptr) return -1;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::free(buffer);
    return -2;
  }
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(n), f);
  std::fclose(f);
  if (got != n) {
    std::free(buffer);
    return -3;
  }
  *size = static_cast<int>(n);
  *data = buffer;
  return 0;
}

bool ReadLinerityTbl(void** data, const char* path, uint32_t* size) {
  if (data == nullptr) return false;
  unsigned char* bytes = nullptr;
  int n = 0;
  if (LoadFileToMemory(path, &bytes, &n) != 0) {
    *data = nullptr;
    return false;
  }
  if (CheckLinearityFile(bytes, static_cast<uint32_t>(n)) != 0) {
    std::free(bytes);
    *data = nullptr;
    return false;
  }
  *data = bytes;
  if (size != nullptr) *size = static_cast<uint32_t>(n);
  return true;
}

}  // namespace dravix::acquisition

extern "C" {

DRAVIX_API bool ReadLinerityTbl_RJ13(unsigned short* buffer, unsigned char* path) {
  // 0x30000 is 3 x 65536 = 196608 values, so both the file and the caller's buffer need at least
  // 393216 bytes.
  return dravix::acquisition::ReadRaw(buffer, path, 0x30000);
}

DRAVIX_API bool ReadLinerityTbl_RJ14(unsigned short* buffer, unsigned char* path) {
  return dravix::acquisition::ReadRaw(buffer, path, 0x60000);
}

}  // extern "C"
