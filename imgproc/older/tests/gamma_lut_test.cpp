// Gamma lookup tables: request checks in order, the entry walk with its fallbacks, the
// identity when nothing fits, and sub-blocks whose entries or tables lie outside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "imgproc/older/gamma_lut.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

using namespace dravix::older;
using namespace dravix::fixtures;

namespace {

// Builds small parameter files in memory, asks the loader for tables and compares return code,
// result record and table contents. Entry and FileWith make the file, Request gives a valid
// one-channel request that tests then alter, and Load runs the call into a prefilled buffer. Table
// values count up from a chosen base, so the first word read back tells which entry was picked.
const std::string kProduct = "KT683";
const std::string kPadded = PaddedProduct(kProduct);

// The table is a ramp from base: base 200 with 256 entries ends at 455.
GammaLutEntry Entry(char letter, char key, uint32_t base, uint32_t n = 256, uint32_t bytes = 2) {
  GammaLutEntry e;
  e.letter = letter;
  e.subKey = key;
  e.bytesPerEntry = bytes;
  for (uint32_t i = 0; i < n; ++i) e.table.push_back(base + i);
  return e;
}

Bytes FileWith(const std::vector<GammaLutEntry>& entries, uint16_t subId = 0x1080, uint32_t module = 0x10700) {
  return BuildParameterFile({{module, 0, {{kProduct, subId, 0, 0, GammaLutSubBlock(entries)}}}});
}

// The buffer size is 1536 bytes, room for three tables of 256 16-bit entries, so one default
// serves both the one-channel and the three-channel tests.
GammaLutRequest Request(uint16_t kind = 8, uint16_t unit = 0, uint16_t channels = 1) {
  return GammaLutRequest{kind, 0x1080, unit, channels, 1, 8, 16, 256u * 3 * 2};
}

struct LoadRun {
  int32_t rc;
  GammaLutResult res{};
  uint32_t bytes = 0;
  // The 0xAAAA fill makes a table the loader left untouched fail the comparisons.
  std::vector<uint16_t> tables = std::vector<uint16_t>(3 * 256, 0xAAAA);
};

LoadRun Load(const Bytes& file, const GammaLutRequest& req, uint32_t module = 0x10700) {
  LoadRun r;
  r.rc = LoadGammaLUT(kPadded.c_str(), module, &req, &r.res, &r.bytes, r.tables.data(),
                      static_cast<uint32_t>(file.size()), file.data());
  return r;
}

// For 256 entries the step is 65535 / 255 = 257, so entry 1 must be 257 and entry 255 must be
// 65535. It divides by n - 1, so n has to be at least 2.
bool IsIdentity16(const uint16_t* t, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (t[i] != static_cast<uint16_t>(i * 65535.0 / (n - 1) + 0.5)) return false;
  return true;
}

// Each row repairs the field refused in the row before and leaves the later ones bad, so the code
// returned shows which check runs first. The last row is wrong only in its buffer, one byte short
// of 1536.
TEST(GammaLutTest, RequestErrorsInOrder) {
  const Bytes file = FileWith({Entry('M', 0, 0)});
  struct Case {
    const char* what;
    GammaLutRequest req;
    int32_t rc;
  } cases[] = {
      {"kind", {7, 0x3300, 9, 2, 0, 9, 9, 0}, 37},
      {"source", {8, 0x3300, 9, 2, 0, 9, 9, 0}, 34},
      {"unit", {8, 0x1080, 4, 2, 0, 9, 9, 0}, 36},
      {"channels", {8, 0x1080, 0, 2, 0, 9, 9, 0}, 31},
      {"order", {8, 0x1080, 0, 3, 7, 9, 9, 0}, 16},
      {"input bits", {8, 0x1080, 0, 3, 1, 9, 9, 0}, 28},
      {"output bits", {8, 0x1080, 0, 3, 1, 8, 10, 0}, 29},
      {"buffer", {8, 0x1080, 0, 3, 1, 8, 16, 256 * 3 * 2 - 1}, 41},
  };
  for (const Case& c : cases) {
    LoadRun r;
    // The nonzero start values prove that a refused request clears these result fields rather than
    // leaving them alone.
    r.res = {9, 9, 9, 9, 9};
    r.rc = LoadGammaLUT(kPadded.c_str(), 0x10700, &c.req, &r.res, &r.bytes, r.tables.data(),
                        static_cast<uint32_t>(file.size()), file.data());
    EXPECT_EQ(r.rc, c.rc) << c.what;
    EXPECT_EQ(r.res.bytesPerEntry, 0u) << c.what;
    EXPECT_EQ(r.res.entries, 0u) << c.what;
    EXPECT_EQ(r.res.channels, 0u) << c.what;
  }
  // One channel does not read the order.
  GammaLutRequest any = Request();
  any.order = 0;
  EXPECT_EQ(Load(file, any).rc, 0);
}

// Unit 2 is asked for and the key 0 entry comes first in the file, so a walk that stopped at the
// first usable entry would return base 100.
TEST(GammaLutTest, ExactEntryAfterAFallbackWins) {
  const LoadRun r = Load(FileWith({Entry('M', 0, 100), Entry('M', 2, 200)}), Request(8, 2));
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.res.chosenKey, 2u);
  EXPECT_EQ(r.tables[0], 200);
  EXPECT_EQ(r.tables[255], 455);
  EXPECT_EQ(r.res.bytesPerEntry, 2u);
  EXPECT_EQ(r.res.entries, 256u);
  EXPECT_EQ(r.res.sourceId, 0x1080u);
  EXPECT_EQ(r.bytes, 512u);
}

