/*
 * Checks how AusmParamAccess loads, refuses and stores the smoothing and sharpening settings of a
 * parameter file. The tests build complete files in memory with BuildAuppsb and BuildParamFile,
 * alter a record or the finished bytes where needed, and compare return codes and loaded values.
 * The last argument selects the operation: 1 loads an entry and fills its gain and amount tables,
 * 0 writes the record back into the file bytes, 2 loads just the curve named by curveNumber. Load
 * wraps the first of these for most tests.
 */
#include <gtest/gtest.h>

#include <memory>

#include "dravix_filters.h"
#include "param_fixture.h"

using namespace filters_test;

namespace {

const char* kProduct = "KT683           ";

AuEntry SharpEntry() {
  AuEntry e;
  e.sharpenOn = 1;
  e.sharpenR10 = 20;
  // Low, middle and high amounts in percent, then their thresholds in tenths: 20, 100 and 300 mean
  // 2.0, 10.0 and 30.0. The low amount is stored without its sign and loads as -50.
  for (auto& c : e.ch) c = {50, 0, 200, 20, 100, 300};
  e.smoothOn = 1;
  e.smoothR10 = 20;
  return e;
}

FilterImageDesc Image(uint32_t xres = 300) { return FilterImageDesc{16, 48, 16, xres, xres, 3, 8, 0, 0}; }
AusmMode Mode() { return AusmMode{0, 0, 0, 0, 0, 0, 1}; }

struct Loaded {
  int32_t rc;
  std::unique_ptr<AusmParam> p;
};
Loaded Load(Bytes& file, FilterImageDesc image = Image(), AusmMode mode = Mode(), uint32_t op = 1) {
  // On the heap because the three amount tables alone, at least 6121 int32_t each, take over 73
  // KB.
  Loaded l{0, std::make_unique<AusmParam>()};
  l.rc = AusmParamAccess(l.p.get(), &image, &mode, kProduct, file.data(), uint32_t(file.size()), op);
  return l;
}

TEST(AusmParam, LoadsTheMatchingEntryAndBuildsItsTables) {
  Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({SharpEntry()}, {AuCurve{}}));
  Loaded l = Load(file);
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.p->smooth.smoothOn, 1);
  EXPECT_DOUBLE_EQ(l.p->smooth.smoothRadius, 2.0);
  EXPECT_EQ(l.p->entryWord, 0x11223344u);
  for (int i = 0; i < AUSM_GAIN_ENTRIES; ++i) ASSERT_EQ(l.p->smooth.gain[i], 100) << i;
  // Amounts by hand: divisor 24; low 2.0, mid 10.0, high 30.0, amounts -50..0..200.
  const int32_t* a = l.p->sharpen.channel[0].amount;
  // An index is the sum of eight neighbour differences over three channels, at most 8 x 3 x 255 =
  // 6120. Dividing by 24 gives the mean difference v, so index 48 stands for 48 / 24 = 2.0.
  EXPECT_EQ(a[0], -50);         // v = 0 < low
  EXPECT_EQ(a[48], -50);        // v = 2.0 = low: -50 + 0
  EXPECT_EQ(a[144], -25);       // v = 6.0: -50 + 4 * 50 / 8
  EXPECT_EQ(a[240], 0);         // v = 10 = mid
  EXPECT_EQ(a[480], 100);       // v = 20: 10 * 200 / 20
  EXPECT_EQ(a[490], 104);       // v = 20.41..: trunc(10.4166 * 10)
  EXPECT_EQ(a[720], 200);       // v = 30 = high
  EXPECT_EQ(a[6120], 200);
}

TEST(AusmParam, GainFollowsTheCurve) {
  AuCurve zero;
  for (auto& y : zero.y) y = 0;
  AuCurve ramp;  // y = x
  for (int i = 0; i < 5; ++i) ramp.y[i] = ramp.x[i];
  // The gain index is a sum of three 8-bit differences, 0 to 765, scaled to 0..1 on the curve: 383
  // / 765 is just over 0.5 and gives 50.
  for (auto [curve, at, want] : {std::tuple{zero, 400, 0}, std::tuple{ramp, 0, 0}, std::tuple{ramp, 765, 100},
                                 std::tuple{ramp, 383, 50}}) {
    Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({SharpEntry()}, {curve}));
    Loaded l = Load(file);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.p->smooth.gain[at], want) << at;
  }
}

TEST(AusmParam, KernelKindOneUsesDivisorTwelve) {
  AuEntry e = SharpEntry();
  // Kind 1 sets four axis points against four diagonal ones, so its index ends at 3 x 4 x 255 =
  // 3060, and 12 is the divisor that brings this to 255.
  e.kind = 1;
  Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({e}, {AuCurve{}}));
  Loaded l = Load(file);
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.p->sharpen.channel[1].amount[120], 0);    // v = 10 = mid
  EXPECT_EQ(l.p->sharpen.channel[1].amount[360], 200);  // v = 30 = high
}

