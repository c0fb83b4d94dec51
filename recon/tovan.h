// The program frame of tovan (tovan.cpp): the command line, the raw file, the
// header decoding and the dispatch to a reconstruction driver and the volume
// step.
//
// Map of the units, from the top down.  Each unit includes the headers of the
// units it uses and calls only units below it; within a level, a unit named
// earlier may call one named later, never the reverse:
//   driver          main.cpp, tovan.cpp (tovan.h)
//   steps           header decoding (decode.h); the reconstruction drivers
//                   epi.cpp (epi.h), sw.cpp (sw.h) and spiral.cpp
//                   (spiral.h); the volume step (writebrik.h)
//   shared helpers  the spiral units below their driver, all declared in
//                   spiral.h: corrections (fieldmap.cpp) over gridding
//                   (grid.cpp, bessi0.cpp) over trajectory design (traj.cpp,
//                   calcden.cpp); the run's checks (checks.h) and the
//                   header-size check (headersize.h) over the data bounds
//                   (bounds.h); image output (write_image.h: the files of an
//                   image, and the walk over the coil images that the EPI
//                   and spin-warp drivers share); the output folder against
//                   the volume patterns (volumes.h) over every file the run
//                   creates (outputs.h: the output folder, what a name may
//                   hold, the record of what was written, the clean-up of a
//                   failed run and the messages) over the run plan (plan.h)
//                   over the names of files and volumes (names.h); the
//                   folder handle with the checked creation, placement and
//                   removal of files under the outputs (outfolder.h); frame
//                   positions and geometry checks (frames.h); transforms
//                   (fftc.h); raw reads (rawio.h); file identities
//                   (fileid.h); the dumps' error-keeping stream
//                   (errnostream.h); prescription (readrx.h) over the header
//                   fields (rdbfields.h: the field tables, their checked
//                   reads in rdbread.cpp and the docs table in rdbtable.cpp;
//                   included by decode.cpp, readrx.cpp, tovan.cpp for the
//                   checks left until the options are read, writebrik.cpp
//                   for the notes that the revision's layout carries, and
//                   volumes.cpp for the longest stack of slices)
//   bottom units    data types (datatypes.h) over run parameters (params.h);
//                   the EPI and spin-warp parameter blocks (epiparams.h,
//                   swparams.h: filled by the header decoding, completed and
//                   used by their drivers, read by the frame positions, the
//                   data bounds and the run's checks); image kinds
//                   (imagekinds.h), failure exit (failure.h), shell and
//                   formatting helpers (shell.h), the work-matrix array
//                   (vec.h), number conversions (numeric.h), raw header
//                   layout (rawlayout.h), the per-pixel kernels of the EPI
//                   and spin-warp loads (cmulrow.h)
//
// Where the includes or calls do not follow that order:
// - spiral.h is one header for the six spiral units, so each of them sees
//   the declarations of the units above it as well; spiral.h gives the order
//   in which they call one another.
// - Hooks let a lower unit reach work above it without naming it: the run
//   plan, the outputs, the image output (its 16-bit tally) and the raw reads
//   (whether a sample read was not 0) hand the run parameters their resets
//   (add_reset_hook), the outputs hand the failure exit the removal of the
//   files written (set_failure_cleanup), and the corrections hand the
//   gridding the navigator correction (set_view_correction).
#pragma once

// ---------------------------------------------------------------------------
// Program frame (tovan.cpp).
int tovan_main(int argc, char** argv);
int parsearg(char** argv, int argc, int setflag);
void instructions(char** argv);
void parsecoil();
int open_files(char** argv, int argc);