// Unit 3 has no entry of its own here, so the request kind decides what happens. Kind 8 takes a
// key 0 entry and reports success, kind 9 takes the same table but returns 130, and kind 0 takes
// none: it returns 80 with the identity table and marks the result with source 0xF000 and key 15.
TEST(GammaLutTest, FallbacksByKind) {
  // The key 1 entry has only 128 values and the wrong key, so it must not displace the second key
  // 0 entry.
  const Bytes twoFallbacks = FileWith({Entry('M', 0, 100), Entry('M', 0, 300), Entry('M', 1, 5, 128)});
  LoadRun r = Load(twoFallbacks, Request(8, 3));
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.res.chosenKey, 0u);
  EXPECT_EQ(r.tables[0], 300) << "the later fallback";

  r = Load(twoFallbacks, Request(9, 3));
  EXPECT_EQ(r.rc, 130);
  EXPECT_EQ(r.tables[0], 300);
  EXPECT_EQ(r.res.sourceId, 0x1080u);

  r = Load(twoFallbacks, Request(0, 3));
  EXPECT_EQ(r.rc, 80);
  EXPECT_TRUE(IsIdentity16(r.tables.data(), 256));
  EXPECT_EQ(r.res.sourceId, 0xF000u);
  EXPECT_EQ(r.res.chosenKey, 15u);
  EXPECT_EQ(r.bytes, 512u);
}

// Kind 0 with unit 1 finds no match in a file holding only key 0, so the identity is written. With
// 8 output bits it takes one byte per entry, and entry i is simply i.
TEST(GammaLutTest, EightBitsInAndOutIdentityRamp) {
  GammaLutRequest req = Request(0, 1);
  req.outputBits = 8;
  std::vector<uint8_t> t(256, 0xAA);
  GammaLutResult res{};
  uint32_t bytes = 0;
  const Bytes file = FileWith({Entry('M', 0, 0)});
  EXPECT_EQ(LoadGammaLUT(kPadded.c_str(), 0x10700, &req, &res, &bytes, t.data(), static_cast<uint32_t>(file.size()),
                         file.data()),
            80);
  EXPECT_EQ(res.bytesPerEntry, 1u);
  EXPECT_EQ(bytes, 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i);
}

// The file lists red, green, blue while the request wants blue first. Each table takes 256 words,
// so the second starts at index 256 and the third at 512.
TEST(GammaLutTest, ChannelsInTheRequestedOrder) {
  GammaLutRequest req = Request(8, 0, 3);
  req.order = 6;  // BGR
  const LoadRun r = Load(FileWith({Entry('R', 0, 1000), Entry('G', 0, 2000), Entry('B', 0, 3000)}), req);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.tables[0], 3000);
  EXPECT_EQ(r.tables[256], 2000);
  EXPECT_EQ(r.tables[512], 1000);
  EXPECT_EQ(r.bytes, 3u * 512);
}

