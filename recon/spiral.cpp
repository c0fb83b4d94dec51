// Spiral drivers: multi-slice 2D spirals (reconstruction type 0) and stacks
// of spirals (type 2).  Each walks the selected slices (or kz planes),
// echoes, repetitions and coils, has one image gridded and transformed and
// writes it, per coil or combined as the root of the sum of squares.
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "checks.h"
#include "fftc.h"
#include "frames.h"
#include "outputs.h"
#include "params.h"
#include "rawio.h"
#include "spiral.h"
#include "write_image.h"

int zshots, kzzig;

namespace {

// 3D coil sums of squares, plane-major: [x][y] of kz plane z at float
// (z*npix + x)*npix + y.
std::vector<float> img3d;

// The text dumps of -saveraw, created after the run's checks so that a
// refused run writes none.  Each is written under a temporary name; both are
// put in place together when the reconstruction is complete and the
// raw-data dump is closed (close_dump).
void open_dumps() {
  if (saveraw != 1) return;
  myfile2 = create_dump(kTrajectoryDump);
  for (int i = 0; i < nsamp; ++i)
    std::fprintf(myfile2, "%f %f\n", double{Kx[i]}, double{Ky[i]});
  finish_dump(myfile2, kTrajectoryDump);
  myfile3 = create_dump(kRawDump);
}

void close_dump() {
  if (saveraw != 1) return;
  if (myfile3 != nullptr) finish_dump(myfile3, kRawDump);
  place_dumps();
}

void seek_to(std::int64_t pos) { fseeko(fin, static_cast<off_t>(pos), SEEK_SET); }

// A position beyond the 64-bit range (-1) is in no file.
std::int64_t checked_position(std::int64_t pos) {
  if (pos < 0) short_of_data();
  return pos;
}

}  // namespace

int kz_plane(int e, int s) {
  const int hz = nslc / 2;
  if (kzzig == 1) {
    int z = hz;
    for (int k = 1; k <= e; ++k) z += (1 - 2 * (k % 2)) * k;
    return z;
  }
  if (kzpat <= 1) {
    const int sign = s % 2 == 0 ? 1 : -1;
    return hz + sign * ((s + 1) / 2) + e * sign * (zshots / 2);
  }
  return s + e * zshots;
}

void spiral2d() {
  init();
  std::printf("done with init\n");
  check_run_plan();
  open_dumps();
  int navflag = 0;
  for (isl = isl1; isl < isl2; ++isl) {
    offset = checked_position(frame_offset2d(isl, 0, 0, 0, 0));
    seek_to(offset);
    if (debug) std::printf("offset for slice %i = %lld \n", isl, static_cast<long long>(offset));
    if (domaxwell) maxwell();
    if (navc) {
      navflag = navcor(-1);
      seek_to(offset);
    }
    if (bmapflag != 0) {
      b0map();
      seek_to(offset);
    }
    if (bmapflag >= 2) continue;
    for (iech = 0; iech < necho; ++iech) {
      if (printflag > 0) std::printf("Slice %d    echo %d\n", isl + 1, iech + 1);
      for (ifr = 0; ifr < nf2do; ++ifr) {
        for (iusecoil = 0; iusecoil < usencoil; ++iusecoil) {
          icoil = coilarray[iusecoil];
          seek_to(checked_position(frame_offset2d(isl, iech, 0, ifr, icoil)));
          load_ft(navflag, iech);
          ft2d();
          write_coil(&imgcomb[0][0], kImgMax, npix);
        }
        if (printflag > 1) std::printf("\n");
      }
    }
  }
  close_dump();
}

void spiral3d() {
  init();
  std::printf("done with init\n");
  outscale = static_cast<float>(0.1 * double{outscale});
  nzout = kz_planes3d();
  check_run_plan();
  open_dumps();

  const std::size_t fr = static_cast<std::size_t>(rhfrsize);
  const std::size_t nz = static_cast<std::size_t>(nzout);
  const std::size_t np = static_cast<std::size_t>(npix);
  // At most INT_MAX values: the run's checks refuse larger kz stacks.
  const std::size_t bufvals = 2 * nz * fr * static_cast<std::size_t>(nl);
  const std::size_t pairs = static_cast<std::size_t>(shot_samples3d());  // one echo train
  std::vector<std::int16_t> shot(2 * pairs, 0);
  kz_views.values.assign(bufvals, 0.0f);
  img3d.assign(nz * np * np, 0.0f);

  zshots = nslc / etl;
  kzzig = etl == nslc && kzpat == 1 ? 1 : 0;
  const std::size_t viewvals = 2 * nz * fr;

  for (ifr = 0; ifr < nf2do; ++ifr) {
    for (iusecoil = 0; iusecoil < usencoil; ++iusecoil) {
      icoil = coilarray[iusecoil];
      for (int v = 0; v < nl; ++v) {
        // Every plane starts at zero, so planes that no echo reaches hold
        // no data of an earlier coil or repetition.
        float* view = kz_views.values.data() + static_cast<std::size_t>(v) * viewvals;
        std::fill(view, view + viewvals, 0.0f);
        for (int s = 0; s < zshots; ++s) {
          const std::int64_t pos = shot_offset3d(ifr, v, s, icoil);
          if (read_samples(fin, checked_position(pos), shot.data(), pairs) < pairs) short_of_data();
          for (int e = 0; e < etl; ++e) {
            const int z = kz_plane(e, s);
            if (z < 0 || z >= nzout) continue;
            float* plane = view + static_cast<std::size_t>(z) * 2 * fr;
            const std::int16_t* src = shot.data() + static_cast<std::size_t>(e) * 2 * fr;
            for (std::size_t k = 0; k < 2 * fr; ++k) plane[k] = src[k];
          }
        }
        fftc_many(view, nzout, 2 * rhfrsize, -1, rhfrsize, 2);  // along z, every sample at once
      }
      for (isl = 0; isl < nzout; ++isl) {
        kz_views.plane = isl;
        load_ft(0, 0);
        ft2d();
        write_coil(img3d.data() + static_cast<std::size_t>(isl) * np * np, npix, npix);
      }
    }
  }
  close_dump();
}
