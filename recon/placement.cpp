// Where the images of a run lie, one statement for each reconstruction.
//
// F is the field of view (10 x gfov mm: the header's for spiral data, 24 cm
// for EPI and spin-warp data).  The object's offset from the image centre is
// counted in image pixels along the image's first index (the readout of EPI
// and spin-warp images) and its second index (their lines); it reaches the
// file as the image is written (writebrik.cpp).
//
// Spiral (2D and 3D).  The gridding puts the header's field of view into
// the header's image size S = rawimsize pixels, and -zoomf x scales the
// trajectory by zoomf = 1/x: a pixel is F * zoomf / S whatever -npix is.
// Both offsets are made by the reconstruction, on the grid, before the
// transform: the ramp of make_shift_table (grid.cpp), pi * shift / (ngrid/2)
// per cell, moves the grid's image by the shift in image pixels, on the
// header's grid of 2 S cells as on one grown for a -npix window.  The
// column transform runs the other way under imtran, which mirrors the first
// index about the grid's centre: the shift along it comes out as -xoff.  The
// grid's image repeats every ngrid pixels, so a shift beyond half of them
// wraps (spiral_shift_bound).  -npix n keeps the n x n window about the
// grid's centre, which is pixel n/2 of every image, so the window adds no
// offset of its own.
//
// EPI.  The image spans F in npix pixels.  Both offsets are made by the
// reconstruction: both ramps are 2 pi shift / ndx per matrix step (the line
// shift too counts in readout samples) and both transforms run forward
// whatever imtran says, so the object moves by +xoff and +yoff times
// npix / ndx pixels, F / ndx mm per pixel of the shift.
//
// Spin-warp.  The image spans F in npix pixels.  The readout offset (xoff)
// is carried by the data: the scanner demodulates the receiver at the
// offset, so the raw views hold a field of view centred there and the
// reconstruction never shifts along the readout.  An object at a fixed place
// in the magnet lies xoff pixels further along the readout in such data than
// in data acquired centred.  imtran reverses only the transform along the
// lines; the readout is always transformed forward, so the carried offset
// is +xoff along the first index under imtran too.  The line offset (yoff)
// is made by the reconstruction: a ramp of 2 pi yoff / ndx per line moves
// the image by yoff * npix / ndx pixels (F / ndx mm per pixel of the shift),
// the way the transform along the lines runs: -yoff, +yoff under imtran.
#include "placement.h"

#include "datatypes.h"
#include "epiparams.h"
#include "frames.h"
#include "params.h"
#include "spiral.h"
#include "swparams.h"

namespace {

// The field of view in mm, as the extents compute it.
float field_mm() { return 10.0f * gfov; }

}  // namespace

// The grid that the run grids on: the range check runs before the run's
// ngrid is set from it.
double spiral_shift_bound() { return spiral_grid_size() / 2.0; }

ImagePlace image_place() {
  ImagePlace at;
  const float fov = field_mm();
  at.first = xoff;
  at.second = yoff;
  if (is_spiral()) {
    // Both sizes are powers of 2 (check_limits), so the ratio is exact and a
    // run without -npix and -zoomf keeps pixel = fov / npix to the bit.
    const float covered = fov * zoomf * (static_cast<float>(npix) / static_cast<float>(rawimsize));
    at.pixel = covered / static_cast<float>(npix);
    at.half = covered / 2.0f - at.pixel / 2.0f;
    if (imtran) at.first = -xoff;
    return at;
  }
  at.pixel = fov / static_cast<float>(npix);
  at.half = fov / 2.0f - at.pixel / 2.0f;
  if (is_type(DataType::epi_2d) && epi != nullptr) {
    const float per_sample = static_cast<float>(npix) / static_cast<float>(epi->ndx);
    if (xoff != 0.0f) at.first = xoff * per_sample;
    if (yoff != 0.0f) at.second = yoff * per_sample;
  }
  if (is_type(DataType::spin_warp) && sw != nullptr) {
    // first: the carried readout offset, xoff as the header states it.
    if (yoff != 0.0f) {
      at.second = yoff * (static_cast<float>(npix) / static_cast<float>(sw->ndx));
      if (!imtran) at.second = -at.second;
    }
  }
  return at;
}

ShiftUse shift_use(ShiftAxis a) {
  ShiftUse use;
  const double fov = field_mm();
  switch (data_type()) {
    case DataType::spiral_2d:
    case DataType::spiral_3d:
      // The extents' pixel, F * zoomf / S in single precision.
      use.mm = static_cast<double>(field_mm() * zoomf / static_cast<float>(rawimsize));
      use.grid = spiral_grid_size();
      use.wrap = spiral_shift_bound();
      break;
    case DataType::epi_2d:
      if (epi != nullptr) use.mm = fov / epi->ndx;
      break;
    case DataType::spin_warp:
      if (sw == nullptr) break;
      if (a == ShiftAxis::x) {
        // The carried readout offset, in the image's pixels (of the matrix
        // that init_sw will choose).
        use.mm = fov / sw_matrix_size(sw->ndx, sw->xoscan, sw->ndy, sw->oscan);
      } else {
        use.mm = fov / sw->ndx;
      }
      break;
  }
  return use;
}
