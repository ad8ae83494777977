// Entry points of the subsystems that build on the driver core (model tables,
// acquisition). The core calls them through these tables so that it builds and links
// on its own; each deliverable's profile names the functions it binds. A null entry
// means the subsystem is not part of the build yet, and the caller fails cleanly.
#ifndef DRAVIX_CORE_SUBSYSTEM_HOOKS_H
#define DRAVIX_CORE_SUBSYSTEM_HOOKS_H

#include <cstdint>

struct LLDContext;
struct FENTORINFO;
struct SCANNERABILITYXP;
struct DIRECTIONCONTROL;

namespace dravix {

struct ModelTableHooks {
  // New 512-byte buffer with the table file name of the product id, or null.
  char* (*getFentorTblName)(LLDContext* ctx, uint16_t product_id);
  // New 1024-byte buffer with the table directory, or null.
  char* (*getFentorTblDir)(LLDContext* ctx, uint16_t product_id);
  int (*FT_Initialize)(LLDContext* ctx, const char* name, const char* dir);
  int (*FT_GetData)(LLDContext* ctx);
  int (*FT_GetData_Fmt2)(LLDContext* ctx);
  int (*FT_Terminate)(LLDContext* ctx);
  void (*deallocFentorParam)(FENTORINFO** info);
  // Format type of the context's FENTORINFO (0 when there is none).
  uint32_t (*fentorFormatType)(const LLDContext* ctx);
  // Ability record in its tagged form.
  uint16_t (*calcAbilityXpSize)(LLDContext* ctx);
  void (*transFromAbilityXp)(LLDContext* ctx, uint8_t* buffer);
  // Parses the tagged form into `out`; 1 or 0.
  int (*translateToAbilityXp)(const uint8_t* buffer, uint32_t size, SCANNERABILITYXP* out);
  void (*releaseAbilityXp)(SCANNERABILITYXP* ability);
};

struct AcquisitionHooks {
  // Cancels and joins a read thread that still exists, takes over its error into the
  // context, deletes it and clears the context's pointer.
  void (*cancelReadThread)(LLDContext* ctx);
  // Frees the ring-buffer data of a read thread that still exists.
  void (*freeReadThreadRing)(LLDContext* ctx);
  // Ends an open line filter and clears the context's handle.
  void (*terminateLineFilter)(LLDContext* ctx);
  // Waits until a read thread of the previous page has reached its page end.
  void (*waitWEtoPE)(LLDContext* ctx);
  // Cancels and joins a read thread that still exists; the object stays.
  void (*readThreadCancel)(LLDContext* ctx);
  // Takes over and deletes an ended read thread (its error becomes the context's);
  // 0, or a feeder status error code.
  uint16_t (*confirmThreadEnd)(LLDContext* ctx);
  // Moves a read thread's error into *category and *detail and clears it there;
  // false when the thread holds none.
  bool (*takeReadThreadError)(LLDContext* ctx, uint16_t* category, uint16_t* detail);
  // 1 when the read thread is at its page end with an empty ring.
  int (*readThreadDrained)(LLDContext* ctx);
  // Opens the page's line filter; 0 or an error code.
  uint16_t (*initializeLineFilter)(LLDContext* ctx);
  // Composes the model's linearity into the context's tone tables; 0 or an error code.
  uint16_t (*adjustLinearity)(LLDContext* ctx);
  // The 256-entry 8-to-16-bit table from a 65536-entry host gamma table; false when
  // the table gives no curve.
  bool (*createDegammaTable)(const uint16_t* host_table, uint16_t* expansion);
  // The driver's own automatic film-or-document preview and judgement; 1 or 0.
  int (*autoModeSequence)(LLDContext* ctx);
  // Start, read and stop of one page (operation table slots 10 to 12).
  int (*startScan)(LLDContext* ctx, DIRECTIONCONTROL* start_record);
  int (*readScan)(LLDContext* ctx, uint8_t* status, uint8_t* buffer, uint32_t length);
  int (*stopScan)(LLDContext* ctx, DIRECTIONCONTROL* direction);
  // Frees what the acquisition keeps in the context beyond a page (the judgement).
  void (*releaseContext)(LLDContext* ctx);
};

struct CoreHooks {
  ModelTableHooks tables;
  AcquisitionHooks acquisition;
};

}  // namespace dravix

#endif
