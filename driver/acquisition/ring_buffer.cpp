/*
 * Carries raw scan bytes from a writing thread to a reading one through a circular store that ends
 * in lag_ extra bytes. InitRingBuffer must succeed first: it fixes the geometry, has an offset
 * rule fill the slots, and allocates ring_size_ + lag_ bytes. RingWrite then appends blocks,
 * raising fill_count_ once bytes are in place, and RingRead turns the lag at the read position
 * into one output line before giving one raw line back. Each side moves its own position; the lock
 * covers fill_count_, which both change.
 */
#include "driver/acquisition/ring_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "driver/acquisition/error_code.h"
#include "driver/core/operations/scan_utilities.h"

namespace dravix::acquisition {
namespace {

constexpr uint64_t kMinimumAllocation = 0x2000000;  // 32 MiB
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

void FreeAndClear(uint8_t*& p) {
  std::free(p);
  p = nullptr;
}

}  // namespace

RingBuffer::RingBuffer() = default;

RingBuffer::~RingBuffer() {
  FreeAndClear(ring_memory_);
  FreeAndClear(infrared_line_);
  FreeAndClear(held_block_);
}

uint32_t RingBuffer::FillCount() {
  std::lock_guard<std::mutex> lock(fill_lock_);
  return fill_count_;
}

// The geometry has to be complete before the offset rules run, since StoreLag checks the slots
// against width, phase and pixel step. After a failed return ring_memory_ is null and nothing is
// counted, so writes and reads give 0; a held block is left alone.
bool RingBuffer::InitRingBuffer(const RingSetupInputs& in) {
  // A ring is set up once per scan; a second set-up starts from scratch.
  FreeAndClear(ring_memory_);
  FreeAndClear(infrared_line_);
  for (auto& slot : slots_) slot[0] = slot[1] = slot[2] = 0;
  leading_[0] = leading_[1] = leading_[2] = 0;
  in_ = in;
  last_error_ = 0;
  reader_ = nullptr;
  lag_ = ring_size_ = allocation_size_ = 0;
  {
    std::lock_guard<std::mutex> lock(fill_lock_);
    fill_count_ = 0;
  }
  write_position_ = read_position_ = 0;
  lens_active_ = false;
  tone_lines_ = false;

  if (in.bitsPerPixel != 8 && in.bitsPerPixel != 24 && in.bitsPerPixel != 48)
    return Fail(kErrSetup);
  bytes_per_pixel_ = in.bitsPerPixel / 8;

  raw_line_bytes64_ = static_cast<uint64_t>(bytes_per_pixel_) * in.deviceWidth;
  if (raw_line_bytes64_ == 0 || raw_line_bytes64_ > kMax32) return Fail(kErrSetup);
  raw_line_bytes_ = static_cast<uint32_t>(raw_line_bytes64_);

  const uint32_t base = in.conversionResolution;
  left_ = ScanResFromBaseRes(base, in.left, in.xResolution);
  uint64_t width = ScanResFromBaseRes(base, in.width, in.xResolution) + (in.widthPlusOne ? 1u : 0u);
  if (in.doubleResolution)
    width = 2ull * ScanResFromBaseRes(base, in.requestedWidth, in.requestedXResolution);
  // A line of no pixels, or one whose bytes do not fit a 32-bit count, cannot be read.
  if (width == 0 || width * bytes_per_pixel_ > kMax32) return Fail(kErrSetup);
  output_width_ = static_cast<uint32_t>(width);
  // Unsigned subtraction would wrap to a huge phase if the line began left of the device's start
  // pixel.
  if (left_ < in.deviceLeft) return Fail(kErrSetup);
  phase_ = left_ - in.deviceLeft;
  pixel_step_ = bytes_per_pixel_;

  if (in.infrared) {
    // Sized by the line the reader writes into it (twice the width with double
    // resolution), not by the original width alone.
    infrared_line_bytes_ = output_width_ * bytes_per_pixel_;
    infrared_line_ = static_cast<uint8_t*>(std::calloc(infrared_line_bytes_, 1));
    if (infrared_line_ == nullptr) return Fail(kErrNoMemory);
  }

  bool ok = false;
  switch (in.sensorType) {
    case kSensorCIS: ok = SetCISOffset(); break;
    case kSensorCCD: case kSensorCCDWLed1: case kSensorCCDWLed2: ok = SetCCDOffset(); break;
    default: return Fail(kErrSetup);
  }
  if (!ok) return false;

  const bool toneTablesPresent = in.toneTables[0] && in.toneTables[1] && in.toneTables[2];
  tone_lines_ = in.bitsPerPixel == 48 && (in.source == 0 || in.filmFlag == 1) && toneTablesPresent;
  write_position_ = read_position_ = 0;
  line_order_ = 0;
  DebugOffset();
  return true;
}

// Last step of both offset rules: validate the slots against the lag, then size
// and allocate ring memory.
bool RingBuffer::StoreLag(uint64_t lagLines) {
  uint64_t lag = 0;
  if (__builtin_mul_overflow(lagLines, raw_line_bytes64_, &lag) || lag > kMax32)
    return Fail(kErrRingMemory);
  if (!SlotsWithinLag(plan_, output_width_, phase_, slots_, leading_, pixel_step_, lag))
    return Fail(kErrSetup);
  lag_ = static_cast<uint32_t>(lag);
  if (!ChooseReader()) return Fail(kErrSetup);
  return SizeAndAllocate();
}

bool RingBuffer::SizeAndAllocate() {
  if (in_.fixedAllocation != 0) {
    // Equality is refused too: ring_size_ would be 0 and no byte could enter.
    if (lag_ >= in_.fixedAllocation) return Fail(kErrSetup);
    ring_memory_ = static_cast<uint8_t*>(std::malloc(in_.fixedAllocation));
    if (ring_memory_ == nullptr) return Fail(kErrRingMemory);
    allocation_size_ = in_.fixedAllocation;
    ring_size_ = allocation_size_ - lag_;
    return true;
  }
  // A short page needs no more than itself plus the lag. For 2550 pixels of 3 bytes, 3300 lines
  // and a lag of 8 lines, page is 25,245,000 and lag_ 61,200; the 32 MiB floor lifts the
  // allocation to 33,554,432, then page + lag_ cuts it to 25,306,200.
  uint64_t allocation = 3ull * lag_;
  const uint64_t smallest = in_.minimumAllocation > kMinimumAllocation ? in_.minimumAllocation : kMinimumAllocation;
  if (allocation < smallest) allocation = smallest;
  uint64_t page = 0;
  const bool pageFits =
      !__builtin_mul_overflow(static_cast<uint64_t>(in_.deviceWidth) * in_.deviceLines,
                              static_cast<uint64_t>(bytes_per_pixel_), &page) &&
      page + lag_ >= page && page + lag_ <= kMax32;
  if (pageFits && page + lag_ < allocation) allocation = page + lag_;  // never wraps
  if (allocation > kMax32) return Fail(kErrRingMemory);
  // The simple read copies without wrapping; it serves only pages the ring holds whole.
  if (in_.simpleRead && (!pageFits || page > allocation - lag_)) return Fail(kErrSetup);
  ring_memory_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(allocation)));
  if (ring_memory_ == nullptr) return Fail(kErrRingMemory);
  allocation_size_ = static_cast<uint32_t>(allocation);
  ring_size_ = allocation_size_ - lag_;
  return true;
}

