// The prescription (first and last slice centres) from the raw header.
#include <cmath>
#include <cstdio>

#include "numeric.h"
#include "rawlayout.h"
#include "rdbfields.h"
#include "readrx.h"
#include "shell.h"

namespace {
// Largest distance from the isocentre, in mm, that an end value of the
// prescription may have: 100 m, far beyond any scanner.
constexpr double kMaxRxEnd = 1e5;

// Why the end `p.end`, a coordinate of which lies beyond kMaxRxEnd or is not
// a number, is dropped: sets p.dropped and p.dropped_on.  `step` is the move
// from the first slice's centre along the normal.
void decide_dropped_end(Prescription& p, const double* step) {
  using Cause = Prescription::EndDropped;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(p.centre[i]) > kMaxRxEnd) {
      p.dropped = Cause::centre;
      p.dropped_on = i;
      return;
    }
  // The series' axis first: its end is the centre moved by the scan
  // locations' span, whatever the normal, as long as the normal has a
  // component there.
  const int order[3] = {p.axis, (p.axis + 1) % 3, (p.axis + 2) % 3};
  for (const int i : order) {
    if (std::fabs(p.end[i]) <= kMaxRxEnd) continue;
    p.dropped_on = i;
    const bool unusable =
        !std::isfinite(step[i]) || (i != p.axis && std::fabs(step[i]) > kMaxRxEnd);
    p.dropped = unusable ? Cause::normal : Cause::span;
    return;
  }
}

}  // namespace

// The end values move the first slice's centre along the slice normal until
// its coordinate on the series' axis letter has changed by last - first scan
// location.
Prescription prescription_from_header(const std::vector<unsigned char>& header) {
  const LeBytes h(header);
  Prescription p;
  using rdb::kFixed;
  p.letter = rdb::read(h, kFixed.letter);
  p.first_loc = rdb::read(h, kFixed.first_loc);
  p.last_loc = rdb::read(h, kFixed.last_loc);
  double* c = p.centre;
  for (int i = 0; i < 3; ++i) {
    c[i] = rdb::read(h, kFixed.center[i]);
    p.normal[i] = rdb::read(h, kFixed.normal[i]);
  }
  switch (p.letter) {
    case 'R': case 'L': p.axis = 0; break;
    case 'A': case 'P': p.axis = 1; break;
    case 'S': case 'I': p.axis = 2; break;
    default: break;
  }
  const double d = p.last_loc - p.first_loc;
  double step[3] = {0, 0, 0};
  if (p.axis >= 0) {
    for (int i = 0; i < 3; ++i) {
      step[i] = d * p.normal[i] / p.normal[p.axis];
      p.end[i] = c[i] + step[i];
    }
    // An end beyond any scanner (inf, nan or an absurd distance) would reach
    // the notes: it is dropped, and why is kept for the report.
    bool beyond = false;
    for (int i = 0; i < 3; ++i) beyond = beyond || !(std::fabs(p.end[i]) <= kMaxRxEnd);
    if (beyond) {
      decide_dropped_end(p, step);
      step[0] = step[1] = step[2] = 0;
    }
  }
  float* v = p.values;
  v[0] = to_float(-c[0]);
  v[1] = to_float(-(c[0] + step[0]));
  v[2] = to_float(-c[1]);
  v[3] = to_float(-(c[1] + step[1]));
  v[4] = to_float(c[2]);
  v[5] = to_float(c[2] + step[2]);
  return p;
}

std::string rx_corners(const float* v) {
  auto lr = [](float x) { return x >= 0 ? 'L' : 'R'; };
  auto pa = [](float x) { return x >= 0 ? 'P' : 'A'; };
  auto si = [](float x) { return x >= 0 ? 'S' : 'I'; };
  return strprintf("Start:\t%c%0.1f\t%c%0.1f\t%c%0.1f\nEnd:\t%c%0.1f\t%c%0.1f\t%c%0.1f\n",
                   lr(v[0]), std::fabs(v[0]), pa(v[2]), std::fabs(v[2]), si(v[4]),
                   std::fabs(v[4]), lr(v[1]), std::fabs(v[1]), pa(v[3]), std::fabs(v[3]),
                   si(v[5]), std::fabs(v[5]));
}

void print_prescription(const Prescription& p) {
  if (p.axis < 0)
    std::printf("Axis letter code %d of the series record is not R, L, A, P, S or I: "
                "end values set to the start values\n",
                p.letter);
  using Cause = Prescription::EndDropped;
  static constexpr char kAxes[] = {'R', 'A', 'S'};
  switch (p.dropped) {
    case Cause::kept: break;
    case Cause::centre:
      // Every coordinate of the centre that lies beyond 100 m is named.
      for (int i = 0; i < 3; ++i)
        if (std::fabs(p.centre[i]) > kMaxRxEnd)
          std::printf("The first slice's centre lies more than 100 m from the isocentre (centre "
                      "%c %.9g mm): end values set to the start values\n",
                      kAxes[i], p.centre[i]);
      break;
    case Cause::span:
      std::printf("The scan locations %.9g to %.9g mm move the slice centre along the slice "
                  "normal on axis %c from %.9g mm to %.9g mm, more than 100 m from the "
                  "isocentre: end values set to the start values\n",
                  p.first_loc, p.last_loc, kAxes[p.dropped_on], p.centre[p.dropped_on],
                  p.end[p.dropped_on]);
      break;
    case Cause::normal:
      std::printf("The slice normal has no usable component on the series' axis %c: "
                  "end values set to the start values\n",
                  p.letter);
      break;
  }
  std::printf("norm_R= %5.4f, norm_A=%5.4f, norm_S=%5.4f\n", p.normal[0], p.normal[1],
              p.normal[2]);
  std::printf("---------------------------------\n");
  std::printf(" \tR/L\tA/P\tS/I\n");
  std::fputs(rx_corners(p.values).c_str(), stdout);
  std::printf("---------------------------------\n");
}
