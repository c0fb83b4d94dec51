// Where the frames of the raw file lie (EPI, spin-warp, 2D and 3D spiral
// data), and the geometry checks those positions rest on (frames.cpp): used
// by the reconstruction drivers, the gridding, the corrections and the data
// bounds of the run's checks, which take every read position from here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// The parameter blocks of the EPI and spin-warp runs (epiparams.h, swparams.h).
struct EpiParams;
struct SwParams;

// 64-bit products and sums of counts that come from the raw header; a step
// that leaves the 64-bit range marks the result as overflowed (a position
// that no file can have) instead of wrapping.  A product with a zero factor
// is 0 however large the others are, so a term such as coil 0 times a huge
// coil stride stays valid.
class Checked64 {
 public:
  std::int64_t mul(std::initializer_list<std::int64_t> factors) {
    for (std::int64_t f : factors)
      if (f == 0) return 0;
    std::int64_t r = 1;
    for (std::int64_t f : factors) overflow_ |= __builtin_mul_overflow(r, f, &r);
    return r;
  }
  std::int64_t add(std::initializer_list<std::int64_t> terms) {
    std::int64_t r = 0;
    for (std::int64_t t : terms) overflow_ |= __builtin_add_overflow(r, t, &r);
    return r;
  }
  bool overflow() const { return overflow_; }

 private:
  bool overflow_ = false;
};

// Matrix size of an EPI record: the smallest power of 2 (at least 2) that
// holds ndx and ndy.
int epi_matrix_size(int ndx, int ndy);

// Why an EPI record cannot be reconstructed safely (empty when it can):
// counts below 1, a matrix larger than the output image, reference lines or
// data lines beyond the end of the frame.  The slices, echoes and
// repetitions are the header read's, which bounds them; they are not checked
// again here (nor the phases of a spin-warp record).
std::string epi_geometry_error(const EpiParams& e);

// Byte offset of the frame of (slice, echo, rep, coil, shot) in the raw file;
// -1 when it lies beyond the 64-bit range.
std::int64_t epi_frame_offset(const EpiParams& e, int slice, int echo, int rep, int coil,
                              int shot);

// Matrix size of a spin-warp record: the smallest power of 2 (at least 2)
// with room for ndx - xoscan samples after the echo centre and ndy - oscan
// lines after the k-space centre.
int sw_matrix_size(int ndx, int xoscan, int ndy, int oscan);

// Why a spin-warp record cannot be reconstructed safely (empty when it can).
std::string sw_geometry_error(const SwParams& s);

// Byte offset of the shot block of (slice, rep, coil, shot, phase) in the raw
// file; -1 when it lies beyond the 64-bit range.
std::int64_t sw_block_offset(const SwParams& s, int slice, int rep, int coil, int shot,
                             int phase);

// Spiral data (reconstruction types 0 and 2) follow the header of H =
// RDB_HEADER_SIZE_BYTES bytes in frames of rhfrsize samples, 4 bytes a
// sample (int16 real and imaginary parts); each receiver's data follow the
// previous receiver's.  With S = nslc, E = rhnecho, L = nl, P = nprep:
//
// 2D: the frame of slice s, echo e, interleave v, repetition r, receiver c
// begins at byte
//   H + (c*rhnframes*S*E + s*E + e + g*S*E) * rhfrsize*4,  where
//   g = v + r*L                        (loop mode 0)
//   g = r%P + v*P + (r/P)*L*P          (loop mode 1: repetitions in groups of P)
// so consecutive interleaves of a slice and echo lie S*E (loop mode 1:
// P*S*E) frames apart.
//
// 3D: each shot reads an echo train of etl consecutive frames, and Z =
// nslc/etl shots cover the kz planes of one interleave.  The train of
// repetition r, interleave v, shot s, receiver c begins at byte
//   H + (c*S*L*reps + ((r/P)*L*Z*P + r%P)*etl + (Z*v + s)*P*etl) * rhfrsize*4.
//
// Every product and sum is taken in 64 bits (Checked64); a position beyond
// the 64-bit range is returned as -1, which no file has.

// Byte offset of the 2D frame of (slice, echo, interleave, repetition) of
// receiver `coil`; -1 when it lies beyond the 64-bit range.
std::int64_t frame_offset2d(int slice, int echo, int view, int rep, int coil);

// Bytes from the end of a 2D frame to the frame of the next interleave of
// the same slice, echo, repetition and receiver; -1 when the distance lies
// beyond the 64-bit range (a distance is a whole number of 4-byte samples,
// so -1 is never one).
std::int64_t interleave_skip2d();

// Byte offset of the 3D echo train of (repetition, interleave, shot) of
// receiver `coil`; -1 when it lies beyond the 64-bit range.
std::int64_t shot_offset3d(int rep, int view, int shot, int coil);

// Complex samples (4 bytes each) of one read from the positions above: an
// EPI frame (frsize), a spin-warp shot block (vpshot views of ndx samples),
// a 3D echo train (etl frames of rhfrsize samples).
std::int64_t epi_frame_samples(const EpiParams& e);
std::int64_t sw_block_samples(const SwParams& s);
std::int64_t shot_samples3d();
// kz planes of spiral 3D data after zero filling: nslc rounded up to a power
// of 2 (at most twice the longest kz transform).
int kz_planes3d();

// Bytes of one read of the data type from the positions above: a 2D frame, a
// 3D echo train, an EPI frame or a spin-warp shot block; -1 for another type
// or beyond the 64-bit range.
std::int64_t read_bytes();

// Bytes of one receiver's data, the distance from one receiver's data to the
// next; -1 when it leaves the 64-bit range.
std::int64_t receiver_bytes();
// Bytes of the whole sample data that the header describes (every
// receiver's); -1 when a count is below 1 or the size leaves the 64-bit range.
std::int64_t described_data_bytes();
