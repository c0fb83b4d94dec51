// The checks of a run before it reads or writes anything (checks.cpp).
//   check_limits()      in open_files, right after the header decoding and the
//                       options: values that the program's storage cannot
//                       hold and that no single header read states
//                       (receivers from two receiver numbers, the image
//                       size against the options).  It runs before the other checks
//                       because the coil list and the header report that
//                       open_files makes next are sized and printed from
//                       these values;
//   check_selection()   after the header decoding and the options (main, before
//                       the driver): an output name that the volume
//                       commands would expand as a pattern, counts that
//                       make no sense for the data type and selections that
//                       leave the file or select nothing are refused;
//   check_run_plan()    in each driver after its set-up, before its first read
//                       and before any buffer that grows with the selection
//                       (the kz views of a 3D run).  The set-up before it
//                       sizes only buffers whose header counts the checks
//                       above have bounded: the spiral gridding lists and
//                       tables (interleaves x samples per view, the gridding
//                       and image sizes: their reads and check_limits), one EPI frame (a
//                       16-bit count), a spin-warp shot block and the image
//                       (the geometry checks of check_selection).  It checks:
//                       the raw file must hold every byte the selection reads,
//                       the output name must have a file-name part, no two
//                       images may share a file name, the names of the field
//                       maps that carry no output base name (B0, in the
//                       current folder) must hold nothing, no volume's file
//                       pattern may take in a field map, the raw file must not be
//                       one of the outputs, an existing entry at an output
//                       name must be a plain file of its own (no link, folder
//                       or file with other names), and the output folder must
//                       hold no file that the volume commands or the clean-up
//                       would take in besides the run's own names.
// Before all of them, every header value is checked where it is read
// (rdb::read, rdbfields.h): a number inside its range; a limit the read
// states is not checked again here.
// Each refusal prints its message on standard error and ends the run with
// status 1.
#pragma once

// False (after the message on standard error) when a header value is beyond
// what the program can hold; open_files then ends the run.
bool check_limits();
// False (after the message) when a spiral run's -zoomf would thin the
// trajectory beyond the gridding kernel's reach, or its -npix window would
// need a grid beyond the largest (spiral.h).  It runs before the range
// check of the in-plane shift, whose bound the run's grid sets.
bool check_spiral_grid();
void check_selection();
// It starts the run's outputs (begin_outputs) and, once every check has
// passed, the reconstruction: a failure from here on removes the files the
// run wrote (outputs.h).
void check_run_plan();
