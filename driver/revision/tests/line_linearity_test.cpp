// The per-line linearity lookup, its page rule and the raw fixed-size table reader.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/core/scan_records.h"
#include "driver/revision/line_linearity.h"
#include "tools/fixtures/linearity_writer/linearity_writer.h"

namespace {

namespace rev = dravix::revision;
using dravix::fixtures::RawLinearitySet;

// A table whose every entry tells its set and channel apart: value = set * 3 + channel
// in the high nibble, the index's low 12 bits below.
std::vector<uint16_t> markedTable() {
  // Entries run set by set and, within a set, table by table of 65536, so k / 65536 is already set
  // * 3 + channel, from 0 to 5.
  std::vector<uint16_t> t(rev::kLinearityValues);
  // Entry 4 * 65536 + 0x0123 holds 0x4123. Bits 12 to 15 of the sample are dropped from the value,
  // so tests that compare whole results keep their samples below 0x1000.
  for (uint32_t k = 0; k < t.size(); ++k) t[k] = static_cast<uint16_t>((k / 65536) << 12 | (k & 0x0FFF));
  return t;
}

// Samples go in as host-order bytes, the same form sampleAt reads back.
std::vector<uint8_t> pixels(const std::vector<uint16_t>& samples) {
  std::vector<uint8_t> line(samples.size() * 2);
  std::memcpy(line.data(), samples.data(), line.size());
  return line;
}

// Copies the two bytes instead of casting the pointer, because the line may start at an odd
// address.
uint16_t sampleAt(const uint8_t* line, size_t i) {
  uint16_t v;
  std::memcpy(&v, line + 2 * i, 2);
  return v;
}

struct SetCase {
  uint8_t source;
  uint8_t film_type;
  int set;
};

class LinearitySet : public ::testing::TestWithParam<SetCase> {};

// Checks the page rule directly, then again through the lookup, so an adjustment that picked its
// set differently from linearitySet would fail here.
TEST_P(LinearitySet, FilmTypesOneAndFiveUseSetOne) {
  const SetCase& c = GetParam();
  SCANPARAMETER p{};
  p.Source = c.source;
  p.FilmType = c.film_type;
  EXPECT_EQ(rev::linearitySet(&p), c.set);
  const std::vector<uint16_t> table = markedTable();
  std::vector<uint8_t> line = pixels({0x0123, 0x0456, 0x0789});
  rev::lnrAdjust48(table.data(), line.data(), static_cast<uint32_t>(line.size()), &p);
  // The top nibble names the table that was read: channels 0, 1, 2 give 3, 4, 5 for set 1 and 0,
  // 1, 2 for set 0.
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(sampleAt(line.data(), ch) >> 12, c.set * 3 + ch);
}

// Types 1 and 5 count only for film; the flatbed and feeder rows carry the same types and still
// expect set 0.
INSTANTIATE_TEST_SUITE_P(Table, LinearitySet,
                         ::testing::Values(SetCase{kSourceFilm, 1, 1}, SetCase{kSourceFilm, 5, 1},
                                           SetCase{kSourceFilm, 0, 0}, SetCase{kSourceFilm, 4, 0},
                                           SetCase{kSourceFlatbed, 1, 0}, SetCase{kSourceFeeder, 5, 0},
                                           SetCase{kSourceFeederDuplex, 1, 0}));

TEST(LnrAdjust48, WholePixelsOnlyAndAnyAlignment) {
  const std::vector<uint16_t> table = markedTable();
  SCANPARAMETER p{};
  // 13 bytes: two pixels and one byte left alone, at an odd address.
  std::vector<uint8_t> buffer(1 + 14, 0xAB);
  // The line starts one byte into the buffer, which leaves buffer[0] and line[13] as guards on
  // either side of the 13 bytes passed in.
  uint8_t* line = buffer.data() + 1;
  for (int i = 0; i < 6; ++i) {
    const uint16_t v = static_cast<uint16_t>(0x0100 + i);
    std::memcpy(line + 2 * i, &v, 2);
  }
  line[12] = 0x5A;
  rev::lnrAdjust48(table.data(), line, 13, &p);
  // The zeroed page uses set 0, so sample 4, the second pixel's channel 1, goes from 0x0104 to
  // 0x1104.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sampleAt(line, i), (i % 3) << 12 | (0x0100 + i)) << i;
  // Byte 12 is inside the given length but belongs to no whole pixel; byte 13 lies past the
  // length.
  EXPECT_EQ(line[12], 0x5A);
  EXPECT_EQ(line[13], 0xAB);
  EXPECT_EQ(buffer[0], 0xAB);
  // Below one pixel nothing changes; no table or line, nothing happens.
  std::vector<uint8_t> tiny = {1, 2, 3, 4, 5};
  rev::lnrAdjust48(table.data(), tiny.data(), 5, &p);
  EXPECT_EQ(tiny, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  rev::lnrAdjust48(nullptr, tiny.data(), 5, &p);
  // Six bytes make a whole pixel, so the length alone would not end this call. It passes by
  // returning without touching the null line.
  rev::lnrAdjust48(table.data(), nullptr, 6, &p);
}

class RawFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char templ[] = "/tmp/dravix-linearity-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
  }
  void TearDown() override {
    // The files go first because rmdir removes only an empty directory.
    for (const std::string& f : files) unlink(f.c_str());
    rmdir(dir.c_str());
  }
  std::string write(const std::string& name, size_t values) {
    const std::string path = dir + "/" + name;
    // A smaller values cuts the file short. This is EXPECT because ASSERT needs a function
    // returning void; the path is recorded even after a failed write, so that TearDown removes any
    // remains.
    EXPECT_TRUE(dravix::fixtures::WriteRawLinearityFile(path, RawLinearitySet(0), RawLinearitySet(1), values));
    files.push_back(path);
    return path;
  }
  std::string dir;
  std::vector<std::string> files;
};

