// Work record of the oldest image library: creation, output line list, histograms,
// original data and the end of the job.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/engine/param_file.h"
#include "imgproc/older/older_work.h"

namespace dravix::older {
namespace {

// Creates the record of one job, keeps its output lines, and frees it all at the end. WorkInit
// allocates a zeroed record and loads both files before handing it out. Output lines form a linked
// list owned by the job, and the cursor marks the line that CorrectGet hands out next. Starting a
// new list moves the old one to the retired chain, so buffers already given out live until
// CorrectComplete or Terminate.
void Retire(Work* w) {
  if (!w->head) return;
  OutputLine* tail = w->head;
  while (tail->next) tail = tail->next;
  tail->next = w->retired;
  w->retired = w->head;
  w->head = w->cursor = nullptr;
}

OutputLine* NewLine(size_t bytes) {
  auto* n = static_cast<OutputLine*>(std::calloc(1, sizeof(OutputLine)));
  if (!n) return nullptr;
  // A request for 0 bytes takes one byte, because calloc may return null for size 0, which would
  // read as a lack of memory.
  n->buffer = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
  if (!n->buffer) {
    std::free(n);
    return nullptr;
  }
  return n;
}

// dir + "/" + name into a buffer of `size`; false when it does not fit.
bool JoinPath(char* out, size_t size, const char* dir, const char* name) {
  int n = std::snprintf(out, size, "%s/%s", dir, name);
  // snprintf returns the length it wanted to write, so a value of size or more means the path was
  // cut.
  return n >= 0 && static_cast<size_t>(n) < size;
}

// The first matching row wins, so a longer prefix must stand before a shorter one: with "KT6"
// ahead of "KT683", the second row could never be chosen.
const ModelRow* FindModel(const char* model) {
  const OlderProfile& p = ActiveOlderProfile();
  for (size_t i = 0; i < p.modelCount; ++i) {
    const char* prefix = p.models[i].prefix;
    if (std::strncmp(model, prefix, std::strlen(prefix)) == 0) return &p.models[i];
  }
  return nullptr;
}

// Also called on half-built records. Since the record starts zeroed, unfilled pointers are null,
// and the stage terminators are relied on to accept null handles.
void FreeWork(Work* w) {
  EndStages(w);
  std::free(w->paramFile);
  FreeLines(w->head);
  FreeLines(w->retired);
  std::free(w->pfile.file);
  std::free(w);
}

}  // namespace

// If the allocation fails, head and cursor are null and null is returned, but the earlier list is
// kept on the retired chain.
OutputLine* StartLines(Work* w, size_t bytes) {
  Retire(w);
  w->head = w->cursor = NewLine(bytes);
  return w->head;
}

// Expects the cursor on the last line, since the new line is linked straight behind it. A failed
// allocation leaves the list as it was.
OutputLine* AppendLine(Work* w, size_t bytes) {
  OutputLine* n = NewLine(bytes);
  if (!n) return nullptr;
  if (w->cursor) w->cursor->next = n;
  else w->head = n;
  w->cursor = n;
  return n;
}

void DropCursorLine(Work* w) {
  OutputLine* c = w->cursor;
  if (!c) return;
  if (w->head == c) {
    w->head = c->next;
  } else {
    OutputLine* p = w->head;
    while (p && p->next != c) p = p->next;
    if (p) p->next = c->next;
  }
  // Cut off first, since FreeLines would otherwise free the lines behind it too.
  c->next = nullptr;
  FreeLines(c);
  // The cursor returns to the start, so CorrectGet next hands out the first line.
  w->cursor = w->head;
}

void FreeLines(OutputLine* head) {
  while (head) {
    OutputLine* next = head->next;
    std::free(head->buffer);
    std::free(head);
    head = next;
  }
}

// The second index of the paired handles is the road, full or crop. Clearing the pointers lets
// this run again without freeing twice.
void EndStages(Work* w) {
  smSMAC_Terminate(&w->smoothing);
  for (int r = 0; r < 2; ++r) degamma_terminate(&w->degammaStage[r]);
  for (int r = 0; r < 2; ++r) gamma_16_terminate(&w->gamma22[r]);
  for (int r = 0; r < 2; ++r) ijfshlib_terminate(&w->colorConversion[r]);
  for (int r = 0; r < 2; ++r) rgbmask_terminate(&w->colorMasking[r]);
  for (int r = 0; r < 2; ++r) rgbToGray_terminate(&w->grayConversion[r]);
  for (int r = 0; r < 2; ++r) tone_adjust_terminate(&w->tone[r]);
  for (int r = 0; r < 2; ++r) user_gamma_terminate(&w->userGamma[r]);
  for (int r = 0; r < 2; ++r) conv16to8_terminate(&w->conv8[r]);
  for (int r = 0; r < 2; ++r) blackwhite_terminate(&w->blackWhite[r]);
  for (int r = 0; r < 2; ++r) resize_teminate(&w->resizer[r]);
  ausm_terminate(&w->unsharpMask);
  std::free(w->gammaTable);
  w->gammaTable = nullptr;
  // A record never handed to the caller is still ours.
  OriginalDataDispose(&w->original);
}

// Block 0 counts all three samples, blocks 1 to 3 one channel each, and block 4 the second sample
// as gray. Block 0 therefore totals three times the pixel count.
void AddHistogram(uint32_t block[5][256], const void* data, int32_t pixels, int32_t bits, const uint16_t* table) {
  uint32_t *all = block[0], *gray = block[4];
  for (int32_t i = 0; i < pixels; ++i) {
    uint32_t v[3];
    for (int c = 0; c < 3; ++c) {
      if (bits == 8) {
        v[c] = static_cast<const uint8_t*>(data)[3 * i + c];
      } else {
        const uint16_t s = static_cast<const uint16_t*>(data)[3 * i + c];
        // The top byte picks the bin: 0x1234 without a table counts in bin 0x12. The table is
        // applied to the full 16 bits before the shift.
        v[c] = (table ? table[s] : s) >> 8;
      }
      block[1 + c][v[c]]++;
      all[v[c]]++;
    }
    gray[v[1]]++;
  }
}

// On failure the caller's pointer stays null and everything loaded so far is freed. Bad arguments,
// a refused model or a path that is too long give -128, and an unreadable parameter file gives -1.
int32_t WorkInit(const ProcSettings* settings, Work** out) {
  if (!out) return -128;
  *out = nullptr;
  if (!settings || !settings->modelName || !settings->paramDir || !settings->pFileDir) return -128;
  auto* w = static_cast<Work*>(std::calloc(1, sizeof(Work)));
  if (!w) return -128;
  // Only the part of the record this library knows: the caller's record may end there.
  std::memcpy(&w->settings, settings, ActiveOlderProfile().settingsBytes);

  // Without a matching row both paths name only their directories, and loading the
  // parameter file fails below.
  const ModelRow* row = FindModel(settings->modelName);
  if ((row && !row->pFile) ||
      !JoinPath(w->paramPath, sizeof w->paramPath, settings->paramDir, row ? row->paramFile : "") ||
      !JoinPath(w->pfile.path, sizeof w->pfile.path, settings->pFileDir, row ? row->pFile : "")) {
    FreeWork(w);
    return -128;
  }
  std::snprintf(w->product, sizeof w->product, "%s", row ? row->product : "");

  void* data = nullptr;
  uint32_t size = 0;
  if (LoadFileToMemory(w->paramPath, &data, &size) != 0) {
    std::fprintf(stderr, "[VrexImgProcWorkInit] file error.[%s]\n", w->paramPath);
    FreeWork(w);
    return -1;
  }
  w->paramFile = static_cast<uint8_t*>(data);
  w->paramSize = size;
  // Only negative codes stop the job; a positive one is let through.
  if (int32_t rc = startIJFSHLIB(&w->pfile); rc < 0) {
    FreeWork(w);
    return rc;
  }
  size_t len = std::strlen(w->product);
  // The name is padded to 16 characters: "KT683" gets 11 spaces. The snprintf above cut it to at
  // most 16, so the difference cannot wrap.
  std::memset(w->product + len, ' ', 16 - len);
  w->product[16] = 0;
  *out = w;
  return 0;
}

// The buffer stays the job's property. The end of the list is shown by a null line with return
// code 0, not by an error.
int32_t CorrectGet(void** line, Work* w) {
  if (!w || !line) return -128;
  if (!w->cursor) {
    *line = nullptr;
    return 0;
  }
  *line = w->cursor->buffer;
  w->cursor = w->cursor->next;
  return 0;
}

void CorrectComplete(Work* w) {
  if (!w) return;
  FreeLines(w->head);
  FreeLines(w->retired);
  w->head = w->cursor = w->retired = nullptr;
}

void Terminate(Work* w) {
  if (w) FreeWork(w);
}

// Capping is done on the caller's copies, so the job's own counts stay raw and can go on growing.
int32_t GetHistogram(uint32_t* hist16, uint32_t* hist8, Work* w) {
  if (!hist16 || !hist8 || !w) return -128;
  std::memcpy(hist16, w->hist16, sizeof w->hist16);
  std::memcpy(hist8, w->hist8, sizeof w->hist8);
  for (uint32_t* h : {hist16, hist8}) {
    for (int k = 0; k < 5; ++k) {
      uint32_t* bins = h + 256 * k;
      uint32_t total = 0;
      for (int i = 0; i < 256; ++i) total += bins[i];
      // The cap is 2% of the block's total: 1000 samples give a limit of 20. Below 50 samples the
      // division gives 0 and the block comes back empty.
      const uint32_t limit = total / 50;
      for (int i = 0; i < 256; ++i)
        if (bins[i] > limit) bins[i] = limit;
    }
  }
  return 0;
}

// A second call returns null, and the caller releases the record with OriginalDataDispose.
OriginalRGBData* OriginalDataGet(Work* w) {
  if (!w) return nullptr;
  OriginalRGBData* r = w->original;
  // The caller owns it from now on; the job writes no further lines into it.
  w->original = nullptr;
  return r;
}

void OriginalDataDispose(OriginalRGBData** data) {
  if (!data || !*data) return;
  std::free((*data)->data);
  std::free(*data);
  *data = nullptr;
}

int32_t GetOriginalRGB(const OriginalRGBData* d, int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) {
  if (!d || !d->data || !r || !g || !b) return -128;
  if (x < 0 || y < 0 || x >= d->width || y >= d->height) return -128;
  // The index is computed in size_t so that large images do not overflow an int. With width 10,
  // pixel (2, 1) starts at sample 36.
  const uint16_t* p = d->data + (static_cast<size_t>(x) + static_cast<size_t>(y) * d->width) * 3;
  *r = p[0] >> 8;
  *g = p[1] >> 8;
  *b = p[2] >> 8;
  return 0;
}

}  // namespace dravix::older
