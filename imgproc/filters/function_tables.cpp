// Function tables of the plug-in infos, and the moire adapters that take their
// arguments as one record.
#include "imgproc/filters/filter_modules.h"

namespace {

uint32_t MoireCalcAdapter(MoireCalcArgs* a) {
  if (a == nullptr) return 0;
  return MoireCalcDestImage(&a->dest, &a->source, a->xFactor, a->yFactor, a->data, a->size, a->product);
}

// Only the low byte of the result is passed on, so -1 arrives as 255. A null record gives 240
// without calling MoireExecute.
int32_t MoireExecAdapter(MoireExecArgs* a) {
  if (a == nullptr) return 240;
  return MoireExecute(&a->dest, a->destPtr, &a->source, a->sourcePtr, a->xFactor, a->yFactor, a->first, a->last,
                      a->data, a->size, a->product) &
         0xFF;
}

int32_t MoireCancelAdapter(void) { return MoireCancel() & 0xFF; }

// The cast drops the function's type, so whoever reads a slot must cast it back to exactly the
// same signature.
template <typename Fn>
void* Slot(Fn f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

void FillAusmFunctionTable(void** table) {
  table[1] = Slot(&AusmInit);
  table[2] = Slot(&AusmEnd);
  table[3] = Slot(&AusmExec);
}

// ijfshlib_initialize reads these slots by number, and the compiler cannot notice a changed order.
void FillFshFunctionTable(void** table) {
  table[1] = Slot(&FSHAlloc);
  table[2] = Slot(&FSHFree);
  table[3] = Slot(&FSHExec);
}

void FillMoireFunctionTable(void** table) {
  table[1] = Slot(&MoireCalcAdapter);
  table[2] = Slot(&MoireExecAdapter);
  table[3] = Slot(&MoireCancelAdapter);
}
