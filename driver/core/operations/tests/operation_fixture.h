// A device context built by the test (no model tables) wired to the emulator and its
// scanner device, on virtual time.
#ifndef DRAVIX_CORE_OPERATIONS_TESTS_OPERATION_FIXTURE_H
#define DRAVIX_CORE_OPERATIONS_TESTS_OPERATION_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "driver/core/context.h"
#include "driver/core/host_io.h"
#include "driver/core/operations.h"
#include "driver/runtime/clock.h"
#include "tools/emulator/emulator.h"
#include "tools/emulator/scanner_device.h"

namespace dravix::ops::testing {

// Builds the state that the operation tests share: a context filled in by hand, an emulator
// answering the I/O callbacks and a scanner device behind it. SetUp installs the callbacks before
// it creates the context, then hangs hooks, abilities and resolution records on it, and TearDown
// undoes this in reverse. Tests change the device or the context, call an operation and read the
// result back through the log helpers and lastError. The degamma switch is global to the program,
// so SetUp resets it for each test.
inline bool g_degamma_fails = false;

// Takes every 257th host entry, so 256 steps span the whole 65536-entry table: i = 1 reads entry
// 257 and i = 255 reads entry 65535. On failure the expansion table is left untouched.
inline bool fakeDegamma(const uint16_t* host, uint16_t* expansion) {
  if (g_degamma_fails) return false;
  for (int i = 0; i < 256; ++i) expansion[i] = host[i * 257];
  return true;
}

class OperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_.install();
    p_iom_read = dravix::emu::Emulator::readCallback;
    p_iom_write = dravix::emu::Emulator::writeCallback;
    g_degamma_fails = false;
    hooks_.acquisition.createDegammaTable = fakeDegamma;
    ctx_ = newLLDContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(allocMemoryLLDC(ctx_), 1);
    ASSERT_EQ(signalInit(ctx_), 1);
    ctx_->hooks = &hooks_;
    ctx_->expansion_table = static_cast<uint16_t*>(std::calloc(256, sizeof(uint16_t)));
    DeviceInfo_struct* d = ctx_->device_info;
    d->CmdHeaderLength = 16;
    d->MinResponseLength = 8;
    d->XAlignment = 8;
    d->WidthUnit = 16;
    SCANNERABILITYXP* a = ctx_->ability;
    a->SensorType = kSensorCCD;
    a->SupportMethod = 0x07;
    a->OpticalResolution = 1200;
    a->ConversionResolution = 9600;
    const std::vector<ResolutionPair> list{{75, 75}, {150, 150}, {300, 300}, {600, 600}};
    a->ResolutionCount = static_cast<uint16_t>(list.size());
    a->pResolutionList = static_cast<ResolutionPair*>(std::calloc(list.size(), sizeof(ResolutionPair)));
    for (size_t i = 0; i < list.size(); ++i) a->pResolutionList[i] = list[i];
    // Areas are in the 9600 per inch units of ConversionResolution: 81600 is 8.5 inches and 112320
    // is 11.7 inches.
    a->pFlatbed = sourceInfo(81600, 112320);
    a->pFlatbed_Ex = sourceInfo(81600, 112320);
    a->pADF = sourceInfo(81600, 134400);
    a->pADF_W = sourceInfo(81600, 134400);
    // Records: flatbed 75, 150, 300 and 600; feeder 300.
    addRecord(0, 75, 75, 2);
    addRecord(0, 150, 150, 2);
    addRecord(0, 300, 300, 4);
    addRecord(0, 600, 600, 8);
    addRecord(1, 300, 300, 4);
  }

  // Signals are destroyed while the context still exists, since both calls take it. The callbacks
  // go last, so a transfer made during the close still reaches the emulator.
  void TearDown() override {
    CloseInterface(ctx_);
    signalDestroy(ctx_);
    freeMemoryLLDC(ctx_);
    p_iom_read = nullptr;
    p_iom_write = nullptr;
  }

  static SCAN_INFO* sourceInfo(int32_t width, int32_t height) {
    auto* s = static_cast<SCAN_INFO*>(std::calloc(1, sizeof(SCAN_INFO)));
    s->area[2] = width;
    s->area[3] = height;
    s->LowestResIndex = 0;
    s->HighestResIndex = 3;
    s->BitDepths = 0x0F;
    return s;
  }

  // Appends one record and returns a reference to it. The reference holds only until the next
  // call, because realloc may move the array. The grown slot is uninitialised memory, hence the
  // reset before the fields are set.
  ResolutionInfo_struct& addRecord(uint8_t key, uint16_t x, uint16_t y, int32_t distance) {
    const uint32_t n = ctx_->resolution_count + 1;
    auto* grown = static_cast<ResolutionInfo_struct*>(std::realloc(ctx_->resolutions, n * sizeof(ResolutionInfo_struct)));
    ctx_->resolutions = grown;
    ResolutionInfo_struct& r = grown[n - 1];
    r = ResolutionInfo_struct{};
    r.SourceKey = key;
    r.XResolution = x;
    r.YResolution = y;
    r.ColorLineDistance = distance;
    ctx_->resolution_count = n;
    return r;
  }

  // Opcodes of the framed commands sent so far, in order.
  std::vector<uint8_t> framedOpcodes() const {
    std::vector<uint8_t> ops;
    for (const auto& ex : emu_.log()) {
      if (ex.kind == dravix::emu::ExchangeKind::Framed) ops.push_back(ex.opcode);
    }
    return ops;
  }

  std::vector<dravix::emu::Exchange> exchangesOf(uint8_t opcode) const {
    std::vector<dravix::emu::Exchange> out;
    for (const auto& ex : emu_.log()) {
      if (ex.kind == dravix::emu::ExchangeKind::Framed && ex.opcode == opcode) out.push_back(ex);
    }
    return out;
  }

  std::pair<uint16_t, uint16_t> lastError() const {
    uint16_t c = 0, d = 0;
    ctx_->last_error.load(&c, &d);
    return {c, d};
  }

  // A one inch square: at 300 dpi, 9600 units give 300 pixels and Left 320 gives 10, which is not
  // a multiple of XAlignment 8.
  SCANPARAMETER request(uint16_t res = 300, uint8_t bits = 24) const {
    SCANPARAMETER p{};
    p.XResolution = p.YResolution = res;
    p.Left = 320;
    p.Top = 0;
    p.Width = 9600;
    p.Height = 9600;
    p.BitsPerPixel = bits;
    p.Byte22 = 0xFF;
    p.Option25 = 1;
    return p;
  }

  dravix::VirtualClock clock_;
  dravix::emu::Emulator emu_;
  // Declared after emu_, because its constructor takes the emulator and members are built in
  // declaration order.
  dravix::emu::ScannerDevice device_{emu_};
  dravix::CoreHooks hooks_{};
  LLDContext* ctx_ = nullptr;
};

}  // namespace dravix::ops::testing

#endif
