// The raw header fields tovan decodes, as named entries: where each value
// lies and how it is stored.  Header values are little-endian and never
// swapped.
//
// Most fields lie at one place in every header.  The sequence revision
// (mirtrev) decides where the others lie: revisions from 37.95 on pack several
// small values into the bits of one float (the new layout), older ones keep
// one value per float (the old layout), and a few values come or go inside
// each layout.  That gives five bands of revisions, each with its own table
// of the same named entries.  The checked reads through the entries are in
// rdbread.cpp, the docs table made from them in rdbtable.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "params.h"
#include "rawlayout.h"

namespace rdb {

// How an integer-valued field is stored.
enum class Store : std::uint8_t {
  not_carried,    // not in this layout: the run parameter keeps its start value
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
  f32,            // a float used as a float (FloatField; in the read log)
  u32,            // an unsigned 32-bit value: read with read_u32
};

// When a value that the run's data type reads is checked.  Most are checked
// as they are read; a few are used only as an option or another value
// decides, and the options are read after the header: those are checked
// once that is known (check_deferred), and only when the run uses them.
enum class When : std::uint8_t {
  always,
  shift,      // the in-plane shift is applied (no -noshift)
  readout,    // as shift, and always on spin-warp data, whose readout offset
              // the data carry and the volume's extents always place
  field_map,  // the field map is made or used (b0map not 0)
};

// A range stated relative to another value of the run.
enum class Rel : std::uint8_t {
  none,
  shift_x,    // min and max in mm from the centre, turned into pixels of the shift
  shift_y,    // along the axis of xoff (shift_x) or yoff (shift_y) (placement.h),
              // and within what the reconstruction can shift
  thickness,  // min: minus the slice thickness (thickness plus gap not negative)
};

// What a value feeds.
enum class Feeds : std::uint8_t {
  images,    // the pixels of the images
  geometry,  // the geometry of the volume
  counts,    // counts and sizes: where the data lie, how much is read
  shown,     // only a log line or a note, as stored
};

// Where a range comes from.
enum class Source : std::uint8_t {
  none,     // no source: a range without one is a fault (the tests say so)
  stored,   // no range of its own: any value the storage holds, a float
            // finite, a float used as an integer within the int range (its
            // truncation defined and not saturated)
  rule,     // the file's rules: what the data type defines
  physics,  // a physical bound, in the unit of the value
  layout,   // the bits of a packed field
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
  Feeds feeds = Feeds::shown;
  Source source = Source::none;
  const char* from = nullptr;  // why the range is what it is (its unit, rule or bits)
  bool above_min = false;  // min itself is refused: the range starts above it
  bool power_of_2 = false;  // only the powers of 2 in [min, max]
};

// A value only shown, as stored.
constexpr Check shown(const char* name, const char* what) {
  return {name, 0, -1, what, When::always, Rel::none, Feeds::shown, Source::stored, nullptr};
}
// A value that feeds a result and takes any value its storage holds (the
// use gives each value its meaning, or a later check states the limit).
constexpr Check any(const char* name, const char* what, Feeds feeds, const char* from,
                    When when = When::always) {
  return {name, 0, -1, what, when, Rel::none, feeds, Source::stored, from};
}
// A value with a range of its own, and the range's source.
constexpr Check ranged(const char* name, double min, double max, const char* what, Feeds feeds,
                       Source source, const char* from, When when = When::always,
                       Rel rel = Rel::none) {
  return {name, min, max, what, when, rel, feeds, source, from};
}
// A range that starts above min (min itself refused).
constexpr Check above(Check c) {
  c.above_min = true;
  return c;
}
// A range that holds only the powers of 2 between its bounds.
constexpr Check powers_of_2(Check c) {
  c.power_of_2 = true;
  return c;
}

struct IntField {
  int offset = -1;
  Store store = Store::not_carried;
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

inline constexpr double kIntMin = -2147483648.0;
inline constexpr double kIntMax = 2147483647.0;
inline constexpr double kFloatMax = 3.40282346638528859811704183484516925e+38;

// The farthest from the scanner's centre, in mm, that anything it images
// lies: the widest bores are some 0.7 m across, so a metre either way holds
// every slice and every in-plane shift of a real scan.
inline constexpr double kReachMm = 1000;

// The longest stack of slices that a volume may span, in mm.  The slices of
// one scan lie in the imaging volume of the magnet, at most about 500 mm
// across in whole-body scanners (their bores are 600 to 700 mm wide); 1000 mm
// holds that in any orientation.  The volume's slab check uses it; the
// thickness and gap entries name it as the source of their ranges.
inline constexpr float kMaxSlabMm = 1000.0f;

// The entries are checked as the tables are built: a field that does not lie
// wholly inside the header, bits beyond bit 30 of the integer, a read
// entry without a name, a meaning or a range, or a range given with no
// source, stop the compilation.  An entry without a range of its own takes
// its storage's.
// (The records' places come from the build's layout, whose header holds them;
// the documented table in docs/header-ranges.md builds the other build's
// table as well, so the limit is the larger header.)
constexpr int at(int off, int bytes) {
  if (off < 0 || off + bytes > kRawLayouts[0].header_size) throw "field outside the raw header";
  return off;
}
constexpr Check checked(Check c, double lo, double hi) {
  if (c.source == Source::stored) {
    if (c.min <= c.max) throw "a range of its own needs a source";
    c.min = lo;
    c.max = hi;
  }
  if (c.name == nullptr || c.what == nullptr || !(c.min <= c.max)) throw "entry without a range";
  return c;
}

constexpr IntField u8(int off, Check c) { return {at(off, 1), Store::u8, 0, 0, 0, checked(c, 0, 255)}; }
constexpr IntField i16(int off, Check c) {
  return {at(off, 2), Store::i16, 0, 0, 0, checked(c, -32768, 32767)};
}
constexpr IntField u16(int off, Check c) { return {at(off, 2), Store::u16, 0, 0, 0, checked(c, 0, 65535)}; }
constexpr IntField i32(int off, Check c) {
  return {at(off, 4), Store::i32, 0, 0, 0, checked(c, kIntMin, kIntMax)};
}
constexpr IntField fint(int off, Check c) {
  return {at(off, 4), Store::fint, 0, 0, 0, checked(c, kIntMin, kIntMax)};
}
constexpr IntField bits(int off, int first, int last, Check c) {
  if (first < 0 || last < first || last > 30) throw "bits outside a 31-bit value";
  return {at(off, 4), Store::bits, first, last, 0, checked(c, 0, (1 << (last - first + 1)) - 1)};
}
constexpr IntField tens(int off, Check c) {
  return {at(off, 4), Store::tens, 0, 0, 0, checked(c, kIntMin, kIntMax)};
}
constexpr IntField units(int off, Check c) {
  return {at(off, 4), Store::units, 0, 0, 0, checked(c, kIntMin, kIntMax)};
}
constexpr IntField first_decimal(int off, Check c) {
  return {at(off, 4), Store::first_decimal, 0, 0, 0, checked(c, kIntMin, kIntMax)};
}
constexpr IntField u32(int off, Check c) {
  return {at(off, 4), Store::u32, 0, 0, 0, checked(c, 0, 4294967295.0)};
}
constexpr IntField constant(int value) { return {-1, Store::constant, 0, 0, value, {}}; }
constexpr FloatField f32(int off, Check c) { return {at(off, 4), checked(c, -kFloatMax, kFloatMax)}; }
inline constexpr IntField not_carried{};

// Reads a field from the header and checks it: a value outside its range
// ends the run (status 1, "<name> (byte <b>) is <value>: not <what>,
// expected <min> to <max>" on standard error), before any file is written.
// A field not carried reads 0 and a constant its value, unchecked.  Values
// checked only when an option asks for their use are kept for
// check_deferred.
int read(const LeBytes& h, const IntField& f);
float read(const LeBytes& h, const FloatField& f);
// Reads and checks a value stored as an unsigned 32-bit number (Store::u32),
// whose values go beyond an int.
std::uint32_t read_u32(const LeBytes& h, const IntField& f);
// Sets dst from the field, or leaves it when the layout does not carry it.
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
  Store store;  // Store::f32 for a float read as a float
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
// one way (236, 240, 244, 276): each use has its own entry.  A value only
// shown has no range of its own; a value that feeds the images, the volume
// or the counts has the range of its source, or none where the use gives
// every value a meaning or a later check states the limit in one place
// (the EPI and spin-warp geometry, the selection).
using Floats3 = std::array<FloatField, 3>;
using Floats6 = std::array<FloatField, 6>;

// X(type, member, entry), in the order of the docs table; L is the build's
// RawLayout.  The one list of the fixed fields: the struct's members, their
// entries, the docs table and the tests all come from it.
#define RDB_FIXED_FIELDS(X, L)                                                                   \
  X(FloatField, mirtrev,                                                                         \
    f32(224, any("mirtrev", "a sequence revision number", Feeds::counts,                         \
                 "every revision has a layout")))                                                \
  X(IntField, slices,                                                                            \
    i16(68, ranged("slices", 1, 32767, "a slice count", Feeds::counts, Source::rule,             \
                   "a file holds at least one slice")))                                          \
  X(IntField, echoes,                                                                            \
    i16(70, ranged("echoes", 1, 32767, "an echo count", Feeds::counts, Source::rule,             \
                   "a file holds at least one echo")))                                           \
  X(IntField, frames,                                                                            \
    i16(74, ranged("frames", 0, 32767, "a frame count", Feeds::counts, Source::rule,             \
                   "a count: not negative")))                                                    \
  X(IntField, frsize,                                                                            \
    u16(80, any("frsize", "a frame size in samples", Feeds::counts,                              \
                "checked against the data type's reads")))                                       \
  X(IntField, imsize,                                                                            \
    i16(110, powers_of_2(ranged("imsize", 2, kImgMax, "an image size in pixels", Feeds::images,  \
                                Source::rule,                                                    \
                                "the gridding transform takes powers of 2; the image holds "     \
                                "256 x 256 pixels"))))                                           \
  X(FloatField, xoff,                                                                            \
    f32(152, ranged("xoff", -kReachMm, kReachMm, "an in-plane shift in pixels", Feeds::images,   \
                    Source::physics, "mm from the centre, inside any scanner", When::readout,    \
                    Rel::shift_x)))                                                              \
  X(FloatField, yoff,                                                                            \
    f32(156, ranged("yoff", -kReachMm, kReachMm, "an in-plane shift in pixels", Feeds::images,   \
                    Source::physics, "mm from the centre, inside any scanner", When::shift,      \
                    Rel::shift_y)))                                                              \
  X(IntField, imrot,                                                                             \
    i16(176, any("imrot", "an image rotation code", Feeds::images, "only 3 transposes")))        \
  X(IntField, imtran,                                                                            \
    i16(178, any("imtran", "a transpose flag", Feeds::images, "0 off, any other value on")))     \
  X(IntField, first_receiver,                                                                    \
    i16(200, ranged("first_receiver", 0, 32767, "a receiver number", Feeds::counts,              \
                    Source::rule, "receivers count from 0")))                                    \
  X(IntField, last_receiver,                                                                     \
    i16(202, ranged("last_receiver", 0, 32767, "a receiver number", Feeds::counts,               \
                    Source::rule, "receivers count from 0")))                                    \
  X(IntField, reps,                                                                              \
    fint(220, ranged("reps", 0, kIntMax, "a repetition count", Feeds::counts, Source::rule,      \
                     "a count: not negative; 0 selects none, the run then needs -reps")))        \
  X(FloatField, gfov,                                                                            \
    f32(236, ranged("gfov", 0.5, 100, "a spiral field of view in cm", Feeds::images,             \
                    Source::physics, "cm: at most the metre a scanner holds")))                  \
  X(FloatField, epi_lines,                                                                       \
    f32(236, ranged("ndy", 2, kImgMax + 1, "an EPI line count plus 1", Feeds::counts,            \
                    Source::rule, "the image holds 256 lines")))                                 \
  X(IntField, sw_ndy,                                                                            \
    fint(236, ranged("ndy", 1, 2 * kImgMax, "a spin-warp view count", Feeds::counts,             \
                     Source::rule, "256 lines after the echo centre, as many before")))          \
  X(FloatField, gamp,                                                                            \
    f32(240, above(ranged("gamp", 0, 100, "a gradient amplitude limit in G/cm", Feeds::images,   \
                          Source::physics, "G/cm: 0 designs no spiral, 1 T/m at most"))))        \
  X(IntField, epi_skip,                                                                          \
    fint(240, any("skip", "a count of samples skipped per EPI line", Feeds::counts,              \
                  "checked with the EPI geometry")))                                             \
  X(IntField, sw_oscan,                                                                          \
    fint(240, any("oscan", "a spin-warp over-scan line count", Feeds::counts,                    \
                  "checked with the spin-warp geometry")))                                       \
  X(FloatField, gslew,                                                                           \
    f32(244, above(ranged("gslew", 0, 5000, "a slew-rate limit in T/m/s", Feeds::images,         \
                          Source::physics, "T/m/s: 0 designs no spiral, 5000 at most"))))        \
  X(IntField, epi_oscan,                                                                         \
    fint(244, any("oscan", "an EPI over-scan line count", Feeds::counts,                         \
                  "checked with the EPI geometry")))                                             \
  X(IntField, sw_peorder,                                                                        \
    fint(244, any("peorder", "a phase-encode order code", Feeds::images,                         \
                  "0 and 1 name orders, others the third")))                                     \
  X(FloatField, slcgap,                                                                          \
    f32(256, ranged("slcgap", -1, 500, "a slice gap in mm", Feeds::geometry, Source::physics,    \
                    "mm: slices never overlap, half a metre at most; a volume's stack 1000 mm "  \
                    "at most",                                                                   \
                    When::always, Rel::thickness)))                                              \
  X(FloatField, dts,                                                                             \
    f32(268, ranged("dts", 1, 1000, "a sampling interval in us", Feeds::images,                  \
                    Source::physics, "us: below 1 us the images are blank")))                    \
  X(FloatField, mapdt,                                                                           \
    f32(276, ranged("mapdt", 1, 100000, "a field-map echo time difference in us",                \
                    Feeds::images, Source::physics,                                              \
                    "us: the map divides by it; 0.1 s at most", When::field_map)))               \
  X(IntField, kzpat,                                                                             \
    fint(276, any("kzpat", "a kz ordering pattern code", Feeds::images,                          \
                  "1 and below name orders, others the third")))                                 \
  X(IntField, mpsr1, i32(412, shown("mpsr1", "a receiver gain setting")))                        \
  X(IntField, mpsr2, i32(416, shown("mpsr2", "a receiver gain setting")))                        \
  X(IntField, mpstg, i32(420, shown("mpstg", "a transmit gain setting")))                        \
  X(IntField, mpsfreq, u32(424, shown("mpsfreq", "a centre frequency in 0.1 Hz")))               \
  X(IntField, apsr1, i32(428, shown("apsr1", "a receiver gain setting")))                        \
  X(IntField, apsr2, i32(432, shown("apsr2", "a receiver gain setting")))                        \
  X(IntField, apstg, i32(436, shown("apstg", "a transmit gain setting")))                        \
  X(IntField, apsfreq, u32(440, shown("apsfreq", "a centre frequency in 0.1 Hz")))               \
  X(IntField, imgtyp,                                                                            \
    i32(860, ranged("imgtyp", kIntMin, 15, "an image kind bit map (0 or below: none)",           \
                    Feeds::images, Source::rule, "bits 1, 2, 4, 8")))                            \
  X(IntField, tagthick, fint(1048, shown("tagthick", "a tag thickness in mm")))                  \
  X(FloatField, tagoffset, f32(1052, shown("tagoffset", "a tag offset in mm")))                  \
  X(IntField, prepti1, fint(1068, shown("prepti1", "an inversion time in us")))                  \
  X(IntField, prepti, fint(1076, shown("prepti", "an inversion time in us")))                    \
  X(Floats6, rotmat,                                                                             \
    (Floats6{f32(1148, rotation("rotmat[0]")), f32(1152, rotation("rotmat[1]")),                 \
             f32(1164, rotation("rotmat[2]")), f32(1168, rotation("rotmat[3]")),                 \
             f32(1180, rotation("rotmat[4]")), f32(1184, rotation("rotmat[5]"))}))               \
  X(IntField, opte, i32(1212, shown("opte", "an echo time in us")))                              \
  X(IntField, opte2, i32(1216, shown("opte2", "an echo time in us")))                            \
  X(IntField, optr, i32(L.image_pos + L.optr, shown("optr", "a repetition time in us")))         \
  X(FloatField, slcthk,                                                                          \
    f32(L.image_pos + L.slcthk,                                                                  \
        ranged("slcthk", 0, 500, "a slice thickness in mm", Feeds::geometry, Source::physics,    \
               "mm: not negative, half a metre at most; a volume's stack 1000 mm at most")))     \
  /* The prescription goes into the notes alone (its end is dropped when it \
     would lie beyond any scanner). */                                                           \
  X(Floats3, center,                                                                             \
    (Floats3{f32(L.image_pos + L.center, shown("center_r", "a slice centre in mm")),             \
             f32(L.image_pos + L.center + 4, shown("center_a", "a slice centre in mm")),         \
             f32(L.image_pos + L.center + 8, shown("center_s", "a slice centre in mm"))}))       \
  X(Floats3, normal,                                                                             \
    (Floats3{f32(L.image_pos + L.normal, shown("normal_r", "a slice normal component")),         \
             f32(L.image_pos + L.normal + 4, shown("normal_a", "a slice normal component")),     \
             f32(L.image_pos + L.normal + 8, shown("normal_s", "a slice normal component"))}))   \
  X(IntField, letter, u8(L.series_pos + L.first_letter, shown("letter", "an axis letter code"))) \
  X(FloatField, first_loc,                                                                       \
    f32(L.series_pos + L.first_loc, shown("first_loc", "a scan location in mm")))                \
  X(FloatField, last_loc,                                                                        \
    f32(L.series_pos + L.last_loc, shown("last_loc", "a scan location in mm")))                 \
  X(IntField, rhrawsize,                                                                         \
    u32(116, any("rhrawsize", "a raw data size in bytes (0: not stated)", Feeds::counts,         \
                 "compared with the size the counts describe")))                                 \
  X(IntField, nsamp,                                                                             \
    u16(80, ranged("nsamp", 2, kMaxFrame, "a count of samples per spiral view", Feeds::images,   \
                   Source::rule,                                                                 \
                   "the first sample of a view has no density weight: one sample gives 0; "      \
                   "the data model holds 16390 samples per frame")))

// The range sources above name the limits in words (the image holds 256 x
// 256 pixels, 128 interleaves, a stack of 1000 mm): they follow the
// program's storage and the slab limit.
static_assert(kImgMax == 256 && kMaxInterleaves == 128 && kMaxFrame == 16390,
              "the range sources of imsize, ndy, N, nl and nsamp name 256 pixels, 128 "
              "interleaves and 16390 samples");
static_assert(kMaxSlabMm == 1000.0f, "the range sources of slcthk and slcgap name 1000 mm");

namespace fixed_check {
constexpr Check rotation(const char* name) {
  return ranged(name, -1.01, 1.01, "a gradient rotation coefficient", Feeds::images,
                Source::physics, "a rotation's coefficient: at most 1 in size, rounding 1%");
}
}  // namespace fixed_check

struct FixedFields {
#define RDB_MEMBER(type, member, entry) type member;
  RDB_FIXED_FIELDS(RDB_MEMBER, L)
#undef RDB_MEMBER
};

// The table of a build's header layout (the records move with the size).
constexpr FixedFields fixed_fields(const RawLayout& L) {
  using namespace fixed_check;
  FixedFields f{};
#define RDB_ENTRY(type, member, entry) f.member = entry;
  RDB_FIXED_FIELDS(RDB_ENTRY, L)
#undef RDB_ENTRY
  return f;
}

inline constexpr FixedFields kFixed = fixed_fields(kRaw);

// Calls fn(field) for every fixed field in the table's order (each element
// of the arrays in turn).
template <class Fn>
void for_each_fixed(const FixedFields& f, Fn&& fn) {
  const auto one = [&](const auto& v) {
    if constexpr (requires { v.size(); })
      for (const FloatField& e : v) fn(e);
    else
      fn(v);
  };
#define RDB_VISIT(type, member, entry) one(f.member);
  RDB_FIXED_FIELDS(RDB_VISIT, L)
#undef RDB_VISIT
}

// ---------------------------------------------------------------------------
// Fields whose place depends on the revision band.  Where the reconstruction
// types read one place as different values, each value has its own entry.

// X(type, member): the band entries in the order of the docs table.
#define RDB_BAND_FIELDS(X)                                                                    \
  /* Every type. */                                                                           \
  X(IntField, recotype) X(IntField, sptype) X(IntField, tmin) X(IntField, tag)               \
  X(IntField, quipss) X(IntField, nprep) X(IntField, fsat) X(IntField, bgsn) X(IntField, dda) \
  X(IntField, psat_on) X(IntField, bgs_on) X(IntField, bgs_spatial) X(IntField, postsat_on)   \
  X(IntField, fair_slabsel) X(IntField, bgsthick) X(IntField, nsfairtagthick)                 \
  X(IntField, oppseq) X(IntField, pwpcasl) X(IntField, sechNSte)                              \
  X(IntField, N)        /* spiral design matrix size */                                       \
  X(IntField, ndx)      /* EPI and spin-warp samples per line */                              \
  X(IntField, nl)       /* interleaves (EPI: shots) */                                        \
  X(IntField, xoscan)   /* spin-warp: samples before the echo centre */                       \
  X(IntField, loopmode)                                                                       \
  /* Spiral. */                                                                               \
  X(IntField, bmapflag) /* spiral 2D */                                                       \
  X(IntField, etl)      /* spiral 3D */                                                       \
  X(IntField, sense) X(IntField, sptraj) X(IntField, spdir1) X(IntField, spdir2) /* 2D */     \
  X(IntField, dif)      /* spiral 2D */                                                       \
  X(IntField, dif3d)    /* spiral 3D */                                                       \
  /* Spin-warp. */                                                                            \
  X(IntField, phases) X(IntField, shots)                                                      \
  X(FloatField, spmaxband)

// The revisions of a band: from `low` (included or not) up to `high`
// (included or not); no bound at the ends.  Revisions compare as the
// stored float widened to double.
struct Revisions {
  bool has_low = false, low_in = false;
  double low = 0;
  bool has_high = false, high_in = false;
  double high = 0;
  constexpr bool holds(double rev) const {
    return (!has_low || (low_in ? rev >= low : rev > low)) &&
           (!has_high || (high_in ? rev <= high : rev < high));
  }
};

struct BandFields {
  Revisions revisions;
  bool sense_lines;   // spiral 2D prints its SENSE values
#define RDB_MEMBER(type, member) type member;
  RDB_BAND_FIELDS(RDB_MEMBER)
#undef RDB_MEMBER
};

// Calls fn(field) for every band entry of b in the table's order.
template <class Fn>
void for_each_band_field(const BandFields& b, Fn&& fn) {
#define RDB_VISIT(type, member) fn(b.member);
  RDB_BAND_FIELDS(RDB_VISIT)
#undef RDB_VISIT
}

// The checks of the band entries: the same value has the same range in every
// band; a packed value takes what its bits hold unless its source says less.
namespace band_check {
inline constexpr Check recotype = ranged("recotype", 0, 8.9, "a reconstruction type",
                                         Feeds::counts, Source::rule,
                                         "types 0, 1, 2 and 8, a design digit after the point");
inline constexpr Check recotype_bits =
    any("recotype", "a reconstruction type", Feeds::counts, "types 0, 1, 2 and 8 run");
inline constexpr Check sptype = ranged("sptype", 0, 8.9, "a reconstruction type and spiral design",
                                       Feeds::images, Source::rule,
                                       "types 0, 1, 2 and 8, a design digit after the point");
inline constexpr Check sptype_bit = any("sptype", "a spiral design flag", Feeds::images, "1 bit");
inline constexpr Check tmin = shown("tmin", "a slice delay in us");
inline constexpr Check tag = shown("tag", "a tag type code");
inline constexpr Check quipss = shown("quipss", "a saturation code");
inline constexpr Check nprep = any("nprep", "a repetition group size", Feeds::counts,
                                   "checked where loop mode 1 or spiral 3D groups by it");
inline constexpr Check flag(const char* name) { return shown(name, "an on/off flag"); }
inline constexpr Check bgsn = shown("bgsn", "a count of background suppression pulses");
inline constexpr Check dda = shown("dda", "a count of discarded acquisitions");
inline constexpr Check mm(const char* name) { return shown(name, "a thickness in mm"); }
inline constexpr Check oppseq = shown("oppseq", "a sequence option code");
inline constexpr Check setting(const char* name) { return shown(name, "a sequence setting"); }
// A matrix of 1 designs a spiral that stays inside the k-space centre cell
// (its image is flat); from 2 on the images hold the object, and a matrix
// smaller than the image is a zero-filled reconstruction.  Beyond twice the
// largest image the trajectory leaves the largest grid.
inline constexpr Check N = ranged("N", 2, 2 * kImgMax, "a spiral matrix size", Feeds::images,
                                  Source::rule,
                                  "2 up (1 samples the k-space centre alone), the largest grid");
inline constexpr Check N_bits = ranged("N", 2, 2047, "a spiral matrix size", Feeds::images,
                                       Source::layout,
                                       "11 bits, 2 up (1 samples the k-space centre alone)");
inline constexpr Check ndx = any("ndx", "a count of samples per line", Feeds::counts,
                                 "checked with the EPI and spin-warp geometry");
inline constexpr Check nl = ranged("nl", 1, kMaxInterleaves, "an interleave count", Feeds::counts,
                                   Source::rule, "1 to the 128 interleaves the program holds");
inline constexpr Check nl_bits = ranged("nl", 1, 63, "an interleave count", Feeds::counts,
                                        Source::layout, "6 bits; at least 1 interleave");
inline constexpr Check xoscan = any("xoscan", "a count of samples before the echo centre",
                                    Feeds::counts, "checked with the spin-warp geometry");
inline constexpr Check loopmode = any("loopmode", "a loop mode", Feeds::counts,
                                      "only 1 changes the frame order");
inline constexpr Check bmapflag = any("bmapflag", "a field-map mode", Feeds::images,
                                      "above 2 counts as 0");
inline constexpr Check etl = any("etl", "an echo train length", Feeds::counts,
                                 "checked against the slices (spiral 3D)");
inline constexpr Check spmaxband =
    ranged("spmaxband", 0, 1e6, "a spiral bandwidth limit in Hz", Feeds::images, Source::physics,
           "Hz: not negative, 1 MHz at most");
inline constexpr Check senseall = shown("senseall", "a SENSE factor x 10 + trajectory");
inline constexpr Check sense = shown("sense", "a SENSE factor");
inline constexpr Check sptraj = shown("sptraj", "a spiral trajectory code");
inline constexpr Check spdir(const char* name) {
  return any(name, "a spiral direction code", Feeds::images, "1 is spiral-in, others out");
}
inline constexpr Check spdirall =
    any("spdirall", "two spiral direction digits", Feeds::images, "1 is spiral-in, others out");
inline constexpr Check dif = shown("dif", "a diffusion code");
inline constexpr Check phases = ranged("phases", 1, kIntMax, "a phase count", Feeds::counts,
                                       Source::rule, "each image has at least one phase");
inline constexpr Check phases_bits = ranged("phases", 1, 31, "a phase count", Feeds::counts,
                                            Source::layout, "5 bits; at least one phase");
inline constexpr Check shots = any("shots", "a shot count", Feeds::counts,
                                   "checked with the spin-warp geometry");
}  // namespace band_check

// Old layout, below 35.55: the spiral directions in two fields, no dif for
// spiral 2D, no SENSE values.
inline constexpr BandFields kOldSplitDirections{
    .revisions = {.has_high = true, .high = 35.55},
    .sense_lines = false,
    .recotype = fint(216, band_check::recotype),
    .sptype = first_decimal(216, band_check::sptype),
    .tmin = fint(292, band_check::tmin),
    .tag = fint(1104, band_check::tag),
    .quipss = fint(1100, band_check::quipss),
    .nprep = fint(1108, band_check::nprep),
    .fsat = not_carried,
    .bgsn = not_carried,
    .dda = not_carried,
    .psat_on = not_carried,
    .bgs_on = not_carried,
    .bgs_spatial = not_carried,
    .postsat_on = not_carried,
    .fair_slabsel = not_carried,
    .bgsthick = not_carried,
    .nsfairtagthick = not_carried,
    .oppseq = not_carried,
    .pwpcasl = not_carried,
    .sechNSte = not_carried,
    .N = fint(228, band_check::N),
    .ndx = fint(228, band_check::ndx),
    .nl = fint(232, band_check::nl),
    .xoscan = fint(232, band_check::xoscan),
    .loopmode = fint(248, band_check::loopmode),
    .bmapflag = fint(272, band_check::bmapflag),
    .etl = fint(272, band_check::etl),
    .sense = not_carried,
    .sptraj = not_carried,
    .spdir1 = fint(1036, band_check::spdir("spdir1")),
    .spdir2 = fint(1040, band_check::spdir("spdir2")),
    .dif = constant(-1),
    .dif3d = fint(1040, band_check::dif),
    .phases = fint(280, band_check::phases),
    .shots = fint(284, band_check::shots),
    .spmaxband = f32(288, band_check::spmaxband),
};

// Old layout, 35.55 to 35.65: both spiral directions in one field, dif beside it.
inline constexpr BandFields kOldPackedDirections = [] {
  BandFields b = kOldSplitDirections;
  b.revisions = {.has_low = true, .low_in = true, .low = 35.55,
                 .has_high = true, .high_in = true, .high = 35.65};
  b.spdir1 = tens(1036, band_check::spdirall);
  b.spdir2 = units(1036, band_check::spdirall);
  b.dif = fint(1040, band_check::dif);
  return b;
}();

// Old layout, above 35.65 and below 37.95: SENSE factor and trajectory
// packed in one field, printed for spiral 2D.
inline constexpr BandFields kOldSense = [] {
  BandFields b = kOldPackedDirections;
  b.revisions = {.has_low = true, .low = 35.65, .has_high = true, .high = 37.95};
  b.sense_lines = true;
  b.sense = tens(1012, band_check::senseall);
  b.sptraj = units(1012, band_check::senseall);
  return b;
}();

// New layout, 37.95 to 38.35: small values packed as bits.
inline constexpr BandFields kNewLayout{
    .revisions = {.has_low = true, .low_in = true, .low = 37.95,
                  .has_high = true, .high_in = true, .high = 38.35},
    .sense_lines = true,
    .recotype = bits(252, 0, 3, band_check::recotype_bits),
    .sptype = bits(252, 4, 4, band_check::sptype_bit),
    .tmin = fint(216, band_check::tmin),
    .tag = bits(1020, 0, 3, band_check::tag),
    .quipss = bits(1020, 4, 6, band_check::quipss),
    .nprep = bits(1020, 7, 9, band_check::nprep),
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
    .oppseq = not_carried,
    .pwpcasl = not_carried,
    .sechNSte = not_carried,
    .N = bits(228, 0, 10, band_check::N_bits),
    .ndx = bits(228, 0, 10, band_check::ndx),
    .nl = bits(248, 0, 5, band_check::nl_bits),
    .xoscan = bits(248, 0, 5, band_check::xoscan),
    .loopmode = bits(248, 6, 7, band_check::loopmode),
    .bmapflag = bits(248, 8, 10, band_check::bmapflag),
    .etl = bits(248, 8, 10, band_check::etl),
    .sense = bits(248, 11, 14, band_check::sense),
    .sptraj = bits(248, 15, 18, band_check::sptraj),
    .spdir1 = bits(252, 5, 5, band_check::spdir("spdir1")),
    .spdir2 = bits(252, 6, 6, band_check::spdir("spdir2")),
    .dif = bits(252, 7, 7, band_check::flag("dif")),
    .dif3d = bits(252, 7, 7, band_check::flag("dif")),
    .phases = bits(228, 11, 15, band_check::phases_bits),
    .shots = bits(228, 16, 20, band_check::shots),
    .spmaxband = f32(280, band_check::spmaxband),
};

// New layout above 38.35: three more values.
inline constexpr BandFields kNewLayoutOppseq = [] {
  BandFields b = kNewLayout;
  b.revisions = {.has_low = true, .low = 38.35};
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
  for (const BandFields* b : kBands)
    if (b->revisions.holds(rev)) return *b;
  return kOldPackedDirections;
}

}  // namespace rdb
