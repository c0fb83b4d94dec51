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
// header's grid of 2 S cells as on one grown for a -npix window of a
// magnified field.  The column transform runs the other way under imtran,
// which mirrors the first index about the grid's centre: the shift along it
// comes out as -xoff.  The grid's image repeats every ngrid pixels: a kept
// pixel (within kept_radius of the centre, grid.cpp) first shows the far
// side of the repeat when the shift passes ngrid/2 less that radius, which
// bounds the shift along each axis.  -npix n keeps the n x n window about
// the grid's centre, which is pixel n/2 of every image, so the window adds
// no offset of its own.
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

// How one reconstruction places its images, the statement above in
// numbers: image_place and shift_use both read it.  Single precision where
// the extents compute in it.
struct Placement {
  float span = 0;   // mm the image covers along each index
  float pixel = 0;  // mm per image pixel: span / the image size
  // The header's shift along one image index (0: xoff along the first,
  // 1: yoff along the second).
  struct Axis {
    float factor = 1;      // image pixels the object moves per pixel of the shift
    double mm = 0;         // mm it moves per pixel of the shift
    bool reversed = false; // it moves against the shift (under the run's imtran)
    bool carried = false;  // the raw data carry the offset; else the reconstruction makes it
    // Where a shift of v puts the object, in image pixels from the centre.
    float offset(float v) const {
      const float m = v * factor;
      return reversed ? -m : m;
    }
  } axis[2];
  int grid = 0;     // the width of the grid the shift is made on (0: no grid)
  double kept = 0;  // how far from the centre the image keeps pixels, with a grid
};

Placement placement() {
  Placement p;
  const float fov = 10.0f * gfov;  // the field of view in mm, as the extents compute it
  switch (data_type()) {
    case DataType::spiral_2d:
    case DataType::spiral_3d: {
      // The header's image size is a power of 2, so a run without -zoomf
      // keeps pixel = fov / npix to the bit (and the window's size, a power
      // of 2 too, scales it exactly).
      p.pixel = fov * zoomf / static_cast<float>(rawimsize);
      p.span = p.pixel * static_cast<float>(npix);
      for (Placement::Axis& a : p.axis) a.mm = static_cast<double>(p.pixel);
      p.axis[0].reversed = imtran != 0;
      p.grid = spiral_grid_size();
      p.kept = kept_radius(npix);
      return p;
    }
    case DataType::epi_2d: {
      p.span = fov;
      if (epi == nullptr) return p;
      // The image size that the EPI set-up chooses (the range check of the
      // shift runs before it and reads only the millimetres).
      const int n = npix;
      p.pixel = fov / static_cast<float>(n);
      // Both ramps count in readout samples.
      for (Placement::Axis& a : p.axis) {
        a.factor = static_cast<float>(n) / static_cast<float>(epi->ndx);
        a.mm = double{fov} / epi->ndx;
      }
      return p;
    }
    case DataType::spin_warp: {
      p.span = fov;
      p.axis[0].carried = true;
      if (sw == nullptr) return p;
      const int n = sw_matrix_size(sw->ndx, sw->xoscan, sw->ndy, sw->oscan);
      p.pixel = fov / static_cast<float>(n);
      p.axis[0].mm = double{fov} / n;
      p.axis[1].factor = static_cast<float>(n) / static_cast<float>(sw->ndx);
      p.axis[1].mm = double{fov} / sw->ndx;
      p.axis[1].reversed = imtran == 0;
      return p;
    }
  }
  return p;
}

}  // namespace

ImagePlace image_place() {
  const Placement p = placement();
  ImagePlace at;
  at.pixel = p.pixel;
  at.half = p.span / 2.0f - p.pixel / 2.0f;
  at.first = p.axis[0].offset(xoff);
  at.second = p.axis[1].offset(yoff);
  return at;
}

ShiftUse shift_use(ShiftAxis a) {
  const Placement p = placement();
  ShiftUse use;
  use.mm = p.axis[a == ShiftAxis::x ? 0 : 1].mm;
  use.carried = p.axis[a == ShiftAxis::x ? 0 : 1].carried;
  use.grid = p.grid;
  use.kept = p.kept;
  return use;
}
