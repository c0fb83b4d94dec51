// Positions of the frames in the raw file (EPI, spin-warp, 2D and 3D spiral
// data) and the geometry checks of the EPI and spin-warp records.
#include "frames.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "datatypes.h"
#include "epiparams.h"
#include "fftc.h"
#include "params.h"
#include "shell.h"
#include "swparams.h"

int epi_matrix_size(int ndx, int ndy) {
  int n = 2;
  while (n < ndx || n < ndy) n *= 2;
  return n;
}

namespace {

// A count of an EPI or spin-warp record and the least value it may take.
struct Least {
  const char* name;
  int value;
  int least;  // 1 (a count of things) or 0 (a count that may be none)
};

// The refusal of the first value below its least ("ndx = 0, must be at
// least 1", "skip = -1, must not be negative"); empty when none is.
std::string first_below(std::initializer_list<Least> values) {
  for (const Least& v : values)
    if (v.value < v.least)
      return v.least == 0 ? strprintf("%s = %d, must not be negative", v.name, v.value)
                          : strprintf("%s = %d, must be at least %d", v.name, v.value, v.least);
  return {};
}

// Loop mode 1 reads the repetitions in groups of nprep.
std::string loop_group_error(int loopmode, int nprep) {
  if (loopmode == 1 && nprep < 1)
    return strprintf("nprep = %d in loop mode 1, must be at least 1", nprep);
  return {};
}

}  // namespace

std::string epi_geometry_error(const EpiParams& e) {
  for (const std::string& why :
       {first_below({{"ndx", e.ndx, 1}, {"ndy", e.ndy, 1}, {"nl", e.nl, 1}, {"frsize", e.frsize, 1}}),
        loop_group_error(e.loopmode, e.nprep), first_below({{"skip", e.skip, 0}, {"oscan", e.oscan, 0}})})
    if (!why.empty()) return why;
  if (e.ndx > kImgMax || e.ndy > kImgMax)
    return strprintf("ndx = %d, ndy = %d: the image matrix holds at most %d", e.ndx, e.ndy,
                     kImgMax);
  const std::int64_t linelen = std::int64_t{e.ndx} + e.skip;
  // The two reference lines are read whole from acquired line oscan on.
  const std::int64_t ref_end = (std::int64_t{e.oscan} + 2) * linelen;
  if (ref_end > e.frsize)
    return strprintf("reference lines %d and %lld of %s end at sample %lld, "
                     "beyond the frame of %s",
                     e.oscan, static_cast<long long>(e.oscan) + 1,
                     counted(linelen, "sample", "samples").c_str(), static_cast<long long>(ref_end),
                     counted(e.frsize, "sample", "samples").c_str());
  // Last acquired line that holds a data line.
  const std::int64_t last = e.ndy - 1 > e.oscan ? e.ndy : e.ndy - 1;
  const std::int64_t data_end = last * linelen + e.skip / 2 + e.ndx;
  if (data_end > e.frsize)
    return strprintf("%s of %s (kept %d, skip %d) need %s, beyond the frame of %s",
                     counted(e.ndy, "data line", "data lines").c_str(),
                     counted(linelen, "sample", "samples").c_str(), e.ndx, e.skip,
                     counted(data_end, "sample", "samples").c_str(),
                     counted(e.frsize, "sample", "samples").c_str());
  return {};
}

std::int64_t epi_frame_offset(const EpiParams& e, int slice, int echo, int rep, int coil,
                              int shot) {
  const std::int64_t fr = e.frsize, ns = e.nslc, ne = e.necho, shots = e.nl;
  Checked64 c;
  std::int64_t g, shot_term;  // g in frames
  if (e.loopmode == 1) {
    const std::int64_t np = e.nprep;
    g = c.mul({c.add({rep % np, c.mul({rep / np, shots, np})}), ns, ne});
    shot_term = c.mul({shot, np, ns, ne, fr, 4});
  } else {
    g = c.mul({rep, shots, ns, ne});
    shot_term = c.mul({shot, ns, ne, fr, 4});
  }
  const std::int64_t pos =
      c.add({e.headoffset, c.mul({slice, ne, fr, 4}), c.mul({c.add({echo, g}), fr, 4}),
             c.mul({coil, e.reps, fr, ns, ne, 4}), shot_term});
  return c.overflow() ? -1 : pos;
}

