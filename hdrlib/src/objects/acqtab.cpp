// Per-slice entries of the data acquisition table and the slice geometry
// derived from an entry's three points.
//
// Entry s lies at byte s * E of the table, E being the entry size of the
// table's raw revision (40, 44 or 48 bytes):
//   0 pass (i16), 2 slice in pass (i16), 4/16/28 points 1-3 (3 x f32 each),
//   40 transpose (i16, 44- and 48-byte entries), 42 rotation (i16, idem),
//   44 coilConfigUID (u32, 48-byte entries).

#include <cmath>
#include <cstdint>
#include <iostream>

#include "hdrlib/registry.h"
#include "hdrlib/sections.h"
#include "source.h"

namespace {

constexpr int kPassAt = 0;
constexpr int kSliceInPassAt = 2;
constexpr int kPointAt = 4;
// Three 4-byte floats; point k (0 to 2) begins at kPointAt + 12k, so at 4, 16 and 28.
constexpr int kPointBytes = 12;
constexpr int kTransposeAt = 40;
constexpr int kRotationAt = 42;
constexpr int kCoilConfigAt = 44;

// Entry sizes that carry transpose/rotation, and coilConfigUID.
constexpr int kFirstWithTranspose = 44;
// Both are compared as lower bounds on the entry size, so an entry of 48 bytes or more has all
// three optional fields.
constexpr int kFirstWithCoilConfig = 48;

// Zero counts as negative here; permutationMatrix calls it only after ruling out zero codes.
int signOf(int x) { return x > 0 ? 1 : -1; }

}  // namespace

// Byte offset of a field of entry `slice`, or -1 when the table has no entry
// size or the slice lies outside the table's room (negative or at/after its end).
static int entryOffset(const GEDataAcqTab& tab, const int* slice, int fieldAt) {
  const int e = acqEntrySize(&tab.version);
  if (e <= 0 || *slice < 0) return -1;
  // slice must be non-null. Integer division drops a trailing partial entry: a 100-byte table with
  // 40-byte entries has room 2, so slice 2 is refused.
  const int64_t room = static_cast<int64_t>(tab.byteLength()) / e;
  if (*slice >= room) return -1;
  // The product is formed in 64 bits so a large slice times the entry size cannot wrap before it
  // is narrowed to int.
  return hdrobj::toIntOrUndefined(static_cast<int64_t>(*slice) * e + fieldAt);
}

// A stored -1 cannot be told apart from an out-of-range slice or a failed read, which both give -1
// as well.
int16_t GEDataAcqTab::pass(const int* slice) const {
  const int off = entryOffset(*this, slice, kPassAt);
  return off < 0 ? int16_t{-1} : getAt<int16_t>(&off);
}

int16_t GEDataAcqTab::sliceInPass(const int* slice) const {
  const int off = entryOffset(*this, slice, kSliceInPassAt);
  return off < 0 ? int16_t{-1} : getAt<int16_t>(&off);
}

std::vector<float> GEDataAcqTab::point(const int* k, const int* slice) const {
  // k must be non-null; the unsigned cast turns a negative k into a large value, so one comparison
  // rejects both k < 0 and k > 2.
  if (static_cast<unsigned>(*k) > 2u) return {-1.0f, -1.0f, -1.0f};
  const int off = entryOffset(*this, slice, kPointAt + kPointBytes * *k);
  const int size = kPointBytes;
  // The failure shapes differ: a bad k gives three -1 values, a bad slice a single -1; slicePoints
  // pads short results with -1.
  if (off < 0) return {-1.0f};
  return getbufAt<float>(&off, &size);
}

std::vector<float> GEDataAcqTab::point1(const int* slice) const {
  const int k = 0;
  return point(&k, slice);
}
std::vector<float> GEDataAcqTab::point2(const int* slice) const {
  const int k = 1;
  return point(&k, slice);
}
std::vector<float> GEDataAcqTab::point3(const int* slice) const {
  const int k = 2;
  return point(&k, slice);
}

int16_t GEDataAcqTab::transpose(const int* slice) const {
  // The entry-size test comes first, so 40-byte entries give -1 without the slice being looked at.
  if (acqEntrySize(&version) < kFirstWithTranspose) return -1;
  const int off = entryOffset(*this, slice, kTransposeAt);
  return off < 0 ? int16_t{-1} : getAt<int16_t>(&off);
}

int16_t GEDataAcqTab::rotation(const int* slice) const {
  if (acqEntrySize(&version) < kFirstWithTranspose) return -1;
  const int off = entryOffset(*this, slice, kRotationAt);
  return off < 0 ? int16_t{-1} : getAt<int16_t>(&off);
}

uint32_t GEDataAcqTab::coilConfigUID(const int* slice) const {
  if (acqEntrySize(&version) < kFirstWithCoilConfig) return 0xFFFFFFFFu;
  const int off = entryOffset(*this, slice, kCoilConfigAt);
  return off < 0 ? 0xFFFFFFFFu : getAt<uint32_t>(&off);
}

