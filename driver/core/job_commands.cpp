/*
 * Builds the XML text of job commands, sends them and turns the answers into driver codes. A
 * request starts as a fixed template whose values PxXmlReplaceParameter fills in; an answer is
 * searched by PxXmlRequestParameter and yields a job error, which cnvOspaErrToLLDErr converts. The
 * context's job_id links the calls: a StartJob answer sets it, later requests carry it, and
 * SendNewCmd frees it after an EndJob. SendNewCmd goes through the general command sequence, while
 * send_ospa_busy_wait_without_mutex does its own exchange and retry for a caller already holding
 * the I/O mutex.
 */
#include "driver/core/job_commands.h"
#include "driver/core/policies.h"

#include <cstdlib>
#include <cstring>

#include "driver/core/command_record.h"
#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/host_io.h"
#include "driver/core/transport.h"
#include "driver/core/xml_path.h"

namespace {

#define DRAVIX_NS_HOST "http://schemas.dravix.net"
#define XML_DECL "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
#define NS_OSPA "xmlns:ospa=\"" DRAVIX_NS_HOST "/ns/cmd/2008/07/common/\""
#define NS_VTL "xmlns:vtl=\"" DRAVIX_NS_HOST "/ns/cmd/2008/07/tolvi/\""

// The "%s" texts are placeholders that the value replacement overwrites.
constexpr const char kStartJobTemplate[] =
    XML_DECL "<cmd " NS_OSPA "><ospa:contents><ospa:operation>StartJob</ospa:operation>"
             "<ospa:param_set servicetype=\"%s\"><ospa:jobID>00000001</ospa:jobID>"
             "<ospa:bidi>%s</ospa:bidi></ospa:param_set></ospa:contents></cmd>";
constexpr const char kEndJobTemplate[] =
    XML_DECL "<cmd " NS_OSPA "><ospa:contents><ospa:operation>EndJob</ospa:operation>"
             "<ospa:param_set servicetype=\"%s\"><ospa:jobID>00000001</ospa:jobID>"
             "</ospa:param_set></ospa:contents></cmd>";
constexpr const char kModeShiftTemplate[] =
    XML_DECL "<cmd " NS_OSPA " " NS_VTL "><ospa:contents><ospa:operation>VendorCmd</ospa:operation>"
             "<ospa:param_set servicetype=\"%s\"><ospa:jobID>00000001</ospa:jobID>"
             "<vtl:ijoperation>ModeShift</vtl:ijoperation><vtl:ijmode>%s</vtl:ijmode>"
             "</ospa:param_set></ospa:contents></cmd>";

// The request paths contain the literal %s because they name elements of the template, where the
// service type is still the placeholder. The answer paths further down name "scan" instead.
constexpr const char kPathServiceType[] = "cmd/ospa:contents/ospa:param_set servicetype";
constexpr const char kPathBidi[] = "cmd/ospa:contents/ospa:param_set servicetype=\"%s\"/ospa:bidi";
constexpr const char kPathIjMode[] = "cmd/ospa:contents/ospa:param_set servicetype=\"%s\"/vtl:ijmode";
constexpr const char kPathRequestJobId[] = "cmd/ospa:contents/ospa:param_set servicetype=\"%s\"/ospa:jobID";

constexpr const char kPathOperation[] = "cmd/ospa:contents/ospa:operation";
constexpr const char kPathJobId[] = "cmd/ospa:contents/ospa:param_set servicetype=\"scan\"/ospa:jobID";
constexpr const char kPathResponse[] = "cmd/ospa:contents/ospa:param_set servicetype=\"scan\"/ospa:response";
constexpr const char kPathDetail[] =
    "cmd/ospa:contents/ospa:param_set servicetype=\"scan\"/ospa:response_detail";

// The quotes belong to the value: they are written with it into a request and expected around it
// when an answer is compared.
constexpr const char kServiceScan[] = "\"scan\"";

struct DetailRow {
  const char* text;
  int32_t job_error;
  uint16_t category;
  uint16_t detail;
};

// Serves two lookups: GetResponseFromXMLTextN goes from text to job_error, and cnvOspaErrToLLDErr
// from job_error to category and detail. "ADFCoverOpenError" thus gives 0x1700 and then (104, 0).
// Keep each job_error unique, since the second lookup stops at the first match.
constexpr DetailRow kDetails[] = {
    {"SequenceError", 0x1000, 250, 3},
    {"ParameterError", 0x1100, 151, 2},
    {"NotSupportedService", 0x1200, 155, 30},
    {"NotSupportedOperation", 0x1300, 155, 31},
    {"IllegalJobID", 0x1400, 155, 32},
    {"NoADFDocumentError", 0x1500, 105, 0},
    {"MismatchDocumentSizeError", 0x1600, 118, 0},
    {"ADFCoverOpenError", 0x1700, 104, 0},
    {"DocumentTooLongError", 0x1800, 9, 0},
    {"ADFDocumentJamError", 0x1900, 103, 0},
    {"ScannerCarriageLockError", 0x1A00, 179, 0},
    {"WarmUpError", 0x1B00, 178, 0},
    {"DeviceCheckError", 0x1C00, 155, 33},
    {"PCScanning", kJobErrPCScanning, 140, 20},
    {"DeviceBusy", kJobErrDeviceBusy, 140, 21},
    {"PowerOnInitializing", 0x1F00, 120, 0},
    {"RetryCommand", kJobErrRetryCommand, 140, 22},
};

// A parse request over a private copy of text[offset ..], with its items.
struct Request {
  // After init the record points into this object's own items and output, so a Request must not be
  // copied or moved; a copy would also free text a second time.
  PxXmlRecord record{};
  PxXmlItem items[5]{};
  char* text = nullptr;
  char output[kJobTextLimit + 1]{};

