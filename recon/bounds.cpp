// The raw data that the run's selection reads.
#include "bounds.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "datatypes.h"
#include "epiparams.h"
#include "failure.h"
#include "frames.h"
#include "params.h"
#include "swparams.h"

namespace {

int max_coil() {
  int m = 0;
  for (int i = 0; i < usencoil; ++i) m = std::max(m, coilarray[static_cast<std::size_t>(i)]);
  return m;
}

// End (exclusive) of the raw data that the images of slices isl1 .. s2 - 1,
// repetitions 0 .. r2 - 1 of receiver `coil` read, with the reads of the
// corrections; -1 when it lies beyond the 64-bit range.
std::int64_t data_end(int s2, int r2, int coil) {
  const std::int64_t read = read_bytes();
  if (read < 0) return -1;
  Checked64 c;
  std::int64_t end = 0;
  switch (data_type()) {
    case DataType::spiral_2d: {
      if (bmapflag < 2) {
        const std::int64_t f = frame_offset2d(s2 - 1, necho - 1, nl - 1, r2 - 1, coil);
        if (f < 0) return -1;
        end = c.add({f, read});
      }
      // The navigator references and the field map read repetition 1 of
      // every interleave, echo 0, of the slice in receiver 0.
      if (navc || bmapflag != 0) {
        const std::int64_t f = frame_offset2d(s2 - 1, 0, nl - 1, 1, 0);
        if (f < 0) return -1;
        end = std::max(end, c.add({f, read}));
      }
      break;
    }
    case DataType::spiral_3d: {
      // The last echo train of the repetition: last interleave, last shot.
      const std::int64_t f = shot_offset3d(r2 - 1, nl - 1, nslc / etl - 1, coil);
      if (f < 0) return -1;
      end = c.add({f, read});
      break;
    }
    case DataType::epi_2d: {
      const std::int64_t f =
          epi_frame_offset(*epi, s2 - 1, epi->necho - 1, r2 - 1, coil, epi->nl - 1);
      if (f < 0) return -1;
      end = c.add({f, read});
      break;
    }
    case DataType::spin_warp: {
      const std::int64_t f =
          sw_block_offset(*sw, s2 - 1, r2 - 1, coil, sw->shots - 1, sw->phases - 1);
      if (f < 0) return -1;
      end = c.add({f, read});
      break;
    }
    default: return -1;
  }
  return c.overflow() ? -1 : end;
}

// The reads of slices up to s2 and repetitions up to r2 stay inside the
// file and, with several receivers, inside each receiver's own data.
bool fits(int s2, int r2, std::int64_t size) {
  const std::int64_t end = data_end(s2, r2, max_coil());
  if (end < 0 || end > size) return false;
  if (ncoil > 1) {
    const std::int64_t first = data_end(s2, r2, 0), per = receiver_bytes();
    if (first < 0 || per < 0 || first - RDB_HEADER_SIZE_BYTES > per) return false;
  }
  return true;
}

// Largest n in [lo, hi] with ok(n), given that ok is monotonic (true up to
// some n); lo - 1 when none.
int largest(int lo, int hi, const std::function<bool(int)>& ok) {
  int good = lo - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (ok(mid)) {
      good = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return good;
}

}  // namespace

int file_repetitions() {
  switch (data_type()) {
    case DataType::epi_2d: return epi->reps;
    case DataType::spin_warp: return sw->reps;
    default: return reps;
  }
}

// Size of the raw file (opened as a regular file); 0 when it cannot be
// told, so that every selection is short of data.
std::int64_t raw_file_size() {
  struct stat st{};
  if (fin == nullptr || fstat(fileno(fin), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

void check_data() {
  const std::int64_t size = raw_file_size();
  if (fits(isl2, nf2do, size)) return;

  const std::int64_t need = data_end(isl2, nf2do, max_coil());
  const std::int64_t first = data_end(isl2, nf2do, 0), per = receiver_bytes();
  std::fflush(stdout);
  std::fputs("Short of data!\n", stderr);
  if (need < 0) {
    std::fprintf(stderr, "The selected images would need raw data beyond any file size; "
                         "the file holds %lld bytes.\n",
                 static_cast<long long>(size));
  } else if (need > size) {
    std::fprintf(stderr, "The selected images need %lld bytes of raw data; the file holds %lld bytes.\n",
                 static_cast<long long>(need), static_cast<long long>(size));
  } else {
    std::fprintf(stderr,
                 "The selected images need %lld bytes of each receiver's data; the header gives "
                 "each receiver %lld bytes.\n",
                 static_cast<long long>(first - RDB_HEADER_SIZE_BYTES), static_cast<long long>(per));
  }
  const int r = largest(1, nf2do - 1, [&](int n) { return fits(isl2, n, size); });
  if (r >= 1) std::fprintf(stderr, "-reps %d would reconstruct the repetitions that the file holds.\n", r);
  if (!is_3d()) {
    const int s = largest(isl1 + 1, isl2 - 1, [&](int n) { return fits(n, nf2do, size); });
    if (s > isl1) std::fprintf(stderr, "-sl2 %d would reconstruct the slices that the file holds.\n", s);
  }
  fail_exit();
}
