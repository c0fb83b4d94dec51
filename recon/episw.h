// Helpers of the EPI and spin-warp reconstructions (epi.cpp, sw.cpp); the
// frame positions and geometry checks they share with the run plan are in
// frames.h.
#pragma once

#include "epi.h"
#include "sw.h"

// Acquired line of data line k (the second reference line is skipped).
inline int epi_acquired_line(const EpiParams& e, int k) {
  return k <= e.oscan ? k : k + e.lastref;
}

// Matrix line of view u of the acquisition order (after init_sw).  A line one
// past the matrix (paired centre-out order with ndy = 2 mod 4 and no padding
// after the data) is placed on line 0, which the periodic centred transform
// treats as the same k-space line.
int sw_view_line(const SwParams& s, int u);
