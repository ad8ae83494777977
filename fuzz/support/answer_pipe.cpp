/*
 * Sits between a caller and the emulator so that answers can be altered on the way. PipeWrite
 * passes a command on, collects the whole answer and runs the edit over it; PipeRead then hands it
 * out in pieces. Both share g_pipe, so a new write discards whatever was left unread, and
 * ResetAnswerPipe also clears read faults set before it.
 */
#include "fuzz/support/answer_pipe.h"

#include <cstring>

#include "tools/emulator/emulator.h"

namespace dravix_fuzz {
namespace {

struct Pipe {
  AnswerEdit edit = nullptr;
  Bytes answer;
  size_t served = 0;
  bool pending = false;
  bool failRead = false;
  bool oversized = false;
};

Pipe g_pipe;

}  // namespace

void ResetAnswerPipe(AnswerEdit edit) {
  g_pipe = Pipe{};
  g_pipe.edit = edit;
}

void FailNextRead() { g_pipe.failRead = true; }
void OversizeNextRead() { g_pipe.oversized = true; }

int32_t PipeWrite(const uint8_t* buffer, uint32_t length) {
  using dravix::emu::Emulator;
  if (const int32_t r = Emulator::writeCallback(buffer, length); r != 0) return r;
  // Take the device's whole answer now, so that it can be edited as one.
  Bytes& a = g_pipe.answer;
  a.clear();
  // Each pass adds room for 65536 bytes and shrinks it to the n reported. A failed read ends the
  // answer just as an empty one does.
  for (;;) {
    const size_t at = a.size();
    uint32_t n = 1u << 16;
    a.resize(at + n);
    if (Emulator::readCallback(a.data() + at, &n) != 0 || n == 0) {
      a.resize(at);
      break;
    }
    a.resize(at + n);
  }
  if (g_pipe.edit) g_pipe.edit(buffer, length, a);
  g_pipe.served = 0;
  // Set even for an empty answer: the first read then succeeds with length 0 and the next returns
  // -1.
  g_pipe.pending = true;
  return 0;
}

int32_t PipeRead(uint8_t* buffer, uint32_t* length) {
  // The answer stays in place, so the read after the failed one still gets it.
  if (g_pipe.failRead) {
    g_pipe.failRead = false;
    return -1;
  }
  if (!g_pipe.pending) return -1;
  const size_t left = g_pipe.answer.size() - g_pipe.served;
  const uint32_t n = static_cast<uint32_t>(left < *length ? left : *length);
  if (n) std::memcpy(buffer, g_pipe.answer.data() + g_pipe.served, n);
  g_pipe.served += n;
  g_pipe.pending = g_pipe.served < g_pipe.answer.size();
  *length = n;
  // Reports one byte more than was copied.
  if (g_pipe.oversized) {
    g_pipe.oversized = false;
    *length = n + 1;
  }
  return 0;
}

bool EditAnswer(uint8_t c, Bytes& a, Input& in) {
  switch (c >> 5) {
    case kOverwrite: {
      // The + 1 allows an offset at the very end, which appends, and avoids a modulo by zero on an
      // empty answer.
      const size_t at = in.byte() % (a.size() + 1);
      const Bytes b = in.take((c & 31u) + 1);
      if (a.size() < at + b.size()) a.resize(at + b.size());
      if (!b.empty()) std::memcpy(a.data() + at, b.data(), b.size());
      return true;
    }
    case kTruncate:
      a.resize(in.byte() % (a.size() + 1));
      return true;
    case kReplace:
      a = in.take(in.u16());
      return true;
    default:
      return c < 0x80;
  }
}

}  // namespace dravix_fuzz
