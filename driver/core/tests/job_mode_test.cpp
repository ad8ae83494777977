// XML job commands: request texts, responses, and the job-mode order of a sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/core/job_commands.h"
#include "driver/core/platform_hooks.h"
#include "driver/core/tests/test_device.h"
#include "driver/runtime/clock.h"

using dravix::emu::Emulator;
using dravix::emu::ExchangeKind;
using dravix::test::Code;
using dravix::test::TestDevice;

namespace {

// A device that takes XML job commands and needs a mode shift before framed ones.
dravix::emu::ModelDescription jobModel() {
  dravix::emu::ModelDescription m;
  m.job_mode = true;
  return m;
}

// Copies the allocated request text and frees it. A refused request comes back as an empty string,
// so the tests can compare it directly.
std::string request(uint8_t kind, const char* id, uint8_t started, int32_t* err) {
  char* text = CreateOspaCmdString(kind, id, started, err);
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

TEST(JobRequests, TemplatesGetTheirValues) {
  // Starts at -1 to show that success writes 0 and does not just leave the value alone.
  int32_t err = -1;
  std::string start = request(kJobStart, nullptr, 0, &err);
  EXPECT_EQ(err, 0);
  EXPECT_NE(start.find("servicetype=\"scan\""), std::string::npos);
  EXPECT_NE(start.find("<ospa:bidi>1</ospa:bidi>"), std::string::npos);
  // A leftover %s would mean a placeholder that never got its value.
  EXPECT_EQ(start.find("%s"), std::string::npos);

  std::string end = request(kJobEnd, "42", 1, &err);
  EXPECT_NE(end.find("<ospa:jobID>42</ospa:jobID>"), std::string::npos);

  // The id is passed both times; the started argument alone decides whether it gets into the text
  // or a single space takes its place.
  std::string shift = request(kJobModeShift, "42", 0, &err);
  EXPECT_NE(shift.find("<ospa:jobID> </ospa:jobID>"), std::string::npos);  // no job started
  EXPECT_NE(shift.find("<vtl:ijmode>1</vtl:ijmode>"), std::string::npos);
  shift = request(kJobModeShift, "42", 1, &err);
  EXPECT_NE(shift.find("<ospa:jobID>42</ospa:jobID>"), std::string::npos);

  // EndJob cannot be built without an id, even with started at 1. The unknown kind 7 is refused
  // with the same error.
  EXPECT_EQ(request(kJobEnd, nullptr, 1, &err), "");
  EXPECT_EQ(err, kJobErrStructure);
  EXPECT_EQ(request(7, nullptr, 0, &err), "");
  EXPECT_EQ(err, kJobErrStructure);
}

struct ResponseCase {
  std::string text;
  int32_t expected;
  const char* job_id;  // null: none stored
};

class Responses : public ::testing::TestWithParam<ResponseCase> {};

// A stored id is an allocated string that the caller frees. In rows without an id the pointer has
// to stay null, which free accepts.
TEST_P(Responses, AreParsed) {
  const ResponseCase& c = GetParam();
  char* id = nullptr;
  EXPECT_EQ(GetResponseFromXMLText(&id, c.text.c_str()), c.expected);
  if (c.job_id) {
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, c.job_id);
  } else {
    EXPECT_EQ(id, nullptr);
  }
  std::free(id);
}

// The servicetype value has no quotes, which has its own error code, distinct from the one for a
// broken structure.
const std::string kUnquoted =
    "<?xml version=\"1.0\"?><cmd xmlns:ospa=\"http://schemas.dravix.net/ns/cmd/2008/07/common/\">"
    "<ospa:contents><ospa:operation>EndJobResponse</ospa:operation><ospa:param_set servicetype=scan>"
    "</ospa:param_set></ospa:contents></cmd>";
// Binds the same namespace to the prefix x; the operation, the id and the response still have to
// be found.
const std::string kOtherPrefix =
    "<?xml version=\"1.0\"?><cmd xmlns:x=\"http://schemas.dravix.net/ns/cmd/2008/07/common/\">"
    "<x:contents><x:operation>StartJobResponse</x:operation><x:param_set servicetype=\"scan\">"
    "<x:jobID>77</x:jobID><x:response>OK</x:response></x:param_set></x:contents></cmd>";

// A byte order mark and blanks before the declaration are skipped. An id with markup in it, such
// as 12>34 once decoded, or with 17 characters is refused. EndJob succeeds with id 5 in its answer
// but stores none. An NG answer turns its reason into a code, and an unknown or empty reason both
// give 0x2000.
INSTANTIATE_TEST_SUITE_P(
    Table, Responses,
    ::testing::Values(
        ResponseCase{Emulator::xmlResponse("StartJob", "OK", "", "00000123"), 0, "00000123"},
        ResponseCase{"\xEF\xBB\xBF  " + Emulator::xmlResponse("StartJob", "OK", "", "9"), 0, "9"},
        ResponseCase{Emulator::xmlResponse("StartJob", "OK", "", ""), 0, nullptr},
        ResponseCase{Emulator::xmlResponse("StartJob", "OK", "", "12&gt;34"), kJobErrStructure, nullptr},
        ResponseCase{Emulator::xmlResponse("StartJob", "OK", "", "12345678901234567"), kJobErrStructure, nullptr},
        ResponseCase{Emulator::xmlResponse("EndJob", "OK", "", "5"), 0, nullptr},
        ResponseCase{Emulator::xmlResponse("EndJob", "NG", "PCScanning", ""), 0x1D00, nullptr},
        ResponseCase{Emulator::xmlResponse("EndJob", "NG", "RetryCommand", ""), 0x2100, nullptr},
        ResponseCase{Emulator::xmlResponse("EndJob", "NG", "ADFDocumentJamError", ""), 0x1900, nullptr},
        ResponseCase{Emulator::xmlResponse("EndJob", "NG", "Whatever", ""), 0x2000, nullptr},
        ResponseCase{Emulator::xmlResponse("EndJob", "NG", "", ""), 0x2000, nullptr},
        ResponseCase{kUnquoted, kJobErrServiceType, nullptr},
        ResponseCase{kOtherPrefix, 0, "77"},
        ResponseCase{"<?xml version=\"1.0\"?><cmd></cmd>", kJobErrStructure, nullptr},
        ResponseCase{"no xml here at all", -3, nullptr}));

TEST(JobErrors, MapToDriverCodes) {
  EXPECT_EQ(cnvOspaErrToLLDErr(0), 0);
  EXPECT_EQ(cnvOspaErrToLLDErr(0x0100), Code(152, 0));
  EXPECT_EQ(cnvOspaErrToLLDErr(0x0200), Code(151, 0));
  EXPECT_EQ(cnvOspaErrToLLDErr(0x0300), Code(250, 11));
  EXPECT_EQ(cnvOspaErrToLLDErr(0x2000), Code(250, 11));
  EXPECT_EQ(cnvOspaErrToLLDErr(0x1E00), Code(140, 21));
  // Codes from -1 to -14 seen here follow detail = 39 - code, so -2 gives 41 and -14 gives 53. The
  // value -102 breaks the pattern and gives 55.
  EXPECT_EQ(cnvOspaErrToLLDErr(-2), Code(151, 41));
  EXPECT_EQ(cnvOspaErrToLLDErr(-14), Code(151, 53));
  EXPECT_EQ(cnvOspaErrToLLDErr(-102), Code(151, 55));
  EXPECT_EQ(cnvOspaErrToLLDErr(-1), Code(151, 40));
}

// Flattens the emulator's log into one string per exchange, so that a whole sequence can be
// compared as a list. An XML command looks like VendorCmd:ModeShift[00000042], a framed one is its
// opcode in two hex digits.
std::vector<std::string> trace(const Emulator& e) {
  std::vector<std::string> out;
  for (const auto& x : e.log()) {
    if (x.kind == ExchangeKind::Xml) {
      out.push_back(x.operation + (x.vendor_operation.empty() ? "" : ":" + x.vendor_operation) + "[" + x.job_id + "]");
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "%02X", x.opcode);
      out.push_back(b);
    }
  }
  return out;
}

