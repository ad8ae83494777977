// 3-D lookup-table core: per-axis index and fraction tables over every input
// value, then tetrahedral interpolation with weights in 1/1024.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/filters/fsh_handle.h"
#include "imgproc/filters/fsh_kernels.h"

using dravix::filters::FshHandle;
using dravix::filters::kFshMagic;

// Only the low byte of value counts, so 255 fills every 16-bit entry with 0xFFFF. A null pointer
// or zero size gives -1 and writes nothing.
extern "C" int32_t InitMemory(void* p, uint32_t size, uint32_t value) {
  if (p == nullptr || size == 0) return -1;
  std::memset(p, int(value & 0xFF), size);
  return 0;
}

// Spaces n points evenly over 0..2^bits. The last one is pulled back to 2^bits - 1 because 65536
// would not fit a 16-bit entry. With 8 bits and 17 points the grid is 0, 16, ..., 240, 255, so the
// last cell is 15 wide instead of 16.
extern "C" int32_t SetGridData(uint16_t* grid, uint16_t n, uint16_t bits) {
  if (grid == nullptr || bits < 8 || bits > 16 || n < 2) return -1;
  const uint64_t full = uint64_t(1) << bits;
  for (uint32_t i = 0; i + 1 < n; ++i) grid[i] = uint16_t(uint64_t(i) * full / (n - 1u));
  grid[n - 1] = uint16_t(full - 1);
  return 0;
}

// Gives every value from 0 to the last grid point its cell and its place in that cell. On the grid
// 0, 16, ..., 240, 255 the value 40 gets cell 2 and fraction 8 * 1024 / 16 = 512, while 255 gets
// cell 15 and the full 1024. Entries above the last grid point are not written.
extern "C" int32_t SetGridRefTBL(uint16_t* index, uint16_t* fraction, uint16_t* third, const uint16_t* grid,
                                 uint16_t n) {
  if (index == nullptr || fraction == nullptr || grid == nullptr || n < 2) return -1;
  // Strictly rising points keep every cell width above zero, which the division below relies on.
  for (uint32_t k = 0; k + 1 < n; ++k)
    if (grid[k + 1] <= grid[k]) return -1;
  // The cell number only moves forward because the values rise, so one pass is enough. It stops at
  // n - 2, so the upper corner of a cell is always a real grid point.
  uint32_t k = 0;
  for (uint32_t v = 0; v <= grid[n - 1]; ++v) {
    while (k + 2 < n && v >= grid[k + 1]) ++k;  // the last value stays in the last cell
    uint32_t lo = grid[k], width = uint32_t(grid[k + 1]) - lo;
    uint32_t offset = v > lo ? v - lo : 0;       // values below the first point map onto it
    index[v] = uint16_t(k);
    // Without a third table the fraction is already scaled to 1/1024; with one, the raw offset and
    // the cell width are stored apart.
    if (third == nullptr) {
      fraction[v] = uint16_t(offset * 1024 / width);
    } else {
      fraction[v] = uint16_t(offset);
      third[v] = uint16_t(width);
    }
  }
  return 0;
}

