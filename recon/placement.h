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
  double mm = 0;     // mm the object's place in the volume moves per pixel of the shift
  bool carried = false;  // the raw data carry the offset (-noshift keeps it)
  int grid = 0;      // the width in cells of the grid whose image the shift moves
                     // periodically (0: the shift is not bounded by a grid)
  double kept = 0;   // how far from the image's centre, in pixels, it keeps pixels
  // The largest shift in pixels that the grid makes without wrapping a
  // kept pixel: the grid's image repeats every `grid` pixels, so a kept
  // pixel at the kept radius first takes in the far side of the repeat
  // when the shift passes grid/2 less that radius.
  double wrap() const { return grid / 2.0 - kept; }
};
ShiftUse shift_use(ShiftAxis a);
