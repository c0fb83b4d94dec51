// Spin-warp reconstruction (sw.cpp): the driver of reconstruction type 8 and
// its steps, over the parameter block of swparams.h.
#pragma once

#include "swparams.h"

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
