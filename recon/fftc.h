// Centred transform (fftc.cpp).
#pragma once

inline constexpr int kMaxFft = 2048;  // longest fftc transform

// four1 works on data[1 .. 2*nn] (data[0] is not touched); fftc transforms n
// complex floats at a stride counted in floats, index n/2 being the origin in
// both domains; no normalisation.  fftc_many does the same to count sequences
// that start dist floats apart (they must not overlap), as count calls of
// fftc would.
void four1(double* data, int nn, int isign);
void fftc(float* data, int n, int stride, int dir);
void fftc_many(float* data, int n, int stride, int dir, int count, int dist);
// fftc_many without the exchange of halves on either side: the caller keeps
// each sequence with its origin (centred index n/2) at index 0, in and out,
// and gets the same values as fftc_many in that order.  Lets a caller fold
// the exchanges into its own passes over the data.
void fft_many_uncentred(float* data, int n, int stride, int dir, int count, int dist);
