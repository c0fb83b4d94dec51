// The checked header floats: every float the run's data type takes from the
// header into its arithmetic, its volume geometry or its notes must be a
// number inside a range a scanner can produce.  A value outside it (a
// damaged header) would otherwise give images of zeros or NaN and volume
// commands with NaN or absurd sizes, with the run reporting success.
#include "headerfloats.h"

#include <cmath>
#include <iterator>
#include <string_view>
#include <vector>

#include "datatypes.h"
#include "failure.h"
#include "params.h"
#include "rdbfields.h"
#include "shell.h"

namespace hfloat {

namespace {

using enum Rec;
using enum When;

// The ranges.  Lower bounds of 0 where the arithmetic takes 0 (a gradient,
// slew or band limit of 0 is reported by the spiral design itself; a slice
// thickness of 0 leaves the volume depth to the gap); a field of view and a
// sampling interval must be above 0, or the design makes no trajectory that
// fills the grid.
constexpr Field kFields[] = {
    // First: it chooses the layout that every other field of the band is
    // read by, so it is checked as soon as the header is read.
    {"mirtrev", rdb, 224, kEveryType, always, 0, 1000, "a sequence revision number"},
    {"xoff", rdb, 152, kEveryType, shift, -512, 512, "an in-plane shift in pixels"},
    {"yoff", rdb, 156, kEveryType, shift, -512, 512, "an in-plane shift in pixels"},
    {"gfov", rdb, 236, kSpiral, always, 0.5, 100, "a spiral field of view in cm"},
    {"gamp", rdb, 240, kSpiral, always, 0, 100, "a gradient amplitude limit in G/cm"},
    {"gslew", rdb, 244, kSpiral, always, 0, 5000, "a slew-rate limit in T/m/s"},
    {"spmaxband", band_limit, 0, kSpiral, band_design, 0, 1e6, "a spiral bandwidth limit in Hz"},
    {"dts", rdb, 268, kSpiral, always, 0.1, 1000, "a sampling interval in us"},
    {"mapdt", rdb, 276, kSpiral2d, field_map, 1, 100000,
     "a field-map echo time difference in us"},
    {"rotmat[0]", rdb, 1148, kSpiral, maxwell, -1.01, 1.01, "a gradient rotation coefficient"},
    {"rotmat[1]", rdb, 1152, kSpiral, maxwell, -1.01, 1.01, "a gradient rotation coefficient"},
    {"rotmat[2]", rdb, 1164, kSpiral, maxwell, -1.01, 1.01, "a gradient rotation coefficient"},
    {"rotmat[3]", rdb, 1168, kSpiral, maxwell, -1.01, 1.01, "a gradient rotation coefficient"},
    {"rotmat[4]", rdb, 1180, kSpiral, maxwell, -1.01, 1.01, "a gradient rotation coefficient"},
    {"rotmat[5]", rdb, 1184, kSpiral, maxwell, -1.01, 1.01, "a gradient rotation coefficient"},
    {"slcgap", rdb, 256, kEveryType, always, -500, 500, "a slice gap in mm"},
    {"tagoffset", rdb, 1052, kEveryType, always, -1000, 1000, "a tag offset in mm"},
    {"slcthk", image, 0, kEveryType, always, 0, 500, "a slice thickness in mm"},
    {"center_r", image, 1, kEveryType, always, -10000, 10000, "a slice centre in mm"},
    {"center_a", image, 2, kEveryType, always, -10000, 10000, "a slice centre in mm"},
    {"center_s", image, 3, kEveryType, always, -10000, 10000, "a slice centre in mm"},
    {"normal_r", image, 4, kEveryType, always, -1.01, 1.01, "a slice normal component"},
    {"normal_a", image, 5, kEveryType, always, -1.01, 1.01, "a slice normal component"},
    {"normal_s", image, 6, kEveryType, always, -1.01, 1.01, "a slice normal component"},
    {"first_loc", series, 0, kEveryType, always, -10000, 10000, "a scan location in mm"},
    {"last_loc", series, 1, kEveryType, always, -10000, 10000, "a scan location in mm"},
};

// The MR image and series record fields named by `at`.
int record_byte(const Field& f, const RawLayout& l) {
  if (f.rec == series) return l.series_pos + (f.at == 0 ? l.first_loc : l.last_loc);
  if (f.at == 0) return l.image_pos + l.slcthk;
  if (f.at <= 3) return l.image_pos + l.center + 4 * (f.at - 1);
  return l.image_pos + l.normal + 4 * (f.at - 4);
}

unsigned type_bit() {
  switch (data_type()) {
    case DataType::spiral_2d: return kSpiral2d;
    case DataType::spiral_3d: return kSpiral3d;
    case DataType::epi_2d: return kEpi;
    case DataType::spin_warp: return kSpinWarp;
  }
  return 0;
}

bool used(const Field& f) {
  if ((f.types & type_bit()) == 0) return false;
  switch (f.when) {
    case always: return true;
    case shift: return doshift != 0;
    case field_map: return bmapflag != 0;
    case maxwell: return domaxwell != 0;
    case band_design: return sptype != 0;
  }
  return true;
}

std::string range_text(const Field& f) { return strprintf("%g to %g", f.min, f.max); }

}  // namespace

int byte_of(const Field& f, const RawLayout& layout, float revision) {
  switch (f.rec) {
    case rdb: return f.at;
    case band_limit: return rdb::band_for(revision).spmaxband.offset;
    case series:
    case image: return record_byte(f, layout);
  }
  return f.at;
}

const Field* fields(std::size_t* count) {
  *count = std::size(kFields);
  return kFields;
}

std::string ranges_table() {
  std::string t =
      "| Field | Byte (tovan / tovan61464) | Data types | Range | Why |\n"
      "|---|---|---|---|---|\n";
  for (const Field& f : kFields) {
    const int big = byte_of(f, kRawLayouts[0], 0.0f), small = byte_of(f, kRawLayouts[1], 0.0f);
    std::string bytes = f.rec == band_limit ? "288 (revisions below 37.95) / 280 (37.95 on)"
                        : big == small      ? std::to_string(big)
                                            : strprintf("%d / %d", big, small);
    std::string types = f.types == kEveryType ? "all"
                        : f.types == kSpiral  ? "spiral 2D, 3D"
                                              : "spiral 2D";
    switch (f.when) {
      case shift: types += " (without -noshift)"; break;
      case field_map: types += " (with a field map)"; break;
      case maxwell: types += " (with -maxwell)"; break;
      case band_design: types += " (band-limited design)"; break;
      case always: break;
    }
    t += strprintf("| %s | %s | %s | %s | %s |\n", f.name, bytes.c_str(), types.c_str(),
                   range_text(f).c_str(), f.what);
  }
  return t;
}

}  // namespace hfloat

