// The names of the run's output files and volumes.
#include "names.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "params.h"
#include "shell.h"

std::string image_file_name(const ImageNaming& naming, const std::string& base,
                            const char* kind_part, const ImageNumbers& n) {
  const NameDigits& d = naming.digits;
  std::string s = base + kind_part;
  if (n.coil != 0 && naming.coil_part) s += strprintf(".c%0*d", d.coil, n.coil);
  if (naming.echo_part) s += strprintf(".e%0*d", d.echo, n.echo);
  s += strprintf(".%0*d.%0*d", d.slice, n.slice, d.frame, n.frame);
  return s;
}

namespace {

// Reads the number at `at` of s into v, which must hold it.
bool read_int(const std::string& s, std::size_t& at, int& v) {
  std::int64_t x = 0;
  if (!read_number(s, at, x) || x > std::numeric_limits<int>::max()) return false;
  v = static_cast<int>(x);
  return true;
}

}  // namespace

bool read_image_suffix(const std::string& name, std::size_t at, ImageNumbers* n) {
  ImageNumbers r;  // no receiver part: coil 0; no echo part: echo 1
  if (read_text(name, at, ".c") && !read_int(name, at, r.coil)) return false;
  if (read_text(name, at, ".e") && !read_int(name, at, r.echo)) return false;
  if (!read_text(name, at, ".") || !read_int(name, at, r.slice) || !read_text(name, at, ".") ||
      !read_int(name, at, r.frame) || at != name.size())
    return false;
  *n = r;
  return true;
}

bool named_after_base(const std::string& name) {
  const std::string base = split_path(outfile).second;
  return name.size() > base.size() && name.compare(0, base.size(), base) == 0 &&
         name[base.size()] == '.';
}

std::string volume_stem(const ImageNaming& naming, int i, int e) {
  std::string stem = volume_head(naming, i);
  // The pattern follows the image names: a receiver part only when the
  // receivers are not combined and the data have more than one.  Without an
  // echo part, a dot ends the receiver number when the data have 100
  // receivers or more.  The run's own names give every receiver number the
  // same digits; the dot keeps receiver 10 of a selection below 100 from
  // taking in receivers 100 to 109 that another selection of the data wrote.
  const bool coil_part = !combine && naming.coil_part;
  if (naming.echo_part)
    stem += strprintf(".e%0*d.", naming.digits.echo, e + 1);
  else if (!coil_part || naming.many_receivers)
    stem += ".";
  return stem;
}

std::string volume_prefix(const ImageNaming& naming, int i, int e) {
  std::string prefix = outfile + "brik";
  if (!combine) prefix += strprintf("_c%02d", coilarray[static_cast<std::size_t>(i)] + 1);
  if (naming.echo_part) prefix += strprintf("_e%02d", e + 1);
  return prefix;
}

std::string volume_head(const ImageNaming& naming, int i) {
  std::string stem = outfile;
  if (!combine && naming.coil_part)
    stem += strprintf(".c%0*d", naming.digits.coil, coilarray[static_cast<std::size_t>(i)] + 1);
  return stem;
}

bool read_number(const std::string& s, std::size_t& at, std::int64_t& v) {
  // Digits only: the names hold no sign.
  if (at >= s.size() || s[at] < '0' || s[at] > '9') return false;
  const char* from = s.data() + at;
  const auto [end, ec] = std::from_chars(from, s.data() + s.size(), v);
  if (ec != std::errc()) return false;
  at = static_cast<std::size_t>(end - s.data());
  return true;
}

bool read_text(const std::string& s, std::size_t& at, const char* text) {
  const std::size_t n = std::strlen(text);
  if (s.compare(at, n, text) != 0) return false;
  at += n;
  return true;
}
