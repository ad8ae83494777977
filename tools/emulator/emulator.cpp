/*
 * Plays the device end of a driver's write and read callbacks inside the process. Each write is
 * one request, told apart as XML, framed or unknown and answered at once; the answer waits in a
 * single slot that later reads drain piece by piece. Queued faults replace, cut or refuse what
 * would normally come, for a set number of times. The static callbacks reach the object through
 * one process-wide pointer, so install() must run before the driver uses them. One mutex guards
 * the queues, the log and the waiting answer.
 */
#include "tools/emulator/emulator.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "tools/emulator/wire_fields.h"

namespace dravix::emu {
namespace {

std::atomic<Emulator*> g_current{nullptr};

constexpr uint8_t kRequestSense = 0xFF;

// The text of the first element whose tag ends with `name` (prefix ignored).
std::string elementText(const std::string& xml, const std::string& name) {
  size_t at = 0;
  // Searching for the name plus '>' works with any prefix, such as ospa:. The nearest '<' before
  // the match tells an opening tag from a closing one, which has '/' next and is passed over.
  while ((at = xml.find(name + ">", at)) != std::string::npos) {
    size_t lt = xml.rfind('<', at);
    if (lt != std::string::npos && xml[lt + 1] != '/') {
      size_t begin = at + name.size() + 1;
      size_t end = xml.find('<', begin);
      if (end == std::string::npos) return {};
      return xml.substr(begin, end - begin);
    }
    at += name.size();
  }
  return {};
}

}  // namespace

Emulator::Emulator(ModelDescription model) : model_(model) {}

Emulator::~Emulator() {
  Emulator* self = this;
  // Clears the pointer only if it still names this object, so destroying an older emulator leaves
  // a newer installed one in place. The exchange overwrites its expected value on failure, hence
  // the local copy.
  g_current.compare_exchange_strong(self, nullptr);
}

void Emulator::install() { g_current.store(this); }

int32_t Emulator::readCallback(uint8_t* buffer, uint32_t* length) {
  Emulator* e = g_current.load();
  return e ? e->onRead(buffer, length) : -1;
}

int32_t Emulator::writeCallback(const uint8_t* buffer, uint32_t length) {
  Emulator* e = g_current.load();
  return e ? e->onWrite(buffer, length) : -1;
}

void Emulator::addObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.push_back(std::move(observer));
}

void Emulator::setReadLimiter(ReadLimiter limiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_limiter_ = std::move(limiter);
}

void Emulator::setLogAnswers(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_answers_ = keep;
}

// Framed faults are served from the front of one queue: busy for 2 requests and then a sense error
// affects the third. An `only` of 0 matches every opcode; a fault for another opcode stays in
// front and holds back those queued behind it.
void Emulator::busy(uint32_t times, uint8_t reason, uint8_t only) {
  std::lock_guard<std::mutex> lock(mutex_);
  framed_faults_.push_back({FaultKind::Busy, reason, {}, 0, times, only});
}

void Emulator::senseError(Sense sense, uint32_t times, uint8_t only) {
  std::lock_guard<std::mutex> lock(mutex_);
  framed_faults_.push_back({FaultKind::Sense, 0, sense, 0, times, only});
}

void Emulator::statusWord(uint16_t status, uint32_t times, uint8_t only) {
  std::lock_guard<std::mutex> lock(mutex_);
  framed_faults_.push_back({FaultKind::Status, 0, {}, status, times, only});
}

void Emulator::shortAnswer(uint32_t bytes, uint32_t times) {
  std::lock_guard<std::mutex> lock(mutex_);
  short_answers_.push_back({bytes, times});
}

void Emulator::failWrites(uint32_t times) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_failures_ += times;
}

void Emulator::failReads(uint32_t times) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_failures_ += times;
}

void Emulator::oversizedReads(uint32_t times) {
  std::lock_guard<std::mutex> lock(mutex_);
  oversized_reads_ += times;
}

void Emulator::xmlError(const std::string& detail, uint32_t times) {
  std::lock_guard<std::mutex> lock(mutex_);
  xml_faults_.push_back({detail, {}, times});
}

// An empty text is no raw answer: answerXml takes an empty raw field as the sign of an NG
// response.
void Emulator::xmlRawAnswer(const std::string& text, uint32_t times) {
  std::lock_guard<std::mutex> lock(mutex_);
  xml_faults_.push_back({{}, text, times});
}

void Emulator::setJobId(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  job_id_ = id;
}

void Emulator::setHandler(uint8_t opcode, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_.emplace_back(opcode, std::move(handler));
}

std::vector<Exchange> Emulator::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

size_t Emulator::exchangeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_.size();
}