namespace {

// Mode bits that say which axes get tables, first axis first.
constexpr uint32_t kAxisBits[3] = {0x8000, 0x4000, 0x2000};

// Reads the magic word through the pointer, so a non-null handle must still point at readable
// memory.
FshHandle* Valid(void** h) {
  if (h == nullptr || *h == nullptr) return nullptr;
  auto* f = static_cast<FshHandle*>(*h);
  return f->magic == kFshMagic ? f : nullptr;
}

// Builds the tables of one axis, or shares those of an earlier axis with the same grid.
int32_t BuildAxis(FshHandle* f, int axis, const FSHHeader& hd, uint16_t bits, uint32_t entries, bool withThird) {
  uint16_t n = hd.points[axis];
  if (n < 2) return -1;
  for (int earlier = 0; earlier < axis; ++earlier) {
    // Two axes that both pass a null grid also match here if their point counts agree. The sharing
    // axis leaves its owned entries null, so FSHFree releases each table once.
    if (f->index[earlier] != nullptr && hd.points[earlier] == n && hd.grid[earlier] == hd.grid[axis]) {
      f->index[axis] = f->index[earlier];
      f->fraction[axis] = f->fraction[earlier];
      f->third[axis] = f->third[earlier];
      return 0;
    }
  }
  const uint16_t* grid = hd.grid[axis];
  if (grid == nullptr) {
    // The scratch grid is kept in the handle so that an early return below still leaves it for
    // FSHFree.
    f->gridScratch = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * n));
    if (f->gridScratch == nullptr) return -2;
    if (SetGridData(f->gridScratch, n, bits) != 0) return -1;
    grid = f->gridScratch;
  } else if (grid[n - 1] >= entries) {
    return -1;  // a caller's grid may not run past the per-value tables
  }
  const size_t bytes = sizeof(uint16_t) * entries;
  for (int t = 0; t < (withThird ? 3 : 2); ++t) {
    // One spare entry: vector forms read 32 bits at the last value's entry.
    f->owned[axis][t] = static_cast<uint16_t*>(std::calloc(entries + 1, sizeof(uint16_t)));
    if (f->owned[axis][t] == nullptr) return -2;
  }
  // Values beyond the last grid point keep the width 0xFFFF, so this fill has to come before
  // SetGridRefTBL writes the real widths.
  if (withThird) InitMemory(f->owned[axis][2], uint32_t(bytes), 255);
  f->index[axis] = f->owned[axis][0];
  f->fraction[axis] = f->owned[axis][1];
  // Null when no width table was asked for, which is what makes SetGridRefTBL store fractions in
  // 1/1024.
  f->third[axis] = f->owned[axis][2];
  int32_t rc = SetGridRefTBL(f->index[axis], f->fraction[axis], f->third[axis], grid, n);
  std::free(f->gridScratch);
  f->gridScratch = nullptr;
  return rc == 0 ? 0 : -1;
}

}  // namespace

// *h must be null on entry. Returns 0, -1 for unusable arguments or -2 when memory runs out; after
// a failure *h may already hold a partly built handle that the caller must release.
extern "C" int32_t FSHAlloc(void** h, const FSHHeader* hd) {
  if (h == nullptr || *h != nullptr || hd == nullptr) return -1;
  auto* f = static_cast<FshHandle*>(std::calloc(1, sizeof(FshHandle)));
  if (f == nullptr) return -2;
  f->magic = kFshMagic;
  *h = f;  // handed over at once: a failed set-up is released with FSHFree

  uint32_t flags, entries;
  // The top flag bits record the input sample size, one byte or two, and entries covers every
  // value such a sample can hold. Depths 1 to 7 pass here but need a caller's grid, since
  // SetGridData refuses fewer than 8 bits.
  if (hd->bits >= 1 && hd->bits <= 8) {
    flags = hd->mode + 0x80000000u;
    entries = 256;
  } else if ((hd->bits + 7) / 8 == 2) {
    flags = hd->mode + 0x40000000u;
    entries = 65536;
  } else {
    return -1;
  }
  // Clearing 0x100 asks for width tables, and then 0x10000 is not added below.
  if (hd->mode & 0x1C) flags &= ~0x100u;
  if (!(flags & 0x8000)) return -1;
  const bool withThird = !(flags & 0x100);

  int built = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(flags & kAxisBits[axis])) continue;
    if (int32_t rc = BuildAxis(f, axis, *hd, hd->bits, entries, withThird)) return rc;
    ++built;
  }
  f->dimensions = hd->dimensions;
  for (int i = 0; i < 3; ++i) f->points[i] = hd->points[i];
  // FSHExec accepts only flag words with 0x10000 set. Mode 0xF101 at 16 bits with three built axes
  // becomes 0x4001F101.
  if (built == hd->dimensions && !withThird) flags += 0x10000;
  f->flags = flags;
  f->rgb16 = dravix::filters::BestFshKernels().rgb16;
  if (hd->dimensions == 3) {
    // Steps count grid points, not samples: 17 points per axis give a plane step of 289 and a row
    // step of 17.
    f->planeStep = uint32_t(hd->points[1]) * hd->points[2];
    f->rowStep = hd->points[2];
  } else {
    f->planeStep = hd->points[1];
    f->rowStep = hd->points[1];
  }
  return 0;
}

// Frees through owned, not index or fraction, because axes may share those pointers. *h ends up
// null, so a second call returns -1 and FSHAlloc can use the variable again.
extern "C" int32_t FSHFree(void** h) {
  FshHandle* f = Valid(h);
  if (f == nullptr) return -1;
  for (auto& axis : f->owned)
    for (uint16_t* t : axis) std::free(t);
  std::free(f->gridScratch);
  std::free(f->rearrangeCopy);
  std::memset(f, 0, sizeof(*f));
  std::free(f);
  *h = nullptr;
  return 0;
}

