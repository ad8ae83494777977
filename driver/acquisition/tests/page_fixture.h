// A device context built by the test, with the acquisition bound, wired to the
// emulated scanner: its status side and the page side serving the geometry of the
// context's resolution records. Pages run on the real clock, with the read thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "driver/acquisition/scan_operations.h"
#include "driver/core/context.h"
#include "driver/core/error_store.h"
#include "driver/core/host_io.h"
#include "driver/core/operations.h"
#include "driver/core/operations/scanner_operations.h"
#include "tools/emulator/emulator.h"
#include "tools/emulator/page_device.h"
#include "tools/emulator/scanner_device.h"

namespace dravix::acquisition::page_tests {


using namespace std::chrono_literals;

constexpr uint32_t kBase = 9600;

// The page: distinct values for neighbouring lines, pixels and colours.
inline uint16_t PageValue(const emu::PageRequest& page, int64_t y, int64_t x, int c) {
  const uint8_t v = static_cast<uint8_t>(y * 37 + x * 11 + c * 89 + 5);
  return page.bitsPerPixel == 48 ? static_cast<uint16_t>(v * 257 + ((y * 7 + x) & 0xFF)) : v;
}

// The host's tone curves: a different permutation of the 16-bit range per channel.
inline uint16_t Tone(int c, uint32_t v) { return static_cast<uint16_t>(v * (2 * c + 3) + 977 * c + 11); }

// Absolute page x of the first output pixel at a resolution.
inline int64_t LeftAt(uint32_t left, uint32_t dpi) { return left / (kBase / dpi); }

inline uint32_t Sample16(const uint8_t* at) { return static_cast<uint32_t>(at[0] | at[1] << 8); }

struct Geometry {
  uint16_t x, y;
  uint32_t d;
  uint8_t sideMultiple = 0;
};

class PageOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_.install();
    emu_.setLogAnswers(false);
    p_iom_read = emu::Emulator::readCallback;
    p_iom_write = emu::Emulator::writeCallback;
    hooks_.acquisition = acquisitionHooks();
    ctx_ = newLLDContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(allocMemoryLLDC(ctx_), 1);
    ASSERT_EQ(signalInit(ctx_), 1);
    ctx_->hooks = &hooks_;
    ctx_->expansion_table = static_cast<uint16_t*>(std::calloc(256, sizeof(uint16_t)));
    for (uint32_t v = 0; v < 256; ++v) ctx_->expansion_table[v] = static_cast<uint16_t>(v * 257);
    DeviceInfo_struct* d = ctx_->device_info;
    d->CmdHeaderLength = 16;
    d->MinResponseLength = 8;
    d->XAlignment = 8;
    d->WidthUnit = 16;
    d->ReadRequestSize = 6000;
    d->UsbPollInterval = 1;
    SCANNERABILITYXP* a = ctx_->ability;
    a->SensorType = kSensorCCD;
    a->OpticalResolution = 1200;
    a->ConversionResolution = kBase;
    ctx_->flags->tone_tables = 1;
    for (int c = 0; c < 3; ++c) {
      ctx_->tone_tables[c] = static_cast<uint16_t*>(std::malloc(65536 * sizeof(uint16_t)));
      for (uint32_t v = 0; v < 65536; ++v) ctx_->tone_tables[c][v] = Tone(c, v);
    }
  }

  void TearDown() override {
    page_.reset();
    CloseInterface(ctx_);
    signalDestroy(ctx_);
    freeMemoryLLDC(ctx_);
    p_iom_read = nullptr;
    p_iom_write = nullptr;
  }

  // Resolution records of the driver and the same geometry in the device.
  void useGeometry(uint8_t key, const std::vector<Geometry>& list, emu::PageChart chart = PageValue) {
    emu::PageDeviceConfig config;
    for (const Geometry& g : list) {
      const uint32_t n = ctx_->resolution_count + 1;
      ctx_->resolutions =
          static_cast<ResolutionInfo_struct*>(std::realloc(ctx_->resolutions, n * sizeof(ResolutionInfo_struct)));
      ResolutionInfo_struct& r = ctx_->resolutions[n - 1];
      r = ResolutionInfo_struct{};
      r.SourceKey = key;
      r.XResolution = g.x;
      r.YResolution = g.y;
      r.SideMultiple = g.sideMultiple;
      r.ColorLineDistance = g.d;
      ctx_->resolution_count = n;
      emu::PageGeometry p;
      p.x = g.x;
      p.y = g.y;
      p.colourLineDistance = g.d;
      config.resolutions.push_back(p);
      if (g.sideMultiple) {
        // The device scans such a record at half the x resolution.
        p.x = static_cast<uint16_t>(g.x / 2);
        config.resolutions.push_back(p);
      }
    }
    config.chart = std::move(chart);
    config.seed = 11;
    page_ = std::make_unique<emu::PageDevice>(emu_, config);
  }

  // A 75 dpi record whose list substitutes 150 x 150 for pages of `bits`; the device
  // serves both resolutions.
  void useSubstitute(uint8_t bits) {
    useGeometry(0, {{75, 75, 1}, {150, 150, 2}});
    auto* substitute = static_cast<SubResList_struct*>(std::calloc(1, sizeof(SubResList_struct)));
    ASSERT_NE(substitute, nullptr);
    substitute->kind = bits;
    substitute->XResolution = substitute->YResolution = 150;
    ctx_->resolutions[0].pSubResList = substitute;
  }

  static SCANPARAMETER request(uint16_t dpi, uint8_t bits, uint32_t left, uint32_t width, uint32_t height) {
    SCANPARAMETER p{};
    p.XResolution = p.YResolution = dpi;
    p.Left = left;
    p.Top = 960;
    p.Width = width;
    p.Height = height;
    p.BitsPerPixel = bits;
    p.Byte22 = 0xFF;
    p.Option25 = 1;
    return p;
  }

  std::pair<uint16_t, uint16_t> lastError() const {
    uint16_t c = 0, d = 0;
    ctx_->last_error.load(&c, &d);
    return {c, d};
  }

  // Parameters, start and data status of one page; the data status words.
  void startPage(SCANPARAMETER p, uint32_t* bytesPerLine, uint32_t* lines) {
    ASSERT_EQ(SetScanParameter(ctx_, &p), 1) << lastError().first << "," << lastError().second;
    DIRECTIONCONTROL start{};
    ASSERT_EQ(::StartScanEx(ctx_, &start), 1) << lastError().first << "," << lastError().second;
    uint32_t words[3] = {};
    ASSERT_EQ(GetDataStatus(ctx_, words), 1);
    *bytesPerLine = words[0];
    *lines = words[1];
  }

  // One line as a host reads it: a read that finds no data yet is asked again.
  bool readLine(uint8_t* buffer, uint32_t length) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
      uint8_t status = 0;
      if (::ReadScan(ctx_, &status, buffer, length)) return true;
      if (lastError().first != 148) return false;
      setLastErrorDetail(ctx_, 0, 0);
      std::this_thread::sleep_for(200us);
    }
    return false;
  }

  void stopPage() {
    DIRECTIONCONTROL stop{};
    EXPECT_EQ(::StopScanEx(ctx_, &stop), 1) << lastError().first << "," << lastError().second;
  }

  // Reads every line of the page and compares each sample with want(j, i, k).
  template <typename Want>
  void readAndCompare(uint32_t bytesPerLine, uint32_t lines, uint32_t width, uint32_t samples,
                      uint32_t sampleBytes, Want want) {
    ASSERT_EQ(bytesPerLine, width * samples * sampleBytes);
    std::vector<uint8_t> line(bytesPerLine + 16, 0xA5);
    for (uint32_t j = 0; j < lines; ++j) {
      ASSERT_TRUE(readLine(line.data(), bytesPerLine)) << "line " << j << " error " << lastError().first;
      ASSERT_EQ(line[bytesPerLine], 0xA5) << "wrote past the line";
      for (uint32_t i = 0; i < width; ++i) {
        for (uint32_t k = 0; k < samples; ++k) {
          const uint8_t* at = line.data() + (size_t{i} * samples + k) * sampleBytes;
          const uint32_t got = sampleBytes == 2 ? Sample16(at) : at[0];
          ASSERT_EQ(got, want(j, i, k)) << "line " << j << " pixel " << i << " sample " << k;
        }
      }
    }
    // Past the page end only padding comes.
    ASSERT_TRUE(readLine(line.data(), bytesPerLine));
    for (uint32_t b = 0; b < bytesPerLine; ++b) ASSERT_EQ(line[b], 0xFF) << "byte " << b;
  }

  emu::Emulator emu_;
  emu::ScannerDevice scanner_{emu_};
  std::unique_ptr<emu::PageDevice> page_;
  CoreHooks hooks_{};
  LLDContext* ctx_ = nullptr;
};

}  // namespace dravix::acquisition::page_tests
