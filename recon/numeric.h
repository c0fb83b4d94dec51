// Number conversions shared by the units of tovan.
#pragma once

#include <limits>

// pi, rounded to double.
inline constexpr double kPi = 3.14159265358979323846;

// Rounds a double to float; values beyond the float range become infinities
// of their sign (instead of the undefined conversion), NaN stays NaN.
inline float to_float(double v) {
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}