int GEDataAcqTab::setPass(const int* slice, const int16_t* value) {
  const int off = entryOffset(*this, slice, kPassAt);
  // value must be non-null; writebufAt returns -1 when the offset cannot be positioned or the two
  // bytes do not fit.
  return off < 0 ? -1 : writebufAt<int16_t>(&off, std::vector<int16_t>{*value});
}

int GEDataAcqTab::setSliceInPass(const int* slice, const int16_t* value) {
  const int off = entryOffset(*this, slice, kSliceInPassAt);
  return off < 0 ? -1 : writebufAt<int16_t>(&off, std::vector<int16_t>{*value});
}

int GEDataAcqTab::setTranspose(const int* slice, const int16_t* value) {
  const int off = entryOffset(*this, slice, kTransposeAt);
  if (off < 0) return -1;
  // Unlike the getters, the slice is checked before the entry size: a bad slice fails with -1,
  // while a revision without the field returns 0 having written nothing.
  if (acqEntrySize(&version) < kFirstWithTranspose) return 0;
  return writebufAt<int16_t>(&off, std::vector<int16_t>{*value});
}

int GEDataAcqTab::setRotation(const int* slice, const int16_t* value) {
  const int off = entryOffset(*this, slice, kRotationAt);
  if (off < 0) return -1;
  if (acqEntrySize(&version) < kFirstWithTranspose) return 0;
  return writebufAt<int16_t>(&off, std::vector<int16_t>{*value});
}

int GEDataAcqTab::setCoilConfigUID(const int* slice, const uint32_t* value) {
  const int off = entryOffset(*this, slice, kCoilConfigAt);
  if (off < 0) return -1;
  if (acqEntrySize(&version) < kFirstWithCoilConfig) return 0;
  return writebufAt<uint32_t>(&off, std::vector<uint32_t>{*value});
}

int GEDataAcqTab::gwpt(const int* k, const int* slice, const std::vector<float>& values) {
  if (static_cast<unsigned>(*k) > 2u) return -1;
  std::vector<float> written = values;
  // The k check comes first, and the warning is printed before the slice is checked, so a
  // truncated write can still fail with -1 afterwards.
  if (values.size() > 3) {
    std::cerr << "GEDataAcqTab::gwpt: " << "Will only write 3 of " << values.size() << " elements!"
              << std::endl;
    written.resize(3);
  }
  const int off = entryOffset(*this, slice, kPointAt + kPointBytes * *k);
  if (off < 0) return -1;
  // Fewer than three values overwrite only the leading coordinates; an empty vector writes nothing
  // and returns 0 once the offset can be positioned.
  return writebufAt<float>(&off, written);
}

// The three points of a slice in double precision; coordinates a failed read
// did not deliver count as -1.
static std::array<std::array<double, 3>, 3> slicePoints(const GEDataAcqTab& tab, const int* slice) {
  std::array<std::array<double, 3>, 3> p{};
  for (int k = 0; k < 3; ++k) {
    const std::vector<float> v = tab.point(&k, slice);
    // v has three elements on success but one on a bad slice; coordinates it lacks become -1.
    for (size_t j = 0; j < 3; ++j) p[k][j] = j < v.size() ? static_cast<double>(v[j]) : -1.0;
  }
  return p;
}

GEDataAcqTab::Mat3d GEDataAcqTab::sliceOrientation(const int* slice) const {
  const auto p = slicePoints(*this, slice);
  std::array<double, 3> u{}, v{};
  for (int j = 0; j < 3; ++j) {
    // Example: points (0,0,0), (1,0,0), (0,-1,0) give u = (1,0,0), v = (0,1,0) and row 2 =
    // (0,0,1).
    u[j] = p[1][j] - p[0][j];
    v[j] = p[0][j] - p[2][j];
  }
  // Coinciding points give a zero length, and the division then fills that row and the normal with
  // NaN.
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  Mat3d o{};
  for (int j = 0; j < 3; ++j) {
    o[0][j] = u[j] / lu;
    o[1][j] = v[j] / lv;
  }
  // Row 2 is the cross product of the two unit rows; its length is the sine of their angle, so it
  // is a unit vector only when the edges meet at a right angle at point 1.
  o[2][0] = o[0][1] * o[1][2] - o[0][2] * o[1][1];
  o[2][1] = o[0][2] * o[1][0] - o[0][0] * o[1][2];
  o[2][2] = o[0][0] * o[1][1] - o[0][1] * o[1][0];
  return o;
}

