/* Marks a C function or data object as a candidate for export. Each deliverable's
 * version script then picks exactly the names that deliverable exports; everything
 * else stays local, so libraries loaded side by side never interpose. */
#ifndef DRAVIX_EXPORT_H
#define DRAVIX_EXPORT_H

#ifndef DRAVIX_API
#define DRAVIX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define DRAVIX_EXTERN_C_BEGIN extern "C" {
#define DRAVIX_EXTERN_C_END }
#else
#define DRAVIX_EXTERN_C_BEGIN
#define DRAVIX_EXTERN_C_END
#endif

#endif
