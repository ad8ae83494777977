// A device emulator behind the driver's two host I/O callbacks. It parses command
// frames and XML job commands, checks block checksums with the model's header length,
// answers with status words, busy reasons, sense data and job responses, logs every
// exchange with the thread that sent it, and can be scripted to misbehave.
#ifndef DRAVIX_TOOLS_EMULATOR_H
#define DRAVIX_TOOLS_EMULATOR_H

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dravix::emu {

// What the emulator knows of the model it stands in for. Plain data: model
// descriptions elsewhere fill and extend it.
struct ModelDescription {
  uint16_t product_id = 0x2ac3;
  uint16_t cmd_header_length = 16;   // bytes of a command block before the checksummed part
  uint16_t min_response_length = 8;  // every framed answer carries at least this
  bool job_mode = false;             // the device expects XML job commands
  // Frame shape: the oldest devices take 10-byte frames (16-bit length at bytes 7-8)
  // and answer with a 2-byte status only.
  uint8_t frame_length = 16;
  uint8_t reply_header = 8;
};

enum class ExchangeKind { Framed, Xml, Unknown };

struct Sense {
  uint8_t key;
  uint8_t asc;
  uint8_t ascq;
  uint8_t flags = 0;  // 0x40 end of medium, 0x20 incorrect length: OR-ed into sense byte 2
};

// One write and the answer the device queued for it.
struct Exchange {
  ExchangeKind kind = ExchangeKind::Unknown;
  std::vector<uint8_t> request;
  std::vector<uint8_t> answer;
  std::thread::id thread;
  uint8_t opcode = 0;      // framed commands
  bool checksum_ok = true;  // framed commands with a data block
  std::string operation;  // XML: StartJob, EndJob, VendorCmd
  std::string job_id;     // XML: the request's jobID
  std::string vendor_operation;  // XML: ijoperation
};

class Emulator {
 public:
  using Handler = std::function<std::vector<uint8_t>(Emulator& device, const std::vector<uint8_t>& request)>;

  explicit Emulator(ModelDescription model = {});
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Makes this emulator the device behind the callbacks.
  void install();
  static int32_t readCallback(uint8_t* buffer, uint32_t* length);
  static int32_t writeCallback(const uint8_t* buffer, uint32_t length);

  const ModelDescription& model() const { return model_; }

  // Fault scripting. Framed faults apply to the next framed commands (request sense
  // excepted; only those with opcode `only` when it is non-zero) in the order they
  // were scripted.
  void busy(uint32_t times, uint8_t reason, uint8_t only = 0);
  void senseError(Sense sense, uint32_t times = 1, uint8_t only = 0);
  void statusWord(uint16_t status, uint32_t times = 1, uint8_t only = 0);
  // The next answers (of any kind) are cut to `bytes`.
  void shortAnswer(uint32_t bytes, uint32_t times = 1);
  void failWrites(uint32_t times);
  void failReads(uint32_t times);
  // The next successful reads report one byte more than the buffer holds.
  void oversizedReads(uint32_t times);
  // The next XML commands are answered "NG" with this response detail.
  void xmlError(const std::string& detail, uint32_t times = 1);
  // The next XML commands are answered with this text as it stands.
  void xmlRawAnswer(const std::string& text, uint32_t times = 1);
  // The job id StartJob responses carry; empty: none.
  void setJobId(const std::string& id);

  // Device behaviour of a framed opcode; the answer it returns is sent as it stands.
  void setHandler(uint8_t opcode, Handler handler);

  // Sees every framed request that reaches the device's behaviour (after scripted
  // faults), whoever answers it. Runs under the emulator's lock: it must not call back.
  using Observer = std::function<void(uint8_t opcode, const std::vector<uint8_t>& request)>;
  void addObserver(Observer observer);

  // How many bytes of the pending answer one read hands out (at most the buffer); the
  // rest stays pending for the next read. Runs under the emulator's lock.
  using ReadLimiter = std::function<uint32_t(uint8_t opcode, uint32_t pending, uint32_t buffer)>;
  void setReadLimiter(ReadLimiter limiter);

  // Whether the log keeps answer bytes (off for long pages of image data).
  void setLogAnswers(bool keep);

  // The exchange log.
  std::vector<Exchange> log() const;
  size_t exchangeCount() const;
  void clearLog();

  // An 8-byte answer header: status word, busy reason at byte 3.
  static std::vector<uint8_t> statusHeader(uint16_t status, uint8_t reason = 0);
  // The answer header of this model's frame shape (2 bytes: the status word alone).
  std::vector<uint8_t> replyHeader(uint16_t status, uint8_t reason = 0) const;
  // The XML response the device sends for `operation`.
  static std::string xmlResponse(const std::string& operation, const std::string& response,
                                 const std::string& detail, const std::string& job_id);

 private:
  enum class FaultKind { Busy, Sense, Status };
  struct FramedFault {
    FaultKind kind;
    uint8_t reason;
    Sense sense;
    uint16_t status;
    uint32_t remaining;
    uint8_t only;
  };
  struct XmlFault {
    std::string detail;
    std::string raw;
    uint32_t remaining;
  };
  struct Counted {
    uint32_t value;
    uint32_t remaining;
  };

  int32_t onWrite(const uint8_t* buffer, uint32_t length);
  int32_t onRead(uint8_t* buffer, uint32_t* length);
  std::vector<uint8_t> answerFramed(Exchange& ex);
  std::vector<uint8_t> answerXml(Exchange& ex);
  bool checksumValid(const std::vector<uint8_t>& request) const;
  static bool take(uint32_t& remaining);

  ModelDescription model_;
  mutable std::mutex mutex_;
  std::deque<FramedFault> framed_faults_;
  std::deque<XmlFault> xml_faults_;
  std::deque<Counted> short_answers_;
  uint32_t write_failures_ = 0;
  uint32_t read_failures_ = 0;
  uint32_t oversized_reads_ = 0;
  Sense pending_sense_{0, 0, 0};
  std::string job_id_ = "00000001";
  bool job_open_ = false;
  std::vector<uint8_t> pending_answer_;
  size_t pending_offset_ = 0;
  uint8_t pending_opcode_ = 0;
  bool answer_pending_ = false;
  bool log_answers_ = true;
  std::vector<Observer> observers_;
  ReadLimiter read_limiter_;
  std::vector<Exchange> log_;
  std::vector<std::pair<uint8_t, Handler>> handlers_;
};

}  // namespace dravix::emu

#endif
