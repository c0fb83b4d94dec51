// The names of the run's output files and volumes.
#include "names.h"

#include <charconv>
#include <cstring>

#include "datatypes.h"
#include "imagekinds.h"
#include "params.h"
#include "shell.h"
#include "sw.h"

int name_echoes() { return is_type(DataType::spin_warp) && sw != nullptr ? sw->phases : necho; }

std::string image_suffix(int coil, int echo, int slice, int frame) {
  const NameDigits& d = name_digits;
  std::string s;
  if (coil != 0 && ncoil > 1) s += strprintf(".c%0*d", d.coil, coil);
  if (name_echoes() > 1) s += strprintf(".e%0*d", d.echo, echo);
  s += strprintf(".%0*d.%0*d", d.slice, slice, d.frame, frame);
  return s;
}

std::vector<std::string> image_file_names(const std::string& name, int coil, int echo, int slice,
                                          int frame, int bits) {
  const std::string sfx = image_suffix(coil, echo, slice, frame);
  std::vector<std::string> out;
  for (int k = 0; k < kind_count(bits); ++k) out.push_back(name + kind_tag(bits, k) + sfx);
  return out;
}

std::string volume_stem(int i, int e) {
  std::string stem = volume_head(i);
  // The pattern follows the image names: a receiver part only when the
  // receivers are not combined and the data have more than one.  Without an
  // echo part, a dot ends the receiver number when the data have 100
  // receivers or more.  The run's own names give every receiver number the
  // same digits; the dot keeps receiver 10 of a selection below 100 from
  // taking in receivers 100 to 109 that another selection of the data wrote.
  const bool coil_part = !combine && ncoil > 1;
  if (name_echoes() > 1)
    stem += strprintf(".e%0*d.", name_digits.echo, e + 1);
  else if (!coil_part || ncoil >= 100)
    stem += ".";
  return stem;
}

std::string volume_prefix(int i, int e) {
  std::string prefix = outfile + "brik";
  if (!combine) prefix += strprintf("_c%02d", coilarray[static_cast<std::size_t>(i)] + 1);
  if (name_echoes() > 1) prefix += strprintf("_e%02d", e + 1);
  return prefix;
}

std::string volume_head(int i) {
  std::string stem = outfile;
  if (!combine && ncoil > 1)
    stem += strprintf(".c%0*d", name_digits.coil, coilarray[static_cast<std::size_t>(i)] + 1);
  return stem;
}

bool read_number(const std::string& s, std::size_t& at, std::int64_t& v) {
  const char* from = s.data() + at;
  const auto [end, ec] = std::from_chars(from, s.data() + s.size(), v);
  if (ec != std::errc() || end == from) return false;
  at = static_cast<std::size_t>(end - s.data());
  return true;
}

bool read_text(const std::string& s, std::size_t& at, const char* text) {
  const std::size_t n = std::strlen(text);
  if (s.compare(at, n, text) != 0) return false;
  at += n;
  return true;
}