namespace {

// Copying through memcpy lets samples sit at any byte address.
template <typename T>
inline T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
inline void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// Blends four corners of the cell: the low one, then those reached by stepping along the axes from
// largest to smallest fraction. The weights add up to 1024; fractions 512, 256 and 0 give 512,
// 256, 256 and 0. Signed table samples need a signed accumulator, and 1024 * 65535 still fits 32
// bits.
template <typename In, typename Elem, typename Out>
void Interpolate(const FshHandle& f, const uint8_t* src, uint8_t* dst, const uint8_t* table, int32_t count,
                 ptrdiff_t srcStep, ptrdiff_t dstStep) {
  using Acc = std::conditional_t<std::is_signed_v<Elem>, int32_t, uint32_t>;
  const uint16_t *i1 = f.index[0], *i2 = f.index[1], *i3 = f.index[2];
  const uint16_t *f1 = f.fraction[0], *f2 = f.fraction[1], *f3 = f.fraction[2];
  const size_t plane = size_t(f.planeStep) * 3, row = size_t(f.rowStep) * 3;
  // Steps are given in samples, so a step of 3 is 6 bytes for 16-bit data.
  const ptrdiff_t srcBytes = srcStep * ptrdiff_t(sizeof(In)), dstBytes = dstStep * ptrdiff_t(sizeof(Out));
  // Widening in place: walk backwards so no input is overwritten before it is read.
  const bool backwards = sizeof(Out) > sizeof(In) && src == dst && srcStep > 0;
  int32_t first = backwards ? count - 1 : 0, step = backwards ? -1 : 1;
  for (int32_t n = 0, p = first; n < count; ++n, p += step) {
    const uint8_t* s = src + p * srcBytes;
    uint32_t x = Get<In>(s), y = Get<In>(s + sizeof(In)), z = Get<In>(s + 2 * sizeof(In));
    const uint8_t* c000 = table + (i1[x] * plane + i2[y] * row + size_t(i3[z]) * 3) * sizeof(Elem);
    // The corners of the tetrahedron follow the axes in order of falling fraction.
    // Sorted without branches (the order of random pixels is not predictable); where
    // two fractions are equal the corner between them weighs 0, so either order
    // gives the same sums.
    Acc fa = f1[x], fb = f2[y], fc = f3[z];
    size_t oa = plane, ob = row, oc = 3;
    auto order = [](Acc& hiF, size_t& hiO, Acc& loF, size_t& loO) {
      const bool swap = hiF < loF;
      const Acc f = swap ? loF : hiF, g = swap ? hiF : loF;
      const size_t o = swap ? loO : hiO, q = swap ? hiO : loO;
      hiF = f, loF = g, hiO = o, loO = q;
    };
    // Three compare-and-swap steps sort three values. Fractions 100, 300, 200 become 300, 100,
    // 200, then 300, 200, 100, and each offset moves with its fraction.
    order(fa, oa, fb, ob);
    order(fb, ob, fc, oc);
    order(fa, oa, fb, ob);
    const size_t o1 = oa, o2 = oa + ob;
    const Acc w0 = 1024 - fa, w1 = fa - fb, w2 = fb - fc, w3 = fc;
    // The last corner is one step along all three axes, so it does not depend on the sorted order.
    const size_t o100 = plane, o010 = row, o001 = 3;
    const size_t o3 = o100 + o010 + o001;
    uint8_t* d = dst + p * dstBytes;
    for (int c = 0; c < 3; ++c) {
      const uint8_t* e = c000 + c * sizeof(Elem);
      Acc v = w0 * Acc(Get<Elem>(e)) + w1 * Acc(Get<Elem>(e + o1 * sizeof(Elem))) +
              w2 * Acc(Get<Elem>(e + o2 * sizeof(Elem))) + w3 * Acc(Get<Elem>(e + o3 * sizeof(Elem)));
      Put<Out>(d + c * sizeof(Out), Out(v >> 10));
    }
  }
}

}  // namespace

