// The table of the header values a run reads (docs/header-ranges.md), made
// from the field tables of rdbfields.h: the same entries that the reads check.
#include <string>
#include <vector>

#include "rdbfields.h"
#include "shell.h"

namespace rdb {

namespace {

using IntMember = IntField BandFields::*;
using FloatMember = FloatField BandFields::*;

// The band entries in the order of the table.
constexpr IntMember kBandInts[] = {
    &BandFields::recotype,     &BandFields::sptype,       &BandFields::tmin,
    &BandFields::tag,          &BandFields::quipss,       &BandFields::nprep,
    &BandFields::fsat,         &BandFields::bgsn,         &BandFields::dda,
    &BandFields::psat_on,      &BandFields::bgs_on,       &BandFields::bgs_spatial,
    &BandFields::postsat_on,   &BandFields::fair_slabsel, &BandFields::bgsthick,
    &BandFields::nsfairtagthick, &BandFields::oppseq,     &BandFields::pwpcasl,
    &BandFields::sechNSte,     &BandFields::N,            &BandFields::ndx,
    &BandFields::nl,           &BandFields::xoscan,       &BandFields::loopmode,
    &BandFields::bmapflag,     &BandFields::etl,          &BandFields::sense,
    &BandFields::sptraj,       &BandFields::spdir1,       &BandFields::spdir2,
    &BandFields::dif,          &BandFields::dif3d,        &BandFields::phases,
    &BandFields::shots,
};

std::string range_text(const Check& c) {
  const auto b = [](double v) { return value_text(v, false); };
  switch (c.rel) {
    case Rel::image_size: return b(c.min) + " to " + b(c.max) + " times the image size";
    case Rel::at_least_image_size: return b(c.min) + " times the image size to " + b(c.max);
    case Rel::thickness: return "minus the slice thickness to " + b(c.max);
    case Rel::none: break;
  }
  return b(c.min) + " to " + b(c.max);
}

std::string when_text(const Check& c) {
  switch (c.when) {
    case When::shift: return " (checked without -noshift)";
    case When::field_map: return " (checked when the field map is made)";
    case When::always: break;
  }
  return {};
}

std::string row(const Check& c, const std::string& bytes) {
  return strprintf("| %s | %s | %s | %s%s |\n", c.name, bytes.c_str(), range_text(c).c_str(),
                   c.what, when_text(c).c_str());
}

std::string place(const IntField& f) {
  switch (f.store) {
    case Store::bits:
      return f.first == f.last ? strprintf("%d bit %d", f.offset, f.first)
                               : strprintf("%d bits %d-%d", f.offset, f.first, f.last);
    case Store::tens: return strprintf("%d (tens)", f.offset);
    case Store::units: return strprintf("%d (units)", f.offset);
    case Store::first_decimal: return strprintf("%d (first decimal)", f.offset);
    default: return std::to_string(f.offset);
  }
}

// One row for each check of a band entry, with its places by band:
// "216 (below 35.55; 35.55 to 35.65; ...)".
void band_rows(std::string& t, IntMember m) {
  struct Placed {
    const Check* check;
    std::string place, bands;
  };
  std::vector<Placed> rows;
  for (const BandFields* b : kBands) {
    const IntField& f = b->*m;
    if (f.store == Store::absent || f.store == Store::constant) continue;
    const std::string p = place(f);
    bool merged = false;
    for (Placed& r : rows)
      if (r.check->name == f.check.name && r.check->min == f.check.min &&
          r.check->max == f.check.max && r.place == p) {
        r.bands += std::string("; ") + b->label;
        merged = true;
      }
    if (!merged) rows.push_back({&f.check, p, b->label});
  }
  const auto revisions = [](const std::string& bands) -> std::string {
    if (bands == "below 35.55; 35.55 to 35.65; above 35.65, below 37.95; 37.95 to 38.35; above 38.35")
      return "";
    if (bands == "below 35.55; 35.55 to 35.65; above 35.65, below 37.95") return " (below 37.95)";
    if (bands == "37.95 to 38.35; above 38.35") return " (37.95 on)";
    if (bands == "35.55 to 35.65; above 35.65, below 37.95") return " (35.55 to 37.95)";
    return " (" + bands + ")";
  };
  for (const Placed& r : rows) t += row(*r.check, r.place + revisions(r.bands));
}

}  // namespace

std::string ranges_table() {
  const FixedFields big = fixed_fields(kRawLayouts[0]), small = fixed_fields(kRawLayouts[1]);
  std::string t =
      "| Field | Byte (tovan / tovan61464) | Range | Meaning |\n"
      "|---|---|---|---|\n";
  const auto bytes = [](int a, int b) {
    return a == b ? std::to_string(a) : strprintf("%d / %d", a, b);
  };
  const auto i = [&](IntField FixedFields::*m) {
    t += row((big.*m).check, bytes((big.*m).offset, (small.*m).offset));
  };
  const auto f = [&](FloatField FixedFields::*m) {
    t += row((big.*m).check, bytes((big.*m).offset, (small.*m).offset));
  };
  const auto fa = [&](FloatField (FixedFields::*m)[3], int k) {
    t += row((big.*m)[k].check, bytes((big.*m)[k].offset, (small.*m)[k].offset));
  };
  f(&FixedFields::mirtrev);
  band_rows(t, &BandFields::recotype);
  i(&FixedFields::slices);
  i(&FixedFields::echoes);
  i(&FixedFields::frames);
  i(&FixedFields::frsize);
  i(&FixedFields::imsize);
  f(&FixedFields::xoff);
  f(&FixedFields::yoff);
  i(&FixedFields::imrot);
  i(&FixedFields::imtran);
  i(&FixedFields::first_receiver);
  i(&FixedFields::last_receiver);
  i(&FixedFields::reps);
  f(&FixedFields::gfov);
  f(&FixedFields::epi_lines);
  i(&FixedFields::sw_ndy);
  f(&FixedFields::gamp);
  i(&FixedFields::epi_skip);
  i(&FixedFields::sw_oscan);
  f(&FixedFields::gslew);
  i(&FixedFields::epi_oscan);
  i(&FixedFields::sw_peorder);
  f(&FixedFields::slcgap);
  f(&FixedFields::dts);
  f(&FixedFields::mapdt);
  i(&FixedFields::kzpat);
  i(&FixedFields::mpsr1);
  i(&FixedFields::mpsr2);
  i(&FixedFields::mpstg);
  i(&FixedFields::mpsfreq);
  i(&FixedFields::apsr1);
  i(&FixedFields::apsr2);
  i(&FixedFields::apstg);
  i(&FixedFields::apsfreq);
  i(&FixedFields::imgtyp);
  i(&FixedFields::tagthick);
  f(&FixedFields::tagoffset);
  i(&FixedFields::prepti1);
  i(&FixedFields::prepti);
  for (int k = 0; k < 6; ++k) t += row(big.rotmat[k].check, std::to_string(big.rotmat[k].offset));
  i(&FixedFields::opte);
  i(&FixedFields::opte2);
  i(&FixedFields::optr);
  f(&FixedFields::slcthk);
  for (int k = 0; k < 3; ++k) fa(&FixedFields::center, k);
  for (int k = 0; k < 3; ++k) fa(&FixedFields::normal, k);
  i(&FixedFields::letter);
  f(&FixedFields::first_loc);
  f(&FixedFields::last_loc);
  i(&FixedFields::rhrawsize);
  i(&FixedFields::nsamp);
  for (IntMember m : kBandInts)
    if (m != &BandFields::recotype) band_rows(t, m);
  // The band limit is the one float of the bands.
  for (const BandFields* b : kBands)
    if (b == &kOldSplitDirections || b == &kNewLayout)
      t += row(b->spmaxband.check,
               strprintf("%d (%s)", b->spmaxband.offset,
                         b == &kNewLayout ? "37.95 on" : "below 37.95"));
  // A value that two data types read at one place (dif of spiral 2D and 3D
  // in the new layout) has one row.
  std::string once;
  std::size_t from = 0;
  while (from < t.size()) {
    const std::size_t end = t.find('\n', from) + 1;
    const std::string line = t.substr(from, end - from);
    if (once.find(line) == std::string::npos) once += line;
    from = end;
  }
  return once;
}

}  // namespace rdb
