// Preparing one page: the request check, the page's resolution record and flags,
// its work buffers, and the 72-byte scan-parameter command.
#include <cstdlib>
#include <cstring>

#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"
#include "driver/core/operations.h"
#include "driver/core/policies.h"
#include "driver/core/operations/frames.h"
#include "driver/core/operations/operation_support.h"
#include "driver/core/operations/scan_request.h"
#include "driver/core/operations/scan_utilities.h"
#include "driver/core/platform_hooks.h"

using namespace dravix::ops;

namespace {

// 0x20000 bytes hold 65536 entries of uint16_t, the size copied for each of the three tone tables.
constexpr uint32_t kToneTableBytes = 0x20000;

// The bit of a per-source mask that a bit depth tests; 0 for none.
uint8_t depthBit(uint8_t bits) {
  // An unlisted depth yields 0, which makes the mask test in maskSelects false for it.
  switch (bits) {
    case 8: return 0x01;
    case 16: return 0x02;
    case 24: return 0x04;
    case 48: return 0x10;
    default: return 0;
  }
}

// Per-source masks of the model (flatbed, feeder, film unit): true when the source
// group's mask has the bit of the depth.
bool maskSelects(const uint8_t masks[3], uint8_t source, uint8_t bits) {
  // Example: with masks {0x04, 0x01, 0}, a 24-bit flatbed page is selected (0x04 & 0x04), while a
  // 24-bit feeder page is not (0x01 & 0x04).
  if (!masks[0] && !masks[1] && !masks[2]) return false;
  int group;
  switch (source) {
    case kSourceFlatbed: group = 0; break;
    case kSourceFeeder:
    case kSourceFeederDuplex: group = 1; break;
    case kSourceFilm: group = 2; break;
    default: return false;
  }
  return (masks[group] & depthBit(bits)) != 0;
}

// Resets what SetScanParameter decides anew for each page. lock_mode is left alone because it
// belongs to the job and is read later in the same call.
void clearPageFlags(FlagBlock* f) {
  f->double_resolution = 0;
  f->linearity = 0;
  f->infrared = 0;
  f->line_hook = 0;
  f->line_filter = 0;
  f->half_width = 0;
  f->odd_width = 0;
  f->simple_read = 0;
  f->read_thread_flag = 0;
  f->expand16 = 0;
  f->reading_started = 0;
}

// The pointers are nulled after release, so a second call, or a page that allocates no buffer,
// does not free the same memory twice.
void freeWorkBuffers(LLDContext* ctx) {
  for (auto& b : ctx->work_buffers) {
    std::free(b);
    b = nullptr;
  }
}

// The tone tables get the kept host tables back before linearity is composed in,
// so a later page does not compose into tables that already hold it.
bool restoreHostToneTables(LLDContext* ctx) {
  // The first call sets the current table aside as the host's; later calls copy that saved table
  // back. Absent tables are skipped. The saved copies outlive the page, so they must not be
  // released with the work buffers.
  for (int c = 0; c < 3; ++c) {
    if (!ctx->tone_tables[c]) continue;
    uint16_t*& kept = ctx->acq.host_tone_tables[c];
    if (!kept) {
      kept = static_cast<uint16_t*>(std::malloc(kToneTableBytes));
      if (!kept) return false;
      std::memcpy(kept, ctx->tone_tables[c], kToneTableBytes);
    } else {
      std::memcpy(ctx->tone_tables[c], kept, kToneTableBytes);
    }
  }
  return true;
}

// Collects the inputs of the 72-byte block from the working copy, the untouched request, the
// page's resolution record and its flags. It dereferences scan_param, requested_param and flags
// without a test, so it may run only after SetScanParameter has checked them, and after the page's
// flags are final.
ScanParameterInputs blockInputs(const LLDContext* ctx) {
  const SCANPARAMETER& w = *ctx->scan_param;
  const SCANPARAMETER& r = *ctx->requested_param;
  const DeviceInfo_struct* d = ctx->device_info;
  const ResolutionInfo_struct& res = ctx->acq.current_resolution;
  const FlagBlock& f = *ctx->flags;
  ScanParameterInputs in;
  in.source = w.Source;
  in.bits = w.BitsPerPixel;
  in.film_flag = w.FilmFlag;
  in.film_type = w.FilmType;
  in.option25 = w.Option25;
  in.option26 = w.Option26;
  in.scan_mode = w.ScanMode;
  std::memcpy(in.mode_bytes, w.ModeBytes, sizeof in.mode_bytes);
  in.option37 = w.Byte37;
  in.x_resolution = w.XResolution;
  in.y_resolution = w.YResolution;
  in.left = w.Left, in.top = w.Top, in.width = w.Width, in.height = w.Height;
  in.requested_x = r.XResolution, in.requested_y = r.YResolution;
  in.requested_left = r.Left, in.requested_top = r.Top;
  in.requested_width = r.Width, in.requested_height = r.Height;
  in.conversion_resolution = ctx->ability ? ctx->ability->ConversionResolution : 0;
  in.lamp_mode = ctx->acq.lamp_mode;
  in.double_resolution = f.double_resolution != 0;
  in.odd_width = f.odd_width != 0;
  in.simple_read = f.simple_read != 0;
  // A missing or zero alignment or width unit becomes 1, so the encoder is not handed a zero unit.
  in.x_alignment = d && d->XAlignment ? d->XAlignment : 1;
  in.width_unit = d && d->WidthUnit ? d->WidthUnit : 1;
  // Distances that are not positive are passed as 0, so a negative value cannot turn into a huge
  // unsigned one.
  in.colour_line_distance = res.ColorLineDistance > 0 ? static_cast<uint32_t>(res.ColorLineDistance) : 0;
  in.stagger2 = res.StaggerDistance2 > 0 ? static_cast<uint32_t>(res.StaggerDistance2) : 0;
  in.stagger4_last = res.StaggerDistance4[3] > 0 ? static_cast<uint32_t>(res.StaggerDistance4[3]) : 0;
  in.lens_adjust = d && d->LensAdjust == 1 && !dravix::activePolicies().operations.no_lens_adjust_id;
  in.lens_id = ctx->acq.lens_adjust_id;
  in.header_length = headerLength(ctx);
  return in;
}

// A record whose rows are staggered in four (and not in two).
bool fourRowRecord(const ResolutionInfo_struct& res) {
  // A two-row distance rules out four rows, whatever StaggerDistance4 holds. Otherwise one nonzero
  // entry is enough: {0, 0, 0, 12} counts as four-row.
  if (res.StaggerDistance2 != 0) return false;
  for (uint32_t d : res.StaggerDistance4) {
    if (d != 0) return true;
  }
  return false;
}

// Resolutions the conversions cannot divide by are refused before anything is set up.
bool resolutionsUsable(const LLDContext* ctx, const SCANPARAMETER* p) {
  // With a base of 1200, a resolution of 600 passes and 2400 is refused, since 1200 / 2400 is 0 in
  // whole numbers. A missing ability block gives base 0 and is refused too.
  const uint32_t base = ctx->ability ? ctx->ability->ConversionResolution : 0;
  return base != 0 && p->XResolution != 0 && p->YResolution != 0 && p->XResolution <= base &&
         p->YResolution <= base;
}

}  // namespace