int sw_matrix_size(int ndx, int xoscan, int ndy, int oscan) {
  const std::int64_t need_x = 2 * (std::int64_t{ndx} - xoscan);
  const std::int64_t need_y = 2 * (std::int64_t{ndy} - oscan);
  int n = 2;
  while ((n < need_x || n < need_y) && n <= kMaxFft) n *= 2;
  return n;
}

std::string sw_geometry_error(const SwParams& s) {
  if (std::string why = first_below({{"ndx", s.ndx, 1}, {"ndy", s.ndy, 1}, {"shots", s.shots, 1}});
      !why.empty())
    return why;
  if (s.shots > s.ndy)
    return strprintf("shots = %d exceeds the %s of an image", s.shots,
                     counted(s.ndy, "view", "views").c_str());
  for (const std::string& why :
       {loop_group_error(s.loopmode, s.nprep),
        first_below({{"xoscan", s.xoscan, 0}, {"oscan", s.oscan, 0}})})
    if (!why.empty()) return why;
  if (2 * (std::int64_t{s.ndx} - s.xoscan) > kImgMax || 2 * (std::int64_t{s.ndy} - s.oscan) > kImgMax)
    return strprintf("ndx - xoscan = %lld, ndy - oscan = %lld: the image matrix holds at most %d "
                     "after the centre",
                     static_cast<long long>(std::int64_t{s.ndx} - s.xoscan),
                     static_cast<long long>(std::int64_t{s.ndy} - s.oscan), kImgMax / 2);
  const int n = sw_matrix_size(s.ndx, s.xoscan, s.ndy, s.oscan);
  if (s.xoscan > n / 2)
    return strprintf("xoscan = %d exceeds half the matrix size %d", s.xoscan, n);
  if (s.oscan > n / 2) return strprintf("oscan = %d exceeds half the matrix size %d", s.oscan, n);
  return {};
}

std::int64_t sw_block_offset(const SwParams& s, int slice, int rep, int coil, int shot,
                             int phase) {
  Checked64 c;
  std::int64_t g, shot_term;
  if (s.loopmode == 1) {
    const std::int64_t np = s.nprep;
    g = c.mul({c.add({rep % np, c.mul({rep / np, s.shots, np})}), s.phases, s.nslc, s.vpshot,
               s.ndx, 4});
    shot_term = c.mul({shot, np, s.phases, s.nslc, s.vpshot, s.ndx, 4});
  } else {
    g = c.mul({rep, s.shots, s.phases, s.nslc, s.vpshot, s.ndx, 4});
    shot_term = c.mul({shot, s.phases, s.nslc, s.vpshot, s.ndx, 4});
  }
  // Phase p lies p*nslc blocks into the shot, after the slices of the
  // phases before it.
  const std::int64_t pos =
      c.add({s.headoffset, c.mul({c.add({slice, c.mul({phase, s.nslc})}), s.vpshot, s.ndx, 4}), g,
             c.mul({coil, s.ndx, s.ndy, s.reps, s.nslc, s.phases, 4}), shot_term});
  return c.overflow() ? -1 : pos;
}

std::int64_t frame_offset2d(int slice, int echo, int view, int rep, int coil) {
  const std::int64_t E = rhnecho, S = nslc, L = nl;
  Checked64 c;
  std::int64_t g;
  if (loopmode == 1) {
    const std::int64_t P = nprep;
    g = c.add({rep % P, c.mul({view, P}), c.mul({rep / P, L, P})});
  } else {
    g = c.add({view, c.mul({rep, L})});
  }
  const std::int64_t frame = c.add({c.mul({slice, E}), echo, c.mul({g, S, E})});
  const std::int64_t pos = c.add({RDB_HEADER_SIZE_BYTES, c.mul({frame, rhfrsize, 4})});
  // The receivers' data follow one another, rhnframes frames of each slice
  // and echo apiece.
  const std::int64_t coil_term = c.mul({coil, std::int64_t{rhfrsize} * 4, rhnframes, S, E});
  const std::int64_t at = c.add({coil_term, pos});
  return c.overflow() ? -1 : at;
}