uint32_t RingBuffer::RingWrite(const uint8_t* data, uint32_t n) {
  if (ring_memory_ == nullptr || (n != 0 && data == nullptr)) return 0;
  {
    std::lock_guard<std::mutex> lock(fill_lock_);
    // A block goes in whole or not at all. The lock can be dropped before the copy because reads
    // only lower the count, so the room found here cannot shrink.
    if (static_cast<uint64_t>(n) + fill_count_ > ring_size_) return 0;
  }
  uint32_t rest = n;
  // With an allocation of 100, a lag of 30 and the position at 90, a block of 20 puts 10 bytes at
  // 90, copies bytes 70 to 99 down to 0, and continues at 30 with the other 10.
  if (static_cast<uint64_t>(write_position_) + n > allocation_size_) {
    const uint32_t k = allocation_size_ - write_position_;
    std::memcpy(ring_memory_ + write_position_, data, k);
    {
      std::lock_guard<std::mutex> lock(fill_lock_);
      fill_count_ += k;
    }
    // Mirror the overflow area to the start so a reader near the end still finds
    // lag contiguous bytes.
    std::memcpy(ring_memory_, ring_memory_ + ring_size_, lag_);
    write_position_ = lag_;
    data += k;
    rest -= k;
  }
  std::memcpy(ring_memory_ + write_position_, data, rest);
  write_position_ += rest;
  {
    std::lock_guard<std::mutex> lock(fill_lock_);
    // Counting the rest last keeps a reader that has wrapped away from the mirrored bytes until
    // they are copied: before this it sees fewer than lag_ bytes.
    fill_count_ += rest;
  }
  return n;
}

