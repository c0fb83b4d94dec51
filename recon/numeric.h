// Number conversions shared by the units of tovan.
#pragma once

#include <limits>

// pi, rounded to double, and twice it (the same double doubled, exactly).
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2 * kPi;
static_assert(kPi == 3.141592653589793 && kTwoPi == 6.283185307179586);
// pi rounded to float: the phase of a value on the imaginary axis.
inline constexpr float kPiFloat = 3.1415927f;

// Rounds a double to float; values beyond the float range become infinities
// of their sign (instead of the undefined conversion), NaN stays NaN.
inline float to_float(double v) {
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}
