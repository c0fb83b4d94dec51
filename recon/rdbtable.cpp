// The table of the header values a run reads (docs/header-ranges.md), made
// from the field tables of rdbfields.h: the same entries that the reads check,
// walked in the tables' own order.
#include <string>
#include <vector>

#include "rdbfields.h"
#include "shell.h"

namespace rdb {

namespace {

// An entry as the table shows it: its check and where it lies.
struct Placed {
  const Check* check = nullptr;  // null: not in this band
  Store store = Store::f32;
  std::string place;
};

std::string place_of(const IntField& f) {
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

Placed placed(const IntField& f) {
  if (f.store == Store::not_carried || f.store == Store::constant) return {};
  return {&f.check, f.store, place_of(f)};
}
Placed placed(const FloatField& f) { return {&f.check, Store::f32, std::to_string(f.offset)}; }

std::string range_text(const Check& c, Store store) {
  const auto b = [](double v) { return value_text(v, false); };
  if (c.source == Source::stored) {
    switch (store) {
      case Store::f32: return "any finite value";
      case Store::fint:
      case Store::tens:
      case Store::units:
      case Store::first_decimal: return b(c.min) + " to " + b(c.max) + " (the int range)";
      default: return "any";
    }
  }
  switch (c.rel) {
    case Rel::shift_x:
    case Rel::shift_y:
      return b(c.min) + " to " + b(c.max) +
             " mm from the centre, in pixels of the shift; spiral: within half the gridding grid "
             "less the radius the image keeps";
    case Rel::thickness: return "minus the slice thickness to " + b(c.max);
    case Rel::none: break;
  }
  if (c.above_min) return "above " + b(c.min) + ", up to " + b(c.max);
  if (c.power_of_2) return "a power of 2 from " + b(c.min) + " to " + b(c.max);
  return b(c.min) + " to " + b(c.max);
}

const char* feeds_text(Feeds f) {
  switch (f) {
    case Feeds::images: return "images";
    case Feeds::geometry: return "volume geometry";
    case Feeds::counts: return "counts and sizes";
    case Feeds::shown: return "only shown";
  }
  return "";
}

std::string source_text(const Check& c) {
  const std::string from = c.from != nullptr ? c.from : "";
  switch (c.source) {
    case Source::none: return "none";
    case Source::stored: return c.feeds == Feeds::shown ? "none: shown as stored" : "none: " + from;
    case Source::rule: return "rule: " + from;
    case Source::physics: return "physics: " + from;
    case Source::layout: return "layout: " + from;
  }
  return {};
}

std::string when_text(const Check& c) {
  switch (c.when) {
    case When::shift: return " (checked without -noshift)";
    case When::readout: return " (checked without -noshift, and always on spin-warp data)";
    case When::field_map: return " (checked when the field map is made or used)";
    case When::always: break;
  }
  return {};
}

std::string row(const Check& c, Store store, const std::string& bytes) {
  return strprintf("| %s | %s | %s | %s | %s | %s%s |\n", c.name, bytes.c_str(),
                   range_text(c, store).c_str(), feeds_text(c.feeds), source_text(c).c_str(),
                   c.what, when_text(c).c_str());
}

// The revisions of bands first .. last, as the table gives them: "" for all.
std::string revisions_text(std::size_t first, std::size_t last) {
  const Revisions& lo = kBands[first]->revisions;
  const Revisions& hi = kBands[last]->revisions;
  std::string t;
  if (lo.has_low) t = strprintf(lo.low_in ? "from %g" : "above %g", lo.low);
  if (hi.has_high) {
    if (!t.empty()) t += ", ";
    t += strprintf(hi.high_in ? "up to %g" : "below %g", hi.high);
  }
  return t;
}

std::vector<Placed> walk_fixed(const FixedFields& f) {
  std::vector<Placed> out;
  for_each_fixed(f, [&](const auto& field) { out.push_back(placed(field)); });
  return out;
}

std::vector<Placed> walk_band(const BandFields& b) {
  std::vector<Placed> out;
  for_each_band_field(b, [&](const auto& field) { out.push_back(placed(field)); });
  return out;
}

bool same(const Placed& a, const Placed& b) {
  return a.check != nullptr && b.check != nullptr && std::string(a.check->name) == b.check->name &&
         a.check->min == b.check->min && a.check->max == b.check->max &&
         a.check->above_min == b.check->above_min && a.check->power_of_2 == b.check->power_of_2 &&
         a.place == b.place;
}

}  // namespace

std::string ranges_table() {
  std::string t =
      "| Field | Byte (tovan / tovan61464) | Range | Feeds | Range from | Meaning |\n"
      "|---|---|---|---|---|---|\n";
  // The entries point into the tables: they live to the end.
  const FixedFields big_table = fixed_fields(kRawLayouts[0]);
  const FixedFields small_table = fixed_fields(kRawLayouts[1]);
  const std::vector<Placed> big = walk_fixed(big_table);
  const std::vector<Placed> small = walk_fixed(small_table);
  for (std::size_t i = 0; i < big.size(); ++i)
    t += row(*big[i].check, big[i].store,
             big[i].place == small[i].place ? big[i].place
                                            : big[i].place + " / " + small[i].place);
  // Each band entry: one row per run of bands that holds it at one place
  // with one check.
  std::vector<std::vector<Placed>> bands;
  for (const BandFields* b : kBands) bands.push_back(walk_band(*b));
  for (std::size_t m = 0; m < bands[0].size(); ++m) {
    std::size_t b = 0;
    while (b < bands.size()) {
      const Placed& p = bands[b][m];
      if (p.check == nullptr) {
        ++b;
        continue;
      }
      std::size_t last = b;
      while (last + 1 < bands.size() && same(bands[last + 1][m], p)) ++last;
      const std::string revs = revisions_text(b, last);
      t += row(*p.check, p.store, revs.empty() ? p.place : p.place + " (" + revs + ")");
      b = last + 1;
    }
  }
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