uint32_t RingBuffer::RingWriteSub(const uint8_t* data, uint32_t n) {
  if (held_block_ != nullptr || data == nullptr) return 0;  // one block at a time
  // An empty block still gets one byte, because malloc(0) may return null and look like a failure.
  held_block_ = static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
  if (held_block_ == nullptr) return 0;
  std::memcpy(held_block_, data, n);
  return n;
}

void RingBuffer::ReleaseHeldBlock() { FreeAndClear(held_block_); }

void RingBuffer::ToneLine(uint8_t* line) {
  const uint16_t* const* tables = in_.toneTables;
  for (uint32_t i = 0; i < output_width_; ++i) {
    for (int c = 0; c < 3; ++c) {
      uint16_t v;
      std::memcpy(&v, line + 6 * i + 2 * c, 2);
      v = tables[c][v];
      std::memcpy(line + 6 * i + 2 * c, &v, 2);
    }
  }
}

uint32_t RingBuffer::RingRead(uint8_t* out, uint32_t n) {
  if (lag_ == 0 || reader_ == nullptr || out == nullptr) return 0;
  {
    std::lock_guard<std::mutex> lock(fill_lock_);
    if (fill_count_ < lag_) return 0;
  }
  // No reader writes past the caller's buffer: a length short of one line is refused.
  if (!in_.infrared && n < OutputLineBytes()) {
    // Both this refusal and an empty ring return 0; the caller tells them apart through
    // LastError().
    last_error_ = kErrBadArgument;
    return 0;
  }
  uint8_t* destination = in_.infrared ? infrared_line_ : out;
  (this->*reader_)(destination);

  if (tone_lines_) ToneLine(destination);

  uint32_t result = n;
  if (in_.infrared) {
    const uint32_t bytes = n < infrared_line_bytes_ ? n : infrared_line_bytes_;
    MakeGrayImageForIR(out, infrared_line_, bytes);
    result = n / 6;
  }

  read_position_ += raw_line_bytes_;
  // Exactly ring_size_ is left standing, as the lag_ bytes after it are still contiguous. With a
  // ring of 70 and a raw line of 10, position 70 is read in place and 80 becomes 10.
  if (read_position_ > ring_size_) read_position_ -= ring_size_;
  {
    std::lock_guard<std::mutex> lock(fill_lock_);
    // Cannot go below zero: lag_ is a whole number of raw lines, at least one, and the count was
    // at least lag_.
    fill_count_ -= raw_line_bytes_;
  }
  return result;
}

uint32_t RingBuffer::RingReadSimple(uint8_t* out, uint32_t n) {
  if (ring_memory_ == nullptr || out == nullptr) return 0;
  std::lock_guard<std::mutex> lock(fill_lock_);
  // The exact length is taken or nothing: with 500 bytes stored, asking for 800 gives 0, while a
  // length of 0 takes all 500, so the caller must know that its buffer holds them.
  if (n == 0) {
    n = fill_count_;
  } else if (fill_count_ < n) {
    return 0;
  }
  if (static_cast<uint64_t>(read_position_) + n > allocation_size_) return 0;
  std::memcpy(out, ring_memory_ + read_position_, n);
  read_position_ += n;
  fill_count_ -= n;
  return n;
}

}  // namespace dravix::acquisition
