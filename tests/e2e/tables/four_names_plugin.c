/* A codec plug-in without FTGetTable: the driver must refuse it. */
int FTGetTableFormatType(const char* name, const char* dir) { (void)name; (void)dir; return 1; }
/* Zero in nt and nv tells the caller there are no texts and no values, so the buffers stay
   untouched; the result is 0, as from the two category functions below. */
int FTGetMainInfo(const char* name, const char* dir, void* texts, void* values, short* nt, short* nv) {
  (void)name; (void)dir; (void)texts; (void)values;
  *nt = 0;
  *nv = 0;
  return 0;
}
int FTGetCategoryInfoS(const char* name, const char* dir, int c, void* keys, void* out, short n) {
  (void)name; (void)dir; (void)c; (void)keys; (void)out; (void)n;
  return 0;
}
int FTGetCategoryInfoV(const char* name, const char* dir, int c, void* keys, void* out, short n) {
  (void)name; (void)dir; (void)c; (void)keys; (void)out; (void)n;
  return 0;
}
