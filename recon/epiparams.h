// The parameter block of an EPI run (reconstruction type 1): filled by the
// header decoding, completed by init_epi (epi.h) and read by the units that
// place, bound and check its frames.  A header of its own, so that those
// units include the block without the driver's steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "vec.h"

struct EpiParams {
  int ndx = 0;        // samples kept from each acquired line
  int ndy = 0;        // data lines per image
  int oscan = 0;      // over-scan lines
  int skip = 0;       // extra samples per acquired line
  int npix = 0;       // matrix size
  int reps = 0;       // repetitions in the raw file
  int ncoil = 0;      // receivers in the raw file
  int nslc = 0;       // slices in the raw file
  int necho = 0;      // echoes
  int frsize = 0;     // complex samples per frame
  int nl = 0;         // shots per image
  int vpshot = 0;     // views per shot
  int loopmode = 0;   // 1: repetitions grouped in blocks of nprep
  int nprep = 0;      // repetitions per group in loop mode 1
  int npixo2 = 0;
  int linelen = 0;    // complex samples per acquired line
  int lastref = 0;
  int shiftflag = 0;
  int pcflag = 0;
  int xpad1 = 0, xpad2 = 0, ypad1 = 0, ypad2 = 0;
  int nedge = 0;
  float xoff = 0;     // in-plane shift
  float yoff = 0;
  int headfudge = 0;  // only printed
  int headoffset = 0; // byte offset of the first frame
  FtArray image;      // npix x npix complex, x-major: [x][y] at float (x*npix + y)*2,
                      // x the readout position, y the line
  FtArray refline;    // npix x 2 complex: [x][k] at float (x*2 + k)*2, reference line k
  FtArray rotfac;     // npix x 2 complex: [x][d] at float (x*2 + d)*2, the factor at
                      // x of the lines read forward (d 0) and reversed (d 1)
  std::vector<int> linedir;  // ndy: d of data line k (image line ypad1 + k)
  std::vector<double> xramp, yramp;  // shift ramps: npix (cos, sin) pairs each
  std::vector<std::int16_t> linebuf; // one frame: frsize (re, im) pairs
  std::int64_t linebuf_frame = -1;   // byte offset of the frame linebuf holds for
                                     // load_epi; -1 when none
  std::FILE* fp = nullptr;           // the raw file
};
