// dravix-scan from scan to corrected page: the engine step writes the corrected image
// beside the raw one, at the output resolution, close to the raw page (the default
// tables are identities and the two gamma stages undo each other).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Pnm {
  char kind = 0;
  int width = 0, height = 0, maxValue = 0;
  std::vector<uint8_t> data;
};

bool ReadPnm(const std::string& path, Pnm* p) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  if (!(f >> magic >> p->width >> p->height >> p->maxValue) || magic.size() != 2) return false;
  p->kind = magic[1];
  f.get();
  p->data.assign(std::istreambuf_iterator<char>(f), {});
  return true;
}

class ScanDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dravix-scan-demo-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Runs the demo with `args`; its output goes to dir/scan.pnm.
  int Run(const std::string& args) {
    const char* bin = std::getenv("DRAVIX_BIN_DIR");
    const std::string cmd = std::string(bin ? bin : "build/bin") + "/dravix-scan --out '" + dir_ + "/scan.pnm' " +
                            args + " > '" + dir_ + "/log' 2>&1";
    return std::system(cmd.c_str());
  }
  std::string Log() {
    std::ifstream f(dir_ + "/log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(ScanDemo, CorrectedPageBesideTheRawOne) {
  struct Case {
    const char* args;
    char kind;
    int rawWidth, rawHeight, width, height;
    bool sameResolution;
  } cases[] = {
      {"--area 0.5,0.5,2,1", '6', 600, 300, 600, 300, true},
      {"--area 0,0,2,1 --gray --bits 16", '5', 600, 300, 600, 300, true},
      // 250 dpi is not a scan resolution: scanned at 300, resized by the engine.
      {"--area 0,0,2,1 --dpi 250", '6', 600, 300, 500, 250, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.args), 0) << c.args << "\n" << Log();
    Pnm raw, corrected;
    ASSERT_TRUE(ReadPnm(dir_ + "/scan.pnm", &raw)) << c.args;
    ASSERT_TRUE(ReadPnm(dir_ + "/scan-corrected.pnm", &corrected)) << c.args;
    EXPECT_EQ(raw.width, c.rawWidth) << c.args;
    EXPECT_EQ(raw.height, c.rawHeight) << c.args;
    EXPECT_EQ(corrected.kind, c.kind) << c.args;
    EXPECT_EQ(corrected.width, c.width) << c.args;
    EXPECT_EQ(corrected.height, c.height) << c.args;
    EXPECT_EQ(corrected.maxValue, 255) << c.args;
    const size_t samples = size_t(c.width) * c.height * (c.kind == '6' ? 3 : 1);
    ASSERT_EQ(corrected.data.size(), samples) << c.args;
    EXPECT_NE(Log().find("corrected lines"), std::string::npos) << Log();
    // The model's default files were written beside the images.
    EXPECT_EQ(access((dir_ + "/QRT693.DAT").c_str(), R_OK), 0);
    EXPECT_EQ(access((dir_ + "/QRT693P.DAT").c_str(), R_OK), 0);
    if (!c.sameResolution) continue;
    // Same geometry: the corrected page stays close to the raw one on average.
    const bool wide = raw.maxValue == 65535;
    double total = 0;
    for (size_t i = 0; i < samples; ++i) {
      const int r = wide ? raw.data[2 * i] : raw.data[i];  // high byte of a big-endian sample
      total += std::abs(r - int(corrected.data[i]));
    }
    EXPECT_LT(total / samples, 2.0) << c.args;
  }
}

TEST_F(ScanDemo, RawOnlyWritesNoCorrectedPage) {
  ASSERT_EQ(Run("--area 0,0,1,1 --raw"), 0) << Log();
  EXPECT_EQ(access((dir_ + "/scan.pnm").c_str(), R_OK), 0);
  EXPECT_NE(access((dir_ + "/scan-corrected.pnm").c_str(), R_OK), 0);
}

}  // namespace
