// Density compensation of the base spiral.
#include <cmath>

#include "spiral.h"

// Each sample is weighted by the part of its k-space step perpendicular to
// the direction of the previous position (the area the sample stands for on
// a spiral), normalised to a largest weight of 1.  The first weight is 0.
// When no sample moves off the origin line every weight is 0: there is no
// largest weight to scale by, and 0 keeps the gridding free of NaN.
void calcden(int n, const float* kx, const float* ky, float* dens) {
  if (n <= 0) return;
  dens[0] = 0.0f;
  float max = 0.0f;
  for (int i = 1; i < n; ++i) {
    const double dkx = double{kx[i]} - kx[i - 1];
    const double dky = double{ky[i]} - ky[i - 1];
    const double turn = std::atan2(dky, dkx) - std::atan2(double{ky[i - 1]}, double{kx[i - 1]});
    dens[i] = static_cast<float>(std::fabs(std::sin(turn)) * std::sqrt(dkx * dkx + dky * dky));
    if (dens[i] > max) max = dens[i];
  }
  if (max == 0.0f) return;
  for (int i = 0; i < n; ++i) dens[i] = dens[i] / max;
}
