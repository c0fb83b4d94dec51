// Spin-warp reconstruction (sw.cpp): the parameter block of reconstruction
// type 8 and the steps of its driver.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "vec.h"

// Spin-warp parameter block (reconstruction type 8), filled by the header
// decoding and completed by init_sw.
struct SwParams {
  int ndx = 0;        // samples per view
  int ndy = 0;        // views per image
  int xoscan = 0;     // samples before the echo centre
  int oscan = 0;      // lines before the k-space centre
  int npix = 0;
  int reps = 0;
  int ncoil = 0;
  int nslc = 0;
  int necho = 0;
  int unused9 = 0;
  int peorder = 0;    // 0 sequential, 1 centre-out, else paired centre-out
  int unused11 = 0;
  int loopmode = 0;
  int nprep = 0;
  int npixo2 = 0;
  int shiftflag = 0;
  int phases = 0;
  int shots = 0;
  int vpshot = 0;
  int xpad1 = 0, xpad2 = 0, ypad1 = 0, ypad2 = 0;
  float xoff = 0;
  float yoff = 0;
  int headfudge = 0;
  int headoffset = 0;
  FtArray image;  // npix x npix complex, x-major: [x][y] at float (x*npix + y)*2,
                  // x the sample of a view, y the k-space line
  std::vector<float> yramp;          // shift ramp: npix (cos, sin) pairs
  std::vector<double> yramp_table;   // the ramp as cmul_table makes it (4*npix doubles)
  std::vector<std::int16_t> rawbuf;  // one shot block: sample l of view v is pair v*ndx + l
  std::FILE* fp = nullptr;
};

// The spin-warp driver.
void spinwarp2d();

// Steps of the spin-warp reconstruction.
// s's geometry has passed sw_geometry_error (check_selection refuses the run
// otherwise).
void init_sw(SwParams* s);
void load_sw(SwParams* s, int slice, int phase, int rep, int coil);
void swft(SwParams* s, int dirflag, int noftflag);

// Matrix line of view u of the acquisition order (after init_sw).  A line one
// past the matrix (paired centre-out order with ndy = 2 mod 4 and no padding
// after the data) is placed on line 0, which the periodic centred transform
// treats as the same k-space line.
int sw_view_line(const SwParams& s, int u);
