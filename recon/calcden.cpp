// Density compensation of the base spiral.
#include <cmath>

#include "spiral.h"

// Each sample is weighted by the part of its k-space step perpendicular to
// the direction of the previous position (the area the sample stands for on
// a spiral), normalised to a largest weight of 1.  The first weight is 0.
// When no sample moves off the origin line every weight is 0: there is no
// largest weight to scale by, and 0 keeps the gridding free of NaN.
void calcden(int n, const float* x, const float* y, float* w) {
  if (n <= 0) return;
  w[0] = 0.0f;
  float max = 0.0f;
  for (int i = 1; i < n; ++i) {
    const double dkx = double{x[i]} - x[i - 1];
    const double dky = double{y[i]} - y[i - 1];
    const double turn = std::atan2(dky, dkx) - std::atan2(double{y[i - 1]}, double{x[i - 1]});
    w[i] = static_cast<float>(std::fabs(std::sin(turn)) * std::sqrt(dkx * dkx + dky * dky));
    if (w[i] > max) max = w[i];
  }
  if (max == 0.0f) return;
  for (int i = 0; i < n; ++i) w[i] = w[i] / max;
}
