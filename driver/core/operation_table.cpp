/*
 * Binds the internal operations to their table slots, so that code holding only an OperationTable
 * can call them without naming the functions.
 */
#include "driver/core/operation_table.h"

// The value-initialisation comes first: it clears the whole table, so slots 7, 9, 18, 19 and 20
// are null.
void fillOperationTable(OperationTable* t) {
  *t = OperationTable{};
  t->FindScannerEx = FindScannerEx;
  t->InitializeScanner = InitializeScanner;
  t->TerminateScanner = TerminateScanner;
  t->GetOPUMode = GetOPUMode;
  t->GetScannerAbilitySize = GetScannerAbilitySize;
  t->GetScannerAbilityXp = GetScannerAbilityXp;
  t->SetLamp = SetLamp;
  t->SetScanParameter = SetScanParameter;
  t->StartScanEx = StartScanEx;
  t->ReadScan = ReadScan;
  t->StopScanEx = StopScanEx;
  t->GetDataStatus = GetDataStatus;
  t->GetScannerStatus = GetScannerStatus;
  t->GetCalibrationStatus = GetCalibrationStatus;
  t->SetAGData = SetAGData;
  t->GetAGData = GetAGData;
  t->SetGamma = SetGamma;
  t->GetTolviAPIVersion = GetTolviAPIVersion;
  t->LockScanner = LockScanner;
  t->UnlockScanner = UnlockScanner;
}
