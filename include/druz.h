/* Portable runtime layer: strings, byte ranges, files, memory, threads and the
 * table-file container. C linkage; usable from C and C++.
 *
 * Result values: 0 (or a count) for success; -128 bad argument, -138 file
 * input/output failure, -108 no memory, -148 empty record, -1 not found.
 * Byte-order codes: 1 big-endian, 2 little-endian, 0 the host's order. */
#ifndef DRUZ_H
#define DRUZ_H

#include <stdint.h>
#include <stdio.h>

#include "dravix_export.h"

DRAVIX_EXTERN_C_BEGIN

enum {
  DRUZ_OK = 0,
  DRUZ_ERR_ARGUMENT = -128,
  DRUZ_ERR_FILE = -138,
  DRUZ_ERR_MEMORY = -108,
  DRUZ_ERR_EMPTY = -148,
  DRUZ_ERR_NOT_FOUND = -1
};

enum { DRUZ_ORDER_HOST = 0, DRUZ_ORDER_BIG = 1, DRUZ_ORDER_LITTLE = 2 };

/* Longest path the file functions build (directory + "/" + name). */
enum { DRUZ_MAX_PATH = 287 };

/* Strings and byte ranges. */
DRAVIX_API int32_t DRUZGetLenOfString(const char* s);
DRAVIX_API int32_t DRUZCopyString(const char* src, char* dst);
DRAVIX_API int32_t DRUZCatString(const char* src, char* dst);
DRAVIX_API int32_t DRUZCompString(const char* a, const char* b);
DRAVIX_API void* DRUZForwardSearchByte(const void* p, int32_t n, uint8_t byte);
DRAVIX_API void* DRUZReverseSearchByte(const void* p, int32_t n, uint8_t byte);
DRAVIX_API void* DRUZForwardSearchData(const void* p, int32_t n, const void* pattern, int32_t m);
DRAVIX_API void* DRUZReverseSearchData(const void* p, int32_t n, const void* pattern, int32_t m);
DRAVIX_API void DRUZCopyData(const void* src, void* dst, int32_t n);
DRAVIX_API void DRUZCopyDataX(const void* src, void* dst, uint32_t n);
DRAVIX_API void DRUZSetData(void* p, uint8_t value, int32_t n);
DRAVIX_API void DRUZSetDataX(void* p, uint8_t value, uint32_t n);
DRAVIX_API int32_t DRUZCompData(const void* a, const void* b, int32_t n);
DRAVIX_API int32_t DRUZCompDataX(const void* a, const void* b, uint32_t n);
DRAVIX_API void DRUZSwapData(void* p, int32_t size, int32_t count);
DRAVIX_API int32_t DRUZCheckEndian(int32_t a, int32_t b);

/* Time and system. */
DRAVIX_API uint32_t DRUZGetTime(void);
DRAVIX_API uint32_t DRUZGetSamplePerSec(void);
DRAVIX_API int32_t DRUZGetSystemInfo(int32_t kind, uint32_t* value);

/* Files. Modes: 0 read, 1 update, 2 create or truncate, 3 update or create
 * (positioned at the end). Origins: 0 start, 1 current, 2 end. */
DRAVIX_API FILE* DRUZOpenFile(const char* dir, const char* name, int32_t mode);
DRAVIX_API int32_t DRUZCloseFile(FILE* f);
DRAVIX_API int32_t DRUZReadFile(FILE* f, void* buf, int32_t n);
DRAVIX_API int32_t DRUZWriteFile(FILE* f, const void* buf, int32_t n);
DRAVIX_API int32_t DRUZSeekFile(FILE* f, int32_t offset, int32_t origin);
DRAVIX_API int32_t DRUZGetPosOfFile(FILE* f);
DRAVIX_API int32_t DRUZGetSizeOfFile(FILE* f);
DRAVIX_API int32_t DRUZGetPathDescSize(const char* path);
DRAVIX_API int32_t DRUZWriteFileAsString(FILE* f, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
DRAVIX_API int32_t DRUZDeleteFile(const char* dir, const char* name);
DRAVIX_API FILE* DRUZOpenTempFile(const char* dir, char* name, int32_t mode);

/* Memory blocks and handles (a handle is the block's own address). */
DRAVIX_API void* DRUZNewPTR(int32_t n);
DRAVIX_API void* DRUZNewPTRX(uint32_t n);
DRAVIX_API void DRUZDisposePTR(void* p);
DRAVIX_API void DRUZDisposePTRX(void* p);
DRAVIX_API void* DRUZNewHNDL(int32_t n);
DRAVIX_API void DRUZDisposeHNDL(void** h);
DRAVIX_API void* DRUZLockHNDL(void* h);
DRAVIX_API void DRUZUnlockHNDL(void* h);

/* Threads, mutexes and condition variables (POSIX threads). Attributes must be 0. */
typedef unsigned long DRUZThreadID;
DRAVIX_API DRUZThreadID DRUZNewThread(void* attributes, void* (*routine)(void*), void* argument);
DRAVIX_API int32_t DRUZJoinThread(DRUZThreadID t);
DRAVIX_API int32_t DRUZDisposeThread(DRUZThreadID* t);
DRAVIX_API void* DRUZNewMutex(void* attributes);
DRAVIX_API int32_t DRUZDisposeMutex(void** m);
DRAVIX_API int32_t DRUZLockMutex(void* m);
DRAVIX_API int32_t DRUZUnlockMutex(void* m);
DRAVIX_API int32_t DRUZTryLockMutex(void* m);
DRAVIX_API void* DRUZNewCond(void* attributes);
DRAVIX_API int32_t DRUZDisposeCond(void** c);
DRAVIX_API int32_t DRUZWaitCond(void* c, void* m);
DRAVIX_API int32_t DRUZSignalCond(void* c);

/* Table-file container. A group's base offset holds the file offset of its tag
 * list {uint32 N; N x TableTagEntry}; a record is {uint32 L >= 1; L bytes}. All
 * little-endian in the file. */
typedef struct TableTagEntry {
  uint32_t id1;
  uint32_t id2;
  uint32_t offset;
} TableTagEntry;

DRAVIX_API TableTagEntry* DRUZLoadTagListOfTable(FILE* file, int32_t base, int32_t* count);
DRAVIX_API void DRUZFreeTagList(void* list);
DRAVIX_API void* DRUZLoadTablePTRByIndex(FILE* file, int32_t offset, int32_t* length);
DRAVIX_API void* DRUZLoadTablePTR(FILE* file, int32_t id1, int32_t id2, int32_t* length);
DRAVIX_API void DRUZFreeTablePTR(void* p);

/* Table handles: a record loaded into a memory handle, with a lock state. */
DRAVIX_API void* DRUZLoadTableHNDL(FILE* file, int32_t id1, int32_t id2, int32_t* length);
DRAVIX_API void DRUZFreeTableHNDL(void** h);
DRAVIX_API void* DRUZLoadTable(FILE* file, int32_t id1, int32_t id2);
DRAVIX_API void* DRUZLockTable(void* table);
DRAVIX_API void DRUZUnlockTable(void* table);
DRAVIX_API int32_t DRUZGetSizeOfTable(void* table);
DRAVIX_API void DRUZFreeTable(void* table);

DRAVIX_EXTERN_C_END

#endif
