// EPI reconstruction (epi.cpp): the driver of reconstruction type 1 and its
// steps, over the parameter block of epiparams.h.
#pragma once

#include "epiparams.h"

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