using Trace = std::vector<std::string>;

// StartJob alone does not shift the mode. The first framed command sends the ModeShift, and the
// second finds mode_shifted at 1 and goes out directly. The trace shows 00000001 for StartJob,
// while the later commands carry the 00000042 that the device assigned.
TEST(JobMode, StartJobThenModeShiftOnceThenFramedCommands) {
  dravix::VirtualClock clock;
  TestDevice dev(jobModel());
  dev.emulator.setJobId("00000042");
  ASSERT_EQ(SendNewCmd(dev.ctx, kJobStart), 1);
  ASSERT_STREQ(dev.ctx->job_id, "00000042");
  jobStartForWin(dev.ctx);
  EXPECT_EQ(dev.framed(0xF3), 0);
  EXPECT_EQ(dev.framed(0xF3), 0);
  EXPECT_EQ(dev.ctx->flags->mode_shifted.load(), 1);
  EXPECT_EQ(trace(dev.emulator),
            (Trace{"StartJob[00000001]", "VendorCmd:ModeShift[00000042]", "F3", "F3"}));

  // Unlock clears the shifted mode; EndJob releases the id.
  EXPECT_EQ(dev.framed(0xEF, kCmdUnlock), 0);
  EXPECT_EQ(dev.ctx->flags->mode_shifted.load(), 0);
  ASSERT_EQ(SendNewCmd(dev.ctx, kJobEnd), 1);
  EXPECT_EQ(dev.ctx->job_id, nullptr);
  EXPECT_EQ(trace(dev.emulator).back(), "EndJob[00000042]");
}