extern "C" int32_t FSHExec(void** h, const void* source, void* dest, const void* table, int32_t count,
                           int16_t sourceStep, int16_t destStep) {
  FshHandle* f = Valid(h);
  if (f == nullptr) return -1;
  // Tables are missing when the mode left an axis out or when FSHAlloc failed halfway.
  for (int i = 0; i < 3; ++i)
    if (f->index[i] == nullptr || f->fraction[i] == nullptr) return -1;
  if (f->planeStep == 0 || f->rowStep == 0) return -1;
  if (source == nullptr || dest == nullptr || table == nullptr) return -1;
  auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  auto* t = static_cast<const uint8_t*>(table);
  // The top digit gives the input sample size, 8 for one byte and 4 for two. The last digit gives
  // the table and output type: 0 for uint8_t, 1 for uint16_t, 2 for int16_t.
  switch (f->flags) {
    case 0x8001F100: Interpolate<uint8_t, uint8_t, uint8_t>(*f, s, d, t, count, sourceStep, destStep); break;
    case 0x8001F101: Interpolate<uint8_t, uint16_t, uint16_t>(*f, s, d, t, count, sourceStep, destStep); break;
    case 0x8001F102: Interpolate<uint8_t, int16_t, int16_t>(*f, s, d, t, count, sourceStep, destStep); break;
    case 0x4001F100: Interpolate<uint16_t, uint8_t, uint8_t>(*f, s, d, t, count, sourceStep, destStep); break;
    case 0x4001F101: {
      // Whole pixels in place or into a separate line: the vector form takes the bulk.
      int32_t done = 0;
      const size_t bytes = size_t(count > 0 ? count : 0) * 6;
      // The vector form writes 48 bytes at a time, so lines that overlap only in part would lose
      // input not yet read; those go to the scalar loop.
      if (f->rgb16 && f->dimensions == 3 && sourceStep == 3 && destStep == 3 &&
          (s == d || s + bytes <= d || d + bytes <= s))
        done = f->rgb16(*f, s, d, t, count);
      // Finishes what the vector form left: of 100 pixels it does 96, and the last 4 start at byte
      // 576. With done at 0 this converts the whole line.
      Interpolate<uint16_t, uint16_t, uint16_t>(*f, s + size_t(done) * 6, d + size_t(done) * 6, t, count - done,
                                                sourceStep, destStep);
      break;
    }
    case 0x4001F102: Interpolate<uint16_t, int16_t, int16_t>(*f, s, d, t, count, sourceStep, destStep); break;
    default: return -1;
  }
  return 0;
}

// Copies a three-axis table into another layout. Nesting 2 makes the first axis run fastest
// instead of the last, and sampleOrder 2 reverses the three samples of each point.
extern "C" int32_t FSHTable(void** h, void* source, void* dest, uint16_t nesting, int16_t sampleOrder) {
  FshHandle* f = Valid(h);
  if (f == nullptr || (f->flags & 0xE000) != 0xE000 || f->dimensions != 3) return -1;
  if (source == nullptr || dest == nullptr) return -1;
  if ((nesting != 1 && nesting != 2) || (sampleOrder != 1 && sampleOrder != 2)) return -1;
  size_t width = (f->flags & 0x10) ? 8 : (f->flags & 0x0C) ? 4 : (f->flags & 0x03) ? 2 : 1;
  const size_t p1 = f->points[0], p2 = f->points[1], p3 = f->points[2];
  const size_t pointBytes = 3 * width, total = p1 * p2 * p3 * pointBytes;
  auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(dest);
  // Reordering moves points both up and down, so no single direction of travel would keep unread
  // ones intact.
  if (from < to + total && to < from + total) {  // overlapping: work from a copy
    f->rearrangeCopy = std::malloc(total);
    if (f->rearrangeCopy == nullptr) return -1;
    std::memcpy(f->rearrangeCopy, source, total);
    from = static_cast<const uint8_t*>(f->rearrangeCopy);
  }
  for (size_t a = 0; a < p1; ++a)
    for (size_t b = 0; b < p2; ++b)
      for (size_t c = 0; c < p3; ++c) {
        size_t in = (a * p2 + b) * p3 + c;
        // With 2, 3 and 4 points, the point a = 1, b = 0, c = 0 moves from position 12 to position
        // 1 under nesting 2.
        size_t out = nesting == 1 ? in : (c * p2 + b) * p1 + a;
        for (int k = 0; k < 3; ++k) {
          int sk = sampleOrder == 1 ? k : 2 - k;
          std::memcpy(to + out * pointBytes + k * width, from + in * pointBytes + sk * width, width);
        }
      }
  std::free(f->rearrangeCopy);
  // Cleared so that FSHFree does not release the copy a second time.
  f->rearrangeCopy = nullptr;
  return 0;
}