void Emulator::clearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

// Status in the first two bytes, reason in the fourth: 0x1414 with reason 5 gives 14 14 00 05 and
// four zeros.
std::vector<uint8_t> Emulator::statusHeader(uint16_t status, uint8_t reason) {
  std::vector<uint8_t> h(8, 0);
  putBE16(h.data(), status);
  h[3] = reason;
  return h;
}

std::vector<uint8_t> Emulator::replyHeader(uint16_t status, uint8_t reason) const {
  std::vector<uint8_t> h = statusHeader(status, reason);
  // Cut or zero-filled to the model's header length, with room for the status at least. A header
  // shorter than 4 bytes drops the reason.
  h.resize(model_.reply_header < 2 ? 2 : model_.reply_header);
  return h;
}

std::string Emulator::xmlResponse(const std::string& operation, const std::string& response,
                                  const std::string& detail, const std::string& job_id) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<cmd xmlns:ospa=\"http://schemas.dravix.net/ns/cmd/2008/07/common/\"><ospa:contents>"
      "<ospa:operation>" +
      operation + "Response</ospa:operation><ospa:param_set servicetype=\"scan\">";
  if (!job_id.empty()) x += "<ospa:jobID>" + job_id + "</ospa:jobID>";
  x += "<ospa:response>" + response + "</ospa:response>";
  if (!detail.empty()) x += "<ospa:response_detail>" + detail + "</ospa:response_detail>";
  x += "</ospa:param_set></ospa:contents></cmd>";
  return x;
}

bool Emulator::take(uint32_t& remaining) {
  if (remaining == 0) return false;
  --remaining;
  return true;
}

bool Emulator::checksumValid(const std::vector<uint8_t>& request) const {
  const size_t n = request.size();
  const size_t h = model_.cmd_header_length;
  // The bytes after the command header must add up to 0 modulo 256: 12 34 BA in hex adds up to
  // 0x100 and passes. With at most one byte there, the last byte of the request must itself be 0.
  if (h + 1 >= n) return request[n - 1] == 0;
  uint8_t sum = 0;
  for (size_t i = h; i < n; ++i) sum = static_cast<uint8_t>(sum + request[i]);
  return sum == 0;
}

std::vector<uint8_t> Emulator::answerFramed(Exchange& ex) {
  const std::vector<uint8_t>& req = ex.request;
  const uint32_t header = model_.reply_header;
  // Handled ahead of the checksum, the framed faults and the handlers, so a queued fault cannot
  // take the place of the sense data that explains the one before.
  if (ex.opcode == kRequestSense) {
    // Fixed-format sense data after the answer header.
    std::vector<uint8_t> a = replyHeader(0x0606);
    a.resize(header + 16, 0);
    a[header] = 0x70;
    a[header + 2] = static_cast<uint8_t>((pending_sense_.key & 0x0F) | (pending_sense_.flags & 0x60));
    a[header + 7] = 10;
    a[header + 12] = pending_sense_.asc;
    a[header + 13] = pending_sense_.ascq;
    pending_sense_ = {0, 0, 0};
    return a;
  }
  // Only a frame with data behind it is summed. Testing it before the fault queue means a bad
  // checksum uses up no fault.
  if (req.size() > model_.frame_length) {
    ex.checksum_ok = checksumValid(req);
    if (!ex.checksum_ok) {
      pending_sense_ = {0x05, 0x26, 0x00};  // invalid field in the parameter list
      return replyHeader(0x1515);
    }
  }
  while (!framed_faults_.empty() && framed_faults_.front().remaining == 0) framed_faults_.pop_front();
  if (!framed_faults_.empty() && (framed_faults_.front().only == 0 || framed_faults_.front().only == ex.opcode)) {
    FramedFault& f = framed_faults_.front();
    take(f.remaining);
    switch (f.kind) {
      case FaultKind::Busy:
        return replyHeader(0x1414, f.reason);
      case FaultKind::Sense:
        pending_sense_ = f.sense;
        return replyHeader(0x1515);
      case FaultKind::Status:
        return replyHeader(f.status);
    }
  }
  // Observers and handlers run with mutex_ held, so they must not call the locking methods such as
  // busy() or log(): one thread cannot lock a std::mutex twice. Requests answered by a fault reach
  // neither.
  for (auto& observer : observers_) observer(ex.opcode, req);
  for (auto& [opcode, handler] : handlers_) {
    if (opcode == ex.opcode) return handler(*this, req);
  }
  // Acknowledge; a bare frame asks for the data length in its length field.
  std::vector<uint8_t> a = replyHeader(0x0606);
  if (req.size() == model_.frame_length) {
    // The length is read at offset 7 in a ten-byte frame, otherwise at offset 12; 512 there gives
    // 512 zero bytes after the header. The cap of 1 MiB below bounds the allocation.
    const uint32_t want = model_.frame_length == 10 ? getBE16(req.data() + 7) : getBE32(req.data() + 12);
    a.resize(header + std::min<uint32_t>(want, 1u << 20), 0);
  }
  return a;
}

