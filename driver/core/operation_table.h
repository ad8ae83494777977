// The exported layer reaches every device operation through this table of 25 fixed
// slots, filled when the scanner is initialised.
#ifndef DRAVIX_CORE_OPERATION_TABLE_H
#define DRAVIX_CORE_OPERATION_TABLE_H

#include "driver/core/operations.h"

// Position is the contract here: the number beside a member is its slot index, so inserting,
// removing or moving one shifts the slots after it. Slots 0 and 2 take the address of the caller's
// context pointer, the other typed slots take the context itself.
struct OperationTable {
  int (*FindScannerEx)(LLDContext** handle, const char* port_name, uint16_t product_id);  // 0
  int (*InitializeScanner)(LLDContext* ctx);                                              // 1
  int (*TerminateScanner)(LLDContext** handle);                                           // 2
  int (*GetOPUMode)(LLDContext* ctx, OPURecord* record);                                  // 3
  int (*GetScannerAbilitySize)(LLDContext* ctx, uint16_t* size);                          // 4
  int (*GetScannerAbilityXp)(LLDContext* ctx, uint8_t* buffer);                           // 5
  int (*SetLamp)(LLDContext* ctx, uint8_t mode);                                          // 6
  // Holds index 7 so that SetScanParameter stays at 8. The untyped slots are null after
  // fillOperationTable and must not be called.
  void* slot7;
  int (*SetScanParameter)(LLDContext* ctx, SCANPARAMETER* parameter);  // 8
  void* slot9;
  int (*StartScanEx)(LLDContext* ctx, DIRECTIONCONTROL* control);                      // 10
  int (*ReadScan)(LLDContext* ctx, uint8_t* flag, uint8_t* buffer, uint32_t length);   // 11
  int (*StopScanEx)(LLDContext* ctx, DIRECTIONCONTROL* control);                       // 12
  int (*GetDataStatus)(LLDContext* ctx, uint32_t* words);                              // 13
  int (*GetScannerStatus)(LLDContext* ctx, uint16_t* code);                            // 14
  int (*GetCalibrationStatus)(LLDContext* ctx, uint8_t* state);                        // 15
  int (*SetAGData)(LLDContext* ctx, void* ag_record);                                  // 16
  int (*GetAGData)(LLDContext* ctx, void* ag_record);                                  // 17
  void* slot18;
  void* slot19;
  void* slot20;
  int (*SetGamma)(LLDContext* ctx, const uint16_t* table, uint8_t channel, uint32_t size);  // 21
  int (*GetTolviAPIVersion)(LLDContext* ctx, uint32_t* version);                           // 22
  int (*LockScanner)(LLDContext* ctx, uint8_t mode);                                       // 23
  int (*UnlockScanner)(LLDContext* ctx);                                                   // 24
};

// Catches an added or dropped member, for example 200 bytes where pointers have 8, but not two
// members that changed places, since the size stays the same.
static_assert(sizeof(OperationTable) == 25 * sizeof(void*), "25 slots");

// Overwrites the whole table, including entries set earlier, and needs a non-null pointer.
void fillOperationTable(OperationTable* table);

#endif
