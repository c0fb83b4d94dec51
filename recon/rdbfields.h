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
#include <string>
#include <vector>

#include "rawlayout.h"

namespace rdb {

// How an integer-valued field is stored.
enum class Store : std::uint8_t {
  absent,         // not carried: the run parameter keeps its start value
  constant,       // not read: the value is the entry's constant
  u8,
  i16,
  u16,
  i32,
  fint,           // a float used as an integer, truncated toward zero
  bits,           // bits first..last of the float's integer
  tens,           // the float's integer / 10 (two values packed as decimal digits)
  units,          // the float's integer % 10
  first_decimal,  // the float's first decimal digit, rounded
  u32,            // an unsigned 32-bit size: read with read_size
};

// When a value that the run's data type reads is checked.  Most are checked
// as they are read; a few are used only as an option decides, and the
// options are read after the header: those are checked once the options are
// known (check_deferred), and only when the run uses them.
enum class When : std::uint8_t {
  always,
  shift,      // the in-plane shift is applied (no -noshift)
  field_map,  // the field map is made (b0map not 0)
};

// A range stated relative to another value of the run.
enum class Rel : std::uint8_t {
  none,
  image_size,  // min and max times the image size in pixels
  at_least_image_size,  // min times the image size in pixels, max as it stands
  thickness,   // min: minus the slice thickness (thickness plus gap not negative)
};

// What an entry's value is and which values a run can take: the read
// refuses a value outside [min, max] (for a float used as an integer, the
// float before its truncation; for a packed value, the value of its bits,
// after the word itself is checked to be a whole number of 31 bits).
struct Check {
  const char* name = nullptr;
  double min = 0, max = -1;  // no range until given one
  const char* what = nullptr;  // "not <what>": what the value stands for, with its unit
  When when = When::always;
  Rel rel = Rel::none;
};

struct IntField {
  int offset = -1;
  Store store = Store::absent;
  int first = 0;  // bits: first bit
  int last = 0;   // bits: last bit
  int value = 0;  // constant: the value
  Check check;
};

// A float used as a float.
struct FloatField {
  int offset = -1;
  Check check;
};

// The entries are checked as the tables are built: a field that does not lie
// wholly inside the header, bits beyond bit 30 of the integer, or a read
// entry without a name, a meaning or a range, stop the compilation.
// (The records' places come from the build's layout, whose header holds them;
// the documented table in docs/header-ranges.md builds the other build's
// table as well, so the limit is the larger header.)
constexpr int at(int off, int bytes) {
  if (off < 0 || off + bytes > kRawLayouts[0].header_size) throw "field outside the raw header";
  return off;
}
constexpr Check checked(Check c) {
  if (c.name == nullptr || c.what == nullptr || !(c.min <= c.max)) throw "entry without a range";
  return c;
}

constexpr IntField u8(int off, Check c) { return {at(off, 1), Store::u8, 0, 0, 0, checked(c)}; }
constexpr IntField i16(int off, Check c) { return {at(off, 2), Store::i16, 0, 0, 0, checked(c)}; }
constexpr IntField u16(int off, Check c) { return {at(off, 2), Store::u16, 0, 0, 0, checked(c)}; }
constexpr IntField i32(int off, Check c) { return {at(off, 4), Store::i32, 0, 0, 0, checked(c)}; }
constexpr IntField fint(int off, Check c) { return {at(off, 4), Store::fint, 0, 0, 0, checked(c)}; }
constexpr IntField bits(int off, int first, int last, Check c) {
  if (first < 0 || last < first || last > 30) throw "bits outside a 31-bit value";
  return {at(off, 4), Store::bits, first, last, 0, checked(c)};
}
constexpr IntField tens(int off, Check c) { return {at(off, 4), Store::tens, 0, 0, 0, checked(c)}; }
constexpr IntField units(int off, Check c) { return {at(off, 4), Store::units, 0, 0, 0, checked(c)}; }
constexpr IntField first_decimal(int off, Check c) {
  return {at(off, 4), Store::first_decimal, 0, 0, 0, checked(c)};
}
constexpr IntField u32(int off, Check c) { return {at(off, 4), Store::u32, 0, 0, 0, checked(c)}; }
constexpr IntField constant(int value) { return {-1, Store::constant, 0, 0, value, {}}; }
constexpr FloatField f32(int off, Check c) { return {at(off, 4), checked(c)}; }
inline constexpr IntField absent{};

// Reads a field from the header and checks it: a value outside its range
// ends the run (status 1, "<name> (byte <b>) is <value>: not <what>,
// expected <min> to <max>" on standard error), before any file is written.
// An absent field reads 0 and a constant its value, unchecked.  Values
// checked only when an option asks for their use are kept for
// check_deferred.
int read(const LeBytes& h, const IntField& f);
float read(const LeBytes& h, const FloatField& f);
// Reads and checks a size stored as an unsigned 32-bit number (Store::u32),
// whose values go beyond an int.
std::int64_t read_size(const LeBytes& h, const IntField& f);
// Sets dst from the field, or leaves it when the field is absent.
void take(int& dst, const LeBytes& h, const IntField& f);
// Starts the reads of one header: forgets the values kept for
// check_deferred and the entries read.
void begin_reads();
// Checks the values kept by the reads whose use depends on the options, now
// that the options are known (ends the run on a refusal as read does).
void check_deferred();

// The range of an entry as the run states it now (relative ranges resolved
// from the run parameters).
struct Bounds {
  double min, max;
};
Bounds bounds_of(const Check& c);
// Every entry read since begin_reads, in the order of the reads (for the
// tests that go through every value a data type reads).
struct ReadEntry {
  const Check* check;
  int offset;
  Store store;  // Store::absent for a float read as a float
  int first, last;
};
const std::vector<ReadEntry>& entries_read();

// A value's text that reads back as the value itself (never rounded to a
// bound): %g, with more digits when %g would round it.
std::string value_text(double v, bool from_float);

// The table of the values a run reads, as docs/header-ranges.md shows it
// (Markdown rows, both builds' bytes), made from the tables below.
std::string ranges_table();

// ---------------------------------------------------------------------------
// Fields at the same place in every header.  Several are read in more than
// one way (236, 240, 244, 276): each use has its own entry.  The ranges come
// from what a scanner can produce, with a wide margin, and from what the
// reconstruction can make into images that are not blank: a count at least
// 1 where the data type needs one, an image size the program holds.
struct FixedFields {
  IntField slices, echoes, frames, frsize, imsize;
  FloatField xoff, yoff;
  IntField imrot, imtran, first_receiver, last_receiver;
  IntField reps;
  FloatField mirtrev;
  FloatField gfov;                 // spiral field of view
  FloatField epi_lines;            // EPI lines per image + 1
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
  // The prescription: MR image record (slice centre and normal) and series
  // record (axis letter, first and last scan location).
  FloatField center[3], normal[3];
  IntField letter;
  FloatField first_loc, last_loc;
  IntField rhrawsize;  // the raw data that follows the header, in bytes; 0: not stated
  IntField nsamp;      // spiral: samples per view (the frame size)
};

inline constexpr double kIntMax = 2147483647.0;

// The table of a build's header layout (the records move with the size).
constexpr FixedFields fixed_fields(const RawLayout& L) {
  const Check rot{"rotmat", -1.01, 1.01, "a gradient rotation coefficient"};
  const auto named = [](Check c, const char* name) {
    c.name = name;
    return c;
  };
  const Check centre{"center", -10000, 10000, "a slice centre in mm"};
  const Check normal{"normal", -1.01, 1.01, "a slice normal component"};
  const Check loc{"loc", -10000, 10000, "a scan location in mm"};
  const Check gain{"gain", 0, 1000, "a receiver gain setting"};
  const Check tg{"tg", 0, 10000, "a transmit gain setting"};
  const Check freq{"freq", 0, kIntMax, "a centre frequency in 0.1 Hz"};
  return FixedFields{
      .slices = i16(68, {"slices", 1, 32767, "a slice count"}),
      .echoes = i16(70, {"echoes", 1, 32767, "an echo count"}),
      .frames = i16(74, {"frames", 0, 32767, "a frame count"}),
      .frsize = u16(80, {"frsize", 0, 65535, "a frame size in samples"}),
      .imsize = i16(110, {"imsize", 2, 256, "an image size in pixels"}),
      .xoff = f32(152, {"xoff", -1, 1, "an in-plane shift in pixels", When::shift, Rel::image_size}),
      .yoff = f32(156, {"yoff", -1, 1, "an in-plane shift in pixels", When::shift, Rel::image_size}),
      .imrot = i16(176, {"imrot", 0, 3, "an image rotation code"}),
      .imtran = i16(178, {"imtran", 0, 1, "a transpose flag"}),
      .first_receiver = i16(200, {"first_receiver", 0, 32767, "a receiver number"}),
      .last_receiver = i16(202, {"last_receiver", 0, 32767, "a receiver number"}),
      .reps = fint(220, {"reps", 1, kIntMax, "a repetition count"}),
      .mirtrev = f32(224, {"mirtrev", 0, 1000, "a sequence revision number"}),
      .gfov = f32(236, {"gfov", 0.5, 100, "a spiral field of view in cm"}),
      .epi_lines = f32(236, {"ndy", 2, 257, "an EPI line count plus 1"}),
      .sw_ndy = fint(236, {"ndy", 1, 512, "a spin-warp view count"}),
      .gamp = f32(240, {"gamp", 0, 100, "a gradient amplitude limit in G/cm"}),
      .epi_skip = fint(240, {"skip", 0, 1024, "a count of samples skipped per EPI line"}),
      .sw_oscan = fint(240, {"oscan", 0, 256, "a spin-warp over-scan line count"}),
      .gslew = f32(244, {"gslew", 0, 5000, "a slew-rate limit in T/m/s"}),
      .epi_oscan = fint(244, {"oscan", 0, 256, "an EPI over-scan line count"}),
      .sw_peorder = fint(244, {"peorder", 0, 255, "a phase-encode order code"}),
      .slcgap = f32(256, {"slcgap", -1, 500, "a slice gap in mm", When::always, Rel::thickness}),
      .dts = f32(268, {"dts", 1, 1000, "a sampling interval in us"}),
      .mapdt = f32(276, {"mapdt", 1, 100000, "a field-map echo time difference in us",
                         When::field_map}),
      .kzpat = fint(276, {"kzpat", 0, 100000, "a kz ordering pattern code"}),
      .mpsr1 = i32(412, named(gain, "mpsr1")),
      .mpsr2 = i32(416, named(gain, "mpsr2")),
      .mpstg = i32(420, named(tg, "mpstg")),
      .mpsfreq = i32(424, named(freq, "mpsfreq")),
      .apsr1 = i32(428, named(gain, "apsr1")),
      .apsr2 = i32(432, named(gain, "apsr2")),
      .apstg = i32(436, named(tg, "apstg")),
      .apsfreq = i32(440, named(freq, "apsfreq")),
      .imgtyp = i32(860, {"imgtyp", -kIntMax - 1, 15, "an image kind bit map (0 or below: none)"}),
      .tagthick = fint(1048, {"tagthick", 0, 1000, "a tag thickness in mm"}),
      .tagoffset = f32(1052, {"tagoffset", -1000, 1000, "a tag offset in mm"}),
      .prepti1 = fint(1068, {"prepti1", 0, 1e7, "an inversion time in us"}),
      .prepti = fint(1076, {"prepti", 0, 1e7, "an inversion time in us"}),
      .rotmat = {f32(1148, named(rot, "rotmat[0]")), f32(1152, named(rot, "rotmat[1]")),
                 f32(1164, named(rot, "rotmat[2]")), f32(1168, named(rot, "rotmat[3]")),
                 f32(1180, named(rot, "rotmat[4]")), f32(1184, named(rot, "rotmat[5]"))},
      .opte = i32(1212, {"opte", 0, 1e7, "an echo time in us"}),
      .opte2 = i32(1216, {"opte2", 0, 1e7, "an echo time in us"}),
      .optr = i32(L.image_pos + L.optr, {"optr", 0, 1e8, "a repetition time in us"}),
      .slcthk = f32(L.image_pos + L.slcthk, {"slcthk", 0, 500, "a slice thickness in mm"}),
      .center = {f32(L.image_pos + L.center, named(centre, "center_r")),
                 f32(L.image_pos + L.center + 4, named(centre, "center_a")),
                 f32(L.image_pos + L.center + 8, named(centre, "center_s"))},
      .normal = {f32(L.image_pos + L.normal, named(normal, "normal_r")),
                 f32(L.image_pos + L.normal + 4, named(normal, "normal_a")),
                 f32(L.image_pos + L.normal + 8, named(normal, "normal_s"))},
      .letter = u8(L.series_pos + L.first_letter, {"letter", 0, 255, "an axis letter code"}),
      .first_loc = f32(L.series_pos + L.first_loc, named(loc, "first_loc")),
      .last_loc = f32(L.series_pos + L.last_loc, named(loc, "last_loc")),
      .rhrawsize = u32(116, {"rhrawsize", 0, 4294967295.0, "a raw data size in bytes (0: not stated)"}),
      // The first sample of a view has no density weight (it stands for no
      // area of k-space): a view of one sample gives images of 0.
      .nsamp = u16(80, {"nsamp", 2, 65535, "a count of samples per spiral view"}),
  };
}

inline constexpr FixedFields kFixed = fixed_fields(kRaw);

// ---------------------------------------------------------------------------
// Fields whose place depends on the revision band.  Where the reconstruction
// types read one place as different values, each value has its own entry.
struct BandFields {
  const char* label;  // the revisions of the band
  bool sense_lines;   // spiral 2D prints its SENSE values
  // Every type.
  IntField recotype, sptype, tmin, tag, quipss, nprep;
  IntField fsat, bgsn, dda, psat_on, bgs_on, bgs_spatial, postsat_on, fair_slabsel;
  IntField bgsthick, nsfairtagthick;
  IntField oppseq, pwpcasl, sechNSte;
  IntField N;         // spiral design matrix size
  IntField ndx;       // EPI and spin-warp samples per line
  IntField nl;        // interleaves (EPI: shots)
  IntField xoscan;    // spin-warp: samples before the echo centre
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

// The checks of the band entries: the same value has the same range in every
// band; a packed value's range lies within its bits.
namespace band_check {
inline constexpr Check recotype{"recotype", 0, 8.9, "a reconstruction type"};
inline constexpr Check recotype_bits{"recotype", 0, 15, "a reconstruction type"};
inline constexpr Check sptype{"sptype", 0, 8.9, "a reconstruction type and spiral design"};
inline constexpr Check sptype_bit{"sptype", 0, 1, "a spiral design flag"};
inline constexpr Check tmin{"tmin", 0, 1e7, "a slice delay in us"};
inline constexpr Check tag{"tag", 0, 15, "a tag type code"};
inline constexpr Check quipss{"quipss", 0, 7, "a saturation code"};
inline constexpr Check nprep{"nprep", 0, kIntMax, "a repetition group size"};
inline constexpr Check nprep_bits{"nprep", 0, 7, "a repetition group size"};
inline constexpr Check flag(const char* name) { return {name, 0, 1, "an on/off flag"}; }
inline constexpr Check bgsn{"bgsn", 0, 7, "a count of background suppression pulses"};
inline constexpr Check dda{"dda", 0, 10000, "a count of discarded acquisitions"};
inline constexpr Check mm(const char* name) { return {name, 0, 1000, "a thickness in mm"}; }
inline constexpr Check oppseq{"oppseq", 0, 3, "a sequence option code"};
inline constexpr Check setting(const char* name) { return {name, 0, 1e7, "a sequence setting"}; }
// Below half the image size the trajectory leaves out most of the image's
// detail (at a quarter, the images are some 70 % off).
inline constexpr Check N{"N", 0.5, 512, "a spiral matrix size", When::always,
                         Rel::at_least_image_size};
inline constexpr Check ndx{"ndx", 1, 2047, "a count of samples per line"};
inline constexpr Check nl{"nl", 1, 128, "an interleave count"};
inline constexpr Check nl_bits{"nl", 1, 63, "an interleave count"};
inline constexpr Check xoscan{"xoscan", 0, 63, "a count of samples before the echo centre"};
inline constexpr Check loopmode{"loopmode", 0, 3, "a loop mode"};
inline constexpr Check bmapflag{"bmapflag", 0, 7, "a field-map mode"};
inline constexpr Check etl{"etl", 1, 2048, "an echo train length"};
inline constexpr Check etl_bits{"etl", 1, 7, "an echo train length"};
inline constexpr Check spmaxband{"spmaxband", 0, 1e6, "a spiral bandwidth limit in Hz"};
inline constexpr Check senseall{"senseall", 0, 159, "a SENSE factor x 10 + trajectory"};
inline constexpr Check sense{"sense", 0, 15, "a SENSE factor"};
inline constexpr Check sptraj{"sptraj", 0, 15, "a spiral trajectory code"};
inline constexpr Check spdir(const char* name) { return {name, 0, 99, "a spiral direction code"}; }
inline constexpr Check spdirall{"spdirall", 0, 99, "two spiral direction digits"};
inline constexpr Check dif{"dif", 0, 15, "a diffusion code"};
inline constexpr Check phases{"phases", 1, 1000, "a phase count"};
inline constexpr Check phases_bits{"phases", 1, 31, "a phase count"};
inline constexpr Check shots{"shots", 1, 1000, "a shot count"};
inline constexpr Check shots_bits{"shots", 1, 31, "a shot count"};
}  // namespace band_check

// Old layout, below 35.55: the spiral directions in two fields, no dif for
// spiral 2D, no SENSE values.
inline constexpr BandFields kOldSplitDirections{
    .label = "below 35.55",
    .sense_lines = false,
    .recotype = fint(216, band_check::recotype),
    .sptype = first_decimal(216, band_check::sptype),
    .tmin = fint(292, band_check::tmin),
    .tag = fint(1104, band_check::tag),
    .quipss = fint(1100, band_check::quipss),
    .nprep = fint(1108, band_check::nprep),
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
    .N = fint(228, band_check::N),
    .ndx = fint(228, band_check::ndx),
    .nl = fint(232, band_check::nl),
    .xoscan = fint(232, band_check::xoscan),
    .loopmode = fint(248, band_check::loopmode),
    .bmapflag = fint(272, band_check::bmapflag),
    .etl = fint(272, band_check::etl),
    .spmaxband = f32(288, band_check::spmaxband),
    .sense = absent,
    .sptraj = absent,
    .spdir1 = fint(1036, band_check::spdir("spdir1")),
    .spdir2 = fint(1040, band_check::spdir("spdir2")),
    .dif = constant(-1),
    .dif3d = fint(1040, band_check::dif),
    .phases = fint(280, band_check::phases),
    .shots = fint(284, band_check::shots),
};

// Old layout, 35.55 to 35.65: both spiral directions in one field, dif beside it.
inline constexpr BandFields kOldPackedDirections = [] {
  BandFields b = kOldSplitDirections;
  b.label = "35.55 to 35.65";
  b.spdir1 = tens(1036, band_check::spdirall);
  b.spdir2 = units(1036, band_check::spdirall);
  b.dif = fint(1040, band_check::dif);
  return b;
}();

// Old layout, above 35.65 and below 37.95: SENSE factor and trajectory
// packed in one field, printed for spiral 2D.
inline constexpr BandFields kOldSense = [] {
  BandFields b = kOldPackedDirections;
  b.label = "above 35.65, below 37.95";
  b.sense_lines = true;
  b.sense = tens(1012, band_check::senseall);
  b.sptraj = units(1012, band_check::senseall);
  return b;
}();

// New layout, 37.95 to 38.35: small values packed as bits.
inline constexpr BandFields kNewLayout{
    .label = "37.95 to 38.35",
    .sense_lines = true,
    .recotype = bits(252, 0, 3, band_check::recotype_bits),
    .sptype = bits(252, 4, 4, band_check::sptype_bit),
    .tmin = fint(216, band_check::tmin),
    .tag = bits(1020, 0, 3, band_check::tag),
    .quipss = bits(1020, 4, 6, band_check::quipss),
    .nprep = bits(1020, 7, 9, band_check::nprep_bits),
    .fsat = bits(252, 8, 8, band_check::flag("fsat")),
    .bgsn = bits(1020, 12, 14, band_check::bgsn),
    .dda = fint(232, band_check::dda),
    .psat_on = bits(1028, 1, 1, band_check::flag("psat_on")),
    .bgs_on = bits(1028, 3, 3, band_check::flag("bgs_on")),
    .bgs_spatial = bits(1028, 4, 4, band_check::flag("bgs_spatial")),
    .postsat_on = bits(1028, 6, 6, band_check::flag("postsat_on")),
    .fair_slabsel = bits(1028, 8, 8, band_check::flag("fair_slabsel")),
    .bgsthick = fint(1080, band_check::mm("bgsthick")),
    .nsfairtagthick = fint(1088, band_check::mm("nsfairtagthick")),
    .oppseq = absent,
    .pwpcasl = absent,
    .sechNSte = absent,
    .N = bits(228, 0, 10, band_check::N),
    .ndx = bits(228, 0, 10, band_check::ndx),
    .nl = bits(248, 0, 5, band_check::nl_bits),
    .xoscan = bits(248, 0, 5, band_check::xoscan),
    .loopmode = bits(248, 6, 7, band_check::loopmode),
    .bmapflag = bits(248, 8, 10, band_check::bmapflag),
    .etl = bits(248, 8, 10, band_check::etl_bits),
    .spmaxband = f32(280, band_check::spmaxband),
    .sense = bits(248, 11, 14, band_check::sense),
    .sptraj = bits(248, 15, 18, band_check::sptraj),
    .spdir1 = bits(252, 5, 5, band_check::flag("spdir1")),
    .spdir2 = bits(252, 6, 6, band_check::flag("spdir2")),
    .dif = bits(252, 7, 7, band_check::flag("dif")),
    .dif3d = bits(252, 7, 7, band_check::flag("dif")),
    .phases = bits(228, 11, 15, band_check::phases_bits),
    .shots = bits(228, 16, 20, band_check::shots_bits),
};

// New layout above 38.35: three more values.
inline constexpr BandFields kNewLayoutOppseq = [] {
  BandFields b = kNewLayout;
  b.label = "above 38.35";
  b.oppseq = bits(252, 13, 14, band_check::oppseq);
  b.pwpcasl = fint(1092, band_check::setting("pwpcasl"));
  b.sechNSte = fint(1096, band_check::setting("sechNSte"));
  return b;
}();

inline constexpr const BandFields* kBands[] = {&kOldSplitDirections, &kOldPackedDirections,
                                               &kOldSense, &kNewLayout, &kNewLayoutOppseq};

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
