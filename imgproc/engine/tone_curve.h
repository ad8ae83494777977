// Tone-curve building blocks shared by the exported curve functions and the stages.
#ifndef DRAVIX_IMGPROC_TONE_CURVE_H
#define DRAVIX_IMGPROC_TONE_CURVE_H

#include <cstdint>

#include "dravix_imgproc.h"

namespace dravix::img {

// Control points of a curve: the low byte of count is the point count (2..15).
struct KunekuneData {
  uint32_t count;
  uint32_t x[15];
  uint32_t y[15];
};

struct tagMAKETONEPARAM {
  uint32_t n;
  uint32_t outputMax;
  uint8_t order;
  uint32_t black, blackRGB[3];
  uint32_t mid, midRGB[3];
  uint32_t white, whiteRGB[3];
  uint32_t spare;
  uint32_t grayBalance[3];
  uint8_t brightness, brightnessRGB[3];
  uint8_t contrast, contrastRGB[3];
  uint8_t balance, balanceRGB[3];
  float gamma, gammaRGB[3];
};

KunekuneData DefaultKunekune(uint32_t max);

// Table of n x copies entries without byte packing, or null.
uint16_t* CreateGamma(double gamma, int count, int n, int swap, int copies);

void MakeToneCurve(unsigned long ignored, tagMAKETONEPARAM* p, const tagMRGBSETD* in, tagMRGBSETD* out,
                   KunekuneData& k);
void MakeGammaCurve(double* v, float gamma, uint32_t n, KunekuneData& k);
void MakeBlackMidWhiteCurve(double* v, uint32_t black, uint32_t mid, uint32_t white, uint32_t n,
                            KunekuneData& k);
void MakeBlackWhiteCurve(double* v, uint32_t a, uint32_t b, uint32_t lo, uint32_t hi, uint32_t n);
void AdjustGBToneCurve(double* v, uint32_t own, uint32_t mean, uint32_t n);
void MakeBrightnessCurve(double* v, uint8_t a, uint32_t n);
void MakeContrastCurve(double* v, uint8_t t, uint32_t n);
void MakeBalanceCurve(double* v, uint8_t b, uint32_t n);
int32_t Calc_Tone_Table_Gamma(uint32_t a, uint32_t count, const uint32_t* points, uint32_t len,
                              int32_t* table);
void CalcToneTest(unsigned long ignored, KunekuneData& k);

// Process-wide table of Calc_Tone_Table_Gamma (curve building is not reentrant).
int32_t* ToneGammaTable();

}  // namespace dravix::img

#endif