  ~Request() { std::free(text); }

  // The whole text counts for at most kJobTextLimit characters.
  bool init(const char* source, int32_t length, int32_t offset) {
    if (length > kJobTextLimit) length = kJobTextLimit;
    // The limit applies before the offset: a source of 1500 characters read from offset 200 leaves
    // 1024 - 200 = 824. An offset at or past the end gives an empty text.
    const int32_t n = length > offset ? length - offset : 0;
    text = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!text) return false;
    if (n > 0) std::memcpy(text, source + offset, static_cast<size_t>(n));
    text[n] = '\0';
    record.text = text;
    record.text_length = n;
    record.output = output;
    record.output_size = kJobTextLimit;
    record.items = items;
    return true;
  }

  // Items are numbered in the order they are added, and found and equals take that number. There
  // is room for five and no bounds check. The path and replacement are kept as pointers, so both
  // must outlive the parse.
  void add(const char* path, const char* replacement) {
    PxXmlItem& item = items[record.item_count++];
    item.path = path;
    item.path_length = static_cast<int32_t>(std::strlen(path));
    item.replacement = replacement;
    item.replacement_length = replacement ? static_cast<int32_t>(std::strlen(replacement)) : 0;
  }

  bool found(int i) const { return items[i].state == kPxItemFound; }
  // Compares lengths as well as bytes, so a value that merely begins with the expected word does
  // not match, and an item that was not found equals nothing.
  bool equals(int i, const char* value) const {
    const size_t n = std::strlen(value);
    return found(i) && static_cast<size_t>(items[i].value_length) == n &&
           std::memcmp(text + items[i].value_offset, value, n) == 0;
  }
};

char* copyText(const char* text, size_t n) {
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

}  // namespace

