// The parameter block of a spin-warp run (reconstruction type 8): filled by
// the header decoding, completed by init_sw (sw.h) and read by the units
// that place, bound and check its shot blocks.  A header of its own, so that
// those units include the block without the driver's steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "vec.h"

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
