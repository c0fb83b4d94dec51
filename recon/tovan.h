// Run parameters and shared interfaces of the reconstruction program tovan.
//
// tovan is procedural: the values below are program-wide (params.cpp) and
// every step of the run reads and writes them.  Start values are the ones a
// run begins with; reset_run_parameters() restores them.
//
// Units call only downward: the run (tovan.cpp) calls the steps (header
// decoding, the reconstruction drivers, the volume step); the steps call
// shared helpers (run plan, image output, gridding, corrections, frame
// positions, transforms, raw reads); the bottom units (run parameters,
// failure exit, shell and formatting helpers) call nothing above them.  Where
// a unit must reach work that lives above it, the unit above hands it a
// function (set_reset_hook, set_failure_cleanup, set_view_correction).
#pragma once

#include "epi.h"
#include "failure.h"
#include "fftc.h"
#include "params.h"
#include "rawio.h"
#include "readrx.h"
#include "shell.h"
#include "sw.h"
#include "vec.h"
#include "write_image.h"
#include "writebrik.h"

// ---------------------------------------------------------------------------
// Program frame (tovan.cpp).
int tovan_main(int argc, char** argv);
int parsearg(char** argv, int argc, int setflag);
void instructions(char** argv);
void parsecoil();
int open_files(char** argv, int argc);

// Spiral drivers (spiral.cpp).
void spiral2d();
void spiral3d();
