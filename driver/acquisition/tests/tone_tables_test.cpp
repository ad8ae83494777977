// Gamma and degamma tables, the linearity file check and its composition.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/acquisition/error_code.h"
#include "driver/acquisition/linearity_file.h"
#include "driver/acquisition/tone_tables.h"
#include "tools/fixtures/linearity_writer/linearity_writer.h"

namespace dravix::acquisition {
namespace {

// A tone table as a host would supply it: 65536 entries of input to the power 1 / gamma, cut to
// whole numbers. Gamma 2.2 lifts entry 16384 to 34898.
std::vector<uint16_t> HostCurve(double gamma) {
  std::vector<uint16_t> t(65536);
  for (uint32_t i = 0; i < 65536; ++i)
    t[i] = static_cast<uint16_t>(std::trunc(std::pow(i / 65535.0, 1.0 / gamma) * 65535.0));
  return t;
}

std::vector<uint16_t> Identity() {
  std::vector<uint16_t> t(65536);
  for (uint32_t i = 0; i < 65536; ++i) t[i] = static_cast<uint16_t>(i);
  return t;
}

std::string TempPath(const char* name) {
  // The process id keeps test processes that run at the same time from using the same file.
  return std::string(testing::TempDir()) + "/" + name + std::to_string(::getpid());
}

TEST(ToneTables, DG22IsThePowerCurve) {
  unsigned short t[256];
  ASSERT_TRUE(createGammaTable(2.2, 256, 65536, t));
  // The built-in table must equal the computed one entry for entry, which also fixes the rounding:
  // entry 252 works out at about 63850.76 and is stored as 63850, cut and not rounded.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(DG22Table[i], t[i]) << i;
  const unsigned short head[8] = {0, 0, 1, 3, 7, 11, 17, 24};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(DG22Table[i], head[i]);
  EXPECT_EQ(DG22Table[252], 63850);
  EXPECT_EQ(DG22Table[255], 65535);
  EXPECT_FALSE(createGammaTable(2.2, 256, 65536, nullptr));
  // An empty table counts as success, while a single entry is refused: entry i stands for i /
  // (count - 1), which has no value when the count is 1.
  EXPECT_TRUE(createGammaTable(2.2, 0, 65536, t));
  EXPECT_FALSE(createGammaTable(2.2, 1, 65536, t));
}

// getDegamma works back from a table to the gamma that made it and answers -1 when it finds no
// usable one. The tables hold truncated values, yet the result has to match 2.2 almost to the last
// bit, so an unrounded estimate would not pass.
TEST(ToneTables, GammaOfHostTables) {
  struct Case {
    const char* name;
    std::vector<uint16_t> table;
    double gamma;
  };
  std::vector<Case> cases = {
      {"2.2 curve", HostCurve(2.2), 2.2},
      {"1.8 curve", HostCurve(1.8), 1.8},
      {"1.5 curve", HostCurve(1.5), 1.5},
      {"identity", Identity(), 1.0},
      {"gamma 12", HostCurve(12.0), -1.0},
  };
  auto worstAtZero = Identity();
  // Entry 0 is now off by 30000 and entry 16384 by only 384. The largest deviation therefore sits
  // at input 0, whose logarithm does not exist, so no gamma can be taken from it.
  worstAtZero[0] = 30000;
  worstAtZero[16384] = 16000;
  cases.push_back({"largest deviation at 0", worstAtZero, -1.0});
  auto worstAtEnd = Identity();
  // The same at the other end: input 65535 is full scale, where the logarithm is 0 whatever the
  // gamma.
  worstAtEnd[65535] = 1000;
  worstAtEnd[16384] = 16000;
  cases.push_back({"largest deviation at 65535", worstAtEnd, -1.0});
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(getDegamma(c.table.data()), c.gamma) << c.name;
  EXPECT_EQ(HostCurve(2.2)[16384], 34898);
}

TEST(ToneTables, DegammaTables) {
  // 256 entries of two bytes each.
  unsigned char out[512];
  const auto curve = HostCurve(2.2);
  ASSERT_TRUE(createDegammaTable(reinterpret_cast<const unsigned char*>(curve.data()), out));
  EXPECT_EQ(std::memcmp(out, DG22Table, 512), 0);

  const auto identity = Identity();
  ASSERT_TRUE(createDegammaTable(reinterpret_cast<const unsigned char*>(identity.data()), out));
  for (int i = 0; i < 256; ++i) {
    uint16_t v;
    std::memcpy(&v, out + 2 * i, 2);
    // The exact value is i x 257, but the floating-point product may fall just below it before the
    // cut, so the same expression is repeated here.
    EXPECT_EQ(v, static_cast<uint16_t>(std::trunc(i / 255.0 * 65535.0)));
  }
  // The curve for which getDegamma answers -1: without a gamma there is no table to build.
  const auto bad = HostCurve(12.0);
  EXPECT_FALSE(createDegammaTable(reinterpret_cast<const unsigned char*>(bad.data()), out));
  EXPECT_FALSE(createDegammaTable(nullptr, out));
  // Unaligned host table.
  std::vector<unsigned char> shifted(65536 * 2 + 1);
  // Starting one byte in puts every 16-bit value at an odd address, so the table has to be read
  // without assuming alignment.
  std::memcpy(shifted.data() + 1, curve.data(), 65536 * 2);
  EXPECT_TRUE(createDegammaTable(shifted.data() + 1, out));
}

TEST(LinearityFile, LayoutCheck) {
  using fixtures::BuildLinearityFile;
  using fixtures::PowerLinearity;
  // A file with one entry: a 24-byte header, a 16-byte entry, then three tables of 131072 bytes.
  // The bad files below are copies of it with one thing changed.
  std::vector<uint8_t> good = BuildLinearityFile({PowerLinearity(0, 1, 1, 1)});
  EXPECT_EQ(CheckLinearityFile(good.data(), static_cast<uint32_t>(good.size())), 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> bad;
  bad.push_back({"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 23)});
  auto zero = good;
  // The entry count is a little-endian 32-bit value in bytes 20 to 23.
  zero[20] = 0;
  bad.push_back({"no entries", zero});
  auto many = good;
  // A list of 200 entries would end at 24 + 200 x 16 = 3224, still inside the file, so checking
  // the length of the list alone would let this through.
  many[20] = 200;
  bad.push_back({"more entries than the file holds", many});
  auto negative = good;
  // Setting the top bit of the count makes it negative when read as a signed number.
  negative[23] = 0x80;
  bad.push_back({"negative count", negative});
  bad.push_back({"table cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  auto outside = good;
  // This is the top byte of the entry's last four-byte field, which pushes the offset to nearly 2
  // GiB.
  outside[24 + 12 + 3] = 0x7F;
  bad.push_back({"offset outside", outside});
  for (const Case& c : bad)
    EXPECT_EQ(CheckLinearityFile(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), kErrLinearityFile)
        << c.name;
}

TEST(LinearityFile, ComposesTheEntryOfTheSource) {
  using fixtures::PowerLinearity;
  // Kinds 0, 1, 2 with distinct curves; the feeders (kind 3) fall back to the last entry.
  const std::vector<fixtures::LinearityEntry> entries = {
      PowerLinearity(0, 0.5, 0.6, 0.7), PowerLinearity(1, 1.5, 1.6, 1.7), PowerLinearity(2, 2.0, 2.1, 2.2)};
  const auto file = fixtures::BuildLinearityFile(entries);
  struct Case {
    uint32_t source, filmType;
    int entry;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{2, 4, 1}, Case{2, 5, 2}, Case{2, 1, 2}, Case{1, 0, 2}, Case{3, 0, 2}}) {
    std::vector<uint16_t> tone[3] = {HostCurve(2.2), HostCurve(1.8), Identity()};
    // lnrAdjust48 rewrites the tone tables in place, so the old values are kept to work out the
    // expected ones: each new value is the linearity table looked up at the old one.
    const std::vector<uint16_t> before[3] = {tone[0], tone[1], tone[2]};
    unsigned short* tables[3] = {tone[0].data(), tone[1].data(), tone[2].data()};
    ASSERT_EQ(lnrAdjust48(tables, file.data(), static_cast<uint32_t>(file.size()), c.source, c.filmType), 0);
    for (int ch = 0; ch < 3; ++ch)
      for (uint32_t i = 0; i < 65536; i += 97)
        ASSERT_EQ(tone[ch][i], entries[c.entry].tables[ch][before[ch][i]]) << c.source << " " << ch;
  }
  std::vector<uint16_t> t(65536);
  unsigned short* tables[3] = {t.data(), t.data(), t.data()};
  // 100 bytes cover the header and the three entries, 24 + 48 = 72, but none of the tables.
  EXPECT_EQ(lnrAdjust48(tables, file.data(), 100, 0, 0), kErrLinearityFile);
}

TEST(LinearityFile, Readers) {
  const std::string path = TempPath("linearity");
  ASSERT_TRUE(fixtures::WriteLinearityFile(path, {fixtures::PowerLinearity(0, 1, 1, 1)}));
  void* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(ReadLinerityTbl(&data, path.c_str(), &size));
  EXPECT_EQ(size, 24u + 16 + 3 * 131072);
  // The loaded block belongs to the caller, who releases it with free.
  std::free(data);

  // A file cut inside its tables is refused at load.
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  EXPECT_FALSE(ReadLinerityTbl(&data, path.c_str()));
  // data still held the address freed above. A failed load has to reset it, or a caller that frees
  // on every path would free it twice.
  EXPECT_EQ(data, nullptr);

  unsigned char* bytes = nullptr;
  int n = 0;
  EXPECT_EQ(LoadFileToMemory("/nonexistent/file", &bytes, &n), -1);
  // The plain loader checks no layout, so the file just refused as a linearity file still loads
  // with its 1000 bytes.
  EXPECT_EQ(LoadFileToMemory(path.c_str(), &bytes, &n), 0);
  EXPECT_EQ(n, 1000);
  std::free(bytes);

  // Raw tables of the earlier scheme: the file must hold every value.
  std::vector<unsigned short> buffer(0x60000, 0x5A5A);
  std::vector<unsigned short> values(0x30000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned short>(i * 3);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(values.data(), 2, values.size(), f);
  std::fclose(f);
  auto* name = reinterpret_cast<unsigned char*>(const_cast<char*>(path.c_str()));
  // This has to run before the successful read, while the buffer still holds its filler, to show
  // that a refused file leaves it alone.
  EXPECT_FALSE(ReadLinerityTbl_RJ14(buffer.data(), name));
  EXPECT_EQ(buffer[0], 0x5A5A);
  EXPECT_TRUE(ReadLinerityTbl_RJ13(buffer.data(), name));
  // The last of the 0x30000 values, 0x2FFFF x 3 cut to 16 bits, is 0xFFFD. The filler right behind
  // it shows that reading stops there.
  EXPECT_EQ(buffer[0x2FFFF], values[0x2FFFF]);
  EXPECT_EQ(buffer[0x30000], 0x5A5A);
  EXPECT_FALSE(ReadLinerityTbl_RJ13(nullptr, name));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace dravix::acquisition
