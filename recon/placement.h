// Where the images of a run lie (placement.cpp): for each reconstruction,
// the pixel size in mm, where the header's in-plane shift (xoff, yoff, in
// pixels) puts the object in the image, which of the two offsets the raw
// data already carry and which the reconstruction makes, and how far it can
// make them.  The volume's extents (writebrik.cpp), the range check of the
// shift (rdbread.cpp) and docs/tovan-outputs.md all follow this statement.
#pragma once

// The in-plane place of the run's images, in single precision as the
// extents are printed: the pixel size and the centre of the outermost pixel
// in mm, and how far the object lies from the image centre, in pixels along
// the image's first index (the readout of EPI and spin-warp images) and its
// second index (their lines).
struct ImagePlace {
  float pixel = 0, half = 0;
  float first = 0, second = 0;
};
ImagePlace image_place();

// The header's shift along one of its two axes: xoff moves the object along
// the image's first index, yoff along its second.
enum class ShiftAxis { x, y };

// How the run takes one header shift: the spin-warp readout offset as the
// data carry it, every other one as the reconstruction makes it.
struct ShiftUse {
  double mm = 0;    // mm the object's place in the volume moves per pixel of the shift
  int grid = 0;     // the width in cells of the grid whose image the shift moves
                    // periodically (0: the shift is not bounded by a grid)
  double wrap = 0;  // the largest shift in pixels that grid makes without wrapping
};
ShiftUse shift_use(ShiftAxis a);

// The largest header shift in pixels that the spiral gridding makes: its
// image repeats every ngrid pixels, so a shift beyond half of them wraps.
double spiral_shift_bound();
