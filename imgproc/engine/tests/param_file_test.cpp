// Container readers, loader and saver, moire frame and colour-masking matrices over
// files from the fixture writers, every fault a row of a table.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "dravix_imgproc.h"
#include "imgproc/engine/param_file.h"
#include "tools/fixtures/paramfile_writer/paramfile_writer.h"

namespace fx = dravix::fixtures;

namespace {

// Names are stored as 16 characters filled up with blanks, and the searches expect them in that
// form.
const std::string kProduct = fx::PaddedProduct("KT683");

// KT683 is the second product of its module, so a search has to step over "OTHER". The repeated id
// tests that the first block wins, and 0x8001 has its top bit set to test how sub ids are
// compared.
std::vector<fx::ModuleSpec> TwoModules() {
  fx::MoireSpec moire;
  moire.items.push_back({600, 600, 2, 2, 0});
  moire.kernels.push_back({});
  return {
      {0x10200, 0, {{"OTHER", 0, 0, 0, fx::Bytes(24, 1)}, {"KT683", 0, 0x11223344, 0, fx::MoireSubBlock(moire)}}},
      {0x10200, 0, {{"KT683", 0, 0, 0, fx::Bytes(8, 2)}}},  // same id again: never used
      {0x10100, 0, {{"KT683", 0x8001, 0, 0, fx::Bytes(40, 3)}}},
  };
}

ParamFileBlock View(fx::Bytes& b) { return {b.data(), static_cast<uint32_t>(b.size())}; }

TEST(ParamFile, SearchesFindTheFirstMatch) {
  fx::Bytes f = fx::BuildParameterFile(TwoModules());
  ParamFileBlock file = View(f), module{}, sub{};
  ASSERT_EQ(SearchModuleBlock(&module, &file, 0x10200), 0);
  // The first block holds two products and the repeated one a single product, so a 2 tells them
  // apart.
  EXPECT_EQ(Get32i(module.data + 16), 2u);  // the first of the two 0x10200 blocks
  ASSERT_EQ(SearchProductSubBlock(&sub, &module, kProduct.c_str(), 0), 0);
  EXPECT_EQ(std::memcmp(sub.data, "MOPPSB  ", 8), 0);
  uint8_t* entry = nullptr;
  ASSERT_EQ(SearchProductSubBlock2(&entry, &sub, &module, kProduct.c_str(), 0), 0);
  // The second form also hands back the product's table entry; the marker given to the fixture is
  // found 16 bytes into it.
  EXPECT_EQ(Get32i(entry + 16), 0x11223344u);
  EXPECT_STREQ(GetProductID(&module, 0), "OTHER           ");
  EXPECT_STREQ(GetProductID(&module, 1), kProduct.c_str());
  // An index equal to the product count is already out of range and gives null, as a negative one
  // does.
  EXPECT_EQ(GetProductID(&module, 2), nullptr);
  EXPECT_EQ(GetProductID(&module, -1), nullptr);
  // Unpadded names do not match the blank-padded entries.
  EXPECT_EQ(SearchProductSubBlock(&sub, &module, "KT683", 0), kParamNoProduct);
  // The sub id is compared as an unsigned 16-bit value.
  ParamFileBlock usm{};
  ASSERT_EQ(SearchModuleBlock(&usm, &file, 0x10100), 0);
  // As int16_t, 0x8001 is -32767; comparing it sign-extended would miss the stored entry.
  EXPECT_EQ(SearchProductSubBlock(&sub, &usm, kProduct.c_str(), static_cast<int16_t>(0x8001)), 0);
  EXPECT_EQ(SearchProductSubBlock(&sub, &usm, kProduct.c_str(), 1), kParamNoProduct);
  EXPECT_EQ(SearchModuleBlock(&module, &file, 0x10F00), kParamNoModule);
  // A failed search clears the block, which still described the module found earlier.
  EXPECT_EQ(module.data, nullptr);
  EXPECT_EQ(module.size, 0u);

  uint32_t pos = 0, size = 0, offset = 0;
  // Seek reports positions in the file instead of pointers: pos leads to the marker word of the
  // product's entry, offset to its sub-block, and size is the length of that sub-block.
  ASSERT_EQ(SeekImageProcessingSubParameterBlock(0x10200, kProduct.c_str(), 0, file.size, file.data, &pos, &size,
                                                 &offset),
            0);
  EXPECT_EQ(Get32i(f.data() + pos), 0x11223344u);
  EXPECT_EQ(std::memcmp(f.data() + offset, "MOPPSB  ", 8), 0);

  const uint8_t* parts[kMoirePartCount];
  ParamFileBlock moireSub{f.data() + offset, size};
  ASSERT_EQ(MoireParameterBlock(parts, &moireSub), 0);
  // The fixture holds one kernel, hence a second count of 1.
  EXPECT_EQ(Get32i(parts[kMoireCount2]), 1u);
  EXPECT_EQ(parts[kMoireRecords][0], 0);
  EXPECT_EQ(std::memcmp(parts[kMoireTrailer] + 12, "/end", 4), 0);
}

// The expected result of each reader for one damaged file; -1 under product means that search is
// not run, because the module search has already failed.
struct FaultCase {
  fx::FileFault fault;
  int32_t module;    // SearchModuleBlock
  int32_t product;   // SearchProductSubBlock (when the module search succeeds)
  int32_t seek;      // SeekImageProcessingSubParameterBlock
  int32_t load;      // LoadParameterFile
};

TEST(ParamFile, EveryFaultHasItsCode) {
  // The readers check different things. Loading rejects the header and size faults with 3 and
  // accepts damage further in. A wrong block id is 211 to the module search but 213 to the seek;
  // module flags trouble just the seek, while a product outside its block is refused by the
  // product search alone.
  const FaultCase cases[] = {
      {fx::FileFault::kNone, 0, 0, 0, 0},
      {fx::FileFault::kMagic, 209, -1, 209, 3},
      {fx::FileFault::kVersion, 209, -1, 209, 3},
      {fx::FileFault::kShortHeader, 209, -1, 209, 3},
      {fx::FileFault::kSizeFieldPlusOne, 210, -1, 210, 3},
      {fx::FileFault::kModuleTableOverrun, 208, -1, 208, 0},
      {fx::FileFault::kModuleOutside, 208, -1, 213, 0},
      {fx::FileFault::kBlockMagic, 213, -1, 213, 0},
      {fx::FileFault::kBlockId, 211, -1, 213, 0},
      {fx::FileFault::kBlockSize, 212, -1, 213, 0},
      {fx::FileFault::kModuleFlags, 0, 0, 213, 0},
      {fx::FileFault::kProductTableOverrun, 0, 208, 208, 0},
      {fx::FileFault::kProductOutside, 0, 208, 0, 0},
      {fx::FileFault::kProductFlags, 0, 0, 216, 0},
  };
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char dir[] = "/tmp/dravix-param-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    fx::Bytes f = fx::BuildParameterFile(TwoModules(), c.fault);
    ParamFileBlock file = View(f), module{}, sub{};
    EXPECT_EQ(SearchModuleBlock(&module, &file, 0x10200), c.module);
    if (c.module == 0) {
      EXPECT_EQ(SearchProductSubBlock(&sub, &module, kProduct.c_str(), 0), c.product);
    }
    // Nonzero start values make it visible that a failed seek resets size; pos and offset are not
    // checked after a failure.
    uint32_t pos = 1, size = 1, offset = 1;
    // Products are looked for by the first entry; the faults touch entry 0 ("OTHER").
    const std::string other = fx::PaddedProduct("OTHER");
    int32_t seek = SeekImageProcessingSubParameterBlock(0x10200, other.c_str(), 0, file.size, file.data, &pos,
                                                        &size, &offset);
    EXPECT_EQ(seek, c.seek);
    if (seek) {
      EXPECT_EQ(size, 0u);
    }
    const std::string path = std::string(dir) + "/f.dat";
    ASSERT_TRUE(fx::WriteBytes(path, f));
    ParamFileBlock loaded{};
    EXPECT_EQ(LoadParameterFile(&loaded, path.c_str()), c.load);
    if (c.load == 0) {
      // Save then load is byte-identical.
      const std::string copy = std::string(dir) + "/g.dat";
      // Inner damage does not stop a save either, so files with bad module tables go through this
      // round trip as well.
      EXPECT_EQ(SaveParameterFile(&loaded, copy.c_str()), 0);
      ParamFileBlock again{};
      ASSERT_EQ(LoadParameterFile(&again, copy.c_str()), 0);
      ASSERT_EQ(again.size, f.size());
      EXPECT_EQ(std::memcmp(again.data, f.data(), f.size()), 0);
      std::free(again.data);
    } else {
      EXPECT_EQ(loaded.data, nullptr);
      ParamFileBlock raw = View(f);
      // The saver refuses the same files as the loader, with the same code 3.
      EXPECT_EQ(SaveParameterFile(&raw, (std::string(dir) + "/h.dat").c_str()), 3);
    }
    // After a failed load the pointer is null and free does nothing.
    std::free(loaded.data);
  }
  ParamFileBlock none{};
  // A directory and a missing file are both 1 here, while LoadFileToMemory below tells them apart
  // as -128 and -1.
  EXPECT_EQ(LoadParameterFile(&none, dir), 1);  // a directory
  EXPECT_EQ(LoadParameterFile(&none, "/nonexistent/x"), 1);
  // A non-null start value shows that the failed load clears the pointer.
  void* data = reinterpret_cast<void*>(1);
  uint32_t size = 1;
  EXPECT_EQ(LoadFileToMemory(dir, &data, &size), -128);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(LoadFileToMemory("/nonexistent/x", &data, &size), -1);
  const std::string empty = std::string(dir) + "/empty";
  ASSERT_TRUE(fx::WriteBytes(empty, {}));
  // An empty file loads successfully with size 0; the module search then turns it down with 209,
  // the code for a bad header.
  ASSERT_EQ(LoadFileToMemory(empty.c_str(), &data, &size), 0);
  EXPECT_EQ(size, 0u);
  ParamFileBlock zero{static_cast<uint8_t*>(data), 0}, out{};
  EXPECT_EQ(SearchModuleBlock(&out, &zero, 0x10200), 209);
  std::free(data);
  std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(ParamFile, MoireFrameFaults) {
  fx::MoireSpec spec;
  spec.items.push_back({600, 600, 2, 2, 0});
  const struct {
    fx::SubFault fault;
    int32_t code;
  } cases[] = {{fx::SubFault::kNone, 0},       {fx::SubFault::kMagic, 216},   {fx::SubFault::kVersion, 216},
               {fx::SubFault::kSizeField, 215}, {fx::SubFault::kTrailer, 216}, {fx::SubFault::kCountOverrun, 216}};
  for (auto c : cases) {
    fx::Bytes b = fx::MoireSubBlock(spec, c.fault);  // count3 = 0: the trailer follows list 2
    ParamFileBlock sub = View(b);
    // Left uninitialised on purpose of the check below: the null trailer after a fault has to come
    // from the call.
    const uint8_t* parts[kMoirePartCount];
    EXPECT_EQ(MoireParameterBlock(parts, &sub), c.code) << static_cast<int>(c.fault);
    if (c.code) {
      EXPECT_EQ(parts[kMoireTrailer], nullptr);
    }
  }
}

// Colour-masking file with one product and the given entries (source id 0).
fx::Bytes MaskFile(const fx::MaskSpec& spec, uint16_t subId = 0) {
  return fx::BuildParameterFile({{0x10B00, 0, {{"KT683", subId, 0, 0, fx::ColorMaskingSubBlock(spec)}}}});
}

// The defaults describe a request that fits the fixture. 24 * 9 = 216 bytes hold three rows of
// nine doubles, the largest matrix asked for here.
MaskRequest Request(uint16_t kind, uint16_t type, uint16_t norm = 256, uint16_t unit = 0) {
  MaskRequest r{};
  r.kind = kind;
  r.sourceId = 0;
  r.unit = unit;
  r.matrixKind = 1;
  r.matrixType = type;
  r.normalisation = norm;
  r.bufferSize = 24 * 9;
  return r;
}

TEST(ParamFile, SeekReadsAShortProductNameOnlyToItsEnd) {
  fx::Bytes f = fx::BuildParameterFile(TwoModules());
  // The name ends right before a page that cannot be read: a comparison over 16 bytes
  // would fault.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  // The second page loses all access, so reading one byte past the name ends the test with a
  // fault.
  ASSERT_EQ(mprotect(static_cast<char*>(map) + page, page, PROT_NONE), 0);
  // Five letters and the terminator take six bytes, so the terminator is the last readable byte.
  char* name = static_cast<char*>(map) + page - 6;
  std::memcpy(name, "KT683", 6);
  uint32_t pos = 0, size = 0, offset = 0;
  EXPECT_EQ(SeekImageProcessingSubParameterBlock(0x10200, name, 0, static_cast<uint32_t>(f.size()), f.data(), &pos,
                                                 &size, &offset),
            kParamNoProduct);
  EXPECT_EQ(size, 0u);
  munmap(map, 2 * page);
}

TEST(ColorMasking, EntriesFallbacksAndNormalisation) {
  fx::MaskSpec spec;
  fx::MaskEntry three;
  three.unitClass = 2;
  three.divisor = 2;
  // Stored as integers over the divisor 2: the first row 4, -2, 0 is read back as 2, -1, 0.
  int32_t coeff[3][3] = {{4, -2, 0}, {0, 2, 0}, {1, 1, 2}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) three.coefficients[r][k] = coeff[r][k];
  spec.entries.push_back(three);
  fx::Bytes f = MaskFile(spec);
  MaskResult res{};
  uint32_t size = 0;
  double m[40];
  // Exact entry (unit 2, three terms).
  MaskRequest req = Request(0, 771, 256, 2);
  ASSERT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, f.size(), f.data()), 0);
  // Three rows of three doubles: 3 * 3 * 8 = 72 bytes.
  EXPECT_EQ(size, 72u);
  EXPECT_DOUBLE_EQ(m[0], 2.0);
  EXPECT_DOUBLE_EQ(m[1], -1.0);
  EXPECT_DOUBLE_EQ(m[8], 1.0);
  EXPECT_DOUBLE_EQ(res.gains[0], 512.0);
  // No exact entry: kind 0 gives 83 and the identity; 8 takes the fallback silently; 9
  // takes it and says so.
  req = Request(0, 777, 256, 2);
  EXPECT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, f.size(), f.data()), 83);
  EXPECT_DOUBLE_EQ(m[0], 1.0);
  // Rows are nine wide for this request, so the second diagonal element is at 9 + 1 = 10.
  EXPECT_DOUBLE_EQ(m[10], 1.0);
  EXPECT_DOUBLE_EQ(m[1], 0.0);
  // The result names the type that the file does have, not the one requested.
  EXPECT_EQ(res.matrixType, 771);
  req.kind = 8;
  EXPECT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, f.size(), f.data()), 0);
  EXPECT_DOUBLE_EQ(m[0], 2.0);
  EXPECT_DOUBLE_EQ(m[3], 0.0);  // a 777 request from a 3-term record: rows of nine
  req.kind = 9;
  // The code 131 reports the substitution that kind 8 leaves unmentioned with 0.
  EXPECT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, f.size(), f.data()), 131);
  // Normalisation 528: each row scaled to a sum of positives of 1; a 3-term request
  // never writes a fourth column.
  req = Request(0, 771, 528, 2);
  // The fill value marks untouched elements; m[9] is the first one behind a 3 x 3 matrix and must
  // keep it.
  for (double& v : m) v = -7.0;
  ASSERT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, f.size(), f.data()), 0);
  // The positives of row 0 (2, -1, 0) add up to 2, giving 1 and -0.5. Row 2 (0.5, 0.5, 1) also
  // adds up to 2, so m[6] is 0.25.
  EXPECT_DOUBLE_EQ(m[0], 1.0);
  EXPECT_DOUBLE_EQ(m[1], -0.5);
  EXPECT_DOUBLE_EQ(m[6], 0.25);
  EXPECT_DOUBLE_EQ(m[9], -7.0);
  // 784 on a four-term request: offset column from the negative sum.
  req = Request(0, 772, 784, 2);
  ASSERT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, f.size(), f.data()), 0);
  // The offset column makes four doubles a row: 3 * 4 * 8 = 96 bytes.
  EXPECT_EQ(size, 96u);
  // Request errors, container errors.
  req = Request(0, 771);
  req.sourceId = 5;
  // Each bad request field has its own code: 34 for an unknown source id, 41 for a buffer too
  // small for the matrix, 39 for an unsupported type.
  EXPECT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, f.size(), f.data()), 34);
  req = Request(0, 771);
  req.bufferSize = 10;
  EXPECT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, f.size(), f.data()), 41);
  req = Request(0, 775);
  EXPECT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, f.size(), f.data()), 39);
  req = Request(0, 771);
  // One byte less than the header states gives 210, the same code as a wrong size field in the
  // file.
  EXPECT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, f.size() - 1, f.data()), 210);
  // A count that lies about the entries stays inside the sub-block.
  spec.countOverride = 1000;
  fx::Bytes liar = MaskFile(spec);
  req = Request(0, 771, 256, 2);
  // The count claims 1000 entries where one exists; the real entry matches, so the request still
  // succeeds.
  EXPECT_EQ(GetColorMaskingMatrix(kProduct.c_str(), &req, &res, &size, m, liar.size(), liar.data()), 0);
}

}  // namespace

// The readers above need no deliverable; a profile for the engine archive.
#include "imgproc/engine/profile.h"
namespace dravix::img {
// The engine expects its deliverable to define this function, so the test program supplies one
// with the full model table. The two flags not listed keep their defaults, and static storage
// keeps the returned reference valid after the call.
const EngineProfile& ActiveProfile() {
  static constexpr EngineProfile p{kModelFileTable, kModelFileTableRows, true, true};
  return p;
}
}  // namespace dravix::img