namespace dravix {

// Tests the ASCII ranges directly, so the result does not depend on the locale. A null id or a bad
// length is refused before any character is read.
bool plainJobId(const char* id, int32_t length) {
  if (!id || length < 1 || length > kJobIdMaxLength) return false;
  for (int32_t i = 0; i < length; ++i) {
    const char c = id[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace dravix

char* CreateOspaCmdString(uint8_t kind, const char* job_id, uint8_t job_started, int32_t* error) {
  int32_t dummy = 0;
  if (!error) error = &dummy;
  *error = 0;
  const char* tmpl = kind == kJobStart ? kStartJobTemplate
                     : kind == kJobEnd ? kEndJobTemplate
                     : kind == kJobModeShift ? kModeShiftTemplate
                                             : nullptr;
  if (!tmpl) {
    *error = kJobErrStructure;
    return nullptr;
  }
  Request req;
  if (!req.init(tmpl, static_cast<int32_t>(std::strlen(tmpl)), 0)) {
    *error = kJobErrMemory;
    return nullptr;
  }
  req.add(kPathServiceType, kServiceScan);
  if (kind == kJobStart) {
    req.add(kPathBidi, "1");
  } else if (kind == kJobEnd) {
    // An EndJob must name the job it ends, so without an id no request is built.
    if (!job_id) {
      *error = kJobErrStructure;
      return nullptr;
    }
    req.add(kPathRequestJobId, job_id);
  } else {
    req.add(kPathIjMode, "1");
    // A ModeShift is also valid outside a job: its job id is then a single space, which replaces
    // the template's 00000001.
    req.add(kPathRequestJobId, job_started && job_id ? job_id : " ");
  }
  int32_t r = PxXmlReplaceParameter(&req.record);
  if (r) {
    *error = r == kPxNoMemory ? kJobErrMemory : r;
    return nullptr;
  }
  // After the replacement output_size holds the length of the produced text rather than the buffer
  // size, and it sets how much is copied out.
  if (req.record.output_size <= 0) {
    *error = kJobErrStructure;
    return nullptr;
  }
  char* text = copyText(req.output, static_cast<size_t>(req.record.output_size));
  if (!text) *error = kJobErrMemory;
  return text;
}

char* CreateOspaCmdStringOSDepend(LLDContext*, uint8_t kind, const char* job_id, uint8_t job_started,
                                  int32_t* error) {
  return CreateOspaCmdString(kind, job_id, job_started, error);
}

// Searches the answer for five items, numbered 0 to 4 in the order added: service type, operation,
// job id, response and detail. Parser errors are returned unchanged as negative values.
int32_t GetResponseFromXMLTextN(char** job_id, const char* response, uint32_t length) {
  if (!response) return kJobErrStructure;
  // The comparison is made unsigned before the cast, so a huge length becomes 1024 and not a
  // negative number.
  const int32_t total = length > kJobTextLimit ? kJobTextLimit : static_cast<int32_t>(length);
  int32_t offset = 0;
  for (;;) {
    Request req;
    if (!req.init(response, total, offset)) return kJobErrMemory;
    req.add(kPathServiceType, nullptr);
    req.add(kPathOperation, nullptr);
    req.add(kPathJobId, nullptr);
    req.add(kPathResponse, nullptr);
    req.add(kPathDetail, nullptr);
    int32_t r = PxXmlRequestParameter(&req.record);
    // The parser reports an XML declaration further on, so parsing starts again from there.
    // resume_offset counts from the start of the current copy and is therefore added to offset. A
    // value of 0 or less would not move forward and could loop forever, so it ends the parse.
    if (r == kPxDeclarationLater) {
      if (req.record.resume_offset <= 0) return kJobErrStructure;
      offset += req.record.resume_offset;
      continue;
    }
    if (r) return r;
    // Service type and operation are required in every answer; the other three items may be
    // absent.
    if (!req.found(0) || !req.found(1)) return kJobErrStructure;
    if (!req.equals(0, kServiceScan)) return kJobErrServiceType;

    // Only the value "NG" leads to the detail table. Any other response value, or none, counts as
    // success.
    if (!req.equals(3, "NG")) {
      if (req.equals(1, "StartJobResponse") && job_id) {
        // A job id is echoed into later requests: accept only a short plain one.
        if (req.found(2)) {
          const char* id = req.text + req.items[2].value_offset;
          const int32_t n = req.items[2].value_length;
          if (!dravix::plainJobId(id, n)) return kJobErrStructure;
          char* copy = copyText(id, static_cast<size_t>(n));
          if (!copy) return kJobErrMemory;
          // The held id is freed only once the new copy exists, so a rejected id or a failed
          // allocation leaves *job_id as it was.
          std::free(*job_id);
          *job_id = copy;
        } else {
          std::free(*job_id);  // no id given: none is held for this job
          *job_id = nullptr;
        }
      }
      return 0;
    }
    const bool earlier = dravix::activePolicies().transport.earlier_job_answers;
    for (const DetailRow& row : kDetails) {
      if (earlier && row.job_error == kJobErrRetryCommand) continue;  // not an answer there
      if (req.equals(4, row.text)) return row.job_error;
    }
    return kJobErrUnknownDetail;
  }
}

// The scan for the end stops after kJobTextLimit bytes, so a longer text is cut there.
int32_t GetResponseFromXMLText(char** job_id, const char* response) {
  if (!response) return kJobErrStructure;
  return GetResponseFromXMLTextN(job_id, response, static_cast<uint32_t>(strnlen(response, kJobTextLimit)));
}

uint16_t cnvOspaErrToLLDErr(int32_t e) {
  if (e == 0) return 0;
  if (e == kJobErrMemory) return CreateDetailErrorCode(152, 0);
  if (e == kJobErrStructure) return CreateDetailErrorCode(151, 0);
  if (e == kJobErrServiceType || e == kJobErrUnknownDetail) return CreateDetailErrorCode(250, 11);
  // This must come before the table, which holds other details for the same errors:
  // kJobErrDeviceBusy gives (140, 4) here but (140, 21) from the table.
  if (dravix::activePolicies().transport.earlier_job_answers) {
    if (e == kJobErrPCScanning) return CreateDetailErrorCode(140, 3);
    if (e == kJobErrDeviceBusy) return CreateDetailErrorCode(140, 4);
  }
  for (const DetailRow& row : kDetails) {
    if (row.job_error == e) return CreateDetailErrorCode(row.category, row.detail);
  }
  // Parser errors -2 to -14 map in falling order to details 41 to 53: -2 gives 41, and -14 gives
  // 41 + 12 = 53. Codes matched by no rule end as (151, 40).
  if (e <= -2 && e >= -14) return CreateDetailErrorCode(151, static_cast<uint16_t>(41 + (-2 - e)));
  if (e == -101) return CreateDetailErrorCode(151, 54);
  if (e == -102) return CreateDetailErrorCode(151, 55);
  if (e == -103) return CreateDetailErrorCode(151, 56);
  return CreateDetailErrorCode(151, 40);
}

void clearEndJobError(uint16_t kind, uint16_t* error) {
  if (kind == kJobEnd && error) *error = 0;
}

namespace {

// A record for one job command with its request text, or null with *code set.
CommandRecord* buildJobRecord(LLDContext* ctx, uint8_t kind, uint16_t* code) {
  *code = 0;
  CommandRecord* rec = newCommandRecord(ctx, kind, kJobTextLimit, kJobTextLimit);
  if (!rec) {
    setLastErrorDetail(ctx, dravix::kCatNoMemory, 42);
    *code = CreateDetailErrorCode(dravix::kCatNoMemory, 42);
    return nullptr;
  }
  int32_t err = 0;
  // Without a flags record the job counts as not started, which affects just the id of a
  // ModeShift.
  const uint8_t started = ctx->flags ? ctx->flags->job_started.load() : 0;
  char* text = CreateOspaCmdStringOSDepend(ctx, kind, ctx->job_id, started, &err);
  if (err && cnvOspaErrToLLDErr(err)) {
    std::free(text);
    deleteCommandRecord(rec);
    *code = cnvOspaErrToLLDErr(err);
    return nullptr;
  }
  // The text is sent without its terminator, and its length is held to the kJobTextLimit bytes
  // requested for the record.
  size_t n = text ? strnlen(text, kJobTextLimit) : 0;
  if (n) std::memcpy(rec->send, text, n);
  rec->send_length = static_cast<uint32_t>(n);
  std::free(text);
  return rec;
}

}  // namespace

// Returns 1 or 0 rather than a code. When the record cannot be built, the reason is stored in the
// context here and nothing is sent.
int SendNewCmd(LLDContext* ctx, uint8_t kind) {
  if (!ctx) return 0;
  uint16_t code = 0;
  CommandRecord* rec = buildJobRecord(ctx, kind, &code);
  if (!rec) {
    dravix::storeErrorCode(ctx, code);
    return 0;
  }
  int ok = start_command_sequence_with_busy_wait_and_LastError(ctx, rec);
  deleteCommandRecord(rec);
  // The id is dropped whether or not the EndJob succeeded, and the pointer is cleared so that no
  // later request uses or frees it again.
  if (kind == kJobEnd) {
    std::free(ctx->job_id);
    ctx->job_id = nullptr;
  }
  return ok;
}

// Returns the composed code directly and, apart from the allocation failure in buildJobRecord,
// does not store it in the context. Each try builds a new record and deletes it before sleeping or
// returning.
uint16_t send_ospa_busy_wait_without_mutex(LLDContext* ctx, uint8_t kind) {
  if (!ctx) return CreateDetailErrorCode(dravix::kCatInvalid, 0);
  for (uint32_t retries = 0;; ++retries) {
    uint16_t code = 0;
    CommandRecord* rec = buildJobRecord(ctx, kind, &code);
    if (!rec) return code;
    // The count goes in as the buffer size and comes back as the number of bytes received; the
    // parser then reads only that many.
    uint32_t count = rec->receive_length;
    code = iom_write_and_read_osdepend(ctx, rec->send, rec->send_length, rec->receive, &count, rec->command_id);
    if (code) {
      deleteCommandRecord(rec);
      return code;
    }
    rec->receive[count] = 0;
    code = cnvOspaErrToLLDErr(GetResponseFromXMLTextN(&ctx->job_id, reinterpret_cast<char*>(rec->receive), count));
    deleteCommandRecord(rec);
    if (code == 0) return 0;
    // Waits happen for retries 0 to 200, so a device that stays busy gets 202 sends with 201
    // sleeps between them before the busy code is returned. The caller's mutex stays locked during
    // these sleeps.
    if (GetHighByte(code) == dravix::kCatBusy && retries < 201) {
      const uint8_t detail = GetLowByte(code);
      if (detail == 20 || detail == 21 || detail == 22) {
        Sleep(kBusyRetrySleepMs);
        continue;
      }
    }
    return code;
  }
}
