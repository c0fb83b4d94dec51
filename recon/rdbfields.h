// The raw header fields tovan decodes, as named entries: where each value
// lies and how it is stored.  Header values are little-endian and never
// swapped.
//
// Most fields lie at one place in every header.  The sequence revision
// (mirtrev) decides where the others lie: revisions from 37.95 on pack several
// small values into the bits of one float (the new layout), older ones keep
// one value per float (the old layout), and a few values come or go inside
// each layout.  That gives five bands of revisions, each with its own table
// of the same named entries.
#pragma once

#include <cstdint>

#include "rawlayout.h"

namespace rdb {

// How an integer-valued field is stored.
enum class Store : std::uint8_t {
  absent,         // not carried: the run parameter keeps its start value
  constant,       // not read: the value is the entry's constant
  i16,
  u16,
  i32,
  fint,           // a float used as an integer, truncated toward zero
  bits,           // bits first..last of the float's integer
  tens,           // the float's integer / 10 (two values packed as decimal digits)
  units,          // the float's integer % 10
  first_decimal,  // the float's first decimal digit, rounded
};

struct IntField {
  int offset = -1;
  Store store = Store::absent;
  int first = 0;  // bits: first bit
  int last = 0;   // bits: last bit
  int value = 0;  // constant: the value
};

// A float used as a float.
struct FloatField {
  int offset = -1;
};

// The entries are checked as the tables are built: a field that does not lie
// wholly inside the header, or bits beyond bit 30 of the integer, stop the
// compilation.
constexpr int at(int off, int bytes) {
  if (off < 0 || off + bytes > kRaw.header_size) throw "field outside the raw header";
  return off;
}

constexpr IntField i16(int off) { return {at(off, 2), Store::i16}; }
constexpr IntField u16(int off) { return {at(off, 2), Store::u16}; }
constexpr IntField i32(int off) { return {at(off, 4), Store::i32}; }
constexpr IntField fint(int off) { return {at(off, 4), Store::fint}; }
constexpr IntField bits(int off, int first, int last) {
  if (first < 0 || last < first || last > 30) throw "bits outside a 31-bit value";
  return {at(off, 4), Store::bits, first, last};
}
constexpr IntField tens(int off) { return {at(off, 4), Store::tens}; }
constexpr IntField units(int off) { return {at(off, 4), Store::units}; }
constexpr IntField first_decimal(int off) { return {at(off, 4), Store::first_decimal}; }
constexpr IntField constant(int value) { return {-1, Store::constant, 0, 0, value}; }
constexpr FloatField f32(int off) { return {at(off, 4)}; }
inline constexpr IntField absent{};

// Reads a field from the header; an absent field reads 0.
int read(const LeBytes& h, const IntField& f);
float read(const LeBytes& h, const FloatField& f);
// Sets dst from the field, or leaves it when the field is absent.
void take(int& dst, const LeBytes& h, const IntField& f);

// ---------------------------------------------------------------------------
// Fields at the same place in every header.  Several are read in more than
// one way (236, 240, 244, 276): each use has its own entry.
struct FixedFields {
  IntField slices, echoes, frames, frsize, imsize;
  FloatField xoff, yoff;
  IntField imrot, imtran, first_receiver, last_receiver;
  IntField reps;
  FloatField mirtrev;
  FloatField gfov;                 // spiral field of view; EPI lines per image + 1
  IntField sw_ndy;                 // spin-warp views per image
  FloatField gamp;
  IntField epi_skip, sw_oscan;
  FloatField gslew;
  IntField epi_oscan, sw_peorder;
  FloatField slcgap, dts, mapdt;
  IntField kzpat;
  IntField mpsr1, mpsr2, mpstg, mpsfreq, apsr1, apsr2, apstg, apsfreq;
  IntField imgtyp;
  IntField tagthick;
  FloatField tagoffset;
  IntField prepti1, prepti;
  FloatField rotmat[6];
  IntField opte, opte2;
  IntField optr;      // MR image record: pulse repetition time
  FloatField slcthk;  // MR image record: slice thickness
};

inline constexpr FixedFields kFixed{
    .slices = i16(68),
    .echoes = i16(70),
    .frames = i16(74),
    .frsize = u16(80),
    .imsize = i16(110),
    .xoff = f32(152),
    .yoff = f32(156),
    .imrot = i16(176),
    .imtran = i16(178),
    .first_receiver = i16(200),
    .last_receiver = i16(202),
    .reps = fint(220),
    .mirtrev = f32(224),
    .gfov = f32(236),
    .sw_ndy = fint(236),
    .gamp = f32(240),
    .epi_skip = fint(240),
    .sw_oscan = fint(240),
    .gslew = f32(244),
    .epi_oscan = fint(244),
    .sw_peorder = fint(244),
    .slcgap = f32(256),
    .dts = f32(268),
    .mapdt = f32(276),
    .kzpat = fint(276),
    .mpsr1 = i32(412),
    .mpsr2 = i32(416),
    .mpstg = i32(420),
    .mpsfreq = i32(424),
    .apsr1 = i32(428),
    .apsr2 = i32(432),
    .apstg = i32(436),
    .apsfreq = i32(440),
    .imgtyp = i32(860),
    .tagthick = fint(1048),
    .tagoffset = f32(1052),
    .prepti1 = fint(1068),
    .prepti = fint(1076),
    .rotmat = {f32(1148), f32(1152), f32(1164), f32(1168), f32(1180), f32(1184)},
    .opte = i32(1212),
    .opte2 = i32(1216),
    .optr = i32(kRaw.image_pos + kRaw.optr),
    .slcthk = f32(kRaw.image_pos + kRaw.slcthk),
};

// ---------------------------------------------------------------------------
// Fields whose place depends on the revision band.  Where the reconstruction
// types read one place as different values, each value has its own entry.
struct BandFields {
  bool sense_lines;  // spiral 2D prints its SENSE values
  // Every type.
  IntField recotype, sptype, tmin, tag, quipss, nprep;
  IntField fsat, bgsn, dda, psat_on, bgs_on, bgs_spatial, postsat_on, fair_slabsel;
  IntField bgsthick, nsfairtagthick;
  IntField oppseq, pwpcasl, sechNSte;
  IntField ndx;       // spiral N; EPI and spin-warp samples per line
  IntField nl;        // interleaves; spin-warp xoscan
  IntField loopmode;
  // Spiral.
  IntField bmapflag;  // spiral 2D
  IntField etl;       // spiral 3D
  FloatField spmaxband;
  IntField sense, sptraj, spdir1, spdir2;  // spiral 2D
  IntField dif;       // spiral 2D
  IntField dif3d;     // spiral 3D
  // Spin-warp.
  IntField phases, shots;
};

// Old layout, below 35.55: the spiral directions in two fields, no dif for
// spiral 2D, no SENSE values.
inline constexpr BandFields kOldSplitDirections{
    .sense_lines = false,
    .recotype = fint(216),
    .sptype = first_decimal(216),
    .tmin = fint(292),
    .tag = fint(1104),
    .quipss = fint(1100),
    .nprep = fint(1108),
    .fsat = absent,
    .bgsn = absent,
    .dda = absent,
    .psat_on = absent,
    .bgs_on = absent,
    .bgs_spatial = absent,
    .postsat_on = absent,
    .fair_slabsel = absent,
    .bgsthick = absent,
    .nsfairtagthick = absent,
    .oppseq = absent,
    .pwpcasl = absent,
    .sechNSte = absent,
    .ndx = fint(228),
    .nl = fint(232),
    .loopmode = fint(248),
    .bmapflag = fint(272),
    .etl = fint(272),
    .spmaxband = f32(288),
    .sense = absent,
    .sptraj = absent,
    .spdir1 = fint(1036),
    .spdir2 = fint(1040),
    .dif = constant(-1),
    .dif3d = fint(1040),
    .phases = fint(280),
    .shots = fint(284),
};

// Old layout, 35.55 to 35.65: both spiral directions in one field, dif beside it.
inline constexpr BandFields kOldPackedDirections = [] {
  BandFields b = kOldSplitDirections;
  b.spdir1 = tens(1036);
  b.spdir2 = units(1036);
  b.dif = fint(1040);
  return b;
}();

// Old layout, above 35.65 and below 37.95: SENSE factor and trajectory
// packed in one field, printed for spiral 2D.
inline constexpr BandFields kOldSense = [] {
  BandFields b = kOldPackedDirections;
  b.sense_lines = true;
  b.sense = tens(1012);
  b.sptraj = units(1012);
  return b;
}();

// New layout, 37.95 to 38.35: small values packed as bits.
inline constexpr BandFields kNewLayout{
    .sense_lines = true,
    .recotype = bits(252, 0, 3),
    .sptype = bits(252, 4, 4),
    .tmin = fint(216),
    .tag = bits(1020, 0, 3),
    .quipss = bits(1020, 4, 6),
    .nprep = bits(1020, 7, 9),
    .fsat = bits(252, 8, 8),
    .bgsn = bits(1020, 12, 14),
    .dda = fint(232),
    .psat_on = bits(1028, 1, 1),
    .bgs_on = bits(1028, 3, 3),
    .bgs_spatial = bits(1028, 4, 4),
    .postsat_on = bits(1028, 6, 6),
    .fair_slabsel = bits(1028, 8, 8),
    .bgsthick = fint(1080),
    .nsfairtagthick = fint(1088),
    .oppseq = absent,
    .pwpcasl = absent,
    .sechNSte = absent,
    .ndx = bits(228, 0, 10),
    .nl = bits(248, 0, 5),
    .loopmode = bits(248, 6, 7),
    .bmapflag = bits(248, 8, 10),
    .etl = bits(248, 8, 10),
    .spmaxband = f32(280),
    .sense = bits(248, 11, 14),
    .sptraj = bits(248, 15, 18),
    .spdir1 = bits(252, 5, 5),
    .spdir2 = bits(252, 6, 6),
    .dif = bits(252, 7, 7),
    .dif3d = bits(252, 7, 7),
    .phases = bits(228, 11, 15),
    .shots = bits(228, 16, 20),
};

// New layout above 38.35: three more values.
inline constexpr BandFields kNewLayoutOppseq = [] {
  BandFields b = kNewLayout;
  b.oppseq = bits(252, 13, 14);
  b.pwpcasl = fint(1092);
  b.sechNSte = fint(1096);
  return b;
}();

// The band of a revision.  The stored revision is a float, compared widened
// to double: a stored 35.55 lies below 35.55, a stored 35.65 above 35.65.  A
// revision that is not a number fails every test and reads as 35.55 to 35.65.
inline const BandFields& band_for(double rev) {
  if (rev >= 37.95) return rev > 38.35 ? kNewLayoutOppseq : kNewLayout;
  if (rev > 35.65) return kOldSense;
  if (rev < 35.55) return kOldSplitDirections;
  return kOldPackedDirections;
}

}  // namespace rdb