TEST(JobMode, WithoutAJobEveryFramedCommandGetsItsOwnModeShift) {
  dravix::VirtualClock clock;
  TestDevice dev(jobModel());
  EXPECT_EQ(dev.framed(0xF3), 0);
  EXPECT_EQ(dev.framed(0xF3), 0);
  // Without a job the flag stays 0, which is why the second command shifts again. The id in these
  // requests is a single space.
  EXPECT_EQ(dev.ctx->flags->mode_shifted.load(), 0);
  EXPECT_EQ(trace(dev.emulator), (Trace{"VendorCmd:ModeShift[ ]", "F3", "VendorCmd:ModeShift[ ]", "F3"}));
}

TEST(JobMode, SenseInJobModeWithoutJobShiftsFirst) {
  dravix::VirtualClock clock;
  TestDevice dev(jobModel());
  // The device fails D7, and the driver fetches the sense data with FF. That request is a framed
  // command as well, so it needs a ModeShift of its own.
  dev.emulator.senseError({0x04, 0x60, 0x00});
  EXPECT_EQ(dev.framed(0xD7, kCmdLampStatus), Code(178, 0));
  EXPECT_EQ(trace(dev.emulator),
            (Trace{"VendorCmd:ModeShift[ ]", "D7", "VendorCmd:ModeShift[ ]", "FF"}));
}

TEST(JobMode, BusyJobAnswersAreRetried) {
  dravix::VirtualClock clock;
  TestDevice dev(jobModel());
  dev.emulator.xmlError("PCScanning", 2);
  dev.emulator.xmlError("RetryCommand", 1);
  ASSERT_EQ(SendNewCmd(dev.ctx, kJobStart), 1);
  // Three busy answers and one good one make four exchanges, with a wait after each busy one.
  EXPECT_EQ(dev.emulator.exchangeCount(), 4u);
  EXPECT_EQ(clock.sleepCount(), 3u);

  // Exhausted: 202 attempts.
  clock.clear();
  dev.emulator.clearLog();
  // More busy answers than the driver has attempts, so the command can only run out. The last
  // attempt is not followed by a wait, hence 201 sleeps for 202 exchanges.
  dev.emulator.xmlError("PCScanning", 300);
  EXPECT_EQ(SendNewCmd(dev.ctx, kJobStart), 0);
  EXPECT_EQ(dravix::lastErrorCode(dev.ctx), Code(140, 20));
  EXPECT_EQ(dev.emulator.exchangeCount(), 202u);
  EXPECT_EQ(clock.sleepCount(), 201u);
}

