/* A small front end built against an installed tree only: its headers come from
 * pkg-config, the driver is loaded from the installed library folder, the model's
 * table from a folder written by the installed dravix-model-tables, and the device is
 * the emulator library named on the command line.
 * usage: front_end TABLE_DIR EMULATOR_LIBRARY PRODUCT_ID DRIVER (e.g. libdravixlld595) */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dravix_driver.h"

#ifndef DRAVIX_DRIVER_DIR
#error "build with -DDRAVIX_DRIVER_DIR=\"$(pkg-config --variable=driverdir dravix)\""
#endif

static void* need(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) {
    fprintf(stderr, "front_end: %s missing\n", name);
    exit(1);
  }
  return p;
}

/* dlsym's object pointer stored into a function pointer, the way POSIX shows it. */
#define BIND(fn, lib, name) (*(void**)(&(fn)) = need((lib), (name)))

static int failed(tolvi_get_status_fn get_status, const char* call) {
  uint32_t category = 0;
  get_status(&category);
  fprintf(stderr, "front_end: %s failed: category %u (%s)\n", call, category, dravix_category_text(category));
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  char driver[4096];
  if (snprintf(driver, sizeof driver, "%s/%s.so", DRAVIX_DRIVER_DIR, argv[4]) >= (int)sizeof driver) return 2;
  void* emu = dlopen(argv[2], RTLD_NOW);
  void* drv = dlopen(driver, RTLD_NOW | RTLD_LOCAL);
  if (!emu || !drv) {
    fprintf(stderr, "front_end: %s\n", dlerror());
    return 1;
  }
  int32_t (*emu_open)(int32_t);
  void (*emu_close)(void);
  DravixReadCallback emu_read;
  DravixWriteCallback emu_write;
  BIND(emu_open, emu, "dravix_emu_open");
  BIND(emu_close, emu, "dravix_emu_close");
  BIND(emu_read, emu, "dravix_emu_read");
  BIND(emu_write, emu, "dravix_emu_write");
  const int32_t product = (int32_t)strtol(argv[3], NULL, 0);
  if (emu_open(product) != 0) return 1;

  tolvi_set_tblpath_fn set_tblpath;
  BIND(set_tblpath, drv, "tolvi_set_tblpath");
  tolvi_init_driver_fn init_driver;
  BIND(init_driver, drv, "tolvi_init_driver");
  tolvi_init_scanner_fn init_scanner;
  BIND(init_scanner, drv, "tolvi_init_scanner");
  tolvi_get_ability_fn get_ability;
  BIND(get_ability, drv, "tolvi_get_ability");
  tolvi_set_parameter_fn set_parameter;
  BIND(set_parameter, drv, "tolvi_set_parameter");
  tolvi_start_scan_fn start_scan;
  BIND(start_scan, drv, "tolvi_start_scan");
  tolvi_get_parameters_fn get_parameters;
  BIND(get_parameters, drv, "tolvi_get_parameters");
  tolvi_read_scan_fn read_scan;
  BIND(read_scan, drv, "tolvi_read_scan");
  tolvi_end_scan_fn end_scan;
  BIND(end_scan, drv, "tolvi_end_scan");
  tolvi_get_status_fn get_status;
  BIND(get_status, drv, "tolvi_get_status");
  tolvi_terminate_scanner_fn terminate;
  BIND(terminate, drv, "tolvi_terminate_scanner");

  set_tblpath(argv[1]);
  if (init_driver(emu_read, emu_write) != 0) return 1;
  if (init_scanner(product, 2, NULL) != 0) return failed(get_status, "tolvi_init_scanner");
  ApiAbilityRecord ability;
  memset(&ability, 0, sizeof ability);
  ability.version = 0x101;
  if (get_ability(&ability) != 0) return failed(get_status, "tolvi_get_ability");

  /* One inch square at the model's first resolution, 8-bit colour, from the flatbed. */
  static uint16_t gamma[65536];
  for (uint32_t i = 0; i < 65536; ++i) gamma[i] = (uint16_t)i;
  const int32_t dpi = (int32_t)ability.x_resolutions[0];
  const int32_t unit = (int32_t)ability.conversion_resolution;
  uint32_t reserved = 0;
  if (set_parameter(dpi, dpi, 0, 0, unit, unit, 4, 8, 0, gamma, &reserved) != 0)
    return failed(get_status, "tolvi_set_parameter");
  if (start_scan() != 0) return failed(get_status, "tolvi_start_scan");
  ScanParametersReport report;
  if (get_parameters(&report) != 0) return failed(get_status, "tolvi_get_parameters");
  unsigned char* line = malloc(report.bytes_per_line);
  if (!line) return 1;
  /* A driver whose read thread has no line yet says so with category 148: read again. */
  for (int y = 0, waits = 0; y < 4;) {
    if (read_scan(line, report.bytes_per_line) == 0) {
      ++y;
      continue;
    }
    uint32_t category = 0;
    get_status(&category);
    if (category != DRAVIX_CAT_NO_IMAGE_DATA || ++waits > 2000) return failed(get_status, "tolvi_read_scan");
    const struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  free(line);
  end_scan();
  terminate();
  emu_close();
  printf("front_end: %s read 4 lines of %u bytes from product 0x%x at %d dpi\n", argv[4], report.bytes_per_line,
         (unsigned)product, dpi);
  return 0;
}