std::vector<uint8_t> Emulator::answerXml(Exchange& ex) {
  const std::string text(ex.request.begin(), ex.request.end());
  ex.operation = elementText(text, "operation");
  ex.job_id = elementText(text, "jobID");
  ex.vendor_operation = elementText(text, "ijoperation");
  while (!xml_faults_.empty() && xml_faults_.front().remaining == 0) xml_faults_.pop_front();
  std::string answer;
  if (!xml_faults_.empty()) {
    // A faulted request leaves job_open_ as it was, so a refused StartJob opens no job.
    XmlFault& f = xml_faults_.front();
    take(f.remaining);
    answer = f.raw.empty() ? xmlResponse(ex.operation, "NG", f.detail, "") : f.raw;
  } else if (ex.operation == "StartJob") {
    job_open_ = true;
    answer = xmlResponse(ex.operation, "OK", "", job_id_);
  } else {
    if (ex.operation == "EndJob") job_open_ = false;
    answer = xmlResponse(ex.operation, "OK", "", "");
  }
  return std::vector<uint8_t>(answer.begin(), answer.end());
}

int32_t Emulator::onWrite(const uint8_t* buffer, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed write changes nothing else: it adds no log entry, and an unread earlier answer is
  // still there.
  if (take(write_failures_)) return -1;
  Exchange ex;
  ex.thread = std::this_thread::get_id();
  ex.request.assign(buffer, buffer + length);
  // Only the first 64 bytes are searched, so the same characters deep in binary data do not make a
  // frame XML.
  const std::string head(ex.request.begin(), ex.request.begin() + std::min<size_t>(length, 64));
  if (head.find("<?xml") != std::string::npos || (length > 0 && buffer[0] == '<')) {
    ex.kind = ExchangeKind::Xml;
    ex.answer = answerXml(ex);
  } else if (length >= model_.frame_length && (buffer[1] == 0x20 || (model_.frame_length == 10 && buffer[1] == 0x60))) {
    ex.kind = ExchangeKind::Framed;
    ex.opcode = buffer[0];
    ex.answer = answerFramed(ex);
  } else {
    ex.kind = ExchangeKind::Unknown;
    ex.answer = replyHeader(0x1515);
    pending_sense_ = {0x05, 0x20, 0x00};  // invalid command
  }
  while (!short_answers_.empty() && short_answers_.front().remaining == 0) short_answers_.pop_front();
  if (!short_answers_.empty()) {
    Counted& c = short_answers_.front();
    take(c.remaining);
    if (ex.answer.size() > c.value) ex.answer.resize(c.value);
  }
  // Unlogged answers move to the pending slot whole, so the log entry holds no
  // buffer: a long run of image blocks must not keep one page of data per page.
  if (log_answers_) {
    pending_answer_ = ex.answer;
  } else {
    pending_answer_ = std::move(ex.answer);
    std::vector<uint8_t>().swap(ex.answer);
  }
  // A new request discards what was left unread of the answer before.
  pending_offset_ = 0;
  pending_opcode_ = ex.kind == ExchangeKind::Framed ? ex.opcode : 0;
  // Set even for an answer cut to 0 bytes, so one read succeeds with length 0 before the next
  // fails.
  answer_pending_ = true;
  log_.push_back(std::move(ex));
  return 0;
}

int32_t Emulator::onRead(uint8_t* buffer, uint32_t* length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (take(read_failures_)) return -1;
  if (!answer_pending_) return -1;
  const uint32_t pending = static_cast<uint32_t>(pending_answer_.size() - pending_offset_);
  uint32_t n = std::min<uint32_t>(*length, pending);
  if (read_limiter_) n = std::min<uint32_t>(n, read_limiter_(pending_opcode_, pending, *length));
  if (n) std::memcpy(buffer, pending_answer_.data() + pending_offset_, n);
  pending_offset_ += n;
  *length = n;
  // Reports one byte more than was copied; the offset has moved by the true count, so no data is
  // lost.
  if (take(oversized_reads_)) *length = n + 1;
  // What a short read leaves stays for the next read, as a device's pipe keeps it.
  answer_pending_ = pending_offset_ < pending_answer_.size();
  return 0;
}

}  // namespace dravix::emu
