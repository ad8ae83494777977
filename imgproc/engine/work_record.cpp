// Work record of one job: creation, output line list, histograms, original data and
// the end of the job.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/engine/param_file.h"
#include "imgproc/engine/proc_work.h"
#include "imgproc/engine/profile.h"
#include "imgproc/engine/stage_info.h"
#include "imgproc/engine/zoom.h"

using dravix::img::ActiveProfile;

namespace {

// Puts a list of nodes in front of the spare list.
void ToSpare(ProcWork* w, LineNode* list) {
  // The tail walk below needs at least one node, so an empty list leaves early.
  if (!list) return;
  LineNode* tail = list;
  while (tail->next) tail = tail->next;
  tail->next = w->spare;
  w->spare = list;
}

// Every node of the output lists, handed out or not, goes to the spare list.
void RetireAllLines(ProcWork* w) {
  // The output and retired lists are separate chains, so each is spliced on its own. The cursor
  // points into the output list and has to be cleared with it.
  ToSpare(w, w->head);
  ToSpare(w, w->retired);
  w->head = w->cursor = w->retired = nullptr;
}

}  // namespace

// Takes the first spare node that is large enough, otherwise allocates one. Either way the first
// `bytes` bytes are zero and the node is on no list, so the caller must link it. Returns null when
// memory runs out.
LineNode* NewLineNode(ProcWork* w, size_t bytes) {
  // Lines of one chain all have one size, so the first spare node nearly always fits.
  for (LineNode** link = &w->spare; *link; link = &(*link)->next) {
    LineNode* n = *link;
    if (n->capacity < bytes) continue;
    *link = n->next;
    // Without this, linking the node into the output would drag the rest of the spare list along.
    n->next = nullptr;
    // A recycled buffer still holds an earlier line. Clearing it gives the same start as the
    // calloc below.
    std::memset(n->buffer, 0, bytes);
    return n;
  }
  auto* n = static_cast<LineNode*>(std::calloc(1, sizeof(LineNode)));
  if (!n) return nullptr;
  // calloc of zero bytes may return null, so an empty request gets one byte and null can only mean
  // failure.
  n->capacity = bytes ? bytes : 1;
  n->buffer = static_cast<uint8_t*>(std::calloc(n->capacity, 1));
  if (!n->buffer) {
    std::free(n);
    return nullptr;
  }
  return n;
}

void FreeLineList(LineNode* head) {
  while (head) {
    // The link must be read before the node that holds it is freed.
    LineNode* next = head->next;
    std::free(head->buffer);
    std::free(head);
    head = next;
  }
}

// Opens a new output block with one node. With lines A, B in the output and C retired, the retired
// list becomes A, B, C. If the allocation fails, the output list is left empty and null is
// returned.
LineNode* StartLineList(ProcWork* w, size_t bytes) {
  if (w->head) {
    // Lines of the previous block stay valid until the next Complete.
    LineNode* tail = w->head;
    while (tail->next) tail = tail->next;
    tail->next = w->retired;
    w->retired = w->head;
    w->head = w->cursor = nullptr;
  }
  LineNode* n = NewLineNode(w, bytes);
  w->head = w->cursor = n;
  return n;
}

// Expects the cursor on the last node, as StartLineList and earlier appends leave it, because that
// node's link is overwritten.
LineNode* AppendLineNode(ProcWork* w, size_t bytes) {
  LineNode* n = NewLineNode(w, bytes);
  if (!n) return nullptr;
  if (w->cursor) w->cursor->next = n;
  else w->head = n;
  w->cursor = n;
  return n;
}

// Takes the cursor's node out of the output and rewinds the cursor to the first line, where
// VrexImgProcCorrectGet then starts reading.
void RemoveCursorNode(ProcWork* w) {
  LineNode* c = w->cursor;
  if (!c) return;
  if (w->head == c) {
    w->head = c->next;
  } else {
    LineNode* p = w->head;
    while (p && p->next != c) p = p->next;
    if (p) p->next = c->next;
  }
  // Cuts the node loose first; otherwise ToSpare would also move its successors, which are still
  // output lines.
  c->next = nullptr;
  ToSpare(w, c);
  w->cursor = w->head;
}

