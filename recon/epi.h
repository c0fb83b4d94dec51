// EPI reconstruction (epi.cpp): the parameter block of reconstruction type 1
// and the steps of its driver.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "vec.h"

// EPI parameter block (reconstruction type 1), filled by the header decoding
// (fields with a header source) and completed by init_epi.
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

// The EPI driver.
void epi2d();

// Steps of the EPI reconstruction.
// e's geometry has passed epi_geometry_error (check_selection refuses the
// run otherwise).
void init_epi(EpiParams* e);
void load_epi_ref(EpiParams* e, int slice, int echo, int rep, int coil);
void get_phase_correction(EpiParams* e, float* slope, float* linephase, int withlinephase);
float find_slope(EpiParams* e);
void make_rot(EpiParams* e, double slope, double linephase, int withlinephase);
void load_epi(EpiParams* e, int slice, int echo, int rep, int coil);
void epift(EpiParams* e, int dirflag, int noftflag);
void apply_rot(EpiParams* e);
// Prints the time shift (microseconds) of the `index`-th phase correction on
// standard error, with the centre frequency (Hz) when `withfreq`: a table
// with a line break every 5 entries (10 without the frequency) and a blank
// line every 25 (50).
void print_time_shift(double tshift, double freq, int withfreq, int index);
