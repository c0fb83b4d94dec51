// Per-pixel kernels of the EPI and spin-warp loads (cmulrow.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// z[k] *= f[k] for k in 0 .. len-1, complex values as (re, im) float pairs:
// each product is formed in double and rounded to float,
//   (zr*fr - zi*fi, zr*fi + zi*fr),
// the same bits as that scalar expression.  z and f do not overlap.
void cmul_row(float* z, const float* f, int len);

// The factors of cmul_row as a table for cmul_row_table: for each pair of
// factors k, k+1 the doubles [fr, fr, fr', fr', -fi, fi, -fi', fi'] (len even).
void cmul_table(const float* f, int len, double* table);
// cmul_row with the factors given as cmul_table made them: the same bits,
// without converting the factors on every call.
void cmul_row_table(float* z, const double* table, int len);

// Four data lines into four neighbouring matrix lines: for l in 0 .. len-1,
// the complex floats rows[l][y .. y+3] (floats 2*y .. 2*y+7 of row l) take
// sample l of lines 0 .. 3, sample l of line j being the int16 pair at
// line[j] + 2*l*step[j] (step -1 for a line read backwards).  Values as
// float(int16), exactly.
void widen_four_lines(float* const* rows, std::size_t y, const std::int16_t* const* line,
                      const int* step, int len);

// The row table of a load into the n x n complex matrix im: rows[x] points
// at matrix row (x + xrot) % n, where image row (readout position) x goes
// (xrot 0: the image as it is; n/2: its halves along x exchanged, as the
// centred transform along x takes it).  The rows outside the data rows
// first .. first+count-1, the padding along x, are cleared.  rows holds n
// pointers.
void padded_rows(float* im, int n, int xrot, int first, int count, float** rows);