std::vector<uint16_t> readRaw(const std::string& path, bool* ok) {
  // The fill value shows afterwards whether the reader wrote to the buffer.
  std::vector<uint16_t> t(rev::kLinearityValues, 0x7777);
  *ok = rev::ReadLinerityTbl(t.data(), reinterpret_cast<unsigned char*>(const_cast<char*>(path.c_str())));
  return t;
}

TEST_F(RawFile, WholeFileLoadsBothSets) {
  bool ok = false;
  const std::vector<uint16_t> t = readRaw(write("lnr.bin", rev::kLinearityValues), &ok);
  ASSERT_TRUE(ok);
  const dravix::fixtures::LinearityEntry sets[2] = {RawLinearitySet(0), RawLinearitySet(1)};
  bool differ = false;
  // A step of 997 does not divide 65536, so each table is sampled at different positions without
  // comparing all the entries.
  for (uint32_t k = 0; k < rev::kLinearityValues; k += 997) {
    // For example k = 299100 is set 1, table 1, entry 36956.
    const uint16_t expected = sets[k / (3 * 65536)].tables[(k / 65536) % 3][k % 65536];
    ASSERT_EQ(t[k], expected) << k;
    // Compares an entry with its counterpart in the other set, wrapping from set 1 back to set 0.
    // A single difference is enough.
    differ |= t[k] != t[(k + 3 * 65536) % rev::kLinearityValues];
  }
  EXPECT_TRUE(differ);  // set 0 and set 1 are told apart
  // A film page of type 5 takes set 1's values, a flatbed page set 0's.
  SCANPARAMETER p{};
  p.Source = kSourceFilm;
  p.FilmType = 5;
  std::vector<uint8_t> line = pixels({40000, 40000, 40000, 1000, 2000, 3000});
  rev::lnrAdjust48(t.data(), line.data(), 12, &p);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(sampleAt(line.data(), ch), sets[1].tables[ch][40000]);
  // Sample 5 is the second pixel's third channel, so the channel count must start again with each
  // pixel.
  EXPECT_EQ(sampleAt(line.data(), 5), sets[1].tables[2][3000]);
  p.Source = kSourceFlatbed;
  // The adjustment overwrites its input, so the line is built afresh for the second page.
  line = pixels({40000, 40000, 40000});
  rev::lnrAdjust48(t.data(), line.data(), 6, &p);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(sampleAt(line.data(), ch), sets[0].tables[ch][40000]);
}

TEST_F(RawFile, ShortOrMissingFileLeavesTheBufferAlone) {
  bool ok = true;
  // One value too few is enough for a refusal, and neither end of the buffer may change even
  // though almost all the data was there.
  std::vector<uint16_t> t = readRaw(write("short.bin", rev::kLinearityValues - 1), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(t.front(), 0x7777);
  EXPECT_EQ(t.back(), 0x7777);
  t = readRaw(dir + "/none.bin", &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(rev::ReadLinerityTbl(nullptr, reinterpret_cast<unsigned char*>(const_cast<char*>("x"))));
}

}  // namespace