// Two busy answers cost two extra ModeShift requests; F3 follows only after the third has been
// accepted.
TEST(JobMode, ModeShiftAlsoRetriesDeviceBusy) {
  dravix::VirtualClock clock;
  TestDevice dev(jobModel());
  dev.emulator.xmlError("DeviceBusy", 2);
  EXPECT_EQ(dev.framed(0xF3), 0);
  EXPECT_EQ(trace(dev.emulator), (Trace{"VendorCmd:ModeShift[ ]", "VendorCmd:ModeShift[ ]",
                                        "VendorCmd:ModeShift[ ]", "F3"}));
  // A plain job command gives up on DeviceBusy at once.
  dev.emulator.xmlError("DeviceBusy", 1);
  EXPECT_EQ(SendNewCmd(dev.ctx, kJobStart), 0);
  EXPECT_EQ(dravix::lastErrorCode(dev.ctx), Code(140, 21));
}

// F3 must not go out after the refused shift. The job is ended instead, and the caller gets the
// error of the shift, (250, 3), not the outcome of EndJob.
TEST(JobMode, FailedModeShiftInAJobSendsEndJob) {
  dravix::VirtualClock clock;
  TestDevice dev(jobModel());
  ASSERT_EQ(SendNewCmd(dev.ctx, kJobStart), 1);
  jobStartForWin(dev.ctx);
  dev.emulator.xmlError("SequenceError", 1);
  EXPECT_EQ(dev.framed(0xF3), Code(250, 3));
  EXPECT_EQ(trace(dev.emulator),
            (Trace{"StartJob[00000001]", "VendorCmd:ModeShift[00000001]", "EndJob[00000001]"}));
}

// The device refuses EndJob, yet the call returns 1, no error is stored and the id is released.
// The next EndJob therefore fails inside the driver, without any exchange.
TEST(JobMode, EndJobErrorsAreDroppedAndEndJobWithoutIdSendsNothing) {
  dravix::VirtualClock clock;
  TestDevice dev(jobModel());
  ASSERT_EQ(SendNewCmd(dev.ctx, kJobStart), 1);
  dev.emulator.xmlError("IllegalJobID", 1);
  EXPECT_EQ(SendNewCmd(dev.ctx, kJobEnd), 1);
  EXPECT_EQ(dravix::lastErrorCode(dev.ctx), 0);

  dev.emulator.clearLog();
  EXPECT_EQ(SendNewCmd(dev.ctx, kJobEnd), 0);  // the id went with the last EndJob
  EXPECT_EQ(dravix::lastErrorCode(dev.ctx), Code(151, 0));
  EXPECT_EQ(dev.emulator.exchangeCount(), 0u);

  // A StartJob answer without a job id holds none.
  dev.emulator.setJobId("");
  EXPECT_EQ(SendNewCmd(dev.ctx, kJobStart), 1);
  EXPECT_EQ(dev.ctx->job_id, nullptr);
  EXPECT_EQ(SendNewCmd(dev.ctx, kJobEnd), 0);
  // The single exchange is the StartJob; the EndJob after it never reached the device.
  EXPECT_EQ(dev.emulator.exchangeCount(), 1u);
}

// Later commands carry the id inside their own XML, so an id containing markup makes StartJob fail
// and none is stored.
TEST(JobMode, MalformedJobIdIsRefused) {
  dravix::VirtualClock clock;
  TestDevice dev(jobModel());
  dev.emulator.setJobId("1</ospa:jobID><x>");
  EXPECT_EQ(SendNewCmd(dev.ctx, kJobStart), 0);
  EXPECT_EQ(dev.ctx->job_id, nullptr);
}

}  // namespace
