// Raw header decoding: from the header bytes to the run parameters.  The
// steps run in the order open_files calls them (tovan.cpp), the options'
// set pass coming between decode_header and the rest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "rawlayout.h"

// The counts every reconstruction type takes from the header, as decoded
// (before any limit or option); the parameter lines print them.
struct HeaderCounts {
  int slices = 0, echoes = 0, frames = 0, frsize = 0;
  int ncoil = 0;  // last receiver - first receiver + 1
  int ndx_or_N = 0;      // samples per line (EPI, spin-warp), design matrix (spiral)
  int nl_or_xoscan = 0;  // interleaves (spiral, EPI), samples before the echo centre (spin-warp)
  int loopmode = 0, nprep = 0;
  int reps = 0;
  std::int64_t rawsize = 0;  // the raw data size the header states in bytes; 0: not stated
};

// Reads the whole header from the start of fp; a short read prints
// "header too short!" and leaves the rest zero.
std::vector<unsigned char> read_raw_header(std::FILE* fp);

// The values of every header, the layout's head, the values of the
// reconstruction type and the values every type shares.  False (after the
// message) when the reconstruction type is not one tovan handles.
bool decode_header(const LeBytes& h, HeaderCounts& counts);

// The prescan values and the gradient rotation.
void decode_prescan_and_rotation(const LeBytes& h);

// The parameter lines (as far as the print level asks) and the debug lines.
void print_header_parameters(const HeaderCounts& counts);