std::array<int, 3> GEDataAcqTab::axisPermutation(const int* slice) const {
  const Mat3d o = sliceOrientation(slice);
  std::vector<int> freeAxes{0, 1, 2};
  std::array<int, 3> s{0, 0, 0}, s1{0, 0, 0}, s2{0, 0, 0}, rowOf{0, 0, 0};
  // Greedy assignment: row 2 (the normal) claims the free axis it has most magnitude along, then
  // row 1 claims one of the two left; the strict > keeps the first axis on a tie and treats NaN
  // magnitudes as none.
  for (int r = 2; r >= 1; --r) {
    double best = 0.0;
    int pos = -1;
    for (size_t i = 0; i < freeAxes.size(); ++i) {
      const double a = std::fabs(o[r][freeAxes[i]]);
      if (a > best) {
        best = a;
        pos = static_cast<int>(i);
      }
    }
    int axis = 0;
    int g = 0;
    if (pos >= 0) {
      axis = freeAxes[pos];
      g = o[r][axis] > 0 ? 1 : -1;
    } else {
      pos = 0;  // nothing points along any free axis: axis 0, no sign
    }
    rowOf[axis] = r;
    s[axis] = g;
    (r == 2 ? s2 : s1)[axis] = g;
    freeAxes.erase(freeAxes.begin() + pos);
  }
  // The last free axis takes row 0. s1 and s2 are unit vectors on two distinct axes, so their
  // cross product is ±1 exactly at c, a right-handed sign; it is 0 if either row found no sign.
  const int c = freeAxes.front();
  rowOf[c] = 0;
  const std::array<int, 3> cross{s1[1] * s2[2] - s1[2] * s2[1], s1[2] * s2[0] - s1[0] * s2[2],
                     s1[0] * s2[1] - s1[1] * s2[0]};
  s[c] = cross[c];
  std::array<int, 3> result{};
  // Code = (row + 1) × sign. Example: an identity orientation puts rows 2 and 1 on axes 2 and 1, c
  // = 0, cross (1,0,0), result (1, 2, 3).
  for (int i = 0; i < 3; ++i) result[i] = (rowOf[i] + 1) * s[i];
  return result;
}

std::array<int, 3> GEDataAcqTab::axisCodes(const Mat3i* frame) const {
  std::array<int, 3> result{0, 0, 0};
  // Ties keep the earlier column, since the test is strict. Example: a row (0, -3, 2) gives code
  // -2.
  for (int i = 0; i < 3; ++i) {
    int64_t best = 0;
    for (int j = 0; j < 3; ++j) {
      const int e = (*frame)[i][j];
      const int64_t a = e < 0 ? -static_cast<int64_t>(e) : e;  // INT_MIN has no int magnitude
      if (a > best) {
        best = a;
        result[i] = (j + 1) * (e > 0 ? 1 : -1);
      }
    }
  }
  return result;
}

GEDataAcqTab::Mat3i GEDataAcqTab::permutationMatrix(const Mat3i* frame, const int* slice) const {
  const std::array<int, 3> a = axisCodes(frame);
  const std::array<int, 3> b = axisPermutation(slice);
  Mat3i p{};
  // A frame row of zeros or a degenerate orientation has a code 0, which
  // names no axis: the result is then all zero.
  for (int j = 0; j < 3; ++j) {
    if (a[j] == 0 || b[std::abs(a[j]) - 1] == 0) return Mat3i{};
  }
  for (int j = 0; j < 3; ++j) {
    // Frame row j names slice axis |a[j]| - 1 and d is that axis's orientation row code, so column
    // j gets ±1 in row |d| - 1, the product of both signs; p is a signed permutation only when a
    // names each axis once.
    const int d = b[std::abs(a[j]) - 1];
    p[std::abs(d) - 1][j] = signOf(a[j]) * signOf(d);
  }
  return p;
}

GEDataAcqTab::Mat3d GEDataAcqTab::projectedFrame(const Mat3i* frame, const int* slice) const {
  const Mat3d o = sliceOrientation(slice);
  const Mat3i p = permutationMatrix(frame, slice);
  Mat3d m{};
  // m = F · Oᵀ · P, with F the frame, O the slice orientation and P the permutation matrix; an
  // all-zero P makes m all zero.
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) {
      double sum = 0.0;
      for (int l = 0; l < 3; ++l)
        for (int n = 0; n < 3; ++n) sum += o[l][n] * (*frame)[j][n] * p[l][k];
      m[j][k] = sum;
    }
  return m;
}

GEDataAcqTab::Mat3d GEDataAcqTab::permutedOrientation(const Mat3i* frame, const int* slice) const {
  const Mat3d o = sliceOrientation(slice);
  const Mat3i p = permutationMatrix(frame, slice);
  Mat3d m{};
  for (int j = 0; j < 3; ++j)
    for (int e = 0; e < 3; ++e) {
      double sum = 0.0;
      // m = Pᵀ · O: row j is the orientation rows combined by column j of P.
      for (int l = 0; l < 3; ++l) sum += o[l][e] * p[l][j];
      m[j][e] = sum;
    }
  return m;
}
