// The decoder against strips compressed by libtiff's LZW codec.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tablecodec/lzw_decoder.h"

using namespace dravix::codec;

namespace {

// Writes one strip of `data` (width x rows, 8-bit gray) with LZW compression and
// reads back the raw compressed strip.
std::vector<uint8_t> libtiff_strip(const std::vector<uint8_t>& data, uint32_t width) {
  // mkstemp replaces the X characters in place, so the path must be a writable array.
  char path[] = "/tmp/dravix-lzw-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // Just the unique name is needed; TIFFOpen opens the path again by itself.
  close(fd);
  const uint32_t rows = uint32_t(data.size() / width);
  TIFF* out = TIFFOpen(path, "w");
  EXPECT_NE(out, nullptr);
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // All rows go into one strip, so strip 0 holds the whole image as a single LZW stream.
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  EXPECT_GE(TIFFWriteEncodedStrip(out, 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size())), 0);
  TIFFClose(out);

  TIFF* in = TIFFOpen(path, "r");
  EXPECT_NE(in, nullptr);
  // For this tag libtiff hands out a pointer to its own array, which is valid until TIFFClose, so
  // the size is read before closing.
  uint64_t* sizes = nullptr;
  TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &sizes);
  std::vector<uint8_t> raw(static_cast<size_t>(sizes[0]));
  // The raw read skips libtiff's decoder, and the bytes stay compressed for the decoder under
  // test.
  EXPECT_EQ(TIFFReadRawStrip(in, 0, raw.data(), tmsize_t(raw.size())), tmsize_t(raw.size()));
  TIFFClose(in);
  unlink(path);
  return raw;
}

std::vector<uint8_t> decode(const std::vector<uint8_t>& in) {
  void* d = OpenDecompressA();
  unsigned char* out = nullptr;
  const int32_t n = ProduceDecompressA(in.data(), int(in.size()), &out, d);
  std::vector<uint8_t> bytes;
  EXPECT_GE(n, 0);
  if (n >= 0) {
    // The output is copied before CompleteDecompressA gives the buffer back to the decoder. After
    // an error there is no output to give back, and only the state is closed.
    bytes.assign(out, out + n);
    CompleteDecompressA(out, d);
  }
  CloseDecompressA(d);
  return bytes;
}

}  // namespace

TEST(LzwAgainstLibtiff, DecodesStripsByteForByte) {
  TIFFSetWarningHandler(nullptr);
  std::mt19937 rng(11);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  cases.push_back({"constant", std::vector<uint8_t>(64 * 1024, 0x5A)});
  std::vector<uint8_t> ramp(256 * 300);
  // Each row of 256 starts one higher than the row before, so rows are similar but not equal.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 7 + i / 256);
  cases.push_back({"ramp", ramp});
  std::vector<uint8_t> noise(256 * 512);
  // 131072 random bytes hardly repeat, so the code table fills up and is cleared many times.
  for (auto& b : noise) b = uint8_t(rng());
  cases.push_back({"noise (table refills)", noise});
  std::vector<uint8_t> text(256 * 400);
  // The text has 20 characters, so the index stays off the ending null.
  for (auto& b : text) b = uint8_t("the quick brown fox "[rng() % 20]);
  cases.push_back({"few symbols", text});
  cases.push_back({"one row", std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}});
  for (const Case& c : cases) {
    // Data sizes must be a multiple of the width, because the row count is an integer division.
    // The 8-byte case becomes one row of width 8.
    const uint32_t width = c.data.size() >= 256 ? 256 : uint32_t(c.data.size());
    EXPECT_EQ(decode(libtiff_strip(c.data, width)), c.data) << c.what;
  }
}