std::int64_t interleave_skip2d() {
  Checked64 c;
  // Interleaves lie E*S frames apart, or E*P*S in loop mode 1; one frame
  // has been read.
  const std::int64_t k = loopmode == 1 ? c.mul({rhnecho, nprep}) : rhnecho;
  const std::int64_t skip = c.mul({c.add({c.mul({k, nslc, 4}), -4}), rhfrsize});
  return c.overflow() ? -1 : skip;
}

std::int64_t shot_offset3d(int rep, int view, int shot, int coil) {
  const std::int64_t frame = std::int64_t{rhfrsize} * 4, L = nl, P = nprep, Z = nslc / etl;
  Checked64 c;
  const std::int64_t train = c.mul({c.add({c.mul({rep / P, L, Z, P}), rep % P}), etl, frame});
  const std::int64_t pos =
      c.add({RDB_HEADER_SIZE_BYTES, train, c.mul({coil, frame, nslc, L, reps}),
             c.mul({c.add({c.mul({Z, view}), shot}), P, etl, frame})});
  return c.overflow() ? -1 : pos;
}

std::int64_t epi_frame_samples(const EpiParams& e) { return e.frsize; }

std::int64_t sw_block_samples(const SwParams& s) { return std::int64_t{s.vpshot} * s.ndx; }

std::int64_t shot_samples3d() { return std::int64_t{etl} * rhfrsize; }

int kz_planes3d() {
  int n = 1;
  if (nslc > 1)
    while (n < nslc && n <= kMaxFft) n *= 2;
  return n;
}

std::int64_t read_bytes() {
  Checked64 c;
  std::int64_t n = -1;
  switch (data_type()) {
    case DataType::spiral_2d: n = c.mul({rhfrsize, 4}); break;
    case DataType::spiral_3d: n = c.mul({shot_samples3d(), 4}); break;
    case DataType::epi_2d: n = c.mul({epi_frame_samples(*epi), 4}); break;
    case DataType::spin_warp: n = c.mul({sw_block_samples(*sw), 4}); break;
    default: break;
  }
  return c.overflow() ? -1 : n;
}

namespace {

// The header counts whose product, times 4 bytes, is one receiver's data.
std::array<std::int64_t, 5> receiver_counts() {
  switch (data_type()) {
    case DataType::spiral_2d: return {rhfrsize, rhnframes, nslc, rhnecho, 1};
    case DataType::spiral_3d: return {rhfrsize, nslc, nl, reps, 1};
    case DataType::epi_2d: return {epi->reps, epi->frsize, epi->nslc, epi->necho, 1};
    case DataType::spin_warp: return {sw->ndx, sw->ndy, sw->reps, sw->nslc, sw->phases};
    default: return {0, 0, 0, 0, 0};
  }
}

}  // namespace

// Bytes of one receiver's data (the distance from one receiver to the next).
std::int64_t receiver_bytes() {
  const std::array<std::int64_t, 5> n = receiver_counts();
  Checked64 c;
  const std::int64_t bytes = c.mul({n[0], n[1], n[2], n[3], n[4], 4});
  return c.overflow() ? -1 : bytes;
}

// Bytes of the whole sample data that the header describes (every
// receiver's); -1 when a count is below 1 or the size leaves the 64-bit range.
std::int64_t described_data_bytes() {
  const std::array<std::int64_t, 5> n = receiver_counts();
  if (ncoil < 1 || std::any_of(n.begin(), n.end(), [](std::int64_t v) { return v < 1; })) return -1;
  Checked64 c;
  const std::int64_t bytes = c.mul({receiver_bytes(), ncoil});
  return c.overflow() || bytes < 0 ? -1 : bytes;
}
