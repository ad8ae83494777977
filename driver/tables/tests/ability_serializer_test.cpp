// The tagged form of the ability record: round trips, sizes, checks and the print.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/tables/ability_record.h"
#include "driver/tables/Util/CommonSource/AbilityXp.h"

namespace {

// Copies a value into malloc'd memory, as the lists of the record are, so that a test can drop a
// block with std::free and ReleaseAbilityXp can take the rest.
template <typename T>
T* block(const T& value) {
  T* p = static_cast<T*>(std::malloc(sizeof(T)));
  *p = value;
  return p;
}

// Builds a source block in which only the width and the resolution range vary. PreviewRes, lo and
// hi are indices into the record's resolution list, so with the list of fullRecord the preview
// index 1 means 300 x 300.
SCAN_INFO info(int32_t width, uint8_t lo, uint8_t hi) {
  SCAN_INFO s{};
  s.area[0] = 10;
  s.area[1] = 20;
  s.area[2] = width;
  s.area[3] = 112256;
  s.PreviewRes = 1;
  s.HighestResIndex = hi;
  s.LowestResIndex = lo;
  s.Centering = 1;
  s.BitDepths = 0x0F;
  s.ColorToGray = 2;
  s.Rotation = 0x21;
  return s;
}

// A record with every block present.
SCANNERABILITYXP fullRecord() {
  // pADF_WD and Sleeve135 stay empty; the round trip and print tests use them to check how absent
  // parts are treated.
  SCANNERABILITYXP r{};
  std::strcpy(r.VendorName, "DRAVIX");
  std::strcpy(r.ModelName, "KW803");
  std::strcpy(r.FirmVersion, "3.1.0");
  std::strcpy(r.SensorName, "CCD-2400");
  r.PortType = 2;
  r.SensorType = 2;
  r.SupportPortType = 0x1A;
  r.SupportMethod = 0x1F;
  r.pSupport = block(SUPPORT{1, 1, 0, 0, 3, 1, 0, 1, 1});
  r.MaxWaitTime_Calibration = 90;
  r.MaxWaitTime_Warmup = 40;
  r.ResolutionCount = 3;
  r.pResolutionList = static_cast<RESOLUTION*>(std::malloc(3 * sizeof(RESOLUTION)));
  r.pResolutionList[0] = {75, 75};
  r.pResolutionList[1] = {300, 300};
  r.pResolutionList[2] = {2400, 2400};
  r.OpticalResolution = 2400;
  r.MaximumResolution = 2400;
  r.ConversionResolution = 9600;
  r.pFlatbed = block(info(81600, 0, 2));
  r.pFlatbed_Ex = block(info(81600, 0, 2));
  r.pTPU_RGB = block(info(9000, 1, 2));
  r.pTPU_IR = block(info(9000, 1, 1));
  r.pADF = block(info(81664, 0, 1));
  r.pADF_W = block(info(81664, 0, 1));
  r.Mount.FrameCount = 2;
  r.Mount.SizeNumber = 1;
  r.Mount.Rotation = 1;
  r.Mount.pFrames = static_cast<FilmFrame*>(std::malloc(2 * sizeof(FilmFrame)));
  r.Mount.pFrames[0] = {1, 2, 3, 4};
  r.Mount.pFrames[1] = {5, 6, 7, 8};
  return r;
}

// Both blocks must be absent or both present. When present they must be equal in content but lie
// at different addresses, which shows that the parser allocated its own block instead of sharing
// one.
void expectSameInfo(const SCAN_INFO* a, const SCAN_INFO* b) {
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (a) {
    EXPECT_NE(a, b);
    EXPECT_EQ(std::memcmp(a, b, sizeof(SCAN_INFO)), 0);
  }
}

std::vector<unsigned char> serialize(SCANNERABILITYXP& r, uint32_t* written) {
  AbilityXPHandler h;
  const uint32_t size = h.CalcTotalBufferSize(r);
  // The 64 spare bytes keep an overrun of the writer inside the vector, and the 0xEE filling makes
  // it visible: trimming that filling from the end gives the length really written, which the
  // tests compare with the calculated size.
  std::vector<unsigned char> buffer(size + 64, 0xEE);
  h.TranslateFromAbilitryXp(r, buffer.data());
  // The end tag (ending in zero bytes) is the last thing written.
  uint32_t end = static_cast<uint32_t>(buffer.size());
  while (end > 0 && buffer[end - 1] == 0xEE) --end;
  *written = end;
  // Cuts off the spare bytes, so the parser is given exactly the calculated size.
  buffer.resize(size);
  return buffer;
}

TEST(AbilitySerializer, RoundTripsFieldByFieldWithFreshBlocks) {
  SCANNERABILITYXP r = fullRecord();
  uint32_t written = 0;
  std::vector<unsigned char> bytes = serialize(r, &written);
  EXPECT_EQ(written, bytes.size());
  // Three resolutions of 4 bytes, the 408 bytes that are there without lists or sources, six
  // sources of 24 and two frames of 16: 12 + 408 + 144 + 32 = 596.
  EXPECT_EQ(bytes.size(), 4u * 3 + 408 + 6 * 24 + 2 * 16);

  AbilityXPHandler h;
  SCANNERABILITYXP back{};
  ASSERT_TRUE(h.TranslateToAbilityXp(bytes.data(), &back, static_cast<uint32_t>(bytes.size())));
  EXPECT_STREQ(back.VendorName, "DRAVIX");
  EXPECT_STREQ(back.ModelName, "KW803");
  EXPECT_STREQ(back.FirmVersion, "3.1.0");
  EXPECT_STREQ(back.SensorName, "CCD-2400");
  EXPECT_EQ(back.PortType, 2);
  EXPECT_EQ(back.SensorType, 2);
  EXPECT_EQ(back.SupportPortType, 0x1A);
  EXPECT_EQ(back.SupportMethod, 0x1F);
  ASSERT_NE(back.pSupport, nullptr);
  EXPECT_EQ(std::memcmp(back.pSupport, r.pSupport, sizeof(SUPPORT)), 0);
  EXPECT_EQ(back.MaxWaitTime_Calibration, 90);
  EXPECT_EQ(back.MaxWaitTime_Warmup, 40);
  ASSERT_EQ(back.ResolutionCount, 3);
  EXPECT_EQ(std::memcmp(back.pResolutionList, r.pResolutionList, 12), 0);
  EXPECT_EQ(back.OpticalResolution, 2400);
  EXPECT_EQ(back.MaximumResolution, 2400);
  EXPECT_EQ(back.ConversionResolution, 9600);
  expectSameInfo(back.pFlatbed, r.pFlatbed);
  expectSameInfo(back.pFlatbed_Ex, r.pFlatbed_Ex);
  expectSameInfo(back.pTPU_RGB, r.pTPU_RGB);
  expectSameInfo(back.pTPU_IR, r.pTPU_IR);
  expectSameInfo(back.pADF, r.pADF);
  expectSameInfo(back.pADF_W, r.pADF_W);
  EXPECT_EQ(back.pADF_WD, nullptr);
  EXPECT_EQ(back.Mount.FrameCount, 2);
  EXPECT_EQ(back.Mount.SizeNumber, 1);
  EXPECT_EQ(back.Mount.Rotation, 1);
  EXPECT_EQ(std::memcmp(back.Mount.pFrames, r.Mount.pFrames, 32), 0);
  EXPECT_EQ(back.Sleeve135.pFrames, nullptr);
  EXPECT_EQ(back.Sleeve135.FrameCount, 0);
  // The two records share no block, so both are released.
  h.ReleaseAbilityXp(back);
  h.ReleaseAbilityXp(r);
}

TEST(AbilitySerializer, SizeCountsOnlyWhatIsWritten) {
  // Five resolutions, the flatbed only, two frames of Mount: 4 x 5 + 408 + 24 + 32.
  SCANNERABILITYXP r{};
  r.pSupport = block(SUPPORT{});
  r.ResolutionCount = 5;
  r.pResolutionList = static_cast<RESOLUTION*>(std::calloc(5, sizeof(RESOLUTION)));
  r.pFlatbed = block(info(81600, 0, 4));
  r.Mount.FrameCount = 2;
  r.Mount.pFrames = static_cast<FilmFrame*>(std::calloc(2, sizeof(FilmFrame)));
  uint32_t written = 0;
  std::vector<unsigned char> bytes = serialize(r, &written);
  EXPECT_EQ(bytes.size(), 484u);
  EXPECT_EQ(written, 484u);

  // The six absent sources follow the flatbed's 24 bytes as tags of size 0.
  AbilityXPHandler h;
  unsigned char* c = bytes.data();
  DataTag tag{};
  int emptySources = 0;
  while (true) {
    // GetTag moves c past the 8-byte tag but not past the data behind it; the loop has to skip
    // that itself to land on the next tag.
    h.GetTag(&c, &tag);
    if (tag.id == kTagIdEnd) break;
    // The ids 17 to 21, 38 and 39 are the seven sources. The flatbed carries data here, which
    // leaves six with size 0.
    const bool source = tag.id >= 17 && tag.id <= 21 ? true : tag.id == 38 || tag.id == 39;
    if (source && tag.size == 0) ++emptySources;
    if (tag.kind == kTagKindFixed || tag.kind == kTagKindAllocated) c += tag.size;
    // A four-byte scalar follows its tag, while a smaller one lies inside the tag and needs no
    // skip.
    if (tag.kind == kTagKindScalar && tag.size == 4) c += 4;
  }
  EXPECT_EQ(emptySources, 6);

  // Without a SUPPORT block the size shrinks by the 36 bytes the writer leaves out.
  std::free(r.pSupport);
  // The pointer must be cleared after the free, because the record is serialized and released once
  // more below.
  r.pSupport = nullptr;
  bytes = serialize(r, &written);
  EXPECT_EQ(bytes.size(), 448u);
  EXPECT_EQ(written, 448u);
  h.ReleaseAbilityXp(r);
}

TEST(AbilitySerializer, ScalarsOfFourBytesAndUnknownKindsInSetData) {
  AbilityXPHandler h;
  unsigned char buffer[32] = {};
  unsigned char* c = buffer;
  uint32_t word = 0x12345678;
  h.SetData(&c, 5, kTagKindScalar, 4, reinterpret_cast<unsigned char*>(&word));
  // The tag takes 8 bytes and the four-byte scalar 4 more.
  EXPECT_EQ(c - buffer, 12);
  h.SetData(&c, 5, 7, 4, reinterpret_cast<unsigned char*>(&word));
  h.SetData(&c, 5, kTagKindScalar, 3, reinterpret_cast<unsigned char*>(&word));
  EXPECT_EQ(c - buffer, 12);  // nothing written
  // Reading starts again at the first tag, the one complete item in the buffer.
  c = buffer;
  DataTag tag{};
  h.GetTag(&c, &tag);
  uint32_t back = 0;
  h.GetData(tag, &c, reinterpret_cast<unsigned char*>(&back));
  EXPECT_EQ(back, word);
}

// Corruptions of a valid stream, each refused.
TEST(AbilitySerializer, ParserRefusesTagsThatDoNotFitTheirMember) {
  SCANNERABILITYXP r = fullRecord();
  uint32_t written = 0;
  const std::vector<unsigned char> good = serialize(r, &written);
  AbilityXPHandler h;
  // The stream holds its own bytes, so the record can go before the corrupted copies are parsed.
  h.ReleaseAbilityXp(r);

  auto setWord = [](std::vector<unsigned char>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  struct Case {
    const char* what;
    size_t at;
    uint16_t value;
  };
  // Tag 1 sits at byte 0 (kind at 2, size at 4); tag 2 at byte 20.
  for (const Case& c : {Case{"text kind", 2, kTagKindAllocated}, Case{"text size", 4, 13},
                        Case{"id 2 repeated as 1", 20, 1}, Case{"unknown id with data", 0, 40}}) {
    // A fresh copy for each case leaves the one changed word as the sole reason for the refusal.
    std::vector<unsigned char> bad = good;
    setWord(bad, c.at, c.value);
    SCANNERABILITYXP back{};
    EXPECT_FALSE(h.TranslateToAbilityXp(bad.data(), &back, static_cast<uint32_t>(bad.size()))) << c.what;
    // A refused parse may already have allocated blocks for the tags before the bad one, so the
    // record is released here too.
    h.ReleaseAbilityXp(back);
  }
  // A stream cut short.
  SCANNERABILITYXP back{};
  // 200 bytes end well inside the 596 of the full stream.
  EXPECT_FALSE(h.TranslateToAbilityXp(const_cast<unsigned char*>(good.data()), &back, 200));
  h.ReleaseAbilityXp(back);
}

TEST(AbilitySerializer, ParserRefusesAListThatDisagreesWithItsCount) {
  SCANNERABILITYXP r = fullRecord();
  r.ResolutionCount = 2;  // the list block says 3 x 4 bytes when written as 2...
  uint32_t written = 0;
  std::vector<unsigned char> bytes = serialize(r, &written);
  // ...so rewrite the count tag (id 12) to 3 while the list holds 8 bytes.
  AbilityXPHandler h;
  unsigned char* c = bytes.data();
  DataTag tag{};
  while (true) {
    // GetTag moves c, so the start of the tag is kept; the two-byte count lies at offset 6 of the
    // tag itself.
    unsigned char* at = c;
    h.GetTag(&c, &tag);
    if (tag.id == kTagIdEnd) break;
    if (tag.id == 12) {
      uint16_t three = 3;
      std::memcpy(at + 6, &three, 2);
    }
    if (tag.kind == kTagKindFixed || tag.kind == kTagKindAllocated) c += tag.size;
  }
  SCANNERABILITYXP back{};
  // A count of 3 calls for 12 bytes of list, and the block holds 8.
  EXPECT_FALSE(h.TranslateToAbilityXp(bytes.data(), &back, static_cast<uint32_t>(bytes.size())));
  h.ReleaseAbilityXp(back);
  // Restores the count that matches the three pairs allocated in fullRecord before the record is
  // released.
  r.ResolutionCount = 3;
  h.ReleaseAbilityXp(r);
}

TEST(AbilitySerializer, PrintWritesTheRecordInItsFixedForm) {
  SCANNERABILITYXP r = fullRecord();
  AbilityXPHandler h;
  testing::internal::CaptureStdout();
  h.print_AbilityXp(r);
  const std::string out = testing::internal::GetCapturedStdout();
  // The port types and methods are printed in hexadecimal, 0x1A as 1a, but Rotation in decimal,
  // 0x21 as 33. Indices are resolved to pairs: preview index 1 prints 300 300, and the range 0 to
  // 2 prints three res lines.
  const std::string head =
      "VendorName  DRAVIX\nModelName   KW803\nFirmVersion 3.1.0\nSensorName  CCD-2400\nPortType    2\n\n"
      "SensorType      2 [CCD_WLED1]\nSupportPortType 1a\nSupportMethod   1f\n\n"
      "Support MultiTG           1\nSupport SilentMode        1\nSupport PowerSavingMode   0\n"
      "Support ContinuasScan     0\nSupport ManualCalibration 3\nSupport Diagonastic       1\n"
      "Support FrameSelect       0\nSupport CalibrationArea       1\nSupport CarriageLock       1\n\n"
      "MaxWaitTime_Calibration 90\nMaxWaitTime_Warmup      40\n\n"
      "MaximumResolution 2400\nOpticalResolution 2400\nConversionResolution 9600\n"
      "Flatbed\nPreview area 10 20 81600 112256\nPreview Res 300 300 \n"
      "res 75 75 \nres 300 300 \nres 2400 2400 \nColorToGray 2 \nRotation 33 \nReserved[0] 0 \n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("pADF_W\nPreview area 10 20 81664 112256\n"), std::string::npos);
  // An absent source or holder leaves out its heading as well, not just its values.
  EXPECT_EQ(out.find("pADF_WD"), std::string::npos);
  EXPECT_NE(out.find("Mount\n[0] 1 2 3 4\n[1] 5 6 7 8\nSizeNumber 1 \nRotation 1 \n"), std::string::npos);
  EXPECT_EQ(out.find("Sleeve135"), std::string::npos);
  h.ReleaseAbilityXp(r);
}

TEST(AbilitySerializerDeathTest, CheckOfTwoSourcesAssertsOnADifference) {
  // This style runs the death test in a freshly started process instead of continuing from a plain
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AbilityXPHandler h;
  SCAN_INFO a = info(100, 0, 1);
  SCAN_INFO b = a;
  b.ColorToGray = 3;  // not compared
  h.CheckStructofSCAN_INFO(&a, &b);
  b.area[3] = 1;
  // The pattern expects the source path in the assertion message, so moving that file means
  // changing it here.
  EXPECT_DEATH(h.CheckStructofSCAN_INFO(&a, &b), "Util/CommonSource/AbilityXp.*false");
}

}  // namespace
