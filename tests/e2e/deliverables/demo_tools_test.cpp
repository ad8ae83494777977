// The demo front end and the ability demo serve every driver deliverable of the build.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/deliverables/deliverables.h"

namespace deliverables_e2e {
namespace {

// Runs the command-line tools as a user would, through the shell, and judges them by exit status
// and by what they leave behind: a readable image file from the scan, expected lines in the
// ability listing. Both tests walk the same list of deliverables and pass over those that were not
// built. Each works in its own temporary directory, which also takes the log.
std::string bin(const char* name) {
  const char* dir = std::getenv("DRAVIX_BIN_DIR");
  return std::string(dir ? dir : "build/bin") + "/" + name;
}

// Exit status of a shell command; its output goes to `log`.
int run(const std::string& command, const std::string& log) {
  const int status = std::system((command + " > '" + log + "' 2>&1").c_str());
  // A command that did not end by a normal exit counts as 128, so it can't pass for the 0 the
  // tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(DemoTools, ScanOnePageWithEachDeliverable) {
  char tmpl[] = "/tmp/dravix-deliverable-demo-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  for (const DeliverableIds& d : allDeliverables()) {
    if (!built(d.name)) continue;
    char id[16];
    // Only the first product id stands for the deliverable here; 10935 is passed as 0x2ab7.
    std::snprintf(id, sizeof id, "0x%04x", static_cast<unsigned>(d.ids.front()));
    const std::string out = dir + "/" + d.name + ".pnm";
    EXPECT_EQ(run(bin("dravix-scan") + " --raw --product " + id + " --dpi 75 --area 1,1,1,0.5 --out '" + out + "'",
                  dir + "/log"),
              0)
        << d.name;
    EXPECT_EQ(access(out.c_str(), R_OK), 0) << d.name;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(DemoTools, AbilityDemoShowsEveryDeliverable) {
  const char* lib = std::getenv("DRAVIX_LIB_DIR");
  char tmpl[] = "/tmp/dravix-ability-demo-test-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string log = dir + "/log";
  ASSERT_EQ(run(bin("dravix-ability-demo") + " '" + (lib ? lib : "build/lib") + "'", log), 0);
  FILE* f = std::fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  for (const DeliverableIds& d : allDeliverables()) {
    if (!built(d.name)) continue;
    // The whole output is searched, so the order in which libraries and ids are printed does not
    // matter.
    EXPECT_NE(text.find(std::string("Ability records of lib") + d.name), std::string::npos) << d.name;
    for (int32_t id : d.ids) {
      char label[32];
      std::snprintf(label, sizeof label, "(product id 0x%04x)", static_cast<unsigned>(id));
      EXPECT_NE(text.find(label), std::string::npos) << d.name << " " << label;
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace deliverables_e2e
