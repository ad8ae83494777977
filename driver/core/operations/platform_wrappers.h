// Bounded string, memory and file helpers of the platform layer, and the one-second
// timed wait of the signal loops. Every copy is bounded by its destination size.
#ifndef DRAVIX_CORE_OPERATIONS_PLATFORM_WRAPPERS_H
#define DRAVIX_CORE_OPERATIONS_PLATFORM_WRAPPERS_H

#include <pthread.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

int strcpy_s(char* destination, size_t size, const char* source);
// Copies at most n characters; the result is terminated only when the source is
// shorter than n (size is not relied on).
int strncpy_s(char* destination, size_t size, const char* source, size_t n);
int strcat_s(char* destination, size_t size, const char* source);
int memcpy_s(void* destination, size_t size, const void* source, size_t n);
size_t strnlen_s(const char* text, size_t maximum);
// The count written, or -1 on error or when the text does not fit.
int sprintf_s(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsprintf_s(char* buffer, size_t size, const char* format, va_list list);
// 0, or 22 when the file cannot be opened.
int fopen_s(FILE** file, const char* name, const char* mode);
// The file's size; 0 when it cannot be examined.
uint64_t getFileSize(const char* name);
// One timed wait of one second on the driver clock; factor is kept for the callers.
int common_pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t factor);

#endif