// Fills offsets 16-71 of the record's block from the working copy.
struct Cmd_SetScanParameter {
  // The area as encoded into the block, filled by set_scanparameter.
  uint32_t left, top, width, height;
  // Borrowed: SetScanParameter creates the record and deletes it.
  CommandRecord* record;

  // Returns 0 without storing an error when the block cannot be encoded; the caller supplies the
  // code. On success the encoded left, width and height are also kept in ctx->acq, where they
  // outlast the record.
  int set_scanparameter(uint8_t source, SCANPARAMETER* working) {
    LLDContext* ctx = record->ctx;
    ScanParameterInputs in = blockInputs(ctx);
    in.source = source;
    in.bits = working->BitsPerPixel;
    ScanParameterArea area;
    if (!encodeScanParameterBlock(record->send, in, &area, false)) return 0;
    left = area.left, top = area.top, width = area.width, height = area.height;
    ctx->acq.sent_left = area.left;
    ctx->acq.sent_width = area.width;
    ctx->acq.sent_height = area.height;
    return 1;
  }
};

// Works in a fixed order: refuse bad requests, copy the request, reset the last page's state,
// choose resolution, flags and buffers, then send the block and start the per-page filters.
// Failures before the send reach the host without the device having seen the new page.
int SetScanParameter(LLDContext* ctx, SCANPARAMETER* p) {
  if (!ready(ctx) || !ctx->scan_param || !ctx->requested_param) return 0;
  if (int c = call_jobstart(ctx)) return setLastErrorDetail(ctx, static_cast<uint16_t>(c), 200);
  if (!p) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  const dravix::DriverPolicies& policies = dravix::activePolicies();
  if (policies.operations.no_parameter_check) {
    // No switch: the feeder sources 4 and 5 are never served, and nothing else is checked.
    if (p->Source == 4 || p->Source == 5) return setLastErrorDetail(ctx, dravix::kCatInvalid, 100);
  } else if (ctx->extended && ctx->extended->parameter_check) {
    // This check runs only if the extended block enables it; otherwise the resolution test below
    // is the only check of the request's values before it is copied.
    if (p->Source == 4 || p->Source == 5 || CheckScanParameter(p, ctx->ability) != 0) {
      return setLastErrorDetail(ctx, dravix::kCatInvalid, 100);
    }
  }
  // Applies under every policy, and before the copies below, so a request refused here leaves the
  // previous page's parameters and buffers as they were.
  if (!resolutionsUsable(ctx, p)) return setLastErrorDetail(ctx, dravix::kCatInvalid, 100);

  SCANPARAMETER* w = ctx->scan_param;
  SCANPARAMETER* r = ctx->requested_param;
  // Two copies are needed: w is changed below to what the device will scan, while r keeps what the
  // host asked for and is used for output widths.
  cpScanParam(w, p);
  cpScanParam(r, p);
  FlagBlock* f = ctx->flags;
  clearPageFlags(f);
  freeWorkBuffers(ctx);
  ctx->acq.expected_lines = 0;

  ResolutionInfo_struct* current = &ctx->acq.current_resolution;
  bool found = false;
  // A zero return is treated as a memory failure, while a missing record is reported through
  // found. That flag is tested only further down, because the doubled resolution may trigger a
  // second lookup that updates it.
  if (!setResDependParam(current, ctx->resolutions, ctx->resolution_count, p, &found)) {
    return setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
  }
  // Only the working copy becomes 48-bit. Buffer sizes follow w, but the mask tests and the
  // sub-resolution search below still use the depth in p.
  if (ctx->acq.lamp_mode == 8) {
    f->infrared = 1;
    w->BitsPerPixel = 48;
  }
  // A simple-read page skips the whole block below, so it gets no half-width, linearity, doubling,
  // line hook, line filter or 16-bit expansion.
  if (jrOrNot(w->ScanMode)) f->simple_read = 1;

  if (!f->simple_read) {
    if (sideMultiple(ctx, p->Source, p->XResolution, p->YResolution)) {
      f->half_width = 1;
      // The device scans at half the horizontal resolution, for example 600 for a requested 1200.
      // The odd-width test that follows uses r, because the output width still depends on the
      // requested resolution.
      w->XResolution = static_cast<uint16_t>(w->XResolution / 2);
      if (CalDWORDToScanResFromBaseRes(ctx, r->Width, r->XResolution) & 1) f->odd_width = 1;
      const size_t bytes = size_t{LLD_CalOriginalWidth_PXL(ctx)} * (w->BitsPerPixel / 8) * 2;
      // Room for two lines: an original width of 2550 pixels at 24 bits takes 2550 * 3 * 2 = 15300
      // bytes. A 1-bit page computes 0 bytes, so one byte is requested instead, and a null pointer
      // then means failure and not an empty request.
      ctx->work_buffers[0] = std::calloc(bytes ? bytes : 1, 1);
      if (!ctx->work_buffers[0]) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
    }
    const DeviceInfo_struct* d = ctx->device_info;
    if (d && maskSelects(d->LinearityMask, p->Source, p->BitsPerPixel)) f->linearity = 1;

    bool double_resolution = false;
    const SubResList_struct* list = current->pSubResList;
    if (!list) {
      if (cmp150x150to75x75orNot(p->Source, p->XResolution, p->YResolution, p->BitsPerPixel)) {
        double_resolution = true;
        w->XResolution = 150;
        w->YResolution = 150;
      }
    } else {
      const SubResList_struct* entry = list;
      while (entry && entry->kind != p->BitsPerPixel) entry = entry->next;
      // If no entry matches the requested depth, the working resolution stays as it is and nothing
      // is doubled.
      if (entry) {
        w->XResolution = entry->XResolution;
        w->YResolution = entry->YResolution;
        // For a 300 x 300 request, an entry of 600 x 600 means doubling and one of 300 x 300 means
        // a plain scan. An entry of 600 x 300 is refused, as only a doubling on both axes is
        // handled.
        if (entry->XResolution == 2u * p->XResolution && entry->YResolution == 2u * p->YResolution) {
          double_resolution = true;
        } else if (entry->XResolution != p->XResolution || entry->YResolution != p->YResolution) {
          return setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
        }
      }
    }
    // Evaluated on w after the infrared change, so a page forced to 48 bits is not expanded.
    const bool expand16 = w->Output16Bit == 1 && (w->BitsPerPixel == 8 || w->BitsPerPixel == 24);
    if (double_resolution) {
      f->double_resolution = 1;
      // Two device lines of twice the width, each widened to 16 bits by the expansion.
      const size_t bytes = size_t{CalDWORDToScanResFromBaseRes(ctx, r->Width, r->XResolution)} *
                           (w->BitsPerPixel / 8) * 4 * (expand16 ? 2 : 1);
      // At 2550 output pixels and 24 bits this is 2550 * 3 * 4 = 30600 bytes, or 61200 with the
      // 16-bit expansion.
      ctx->work_buffers[1] = std::calloc(bytes ? bytes : 1, 1);
      if (!ctx->work_buffers[1]) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
      // The first lookup was made for the requested resolution; the page is now scanned at the
      // doubled one, so its record must be fetched again from w.
      if (!setResDependParam(current, ctx->resolutions, ctx->resolution_count, w, &found)) {
        return setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
      }
    }
    if (d && maskSelects(d->LineHookMask, p->Source, p->BitsPerPixel)) f->line_hook = 1;
    // Tested after the second lookup, so the decision rests on the record that the page will
    // really use.
    if (jgyOrNot(current)) f->line_filter = 1;
    if (expand16) f->expand16 = 1;
  }
  // Without a record for the page the read path would use another page's geometry.
  if (!found) return setLastErrorDetail(ctx, dravix::kCatInvalid, 100);
  // Without four-row readers such a record would be read as unstaggered lines, every
  // fourth pixel from another row: refused before anything is sent.
  if (policies.acquisition.no_four_row_readers && fourRowRecord(*current)) {
    return setLastErrorDetail(ctx, dravix::kCatInvalid, 100);
  }

  // The previous page's read thread must be done before new commands are sent for this page.
  waitWEtoPE(ctx);
  // The feeder is asked only if lock_mode is 0. Bit 0 of the third answer byte then ends the call
  // with the no-document error before the parameter block is sent.
  if (ADFOrNot(w->Source) && f->lock_mode == 0) {
    OPURecord opu{};
    if (!GetOPUMode(ctx, &opu)) return 0;
    if (opu.bytes[2] & 0x01) return setLastErrorDetail(ctx, dravix::kCatNoFeederDocument, 0);
  }

  CommandRecord* rec = newFramedRecord(ctx, kCmdScanParameter, kOpScanParameter,
                                       kScanParameterBlockBytes - kFrameBytes, kScanParameterBlockBytes,
                                       kStatusHeaderBytes);
  if (!rec) return 0;
  checksumBlock(rec->send, kScanParameterBlockBytes, headerLength(ctx));
  Cmd_SetScanParameter command{0, 0, 0, 0, rec};
  uint16_t failure = 0;
  // Failures from here on are collected in failure, so that the record is deleted at one place
  // before the code is stored.
  if (!command.set_scanparameter(w->Source, w)) {
    failure = CreateDetailErrorCode(dravix::kCatInvalid, 100);
  } else if (!exchange(ctx, rec)) {
    // exchange has already stored its error, so this path returns directly and does not overwrite
    // it.
    deleteCommandRecord(rec);
    return 0;
  } else {
    const dravix::AcquisitionHooks& acq = acquisition(ctx);
    // The filters start only after the device has accepted the block, and a failure in one step
    // skips the later ones. A missing line filter hook is an error, because the flag says the page
    // needs it.
    if (f->line_filter) {
      failure = acq.initializeLineFilter ? acq.initializeLineFilter(ctx)
                                         : CreateDetailErrorCode(dravix::kCatInvalid, 31);
    }
    if (!failure && f->line_hook) IJF_Initialize(ctx);
    // Per-line linearity is applied by the read path instead of the tone tables.
    if (!failure && f->linearity && !policies.acquisition.line_linearity) {
      if (!restoreHostToneTables(ctx)) {
        failure = CreateDetailErrorCode(dravix::kCatNoMemory, 0);
      } else if (acq.adjustLinearity) {
        failure = acq.adjustLinearity(ctx);
      }
    }
  }
  deleteCommandRecord(rec);
  if (failure) return dravix::storeErrorCode(ctx, failure);
  return 1;
}
