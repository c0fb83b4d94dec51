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
}  // namespace

// The end values move the first slice's centre along the slice normal until
// its coordinate on the series' axis letter has changed by last - first scan
// location.
Prescription prescription_from_header(const std::vector<unsigned char>& header) {
  const LeBytes h(header);
  Prescription p;
  using rdb::kFixed;
  p.letter = rdb::read(h, kFixed.letter);
  const double first = rdb::read(h, kFixed.first_loc);
  const double last = rdb::read(h, kFixed.last_loc);
  double c[3];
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
  const double d = last - first;
  double step[3] = {0, 0, 0};
  if (p.axis >= 0) {
    for (int i = 0; i < 3; ++i) step[i] = d * p.normal[i] / p.normal[p.axis];
    // A normal without a component on the letter's axis (0, or so small
    // that the end lies beyond any scanner) gives no end: it would reach
    // the notes as inf, nan or an absurd distance.
    for (int i = 0; i < 3; ++i)
      if (!(std::fabs(c[i] + step[i]) <= kMaxRxEnd)) p.no_end = true;
    if (p.no_end) step[0] = step[1] = step[2] = 0;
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
  if (p.no_end) {
    // A first slice centre that lies beyond 100 m itself gives no end, whatever
    // the normal: the line names the centre then, the normal otherwise.
    // The start values are the centre's R, A and S, the first two negated.
    static constexpr struct {
      int value;
      char axis;
      double sign;
    } kStarts[] = {{0, 'R', -1.0}, {2, 'A', -1.0}, {4, 'S', 1.0}};
    bool centre = false;
    for (const auto& s : kStarts) {
      const double at = s.sign * double{p.values[s.value]};
      if (std::fabs(at) <= kMaxRxEnd) continue;
      std::printf("The first slice's centre lies more than 100 m from the isocentre (centre %c "
                  "%.9g mm): end values set to the start values\n",
                  s.axis, at);
      centre = true;
    }
    if (!centre)
      std::printf("The slice normal has no usable component on the series' axis %c: "
                  "end values set to the start values\n",
                  p.letter);
  }
  std::printf("norm_R= %5.4f, norm_A=%5.4f, norm_S=%5.4f\n", p.normal[0], p.normal[1],
              p.normal[2]);
  std::printf("---------------------------------\n");
  std::printf(" \tR/L\tA/P\tS/I\n");
  std::fputs(rx_corners(p.values).c_str(), stdout);
  std::printf("---------------------------------\n");
}
