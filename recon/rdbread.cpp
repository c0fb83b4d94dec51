// The checked reads of the header fields (rdbfields.h): each value read
// through its entry is checked against the entry's range where it is read,
// or kept until the options say whether the run uses it (check_deferred);
// the entries read are logged for the tests that walk them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "datatypes.h"
#include "failure.h"
#include "params.h"
#include "placement.h"
#include "rdbfields.h"
#include "shell.h"

namespace rdb {

namespace {

// The values kept for check_deferred and the entries read, since begin_reads.
struct Kept {
  const Check* check;
  int offset;
  double value;
  bool from_float;
};
std::vector<Kept> deferred;
std::vector<ReadEntry> read_log;

// The header's shift along the entry's axis as the run takes it
// (placement.h).
ShiftUse shift_of(const Check& c) {
  return shift_use(c.rel == Rel::shift_x ? ShiftAxis::x : ShiftAxis::y);
}

// Whether a grid that wraps, rather than the distance from the centre,
// bounds the shift.
bool bounded_by_grid(const Check& c, const ShiftUse& u) {
  return u.grid > 0 && u.wrap() < c.max / u.mm;
}

// A bound is printed with a float's digits (a slice thickness as the float
// it is, 0.3 and not 0.30000001), a whole number (the int range) in full.
std::string bound_text(double b) {
  return value_text(b, b != std::trunc(b) || std::fabs(b) > kIntMax + 1);
}

std::string range_note(const Check& c) {
  switch (c.rel) {
    case Rel::shift_x:
    case Rel::shift_y: {
      const ShiftUse u = shift_of(c);
      if (bounded_by_grid(c, u))
        return strprintf(" (half the %d-pixel gridding grid less the %s pixels from the centre "
                         "that the image keeps: a larger shift wraps the image into kept pixels)",
                         u.grid, bound_text(u.kept).c_str());
      return strprintf(" (%s mm from the centre in pixels of %s mm)", bound_text(c.max).c_str(),
                       bound_text(u.mm).c_str());
    }
    case Rel::thickness:
      return strprintf(" (minus the slice thickness %s mm)", bound_text(slcthk).c_str());
    case Rel::none: break;
  }
  return {};
}

// Written so that NaN fails it.
bool inside(const Bounds& b, double v) { return v >= b.min && v <= b.max; }

bool is_power_of_2(double v) {
  int exp = 0;
  return v > 0 && std::frexp(v, &exp) == 0.5;
}

// Whether the entry's range holds v: its bounds, and the range's own rules
// (a lower end excluded, powers of 2 alone).
bool admits(const Check& c, const Bounds& b, double v) {
  return inside(b, v) && !(c.above_min && v == b.min) && !(c.power_of_2 && !is_power_of_2(v));
}

// "<min> to <max>" as the refusal states the range.
std::string expected_text(const Check& c, const Bounds& b) {
  const std::string lo = bound_text(b.min), hi = bound_text(b.max);
  if (c.above_min) return "above " + lo + ", up to " + hi;
  if (c.power_of_2) return "a power of 2 from " + lo + " to " + hi;
  return lo + " to " + hi;
}

std::string refusal_text(const char* name, const std::string& place, double v, bool from_float,
                         const Bounds& b, const std::string& expected, const char* what,
                         const std::string& note) {
  std::string text = value_text(v, from_float);
  // A value outside the range never reads as one of its bounds (a lower
  // end that the range excludes is the value itself).
  for (int digits = 10; digits <= 17 && v != b.min && v != b.max &&
                        (text == bound_text(b.min) || text == bound_text(b.max));
       ++digits)
    text = strprintf("%.*g", digits, v);
  return strprintf("%s (%s) is %s: not %s, expected %s%s\n", name, place.c_str(), text.c_str(),
                   what, expected.c_str(), note.c_str());
}

std::string check_value(const Check& c, int offset, double v, bool from_float) {
  const Bounds b = bounds_of(c);
  if (admits(c, b, v)) return {};
  return refusal_text(c.name, strprintf("byte %d", offset), v, from_float, b, expected_text(c, b),
                      c.what, range_note(c));
}

[[noreturn]] void refuse(const std::string& why) { fail("%s", why.c_str()); }

void check_or_keep(const Check& c, int offset, double v, bool from_float) {
  if (c.when != When::always) {
    deferred.push_back({&c, offset, v, from_float});
    return;
  }
  if (const std::string why = check_value(c, offset, v, from_float); !why.empty()) refuse(why);
}

// The integer a packed float holds: the word must be finite and within the
// 31 bits of a non-negative int before its truncation.
int packed_word(const LeBytes& h, const IntField& f) {
  const double w = h.f32(f.offset);
  const Bounds word{0, kIntMax};
  if (!inside(word, w))
    refuse(refusal_text(f.check.name, strprintf("byte %d", f.offset), w, true, word,
                        bound_text(word.min) + " to " + bound_text(word.max),
                        "a word of packed values", {}));
  return static_cast<int>(w);
}

bool used(const Check& c) {
  switch (c.when) {
    case When::always: return true;
    case When::shift: return doshift != 0;
    case When::readout: return doshift != 0 || is_type(DataType::spin_warp);
    case When::field_map: return bmapflag != 0;
  }
  return true;
}

}  // namespace

std::string value_text(double v, bool from_float) {
  if (!std::isfinite(v)) return strprintf("%g", v);
  for (int digits = 6; digits < 17; ++digits) {
    std::string t = strprintf("%.*g", digits, v);
    const double back = std::strtod(t.c_str(), nullptr);
    if (from_float ? static_cast<float>(back) == static_cast<float>(v) : back == v) return t;
  }
  return strprintf("%.17g", v);
}

Bounds bounds_of(const Check& c) {
  switch (c.rel) {
    case Rel::shift_x:
    case Rel::shift_y: {
      const ShiftUse u = shift_of(c);
      if (bounded_by_grid(c, u)) return {-u.wrap(), u.wrap()};
      return {c.min / u.mm, c.max / u.mm};
    }
    case Rel::thickness: return {0.0 - static_cast<double>(slcthk), c.max};  // 0 - t: never "-0"
    case Rel::none: break;
  }
  return {c.min, c.max};
}

int read(const LeBytes& h, const IntField& f) {
  if (f.store != Store::not_carried && f.store != Store::constant)
    read_log.push_back({&f.check, f.offset, f.store, f.first, f.last});
  const auto as_int = [&](double v) {
    check_or_keep(f.check, f.offset, v, false);
    return static_cast<int>(v);
  };
  // A float used as an integer: checked before its truncation.
  const auto fint = [&] {
    const double v = h.f32(f.offset);
    check_or_keep(f.check, f.offset, v, true);
    return static_cast<int>(v);
  };
  switch (f.store) {
    case Store::not_carried: return 0;
    case Store::f32: break;
    case Store::constant: return f.value;
    case Store::u8: return as_int(h.u8(f.offset));
    case Store::i16: return as_int(h.i16(f.offset));
    case Store::u16: return as_int(h.u16(f.offset));
    case Store::i32: return as_int(h.i32(f.offset));
    case Store::fint: return fint();
    case Store::bits: {
      const int v = (packed_word(h, f) >> f.first) & ((1 << (f.last - f.first + 1)) - 1);
      if (const Bounds b = bounds_of(f.check); !admits(f.check, b, v))
        refuse(refusal_text(f.check.name,
                            strprintf("byte %d, bits %d-%d", f.offset, f.first, f.last), v, false,
                            b, expected_text(f.check, b), f.check.what, range_note(f.check)));
      return v;
    }
    case Store::u32:
      fail("%s (byte %d) is an unsigned 32-bit value: it is read with read_u32\n", f.check.name,
           f.offset);
    case Store::tens: return fint() / 10;
    case Store::units: return fint() % 10;
    case Store::first_decimal: {
      const double v = h.f32(f.offset);
      check_or_keep(f.check, f.offset, v, true);
      return static_cast<int>((v - static_cast<int>(v)) * 10.0 + 0.5);
    }
  }
  return 0;
}

float read(const LeBytes& h, const FloatField& f) {
  read_log.push_back({&f.check, f.offset, Store::f32, 0, 0});
  const float v = h.f32(f.offset);
  check_or_keep(f.check, f.offset, v, true);
  return v;
}

std::uint32_t read_u32(const LeBytes& h, const IntField& f) {
  read_log.push_back({&f.check, f.offset, f.store, f.first, f.last});
  const std::uint32_t v = h.u32(f.offset);
  check_or_keep(f.check, f.offset, static_cast<double>(v), false);
  return v;
}

void take(int& dst, const LeBytes& h, const IntField& f) {
  if (f.store != Store::not_carried) dst = read(h, f);
}

void begin_reads() {
  deferred.clear();
  read_log.clear();
}

void check_deferred() {
  for (const Kept& k : deferred)
    if (used(*k.check))
      if (const std::string why = check_value(*k.check, k.offset, k.value, k.from_float);
          !why.empty())
        refuse(why);
  deferred.clear();
}

const std::vector<ReadEntry>& entries_read() { return read_log; }

}  // namespace rdb