// Adds to the counts already in the block and does not clear them. Row 0 collects all three colour
// channels together, rows 1 to 3 hold one channel each and row 4 holds single-channel data.
int32_t AccumulateHistogram(uint32_t block[5][256], const void* data, int32_t count, int32_t bits, int32_t kind,
                            const uint16_t* table) {
  if ((bits != 8 && bits != 16) || (kind != 1 && kind != 3) || !data || count < 0) return -128;
  uint32_t* all = block[0];
  uint32_t* gray = block[4];
  if (bits == 8) {
    const uint8_t* s = static_cast<const uint8_t*>(data);
    if (kind == 3) {
      for (int32_t i = 0; i < count; ++i, s += 3) {
        block[1][s[0]]++, block[2][s[1]]++, block[3][s[2]]++;
        all[s[0]]++, all[s[1]]++, all[s[2]]++;
      }
    } else {
      for (int32_t i = 0; i < count; ++i) gray[s[i]]++;
    }
    return 0;
  }
  const uint16_t* s = static_cast<const uint16_t*>(data);
  if (!table) {
    for (int32_t i = 0; i < count; ++i) gray[s[i] >> 8]++;
    return 0;
  }
  // The whole 16-bit sample indexes the table, so it needs an entry for every value that can
  // occur. The high byte of the entry picks the bin: 0x12FF counts in bin 0x12.
  if (kind == 3) {
    for (int32_t i = 0; i < count; ++i, s += 3) {
      uint32_t r = table[s[0]] >> 8, g = table[s[1]] >> 8, b = table[s[2]] >> 8;
      block[1][r]++, block[2][g]++, block[3][b]++;
      all[r]++, all[g]++, all[b]++;
    }
  } else {
    for (int32_t i = 0; i < count; ++i) gray[table[s[i]] >> 8]++;
  }
  return 0;
}

// FreeWork also runs this after a failed init, so the terminate calls can meet fields still zero
// from calloc.
void EndStages(ProcWork* w) {
  smSMAC_Terminate(&w->smoothing);
  for (int r = 0; r < 2; ++r) gamma_16_terminate(&w->gamma22[r]);
  for (int r = 0; r < 2; ++r) gamma_16_terminate(&w->gamma045[r]);
  for (int r = 0; r < 2; ++r) ijfshlib_terminate(&w->colorConversion[r]);
  for (int r = 0; r < 2; ++r) conv16to8_terminate(&w->conv8[r]);
  for (int r = 0; r < 2; ++r) user_gamma_terminate(&w->userGamma[r]);
  for (int r = 0; r < 2; ++r) tone_16_8_terminate(&w->lookupTail[r]);
  for (int r = 0; r < 2; ++r) blackwhite_terminate(&w->blackWhite[r]);
  resize_teminate(&w->resizer);
  ausm_terminate(&w->unsharpMask);
  moire_terminate(&w->moire);
  for (int r = 0; r < 2; ++r) gray2rgb_terminate(&w->grayToRgb[r]);
}

namespace {

// Shared teardown for a failed init and a finished job. A node sits on just one of the three
// lists, so freeing them in turn releases it once.
void FreeWork(ProcWork* w) {
  EndStages(w);
  std::free(w->gammaTable);
  std::free(w->paramFile);
  VrexClosePluginInfo(&w->colorInfo);
  VrexClosePluginInfo(&w->unsharpInfo);
  VrexClosePluginInfo(&w->zoomInfo);
  VrexClosePluginInfo(&w->moireInfo);
  FreeLineList(w->head);
  FreeLineList(w->retired);
  FreeLineList(w->spare);
  // A record never handed to the caller is still ours.
  VrexImgProcOriginalDataPDispose(&w->original);
  std::free(w);
}

// dir + "/" + name into a buffer of `size`; false when it does not fit.
bool JoinPath(char* out, size_t size, const char* dir, const char* name) {
  int n = std::snprintf(out, size, "%s/%s", dir, name ? name : "");
  // snprintf returns the length it wanted to write. Eight characters into a buffer of 8 fail,
  // since the terminator needs a ninth byte.
  return n >= 0 && static_cast<size_t>(n) < size;
}

// The first row whose prefix starts the model name wins, so a longer prefix must stand before a
// shorter one that it begins with. A null prefix ends the table early.
const dravix::img::ModelFileRow* FindModel(const char* model) {
  const auto& p = ActiveProfile();
  for (size_t i = 0; i < p.modelCount && p.models[i].prefix; ++i) {
    const char* prefix = p.models[i].prefix;
    if (std::strncmp(model, prefix, std::strlen(prefix)) == 0) return &p.models[i];
  }
  return nullptr;
}

}  // namespace

