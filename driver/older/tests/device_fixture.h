// A context of the older driver discovered for a generation, talking to an emulated
// older device through the host callbacks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "driver/older/discovery.h"
#include "driver/older/operations.h"
#include "driver/older/read_thread.h"
#include "driver/older/scan_parameter.h"
#include "tools/emulator/older_device.h"

extern "C" int32_t iom_product_id;
extern "C" int32_t iom_usb_speed;
extern "C" DravixReadCallback p_iom_read;
extern "C" DravixWriteCallback p_iom_write;

namespace dravix::older {

class OlderDeviceTest : public ::testing::Test {
 protected:
  // `before_device` scripts behaviours of the emulator that take precedence over the
  // device's own (the first behaviour set for an opcode answers it).
  void open(uint8_t generation, int32_t product = 0x2a6c, dravix::emu::PageChart chart = nullptr,
            bool irregular = false, const std::function<void(dravix::emu::Emulator&)>& before_device = nullptr) {
    model_ = dravix::fixtures::find_older_model(product);
    ASSERT_NE(model_, nullptr);
    emulator_ = std::make_unique<dravix::emu::Emulator>(dravix::emu::olderEmulatorModel(*model_, generation));
    if (before_device) before_device(*emulator_);
    dravix::emu::PageDeviceConfig config = dravix::emu::olderPageConfig(*model_, generation);
    config.chart = chart;
    config.irregular = irregular;
    device_ = std::make_unique<dravix::emu::OlderDevice>(*emulator_, *model_, generation, config);
    emulator_->setLogAnswers(false);
    emulator_->install();
    p_iom_read = dravix::emu::Emulator::readCallback;
    p_iom_write = dravix::emu::Emulator::writeCallback;
    iom_product_id = product;
    iom_usb_speed = 1;  // 1 MiB read requests
    ASSERT_EQ(FindScannerEx(&ctx_, "USB", generation, false), 1);
  }

  void TearDown() override {
    if (ctx_) TerminateScanner(&ctx_);
    setRingAllocation(0);
  }

  // Locks, sets a flatbed page of the given size (pixels at 300 dpi) and depth up.
  void setPage(uint32_t width_pixels, uint32_t lines, uint8_t bits = 24) {
    ASSERT_EQ(LockScanner(ctx_, 2), 1);
    ASSERT_EQ(SetLamp(ctx_, 1), 1);
    SCANPARAMETER_07 r{};
    r.x_resolution = r.y_resolution = 300;
    r.left = r.top = 9600;
    r.width = width_pixels * 32;
    r.height = lines * 32;
    r.bits = bits;
    ASSERT_EQ(SetScanParameter(ctx_, &r), 1);
  }

  std::vector<uint8_t> opcodes() const {
    std::vector<uint8_t> out;
    for (const dravix::emu::Exchange& e : emulator_->log())
      if (e.kind == dravix::emu::ExchangeKind::Framed) out.push_back(e.opcode);
    return out;
  }
  size_t count(uint8_t opcode) const {
    const std::vector<uint8_t> o = opcodes();
    return static_cast<size_t>(std::count(o.begin(), o.end(), opcode));
  }

  const dravix::fixtures::OlderModel* model_ = nullptr;
  std::unique_ptr<dravix::emu::Emulator> emulator_;
  std::unique_ptr<dravix::emu::OlderDevice> device_;
  LLDContext_07* ctx_ = nullptr;
};

}  // namespace dravix::older