TEST(GammaLutTest, EntriesAndTablesOutsideTheSubBlockAreRefused) {
  GammaLutEntry outside = Entry('M', 0, 0);
  // An offset this large lies far beyond the small file, so following it without a bounds check
  // would read foreign memory.
  outside.offsetOverride = 0x7FFFFFF0;
  GammaLutEntry past = Entry('M', 0, 0);
  past.countField = 4096;  // a table longer than what follows it
  GammaLutEntry odd = Entry('M', 0, 0);
  odd.bytesPerEntry = 3;
  struct Case {
    const char* what;
    Bytes file;
    GammaLutRequest req;
  } cases[] = {
      {"table offset outside", FileWith({outside}), Request()},
      {"bytes per entry 3", FileWith({odd}), Request()},
      {"entry list past the sub-block",
       BuildParameterFile({{0x10700, 0, {{kProduct, 0x1080, 0, 0, GammaLutSubBlock({Entry('M', 0, 0, 4)}, 30)}}}}),
       Request()},
  };
  for (const Case& c : cases) {
    const LoadRun r = Load(c.file, c.req);
    // A malformed sub-block still leaves a usable identity table behind, so the error code is the
    // sign that no file table was used.
    EXPECT_EQ(r.rc, 208) << c.what;
    EXPECT_TRUE(IsIdentity16(r.tables.data(), 256)) << c.what;
    EXPECT_EQ(r.res.sourceId, 0xF000u) << c.what;
  }
  // A count that asks for more entries than the table has matches nothing.
  GammaLutRequest big = Request(8, 0);
  // Twelve input bits ask for 4096 entries and the buffer holds exactly that many words. The
  // request itself is therefore valid, and the refusal comes from the entry, whose count says 4096
  // while its table has 256.
  big.inputBits = 12;
  big.bufferSize = 4096 * 2;
  std::vector<uint16_t> t(4096);
  GammaLutResult res{};
  uint32_t bytes = 0;
  const Bytes file = FileWith({past});
  EXPECT_EQ(LoadGammaLUT(kPadded.c_str(), 0x10700, &big, &res, &bytes, t.data(), static_cast<uint32_t>(file.size()),
                         file.data()),
            208);
}

// Three different failures keep their own codes: 211 when the file lacks the module, 214 when the
// module has nothing for the source, and 209 once a byte of the file is altered.
TEST(GammaLutTest, ContainerErrorsPassThrough) {
  const Bytes file = FileWith({Entry('M', 0, 0)});
  EXPECT_EQ(Load(file, Request(), 0x10E00).rc, 211);
  GammaLutRequest other = Request();
  other.sourceId = 0x3100;
  EXPECT_EQ(Load(file, other).rc, 214);
  Bytes broken = file;
  broken[0] ^= 1;
  EXPECT_EQ(Load(broken, Request()).rc, 209);
}

// Indexes 0 to 2 share one source id, and indexes outside 0 to 4 give 0.
TEST(GammaLutTest, SourceTypes) {
  const struct {
    int32_t index;
    uint16_t id;
  } cases[] = {{0, 0x1080}, {1, 0x1080}, {2, 0x1080}, {3, 0x3200}, {4, 0x3100}, {5, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetImageSourceType(c.index), c.id) << c.index;
}

TEST(GammaLutTest, StageTablesFromTheDefaultModules) {
  const Bytes file = BuildParameterFile(DefaultGammaLutModules(kProduct));
  const auto size = static_cast<uint32_t>(file.size());
  uint16_t* t = nullptr;
  // The call allocates three tables of 65536 entries that the test must free. All three channels
  // are expected to hold the same 'M' curve, unlike the copy gamma below.
  ASSERT_EQ(sm2ndBaseGamma_Initialize(&t, file.data(), size, kPadded.c_str(), 0, 1), 0);
  for (uint32_t v : {0u, 1000u, 65535u})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t[c * 65536 + v], DefaultGammaLutValue(0x10700, 'M', v));
  std::free(t);
  ASSERT_EQ(CopyGamma_Initialize(&t, file.data(), size, kPadded.c_str(), 1), 0);
  for (uint32_t v : {0u, 1000u, 65535u}) {
    EXPECT_EQ(t[v], DefaultGammaLutValue(0x10E00, 'R', v));
    EXPECT_EQ(t[65536 + v], DefaultGammaLutValue(0x10E00, 'G', v));
    EXPECT_EQ(t[2 * 65536 + v], DefaultGammaLutValue(0x10E00, 'B', v));
  }
  // The pointer is stale after this, so the null checks that follow prove that a failing call
  // clears it.
  std::free(t);
  // The film sources have no tables in the default file.
  EXPECT_EQ(CopyGamma_Initialize(&t, file.data(), size, kPadded.c_str(), 3), 0x30000000 | 214);
  EXPECT_EQ(t, nullptr);
  const Bytes noGreen = BuildParameterFile(DefaultGammaLutModules(kProduct, GammaLutFault::kNoGreen));
  // One absent channel fails the whole call: 80 is joined to the module word, and no partial block
  // is returned.
  EXPECT_EQ(CopyGamma_Initialize(&t, noGreen.data(), static_cast<uint32_t>(noGreen.size()), kPadded.c_str(), 0),
            0x30000000 | 80);
  EXPECT_EQ(t, nullptr);
}

}  // namespace