extern "C" {

// The caller gets a record only when every step succeeded; otherwise *out stays null. A parameter
// file that cannot be loaded gives -1, the other failures -128.
DRAVIX_API int32_t VrexImgProcWorkInit(const ProcSettings* settings, ProcWork** out) {
  if (!out) return -128;
  *out = nullptr;
  if (!settings || !settings->modelName || !settings->paramDir || !settings->pFileDir) return -128;
  auto* w = static_cast<ProcWork*>(std::calloc(1, sizeof(ProcWork)));
  if (!w) return -128;
  // Copies the struct alone; strings it points to still belong to the caller.
  std::memcpy(&w->settings, settings, sizeof(ProcSettings));

  // No model row: the job has no files to load and is refused outright.
  const dravix::img::ModelFileRow* row = FindModel(settings->modelName);
  if (!row || !row->pFile || !JoinPath(w->paramPath, sizeof w->paramPath, settings->paramDir, row->paramFile) ||
      !JoinPath(w->pFilePath, sizeof w->pFilePath, settings->pFileDir, row->pFile)) {
    FreeWork(w);
    return -128;
  }
  std::snprintf(w->product, sizeof w->product, "%s", row->product);

  // The colour plugin takes pFilePath, so the paths must be joined before this.
  if (VrexOpenPluginInfo(&w->zoomInfo, kPluginZoom, nullptr) != 0 ||
      VrexOpenPluginInfo(&w->unsharpInfo, kPluginUnsharpMask, nullptr) != 0 ||
      VrexOpenPluginInfo(&w->colorInfo, kPluginColorConversion, w->pFilePath) != 0 ||
      VrexOpenPluginInfo(&w->moireInfo, kPluginMoire, nullptr) != 0) {
    FreeWork(w);
    return -128;
  }
  void* data = nullptr;
  uint32_t size = 0;
  if (LoadFileToMemory(w->paramPath, &data, &size) != 0) {
    std::fprintf(stderr, "[VrexImgProcWorkInit] file error.[%s]\n", w->paramPath);
    FreeWork(w);
    return -1;
  }
  // From here the record owns the buffer, and FreeWork releases it with std::free.
  w->paramFile = static_cast<uint8_t*>(data);
  w->paramSize = size;
  size_t len = std::strlen(w->product);
  // Pads the name with blanks to 16 characters: a name of 3 gets 13. It must not be longer than
  // 16, or the unsigned difference would wrap.
  std::memset(w->product + len, ' ', 16 - len);
  w->product[16] = 0;
  *out = w;
  return 0;
}

// Hands out the lines in order. The end of the list is reported as a null line with result 0, not
// as an error.
DRAVIX_API int32_t VrexImgProcCorrectGet(void** line, ProcWork* w) {
  if (!w || !line) return -128;
  if (!w->cursor) {
    *line = nullptr;
    return 0;
  }
  *line = w->cursor->buffer;
  // Only the cursor moves; the node stays on the output list, where RetireAllLines still finds it.
  w->cursor = w->cursor->next;
  return 0;
}

DRAVIX_API void VrexImgProcCorrectComplete(ProcWork* w) {
  // Buffers handed out earlier may be cleared and reused by NewLineNode after this.
  if (w) RetireAllLines(w);
}

DRAVIX_API void VrexImgProcTerminate(ProcWork* w) {
  if (w) FreeWork(w);
}

// Clips the caller's copies only, so the record's counts stay complete and can go on growing.
DRAVIX_API int32_t VrexImgProcGetHistogram(uint32_t* hist16, uint32_t* hist8, ProcWork* w) {
  if (!hist16 || !hist8 || !w) return -128;
  std::memcpy(hist16, w->hist16, sizeof w->hist16);
  std::memcpy(hist8, w->hist8, sizeof w->hist8);
  for (uint32_t* h : {hist16, hist8}) {
    for (int k = 0; k < 5; ++k) {
      uint32_t* bins = h + 256 * k;
      uint32_t total = 0;
      for (int i = 0; i < 256; ++i) total += bins[i];
      // A bin may hold at most a fiftieth of its row: with 1000 counts, a bin of 300 drops to 20.
      // Below 50 counts the limit is 0 and the row becomes empty.
      const uint32_t limit = total / 50;
      for (int i = 0; i < 256; ++i)
        if (bins[i] > limit) bins[i] = limit;
    }
  }
  return 0;
}

// A second call returns null unless a new image has been set in between. The caller releases the
// result with VrexImgProcOriginalDataPDispose.
DRAVIX_API OriginalRGBData* VrexImgProcOriginalDataPGet(ProcWork* w) {
  if (!w) return nullptr;
  OriginalRGBData* r = w->original;
  // The caller owns it from now on; the job writes no further lines into it.
  w->original = nullptr;
  return r;
}

DRAVIX_API void VrexImgProcOriginalDataPDispose(OriginalRGBData** data) {
  if (!data || !*data) return;
  // The samples go first, because their pointer lives in the struct freed next.
  std::free((*data)->data);
  std::free(*data);
  *data = nullptr;
}

DRAVIX_API int32_t VrexImgProcGetOriginalRGB(OriginalRGBData* d, int32_t x, int32_t y, int32_t* r, int32_t* g,
                                             int32_t* b) {
  if (!d || !d->data || !r || !g || !b) return -128;
  if (x < 0 || y < 0 || x >= d->width || y >= d->height) return -128;
  // Three interleaved samples per pixel: at width 100, x 5 and y 2 give (5 + 200) * 3 = 615. The
  // casts keep the product from overflowing 32 bits on 64-bit platforms.
  const uint16_t* p = d->data + (static_cast<size_t>(x) + static_cast<size_t>(y) * d->width) * 3;
  *r = p[0] >> 8;
  *g = p[1] >> 8;
  *b = p[2] >> 8;
  return 0;
}

}  // extern "C"
