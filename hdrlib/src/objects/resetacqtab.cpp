// GERawHdr::resetAcqtab: rewrites the acquisition table of a single-pass 3D
// scan for a new slice count and slice zip factor.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

#include "hdrlib/rawhdr.h"
#include "hdrlib/registry.h"

namespace {

int refuse(const std::string& text) {
  std::cerr << "GERawHdr::resetAcqtab: " << text << std::endl;
  return -1;
}

using Vec3 = std::array<double, 3>;

// Coordinates of the three points of a slice in the slice's frame (O · p);
// coordinates a failed read did not deliver count as -1.
std::array<Vec3, 3> framePoints(const GEDataAcqTab& tab, const GEDataAcqTab::Mat3d& o, int slice) {
  std::array<Vec3, 3> c{};
  for (int k = 0; k < 3; ++k) {
    const std::vector<float> p = tab.point(&k, &slice);
    Vec3 pd{};
    for (size_t m = 0; m < 3; ++m) pd[m] = m < p.size() ? static_cast<double>(p[m]) : -1.0;
    for (int l = 0; l < 3; ++l) {
      double sum = 0.0;
      for (int m = 0; m < 3; ++m) sum += o[l][m] * pd[m];
      c[k][l] = sum;
    }
  }
  return c;
}

// A coordinate truncated toward zero to thousandths; false when the value is
// not finite or its thousandths do not fit an int.
bool toThousandths(float q, float& out) {
  const float scaled = 1000.0f * q;
  if (!std::isfinite(scaled) || scaled >= 2147483648.0f || scaled < -2147483648.0f) return false;
  out = static_cast<float>(static_cast<int>(scaled) / 1000.0);
  return true;
}

}  // namespace

int GERawHdr::resetAcqtab(const int* newSlices, const int* zip) {
  const int n = *newSlices;
  const int z = *zip;
  if ((rdbHdr.rhtype() & 0x40) == 0) return refuse("This data set is not 3D!");
  if (rdbHdr.rhnpasses() != 1) return refuse("More than 1 pass is not yet supported");
  if (mrImg.spacingBetweenScans() > 0) return refuse("The scan spacing is > 0!");
  if (z < 0) return refuse("The new zip factor must be >= 0!");
  if (n <= 0) return refuse("The new number of slices must be > 0!");
  // Slices beyond the table's room have no entry to rewrite: the entry
  // writers refuse them, so they are neither computed nor visited.
  const int entry = acqEntrySize(&acqTab.version);
  const int room = entry > 0 ? acqTab.byteLength() / entry : 0;
  const int written = std::min(n, room);

  const int oldN = rdbHdr.rhnslices();
  const float t0 = mrImg.sliceThickness();
  const float ratio = static_cast<float>(oldN) / static_cast<float>(n);
  const float pitch = (mrImg.spacingBetweenScans() + mrImg.sliceThickness()) * ratio;

  const int s0 = 0;
  const int s1 = 1;
  const GEDataAcqTab::Mat3d o = acqTab.sliceOrientation(&s0);
  for (const auto& row : o)
    for (double v : row)
      if (!std::isfinite(v)) return refuse("The slice orientation is not finite!");

  std::array<Vec3, 3> c0 = framePoints(acqTab, o, s0);
  const std::array<Vec3, 3> c1 = framePoints(acqTab, o, s1);
  double centre0 = 0.0;
  double centre1 = 0.0;
  for (int k = 0; k < 3; ++k) {
    centre0 += c0[k][2] / 3;
    centre1 += c1[k][2] / 3;
  }
  const int step = acqTab.sliceInPass(&s1) - acqTab.sliceInPass(&s0);
  const int dir = centre1 - centre0 > 0 ? 1 : -1;
  double base = centre0;
  if (z == 0) base = centre0 + 0.5 * dir * (pitch - t0);
  const int16_t rot = acqTab.rotation(&s0);
  const int16_t trans = acqTab.transpose(&s0);

  // Every new point is computed before anything is written, so a refusal
  // leaves the header as it was.
  std::vector<std::array<std::vector<float>, 3>> points(static_cast<size_t>(written));
  for (int s = 0; s < written; ++s) {
    for (int k = 0; k < 3; ++k) {
      c0[k][2] = static_cast<double>(pitch * static_cast<float>(dir * s)) + base;
      std::vector<float> w(3);
      for (int j = 0; j < 3; ++j) {
        float q = 0.0f;
        for (int l = 0; l < 3; ++l) q += static_cast<float>(c0[k][l] * o[l][j]);
        if (!toThousandths(q, w[j])) return refuse("The new slice positions are out of range!");
      }
      points[s][k] = std::move(w);
    }
  }

  const uint16_t slices16 = static_cast<uint16_t>(n);
  rdbHdr.setRhnslices(&slices16);
  if (z > 0) {
    const int16_t zip16 = static_cast<int16_t>(z);
    const float spacing = pitch - mrImg.sliceThickness();
    const int16_t group = static_cast<int16_t>(n / z);
    rdbHdr.setSliceZipFactor(&zip16);
    mrImg.setSpacingBetweenScans(&spacing);
    mrImg.setNumSlicesInGroup(&group);
  } else {
    const int16_t one = 1;
    const float zero = 0.0f;
    const int16_t group = static_cast<int16_t>(n);
    const int32_t perSlab = n;
    rdbHdr.setSliceZipFactor(&one);
    mrImg.setSliceThickness(&pitch);
    mrImg.setSpacingBetweenScans(&zero);
    mrImg.setNumSlicesInGroup(&group);
    mrImg.setSliceLocationsPer3dSlab(&perSlab);
  }

  for (int s = 0; s < written; ++s) {
    const int16_t passNo = 0;
    const int16_t inPass = static_cast<int16_t>(step > 0 ? s + 1 : n - s);
    acqTab.setPass(&s, &passNo);
    acqTab.setSliceInPass(&s, &inPass);
    acqTab.setTranspose(&s, &trans);
    acqTab.setRotation(&s, &rot);
    for (int k = 0; k < 3; ++k) acqTab.gwpt(&k, &s, points[s][k]);
  }
  const std::vector<float> origin{0.0f, 0.0f, 0.0f};
  const int16_t nil = 0;
  for (int s = n; s < std::min(oldN, room); ++s) {
    acqTab.setPass(&s, &nil);
    acqTab.setSliceInPass(&s, &nil);
    acqTab.setTranspose(&s, &nil);
    acqTab.setRotation(&s, &nil);
    for (int k = 0; k < 3; ++k) acqTab.gwpt(&k, &s, origin);
  }
  return 0;
}
