// dravix-scan from scan to corrected page: the engine step writes the corrected image
// beside the raw one, at the output resolution, close to the raw page (the default
// tables are identities and the two gamma stages undo each other).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  static std::string Program() {
    const char* bin = std::getenv("DRAVIX_BIN_DIR");
    return std::string(bin ? bin : "build/bin") + "/dravix-scan";
  }
  // Runs the demo with `args` (after `prefix`, a shell command such as a ulimit); its
  // output goes to dir/scan.pnm unless args name another. Returns the exit status.
  int Run(const std::string& args, const std::string& prefix = "") {
    const std::string cmd = prefix + Program() + " --out '" + dir_ + "/scan.pnm' " + args + " > '" + dir_ +
                            "/log' 2>&1";
    const int status = std::system(("sh -c \"" + cmd + "\"").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    const char* paramFile = "QRT693";
  } cases[] = {
      {"--area 0.5,0.5,2,1", '6', 600, 300, 600, 300, true},
      {"--area 0,0,2,1 --gray --bits 16", '5', 600, 300, 600, 300, true},
      // 250 dpi is not a scan resolution: scanned at 300, resized by the engine.
      {"--area 0,0,2,1 --dpi 250", '6', 600, 300, 500, 250, false},
      // The whole glass where it is no whole number of pixels (8.5 in at 75 dpi, 11.69 in
      // at 200 dpi): the corrected page ends at the glass's last pixel as the raw one does.
      {"--dpi 75", '6', 637, 877, 637, 877, true},
      {"--dpi 200 --gray", '5', 1700, 2338, 1700, 2338, true},
      // Scanned at 150 dpi and resized: 11.65 in at 150 dpi is 1747.5 lines, so the
      // output keeps the lines whose scan stays on the glass.
      {"--product 0x2ac6 --dpi 100 --gray", '5', 1275, 1747, 850, 1165, false, "QRT763"},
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
    EXPECT_EQ(access((dir_ + "/" + c.paramFile + ".DAT").c_str(), R_OK), 0) << c.args;
    EXPECT_EQ(access((dir_ + "/" + c.paramFile + "P.DAT").c_str(), R_OK), 0) << c.args;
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

// Feeder pages on a model of every driver deliverable with a feeder, each page raw and
// corrected (libdravixlld514 needs the page ended before the next one's parameters).
TEST_F(ScanDemo, FeederPagesOnEveryDeliverable) {
  const struct {
    const char* product;
    const char* library;
  } models[] = {{"0x2ac6", "libdravixlld595"},
                {"0x2ab1", "libdravixlld568"},
                {"0x2aa2", "libdravixlld547"},
                {"0x2a90", "libdravixlld514"}};
  const char* libDir = std::getenv("DRAVIX_LIB_DIR");
  for (const auto& m : models) {
    // A deliverable this build does not make (568 in the 32-bit build) is skipped.
    if (libDir && access((std::string(libDir) + "/" + m.library + ".so").c_str(), R_OK) != 0) continue;
    const char* product = m.product;
    const std::string args = std::string("--product ") + product + " --feeder 2 --dpi 75 --gray";
    ASSERT_EQ(Run(args), 0) << args << "\n" << Log();
    for (const char* page : {"scan-1", "scan-2", "scan-1-corrected", "scan-2-corrected"}) {
      Pnm p;
      ASSERT_TRUE(ReadPnm(dir_ + "/" + page + ".pnm", &p)) << args << ": " << page;
      EXPECT_EQ(p.width, 638) << args << ": " << page;  // the feeder's 8.51 in at 75 dpi
      EXPECT_EQ(p.height, 1050) << args << ": " << page;
    }
  }
}

TEST_F(ScanDemo, RawOnlyWritesNoCorrectedPage) {
  ASSERT_EQ(Run("--area 0,0,1,1 --raw"), 0) << Log();
  EXPECT_EQ(access((dir_ + "/scan.pnm").c_str(), R_OK), 0);
  EXPECT_NE(access((dir_ + "/scan-corrected.pnm").c_str(), R_OK), 0);
}

// Each failure a user can meet: the run exits non-zero and says what failed and why.
TEST_F(ScanDemo, FailuresAreExplained) {
  struct Case {
    const char* args;
    const char* prefix;
    int status;
    std::vector<const char*> said;
  } cases[] = {
      {"--dpi 0", "", 2, {"--dpi", "'0'"}},
      {"--bits 12", "", 2, {"--bits", "'12'"}},
      {"--area 1,1,0,0", "", 2, {"--area", "'1,1,0,0'"}},
      {"--area nan,0,1,1", "", 2, {"--area", "'nan,0,1,1'"}},
      {"--area 0,0,inf,1", "", 2, {"--area", "'0,0,inf,1'"}},
      {"--product hello", "", 2, {"--product", "'hello'"}},
      {"--dpi", "", 2, {"--dpi needs a value"}},
      {"--frobnicate", "", 2, {"unknown option '--frobnicate'"}},
      // Not representable in the driver's 32-bit area arguments.
      {"--raw --area 0,0,1e6,1e6", "", 1, {"--area", "1e+06"}},
      // Refused by the driver: the call, the category, its meaning, what the model takes.
      {"--raw --dpi 123 --area 0,0,1,1", "", 1,
       {"tolvi_set_parameter failed", "category 151", "invalid parameter", "75x75", "flatbed's area"}},
      {"--raw --area 0,0,1,1 --out /dev/full", "", 1, {"cannot write /dev/full", "No space left"}},
      {"--raw --dpi 600 --area 0,0,1,1", "ulimit -f 100; ", 1, {"cannot write", "File too large"}},
      {"--product 0x2aae --lib lib/libdravixlld595.so", "", 1, {"0x2aae is carried by libdravixlld568"}},
      {"--product 0x1234", "", 1, {"no driver deliverable carries product id 0x1234"}},
      {"--product 0x2a63", "", 1, {"carried by libdravixlld526, which this demo does not drive"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args, c.prefix), c.status) << c.args << "\n" << Log();
    for (const char* text : c.said) EXPECT_NE(Log().find(text), std::string::npos) << c.args << ": " << text << "\n" << Log();
  }
}

// A failed image step fails the run: the engine's parameter file cannot be written
// where a folder of its name stands.
TEST_F(ScanDemo, FailedImageStepFailsTheRun) {
  ASSERT_EQ(mkdir((dir_ + "/QRT693.DAT").c_str(), 0700), 0);
  EXPECT_EQ(Run("--area 0,0,1,1"), 1) << Log();
  EXPECT_NE(Log().find("image processing"), std::string::npos) << Log();
}

// Without --area the chosen source's whole area is scanned (the glass of 0x2ac6 is
// shorter than A4); redirected output has no progress lines.
TEST_F(ScanDemo, DefaultAreaIsTheSourceAndRedirectedOutputHasNoProgress) {
  ASSERT_EQ(Run("--product 0x2ac6 --raw --dpi 75"), 0) << Log();
  Pnm raw;
  ASSERT_TRUE(ReadPnm(dir_ + "/scan.pnm", &raw));
  EXPECT_EQ(raw.width, 637);   // the 8.5 in wide glass at 75 dpi
  EXPECT_EQ(raw.height, 873);  // 11.65 in, shorter than A4's 11.69
  EXPECT_EQ(Log().find('\r'), std::string::npos) << Log();
  EXPECT_EQ(Log().find("line 1 of"), std::string::npos) << Log();
}

// The temporary table folder goes with the run, also when a signal ends it (the run
// gets a temporary folder of its own to look in).
TEST_F(ScanDemo, TemporaryFolderRemovedOnSignal) {
  const std::string tmp = dir_ + "/tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  const auto entries = [&tmp] {
    const std::string cmd = "ls -A '" + tmp + "' | wc -l > '" + tmp + "/../count'";
    std::system(cmd.c_str());
    std::ifstream f(tmp + "/../count");
    int n = -1;
    f >> n;
    return n;
  };
  for (int delayMs : {0, 300}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TMPDIR", tmp.c_str(), 1);
      const std::string out = dir_ + "/big.pnm";
      execl(Program().c_str(), "dravix-scan", "--raw", "--dpi", "1200", "--out", out.c_str(), (char*)nullptr);
      _exit(127);
    }
    usleep(delayMs * 1000);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(entries(), 0) << "a temporary folder was left behind after " << delayMs << " ms";
  }
  // And after a run that ends by itself.
  ASSERT_EQ(Run("--raw --area 0,0,0.5,0.5", "TMPDIR='" + tmp + "' "), 0) << Log();
  EXPECT_EQ(entries(), 0);
}

}  // namespace
