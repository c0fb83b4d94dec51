// Rows of complex floats multiplied by complex factors (cmulrow.cpp).
#pragma once

// z[k] *= f[k] for k in 0 .. len-1, complex values as (re, im) float pairs:
// each product is formed in double and rounded to float,
//   (zr*fr - zi*fi, zr*fi + zi*fr),
// the same bits as that scalar expression.  z and f do not overlap.
void cmul_row(float* z, const float* f, int len);
