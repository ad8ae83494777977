/*
 * Creates the device context, attaches its sub-blocks and takes everything down again. Ownership
 * is a tree: the context owns its blocks, and these own paths, lists and tables, so tear-down
 * frees the inner pointers before the block that holds them. The context starts zeroed, and a null
 * pointer means nothing to free, which lets freeMemoryLLDC run on a context that was only partly
 * set up.
 */
#include "driver/core/context.h"

#include <cstdlib>
#include <new>

#include "driver/core/profile.h"

int check_LLDContext(const LLDContext* ctx) { return ctx ? 1 : 0; }

LLDContext* newLLDContext() {
  auto* ctx = new (std::nothrow) LLDContext{};
  if (ctx) ctx->hooks = &dravix::activeHooks();
  return ctx;
}

void Deallocate_Memory(void** pointer) {
  if (!pointer) return;
  std::free(*pointer);
  *pointer = nullptr;
}

namespace {

// Takes the pointer by reference so that the owner's field is cleared as well; a second release of
// the same field then does nothing.
template <typename T>
void release(T*& p) {
  std::free(p);
  p = nullptr;
}

// The size defaults to one T, so a buffer of several elements, such as the button table, must pass
// its byte count.
template <typename T>
bool allocZeroed(T*& p, size_t bytes = sizeof(T)) {
  p = static_cast<T*>(std::calloc(1, bytes));
  return p != nullptr;
}

// The counts are reset along with the frames so that no later loop walks freed memory.
void freeHolder(FilmHolderInfo& h) {
  release(h.pFrames);
  h.FrameCount = 0;
  h.SizeNumber = 0;
}

}  // namespace

void freeParamInfo(ParamInfo_struct** info) {
  if (!info || !*info) return;
  std::free((*info)->path);
  std::free((*info)->data);
  std::free(*info);
  *info = nullptr;
}

void freeSubRes(SubResList_struct** list) {
  if (!list) return;
  SubResList_struct* node = *list;
  while (node) {
    // The link is read before the node that holds it is freed.
    SubResList_struct* next = node->next;
    std::free(node);
    node = next;
  }
  *list = nullptr;
}

void freeAbilityBlocks(SCANNERABILITYXP* a) {
  if (!a) return;
  release(a->pSupport);
  release(a->pResolutionList);
  a->ResolutionCount = 0;
  release(a->pFlatbed);
  release(a->pFlatbed_Ex);
  release(a->pTPU_RGB);
  release(a->pTPU_IR);
  release(a->pADF);
  release(a->pADF_W);
  release(a->pADF_WD);
  freeHolder(a->Sleeve135);
  freeHolder(a->Mount);
  freeHolder(a->Sleeve120);
  freeHolder(a->Large);
}

// Returns 0 at the first failed allocation and leaves the earlier blocks attached, for
// freeMemoryLLDC to release.
int allocMemoryLLDC(LLDContext* ctx) {
  if (!ctx) return 0;
  if (!allocZeroed(ctx->scan_param)) return 0;
  if (!allocZeroed(ctx->requested_param)) return 0;
  if (!allocZeroed(ctx->direction)) return 0;
  if (!allocZeroed(ctx->device_info)) return 0;
  if (!allocZeroed(ctx->ability)) return 0;
  // Made with new, not calloc, because its atomic members need construction; it must therefore be
  // freed with delete.
  ctx->flags = new (std::nothrow) FlagBlock{};
  if (!ctx->flags) return 0;
  if (!allocZeroed(ctx->job)) return 0;
  if (!allocZeroed(ctx->job->button_table, kButtonTableSize)) return 0;
  if (!allocZeroed(ctx->extended)) {
    release(ctx->job->button_table);
    release(ctx->job);
    return 0;
  }
  if (!allocZeroed(ctx->platform_record)) return 0;
  return 1;
}

// Frees the context itself as well, so the caller's pointer is dangling afterwards.
void freeMemoryLLDC(LLDContext* ctx) {
  if (!ctx) return;
  release(ctx->scan_param);
  release(ctx->requested_param);
  release(ctx->direction);
  release(ctx->expansion_table);
  for (auto& t : ctx->tone_tables) release(t);
  if (ctx->device_info) {
    freeParamInfo(&ctx->device_info->pLineHookParam);
    freeParamInfo(&ctx->device_info->pLinearityParam);
    release(ctx->device_info->pLineHookPath);
    release(ctx->device_info->pLinearityPath);
    release(ctx->device_info);
  }
  if (ctx->ability) {
    freeAbilityBlocks(ctx->ability);
    release(ctx->ability);
  }
  if (ctx->resolutions) {
    for (uint32_t i = 0; i < ctx->resolution_count; ++i) {
      release(ctx->resolutions[i].pFilterMatrix);
      freeSubRes(&ctx->resolutions[i].pSubResList);
    }
    release(ctx->resolutions);
    ctx->resolution_count = 0;
  }
  release(ctx->acq.acquisition_buffer);
  release(ctx->acq.current_resolution.pFilterMatrix);
  freeSubRes(&ctx->acq.current_resolution.pSubResList);
  for (auto& t : ctx->acq.host_tone_tables) release(t);
  freeSubRes(&ctx->acq.sub_resolutions);
  for (auto& b : ctx->work_buffers) release(b);
  // The subsystem hooks receive the context, so they run while it and its flag block still exist.
  // By now the scan records, ability and resolutions are already gone, and a hook must not count
  // on them.
  const dravix::CoreHooks* hooks = ctx->hooks;
  if (ctx->read_thread && hooks && hooks->acquisition.freeReadThreadRing) {
    hooks->acquisition.freeReadThreadRing(ctx);
  }
  if (hooks && hooks->acquisition.releaseContext) hooks->acquisition.releaseContext(ctx);
  delete ctx->flags;
  ctx->flags = nullptr;
  if (ctx->fentor && hooks && hooks->tables.deallocFentorParam) hooks->tables.deallocFentorParam(&ctx->fentor);
  release(ctx->table_scratch);
  // The table hangs from the job block and has to go first.
  if (ctx->job) release(ctx->job->button_table);
  release(ctx->job);
  release(ctx->extended);
  release(ctx->job_id);
  release(ctx->platform_record);
  delete ctx;
}
