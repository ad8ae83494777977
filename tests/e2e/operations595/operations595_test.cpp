// libdravixlld595 loaded with dlopen, its model tables written from the default model
// descriptions, the emulated scanner behind the callbacks: what tolvi_set_parameter and
// tolvi_get_parameters send, in which order, and what the host sees of the answers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dravix_driver.h"
#include "tests/e2e/driver595/driver595_library.h"
#include "tools/emulator/emulator.h"
#include "tools/emulator/scanner_device.h"
#include "tools/fixtures/models/model_tables.h"
#include "tools/fixtures/table_writer/temp_dir.h"

namespace {

using Opcodes = std::vector<uint8_t>;
namespace fx = dravix::fixtures;
namespace emu = dravix::emu;

// load() is void because a gtest ASSERT can only leave a void function, and it leaves that one
// alone. A caller has to wrap it in ASSERT_NO_FATAL_FAILURE, as start() does, or it would go on to
// call entry points that were not bound.
struct Driver : dravix_e2e::Driver595Library {
  void load() {
    std::string error;
    ASSERT_TRUE(open(&error)) << error;
  }
};

// Bits in 1/9600 inch.
constexpr int32_t kInch = 9600;

// A test calls start() for one model, then sends requests through the driver and reads the
// emulator's log to see which commands went out. Emulator, scanner and table folder are members,
// so they outlive TearDown, where the driver may still talk to the device.
class Operations595 : public ::testing::Test {
 protected:
  // Runs after a start() that stopped halfway too, hence both null checks. The driver is
  // terminated before dlclose, since the code behind the pointer goes away with the library.
  void TearDown() override {
    if (d.terminate) d.terminate();
    if (d.lib) dlclose(d.lib);
  }

  // Writes the table of the model (parameter check as asked) and initialises it.
  void start(int32_t pid, bool parameter_check = false) {
    const fx::ScannerModel* model = fx::find_scanner_model(pid);
    ASSERT_NE(model, nullptr);
    fx::ModelDescription table = fx::table_description(*model);
    if (parameter_check) {
      // Changes the row with id 128 when the default description has one and appends it otherwise,
      // so the table never gains a second row with that id here.
      auto it = std::find_if(table.main_values.begin(), table.main_values.end(),
                             [](const fx::Triple& t) { return t.id == 128; });
      if (it == table.main_values.end()) {
        table.main_values.push_back({128, 1, 1});
      } else {
        it->value = 1;
      }
    }
    tables.put(fx::table_file_name(pid), fx::table_bytes(table));
    emu::ModelDescription m;
    // Table and emulated device are filled from the same model entry, so the header and response
    // lengths the driver reads from its table agree with what the device uses.
    m.product_id = static_cast<uint16_t>(pid);
    m.cmd_header_length = model->cmd_header_length;
    m.min_response_length = model->min_response_length;
    m.job_mode = model->xml_job_mode;
    device = std::make_unique<emu::Emulator>(m);
    scanner = std::make_unique<emu::ScannerDevice>(*device);
    // The two callbacks are static and carry no object, so this emulator is installed before
    // init_driver receives them.
    device->install();
    ASSERT_NO_FATAL_FAILURE(d.load());
    ASSERT_EQ(d.set_tblpath(tables.c_str()), 0);
    ASSERT_EQ(d.init_driver(emu::Emulator::readCallback, emu::Emulator::writeCallback), 0);
    ASSERT_EQ(d.init_scanner(pid, 4, nullptr), 0);
    // Drops what initialisation exchanged, so that a test's expected list begins with its own
    // first command.
    device->clearLog();
  }

  // Always 300 x 300 dpi, 8 bits, from the origin. The default area is 19200 x 9600 units, which
  // is 2 x 1 inch or 600 x 300 pixels.
  int32_t setParameter(int32_t colour_mode, int32_t source, int32_t width = 2 * kInch, int32_t height = kInch) {
    return d.set_parameter(300, 300, 0, 0, width, height, colour_mode, 8, source, gamma.data(), &reserved);
  }

  // Keeps the order and the repeats of the framed commands and leaves out every other kind of
  // exchange, so comparing the result checks the whole sequence.
  Opcodes opcodes() const {
    Opcodes out;
    for (const auto& ex : device->log()) {
      if (ex.kind == emu::ExchangeKind::Framed) out.push_back(ex.opcode);
    }
    return out;
  }
  // Returns copies, which stay valid after clearLog(). The list is empty when the opcode was not
  // sent, so taking element 0 needs a command that did go out.
  std::vector<emu::Exchange> framed(uint8_t opcode) const {
    std::vector<emu::Exchange> out;
    for (const auto& ex : device->log()) {
      if (ex.kind == emu::ExchangeKind::Framed && ex.opcode == opcode) out.push_back(ex);
    }
    return out;
  }
  uint32_t status() {
    uint32_t c = 0;
    d.get_status(&c);
    return c;
  }