TEST(AusmParam, ZeroLowAmountWithHighThresholdsGivesNoAmounts) {
  AuEntry e = SharpEntry();
  for (auto& c : e.ch) c = {0, 0, 200, 0, 2550, 2550};
  Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({e}, {AuCurve{}}));
  Loaded l = Load(file);
  ASSERT_EQ(l.rc, 0);
  // The loop stops before 6120, where v = 255.0 first reaches the two upper thresholds of 2550
  // tenths; below that both ends of the slope are 0.
  for (int i = 0; i < 6120; ++i) ASSERT_EQ(l.p->sharpen.channel[2].amount[i], 0) << i;
}

// Each row a corruption of an otherwise valid file and the code it must give.
struct Corruption {
  const char* name;
  // Edits the finished bytes, so other fields keep their old values. Cutting the file to 20 bytes
  // also makes its size field wrong, yet 209 has to come before 210.
  void (*apply)(Bytes&);
  int32_t want;
};

TEST(AusmParam, CorruptFilesGiveTheirCodes) {
  // Offsets follow the nesting: a module entry at 32 with its block offset at 40, the block at 48,
  // a product entry at 80 with the sub-block offset at 104. Some counts are chosen to overflow:
  // 0x10000000 module entries of 16 bytes make 2^32, which is 0 in 32-bit arithmetic and would
  // pass a careless bounds check.
  const Corruption cases[] = {
      {"file magic", [](Bytes& f) { f[0] = 'X'; }, 209},
      {"file version", [](Bytes& f) { Put32(f, 8, 0x20000); }, 209},
      {"file shorter than its header", [](Bytes& f) { f.resize(20); }, 209},
      {"size field", [](Bytes& f) { Put32(f, 12, uint32_t(f.size() + 1)); }, 210},
      {"no modules", [](Bytes& f) { Put32(f, 16, 0); }, 208},
      {"module table past the file", [](Bytes& f) { Put32(f, 16, 0x10000000); }, 208},
      {"module missing", [](Bytes& f) { Put32(f, 32, 0x10200); }, 211},
      {"block past the file", [](Bytes& f) { Put32(f, 40, 0xFFFFFFF0u); }, 208},
      {"block magic", [](Bytes& f) { f[48] = 'X'; }, 213},
      {"block id", [](Bytes& f) { Put32(f, 56, 0x10200); }, 211},
      {"block size", [](Bytes& f) { Put32(f, 60, 1); }, 212},
      {"no products", [](Bytes& f) { Put32(f, 64, 0); }, 213},
      {"product table past the block", [](Bytes& f) { Put32(f, 64, 0x08000000); }, 208},
      {"product name", [](Bytes& f) { f[80] = 'Q'; }, 214},
      {"sub-block past the block", [](Bytes& f) { Put32(f, 104, 0xFFFFFF00u); }, 208},
      {"sub magic", [](Bytes& f) { f[kSubAt] = 'X'; }, 216},
      {"sub version", [](Bytes& f) { Put32(f, kSubAt + 8, 0x10000); }, 216},
      {"sub size field", [](Bytes& f) { Put32(f, kSubAt + 12, 4); }, 215},
      {"trailer end mark", [](Bytes& f) { f[f.size() - 1] = 'X'; }, 216},
      {"count1 past the sub-block", [](Bytes& f) { Put32(f, kSubAt + 32, 0xFFFFFFFFu); }, 216},
      {"count2 past the sub-block", [](Bytes& f) { Put32(f, kSubAt + 64, 0x40000000u); }, 216},
      {"entries past the sub-block", [](Bytes& f) { Put16(f, f.size() - 16 - 96 - 16, 0xFFFF); }, 216},
  };
  for (const auto& c : cases) {
    Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({SharpEntry()}, {AuCurve{}}));
    c.apply(file);
    EXPECT_EQ(Load(file).rc, c.want) << c.name;
  }
}

struct EntryCase {
  const char* name;
  // Runs before the file is built, so sizes and offsets stay consistent and just the record's own
  // values can cause a refusal.
  void (*edit)(AuEntry&);
  int32_t want;
};