namespace {
std::vector<float> kept_values;
float kept_revision = 0;
}  // namespace

void keep_header_floats(const LeBytes& h) {
  kept_revision = h.f32(static_cast<std::size_t>(rdb::kFixed.mirtrev.offset));
  std::size_t n = 0;
  const hfloat::Field* f = hfloat::fields(&n);
  kept_values.assign(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i)
    kept_values[i] = h.f32(static_cast<std::size_t>(hfloat::byte_of(f[i], kRaw, kept_revision)));
}

namespace {

// Written so that NaN fails it.
bool in_range(const hfloat::Field& f, double v) { return v >= f.min && v <= f.max; }

std::string refusal(const hfloat::Field& f, double v) {
  return strprintf("%s (byte %d) is %g: not %s, expected %s\n", f.name,
                   hfloat::byte_of(f, kRaw, kept_revision), v, f.what,
                   hfloat::range_text(f).c_str());
}

}  // namespace

std::string sequence_revision_error(const LeBytes& h) {
  static_assert(std::string_view(hfloat::kFields[0].name) == "mirtrev");
  const hfloat::Field& f = hfloat::kFields[0];
  const double v = h.f32(static_cast<std::size_t>(f.at));
  return in_range(f, v) ? std::string() : refusal(f, v);
}

std::string header_float_error() {
  std::size_t n = 0;
  const hfloat::Field* f = hfloat::fields(&n);
  if (kept_values.size() != n) return {};
  for (std::size_t i = 0; i < n; ++i)
    if (hfloat::used(f[i]) && !in_range(f[i], kept_values[i])) return refusal(f[i], kept_values[i]);
  return {};
}

void check_header_floats() {
  if (const std::string why = header_float_error(); !why.empty()) fail("%s", why.c_str());
}