  // A host gamma curve of gamma 1 / 2.2.
  std::vector<uint16_t> gamma = [] {
    std::vector<uint16_t> g(65536);
    // The ends map to themselves, 0 to 0 and 65535 to 65535, while the middle is lifted: 32768
    // gives about 47800. The cast drops the fraction.
    for (uint32_t k = 0; k < 65536; ++k) g[k] = static_cast<uint16_t>(65535.0 * std::pow(k / 65535.0, 1 / 2.2));
    return g;
  }();
  uint32_t reserved = 0;
  fx::TempDir tables;
  std::unique_ptr<emu::Emulator> device;
  std::unique_ptr<emu::ScannerDevice> scanner;
  Driver d;
};

// Checks one gamma command: 20 bytes in front, 1024 points of two bytes with the low byte first,
// and 4 bytes behind them, 2072 in all. The size is asserted first because the loop indexes up to
// byte 2067.
void expectGammaBlock(const emu::Exchange& ex, const std::vector<uint16_t>& table) {
  ASSERT_EQ(ex.request.size(), 2072u);
  EXPECT_TRUE(ex.checksum_ok);
  for (uint32_t i = 0; i < 1024; ++i) {
    const uint16_t point = static_cast<uint16_t>(ex.request[20 + 2 * i] | (ex.request[21 + 2 * i] << 8));
    // Spreads 1024 points over the 65536 host entries with integer division: point 1 is entry 64,
    // point 512 is entry 32799 and point 1023 is entry 65535, so both ends of the curve are sent.
    ASSERT_EQ(point, table[i * 65535u / 1023u]) << "point " << i;
  }
}

TEST_F(Operations595, ColourFlatbedPagesInOrder) {
  ASSERT_NO_FATAL_FAILURE(start(0x2ac3));
  ASSERT_EQ(setParameter(5, 0), 0);
  EXPECT_EQ(opcodes(), (Opcodes{0xDB, 0xF3, 0xD5, 0xEE, 0xEE, 0xEE, 0xD8}));
  EXPECT_EQ(framed(0xDB)[0].request[3], 1);  // lock mode 2
  EXPECT_EQ(framed(0xD5)[0].request[3], 0);  // document lamp
  // The host hands over a single curve, so the three colour blocks must all carry the same points.
  for (const auto& ex : framed(0xEE)) expectGammaBlock(ex, gamma);
  const auto parameters = framed(0xD8);
  ASSERT_EQ(parameters[0].request.size(), 72u);
  EXPECT_TRUE(parameters[0].checksum_ok);
  EXPECT_EQ(parameters[0].request[16], 1);   // flatbed
  EXPECT_EQ(parameters[0].request[45], 24);  // colour
  EXPECT_EQ(parameters[0].request[21], 0);   // CCD: the host layer sets byte 25
  EXPECT_EQ(parameters[0].request[24], 0x81);
  EXPECT_EQ(parameters[0].request[25], 0x2C);

  // A second flatbed page: the feeder state, then the parameters; no lamp, no gamma.
  device->clearLog();
  ASSERT_EQ(setParameter(5, 0), 0);
  EXPECT_EQ(opcodes(), (Opcodes{0xF3, 0xD8}));

  device->clearLog();
  ASSERT_EQ(d.end_scan(), 0);
  EXPECT_EQ(opcodes(), (Opcodes{0xEF}));
  EXPECT_EQ(framed(0xEF)[0].request[6], 0);
}

TEST_F(Operations595, GrayFlatbedPageSendsOneGammaBlock) {
  ASSERT_NO_FATAL_FAILURE(start(0x2ac3));
  ASSERT_EQ(setParameter(2, 0), 0);
  EXPECT_EQ(opcodes(), (Opcodes{0xDB, 0xF3, 0xD5, 0xEE, 0xD8}));
  expectGammaBlock(framed(0xEE)[0], gamma);
  EXPECT_EQ(framed(0xD8)[0].request[45], 24);  // a CCD sensor scans colour for gray
}

TEST_F(Operations595, CisSensorHasNoLampCommand) {
  ASSERT_NO_FATAL_FAILURE(start(0x2ac6));
  ASSERT_EQ(setParameter(2, 0), 0);
  EXPECT_EQ(opcodes(), (Opcodes{0xDB, 0xF3, 0xEE, 0xD8}));
  EXPECT_EQ(framed(0xD8)[0].request[45], 8);  // gray read as gray
  EXPECT_EQ(framed(0xD8)[0].request[21], 1);  // byte 25 stays 0 on a CIS sensor
}

TEST_F(Operations595, FeederPageAsksTheFeederBeforeTheLock) {
  ASSERT_NO_FATAL_FAILURE(start(0x2ac9));
  // Scripted after start(), so that the first feeder query of the request already meets this
  // state. The next test differs in feeder_state alone, and there the request ends with 2.
  scanner->script([](emu::ScannerState& s) {
    s.feeder_present = true;
    s.feeder_state = 0;
    s.feeder_substate = 1;
  });
  // Letter width, 6 inches: above the feeder's minimum size.
  ASSERT_EQ(setParameter(5, 1, 8 * kInch, 6 * kInch), 0);
  // 0xF3 goes out twice, once before the lock 0xDB and again behind it. The first query lets an
  // empty feeder end the request before the scanner is reserved.
  EXPECT_EQ(opcodes(), (Opcodes{0xF3, 0xDB, 0xF3, 0xD5, 0xEE, 0xEE, 0xEE, 0xD8}));
  // Copied by value, since the vector that framed() returns is gone at the end of this statement.
  const std::vector<uint8_t> block = framed(0xD8)[0].request;
  EXPECT_EQ(block[16], 2);
  EXPECT_EQ(block[19], 1);
  ASSERT_EQ(d.do_cancel(), 0);
}

TEST_F(Operations595, EmptyFeederGivesTwoWithoutLocking) {
  ASSERT_NO_FATAL_FAILURE(start(0x2ac9));
  scanner->script([](emu::ScannerState& s) {
    s.feeder_present = true;
    s.feeder_state = 0x01;
    s.feeder_substate = 1;
  });
  EXPECT_EQ(setParameter(5, 1, 8 * kInch, 6 * kInch), 2);
  EXPECT_EQ(opcodes(), (Opcodes{0xF3}));
  EXPECT_FALSE(scanner->state().reserved);
}

TEST_F(Operations595, CalibrationWaits) {
  ASSERT_NO_FATAL_FAILURE(start(0x2ac3));
  ASSERT_EQ(setParameter(5, 0), 0);
  // Set only after the page parameters were accepted, so the waits fall into get_parameters.
  scanner->script([](emu::ScannerState& s) {
    s.calibration_script = {4, 2};  // one 1 s wait, then one 100 ms wait
    s.data_status_value = 77;
  });
  device->clearLog();
  ScanParametersReport report{};
  ASSERT_EQ(d.get_parameters(&report), 0);
  // Two scripted waits and the answer that ends them make three 0xDA queries; 0xDC follows once
  // calibration is done.
  EXPECT_EQ(opcodes(), (Opcodes{0xDA, 0xDA, 0xDA, 0xDC}));
  // 2 inches at 300 dpi are 600 pixels, times 3 channels gives 1800 bytes; 1 inch of height gives
  // the 300 lines.
  EXPECT_EQ(report.bytes_per_line, 600u * 3);
  EXPECT_EQ(report.lines, 300u);
  EXPECT_EQ(status(), 0u);
}

TEST_F(Operations595, ParameterCheckRefusesARequestOutsideTheAbilities) {
  ASSERT_NO_FATAL_FAILURE(start(0x2ac9, true));
  // 40 inches are 384000 units, wider than the model's table allows. The refusal comes before
  // 0xD8, so the scanner gets no parameters for it.
  EXPECT_EQ(setParameter(5, 0, 40 * kInch), -1);
  EXPECT_EQ(status(), 151u);
  EXPECT_TRUE(framed(0xD8).empty());
  // The same job goes on with a request that fits.
  device->clearLog();
  EXPECT_EQ(setParameter(5, 0), 0);
  EXPECT_EQ(framed(0xD8).size(), 1u);
}

TEST_F(Operations595, DeviceErrorsOfTheCommandsReachTheHost) {
  // One command of the set_parameter sequence that is made to fail: reason counts only when busy
  // is set, sense only when it is not.
  struct Case {
    uint8_t opcode;
    bool busy;
    uint8_t reason;
    emu::Sense sense;
    uint32_t category;
  };
  const Case cases[] = {
      {0xDB, true, 0xEE, {}, 140},
      {0xD5, false, 0, {0x05, 0x26, 0x00}, 151},
      {0xEE, true, 0x00, {}, 140},
      {0xD8, false, 0, {0x05, 0x24, 0x00}, 145},  // 155, as a network-capable model reports it
      {0xF3, true, 0xFF, {}, 120},
  };
  ASSERT_NO_FATAL_FAILURE(start(0x2ac3));
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.opcode));
    // A follow-up page skips lock, lamp and gamma, as ColourFlatbedPagesInOrder shows. Ending the
    // scan first brings those commands back, so the fault meets the one it is set for.
    ASSERT_EQ(d.end_scan(), 0);
    if (c.busy) {
      device->busy(1, c.reason, c.opcode);
    } else {
      device->senseError(c.sense, 1, c.opcode);
    }
    EXPECT_EQ(setParameter(5, 0), -1);
    const uint32_t category = status();
    // The lens-less model remaps 120 to 141.
    EXPECT_TRUE(category == c.category || (c.category == 120 && category == 141)) << category;
  }
  // Busy with reason 0x21 is waited out.
  ASSERT_EQ(d.end_scan(), 0);
  // Unlike the busy reasons in the table, this one must not surface as an error: the same call
  // returns 0.
  device->busy(2, 0x21, 0xD8);
  EXPECT_EQ(setParameter(5, 0), 0);
}

}  // namespace