TEST(AusmParam, RecordsFailingTheirChecksAreRefused) {
  // Several refused values lie one step past a limit: radii go from 15 to 160 tenths, high amounts
  // up to 400, high thresholds up to 2550. An entry that does not match the image's resolution or
  // the mode's last selector gives the same 216 as a failed check.
  const EntryCase cases[] = {
      {"valid", [](AuEntry&) {}, 0},
      {"served only to 300 dpi", [](AuEntry& e) { e.maxRes = 299; }, 216},
      {"middle amount 3", [](AuEntry& e) { e.ch[1].mid = 3; }, 216},
      {"low amount 101", [](AuEntry& e) { e.ch[0].low = 101; }, 216},
      {"high amount 401", [](AuEntry& e) { e.ch[2].high = 401; }, 216},
      {"thresholds out of order", [](AuEntry& e) { e.ch[0].midT = 10; }, 216},
      {"high threshold 255.1", [](AuEntry& e) { e.ch[0].highT = 2551; }, 216},
      {"smoothing radius 1.4", [](AuEntry& e) { e.smoothR10 = 14; }, 216},
      {"smoothing radius 16.1", [](AuEntry& e) { e.smoothR10 = 161; }, 216},
      {"sharpening radius 1.4", [](AuEntry& e) { e.sharpenR10 = 14; }, 216},
      {"curve number out of range", [](AuEntry& e) { e.curve = 1; }, 216},
      {"selector E differs", [](AuEntry& e) { e.e = 0; }, 216},
  };
  for (const auto& c : cases) {
    AuEntry e = SharpEntry();
    c.edit(e);
    Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({e}, {AuCurve{}}));
    EXPECT_EQ(Load(file, Image(300)).rc, c.want) << c.name;
  }
}

TEST(AusmParam, SelectorsAndSourceClassesPickTheEntry) {
  AuEntry e1 = SharpEntry(), e2 = SharpEntry();
  e1.a = 1, e1.b = 2, e1.c = 1, e1.cls = 7, e1.sharpenR10 = 30;
  e2.a = 1, e2.b = 2, e2.c = 1, e2.cls = 0, e2.sharpenR10 = 40;
  // The mode's class 0x2345 resolves through the listed 0x2000 to class number 7, which selects e1
  // and its radius of 30 tenths.
  Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({e1, e2}, {AuCurve{}}, {{0x2000, 7}}));
  AusmMode m{1, 2, 1, 0, 0x2345, 0, 1};
  Loaded l = Load(file, Image(), m);
  ASSERT_EQ(l.rc, 0);
  EXPECT_DOUBLE_EQ(l.p->sharpen.sharpenRadius, 3.0);
  m.sourceClass = 0x1000;  // not listed: class number 0
  l = Load(file, Image(), m);
  ASSERT_EQ(l.rc, 0);
  EXPECT_DOUBLE_EQ(l.p->sharpen.sharpenRadius, 4.0);
}

TEST(AusmParam, StoreWritesBackAndRefusesBadRecords) {
  Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({SharpEntry()}, {AuCurve{}}));
  Loaded l = Load(file);
  ASSERT_EQ(l.rc, 0);
  l.p->sharpen.sharpenRadius = 5.0;
  l.p->entryWord = 0xCAFE;
  FilterImageDesc image = Image();
  AusmMode mode = Mode();
  ASSERT_EQ(AusmParamAccess(l.p.get(), &image, &mode, kProduct, file.data(), uint32_t(file.size()), 0), 0);
  Loaded again = Load(file);
  ASSERT_EQ(again.rc, 0);
  EXPECT_DOUBLE_EQ(again.p->sharpen.sharpenRadius, 5.0);
  EXPECT_EQ(again.p->entryWord, 0xCAFEu);

  // Compared after the refused store: the record has to be checked before the first byte is
  // written, or a bad radius would leave a half-changed file.
  Bytes before = file;
  l.p->smooth.smoothRadius = 1.4;
  EXPECT_EQ(AusmParamAccess(l.p.get(), &image, &mode, kProduct, file.data(), uint32_t(file.size()), 0), 240);
  EXPECT_EQ(file, before);
  EXPECT_EQ(AusmParamAccess(l.p.get(), &image, &mode, kProduct, file.data(), uint32_t(file.size()), 3), 240);
  EXPECT_EQ(AusmParamAccess(l.p.get(), &image, &mode, kProduct, nullptr, 0, 1), 208);
}

TEST(AusmParam, CurveOnlyLoad) {
  AuCurve bad;
  bad.x[4] = 900;
  Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({SharpEntry()}, {AuCurve{}, bad}));
  auto p = std::make_unique<AusmParam>();
  FilterImageDesc image = Image();
  AusmMode mode = Mode();
  // Operation 2 takes curveNumber as input, so it must be set before the call. Number 2 is one
  // past the two curves in the file.
  p->smooth.curveNumber = 0;
  EXPECT_EQ(AusmParamAccess(p.get(), &image, &mode, kProduct, file.data(), uint32_t(file.size()), 2), 0);
  EXPECT_DOUBLE_EQ(p->smooth.curve[4].x, 1.0);
  p->smooth.curveNumber = 1;
  EXPECT_EQ(AusmParamAccess(p.get(), &image, &mode, kProduct, file.data(), uint32_t(file.size()), 2), 216);
  p->smooth.curveNumber = 2;
  EXPECT_EQ(AusmParamAccess(p.get(), &image, &mode, kProduct, file.data(), uint32_t(file.size()), 2), 216);
}

}  // namespace
