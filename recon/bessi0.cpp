// Modified Bessel function of the first kind, order 0.
#include <cmath>

#include "spiral.h"

// Polynomial approximations of Abramowitz and Stegun 9.8.1 (|x| < 3.75) and
// 9.8.2 (|x| >= 3.75, times exp(|x|)/sqrt(|x|)).
float bessi0(double xin) {
  const double x = static_cast<float>(xin);
  const double ax = std::fabs(x);
  if (ax < 3.75) {
    const double y = (x / 3.75) * (x / 3.75);
    return static_cast<float>(
        1.0 + y * (3.5156229 +
                   y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.360768e-1 + y * 0.45813e-2))))));
  }
  const double y = 3.75 / ax;
  return static_cast<float>(
      (std::exp(ax) / std::sqrt(ax)) *
      (0.39894228 +
       y * (0.1328592e-1 +
            y * (0.225319e-2 +
                 y * (-0.157565e-2 +
                      y * (0.916281e-2 +
                           y * (-0.2057706e-1 + y * (0.2635537e-1 + y * (-0.1647633e-1 + y * 0.392377e-2)))))))));
}
