// The store between the read thread, which writes device blocks of any size, and
// the caller's thread, which takes out one corrected line at a time. It keeps a lag
// of raw lines so that colour rows, staggered rows and segments can be gathered
// from precomputed slot offsets; an overflow area mirrored to the start on wrap lets
// the readers run without wrap tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "driver/acquisition/reader_plan.h"
#include "driver/acquisition/ring_read_kernels.h"
#include "driver/acquisition/ring_setup.h"

namespace dravix::acquisition {

class RingBuffer {
 public:
  RingBuffer();
  ~RingBuffer();
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  // Set-up for one scan; false with LastError() set on failure.
  bool InitRingBuffer(const RingSetupInputs& in);

  uint32_t RingWrite(const uint8_t* data, uint32_t length);
  uint32_t RingWriteSub(const uint8_t* data, uint32_t length);
  uint32_t RingRead(uint8_t* out, uint32_t length);
  uint32_t RingReadSimple(uint8_t* out, uint32_t length);
  void DebugOffset() {}

  // The held block, which the read thread writes and releases itself.
  uint8_t* HeldBlock() const { return held_block_; }
  void ReleaseHeldBlock();

  uint16_t LastError() const { return last_error_; }

  // Geometry, for the read thread and for tests.
  uint32_t Lag() const { return lag_; }
  uint32_t RingSize() const { return ring_size_; }
  uint32_t AllocationSize() const { return allocation_size_; }
  uint32_t RawLineBytes() const { return raw_line_bytes_; }
  uint32_t OutputWidth() const { return output_width_; }
  uint32_t OutputLineBytes() const { return output_width_ * bytes_per_pixel_; }
  uint32_t FillCount();
  uint32_t ReadPosition() const { return read_position_; }
  uint32_t WritePosition() const { return write_position_; }
  uint32_t PixelStep() const { return pixel_step_; }
  uint32_t SegmentBytes() const { return segment_bytes_; }
  uint8_t LineOrder() const { return line_order_; }
  const ReaderPlan& Plan() const { return plan_; }
  int64_t SlotOffset(int slot, int colour) const { return slots_[slot][colour]; }
  int64_t LeadingOffset(int colour) const { return leading_[colour]; }

  // Offset rules; each fills the slots, the lag and the segment bytes.
  bool SetCISOffset();
  bool SetCCDOffset();
  bool SetNoChidori(uint32_t m);
  bool Set2LineChidori(uint32_t m);
  bool Set4LineChidori();
  bool Set4LineChidori_4Separate();
  bool SetLineAdjust();
  static int Get_LensAdjustLineOffsetForSFS(int id, int yResolution, unsigned char which);
  void exhangeOffset(int64_t* r1, int64_t* g1, int64_t* b1, int64_t* r2, int64_t* g2,
                     int64_t* b2);
  void offsetValue_shift();

  // Line readers: one corrected output line of output-width pixels each.
  void read_div0_8bpp(uint8_t* out);
  void read_div2_8bpp(uint8_t* out);
  void read_div4_8bpp(uint8_t* out);
  void read_div8_8bpp(uint8_t* out);
  void read_div0_24bpp(uint8_t* out);
  void read_div2_24bpp(uint8_t* out);
  void read_div4_24bpp(uint8_t* out);
  void read_div8_24bpp(uint8_t* out);
  void read_div0_48bpp(uint8_t* out);
  void read_div2_48bpp(uint8_t* out);
  void read_div4_48bpp(uint8_t* out);
  void read_div8_48bpp(uint8_t* out);
  void chidori_read_div4_8bpp(uint8_t* out);
  void chidori_read_div4_24bpp(uint8_t* out);
  void chidori_read_div4_48bpp(uint8_t* out);
  void fourLine_chidori_read_div4_8bpp(uint8_t* out);
  void fourLine_chidori_read_div4_24bpp(uint8_t* out);
  void fourLine_chidori_read_div4_48bpp(uint8_t* out);

  // The readers' bulk loops are the processor's fastest form, chosen at set-up;
  // tests run every form through this.
  void SetReadKernels(const RingReadKernels& kernels);

 private:
  using Reader = void (RingBuffer::*)(uint8_t*);

  template <int N, int Samples, int SampleBytes> void ReadPlain(uint8_t* out);
  template <int Samples, int SampleBytes> void ReadTwoRow(uint8_t* out);
  template <int Samples, int SampleBytes> void ReadFourRow(uint8_t* out);

  bool Fail(uint16_t code) {
    last_error_ = code;
    return false;
  }
  bool SizeAndAllocate();
  bool StoreLag(uint64_t lagLines);
  void SetPlainSegmentStarts(uint32_t n, bool spread);
  bool ChooseReader();
  void ToneLine(uint8_t* line);

  RingSetupInputs in_{};
  std::mutex fill_lock_;
  uint8_t* ring_memory_ = nullptr;
  uint8_t* held_block_ = nullptr;
  uint32_t allocation_size_ = 0;
  uint32_t write_position_ = 0;
  uint32_t read_position_ = 0;
  uint32_t fill_count_ = 0;
  uint32_t lag_ = 0;
  uint32_t ring_size_ = 0;
  uint32_t left_ = 0;
  uint32_t output_width_ = 0;
  uint32_t raw_line_bytes_ = 0;
  uint32_t segment_bytes_ = 0;
  uint32_t pixel_step_ = 0;
  uint32_t bytes_per_pixel_ = 0;
  int64_t leading_[3] = {};     // set-up works in signed 64 bits; the validator
  int64_t slots_[16][3] = {};   // proves every offset in use lies within the lag
  uint32_t phase_ = 0;
  uint64_t raw_line_bytes64_ = 0;
  uint8_t* infrared_line_ = nullptr;
  uint32_t infrared_line_bytes_ = 0;
  uint8_t line_order_ = 0;
  bool lens_active_ = false;
  bool rgb_contiguous_ = false;  // every slot's samples lie side by side (CIS)
  bool shared_colours_ = false;  // every slot's colours lie equally far apart
  std::vector<uint8_t> blend_line_;  // segmented CCD lines with their colours merged
  bool tone_lines_ = false;      // 48-bit lines pass the tone tables on reading
  ReaderPlan plan_{};
  Reader reader_ = nullptr;
  RingReadKernels kernels_ = PortableRingReadKernels();
  uint16_t last_error_ = 0;
};

}  // namespace dravix::acquisition
