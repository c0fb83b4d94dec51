// The header floats a run takes as they are stored (headerfloats.cpp): one
// table gives each field its place, the data types that use it, the range a
// scanner can produce and why, so that the check, its message and the
// README's table of ranges come from one place.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "rawlayout.h"

namespace hfloat {

// Where a field lies: in the RDB record (the same byte in both builds), in
// the series or the MR image record (moving with the header size), or at
// the spiral band limit's place of the revision's layout.
enum class Rec { rdb, series, image, band_limit };

// When the run uses a field beyond its data types.
enum class When {
  always,
  shift,        // the in-plane shift is applied (no -noshift)
  field_map,    // the field map is made (b0map not 0)
  maxwell,      // the concomitant-field correction is on (-maxwell not 0)
  band_design,  // the band-limited spiral design (spiral type not 0)
};

// Data types as a set.
inline constexpr unsigned kSpiral2d = 1, kSpiral3d = 2, kEpi = 4, kSpinWarp = 8;
inline constexpr unsigned kSpiral = kSpiral2d | kSpiral3d;
inline constexpr unsigned kEveryType = kSpiral | kEpi | kSpinWarp;

struct Field {
  const char* name;
  Rec rec;
  int at;  // byte in the RDB record, or of the record field named by `rec`
  unsigned types;
  When when;
  double min, max;
  const char* what;  // "not <what>": what the value stands for, with its unit
};

// Byte of a field in the raw file of the given header size (for band_limit,
// of the given revision).
int byte_of(const Field& f, const RawLayout& layout, float revision);

// The table of checked fields.
const Field* fields(std::size_t* count);

// The README's table of ranges (Markdown rows, both builds' offsets).
std::string ranges_table();

}  // namespace hfloat

// The refusal of a sequence revision (byte 224) that is not a number or lies
// outside its range; empty when it is sound.  It chooses the layout of the
// header fields that are decoded after it, so it is checked before them.
std::string sequence_revision_error(const LeBytes& h);
// Keeps the values of the checked fields, read from the run's header bytes.
void keep_header_floats(const LeBytes& h);
// The refusal of the first field the run uses that is not a number or lies
// outside its range ("xoff (byte 152) is 1e+30: not an in-plane shift in
// pixels, expected -512 to 512"); empty when every one is sound.
std::string header_float_error();
// Ends the run (status 1, the message on standard error) on a refusal of
// header_float_error; runs before the drivers, so before any output file.
void check_header_floats();
