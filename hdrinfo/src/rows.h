// Report rows: each block of the report is a table of rows (condition,
// label, accessor, line form) and a list of revision tiers, each a table of
// its own. The ROW macros turn one table line into one row whose print
// function reads the named getter(s) of the row's source and hands the values
// to the named line form.
#pragma once

#include <ostream>
#include <span>

#include "hdrinfo/lineforms.h"

namespace report {

// When a row is printed, compared with the file's revision code.
struct Cond {
  enum Op { Always, Le, Gt, Eq } op;
  int value;
  bool holds(int code) const {
    switch (op) {
      case Le: return code <= value;
      case Gt: return code > value;
      case Eq: return code == value;
      default: return true;
    }
  }
};

inline constexpr Cond kAlways{Cond::Always, 0};
constexpr Cond le(int v) { return {Cond::Le, v}; }
constexpr Cond gt(int v) { return {Cond::Gt, v}; }
constexpr Cond eq(int v) { return {Cond::Eq, v}; }

template <class Src>
struct ReportRow {
  Cond cond;
  const char* label;
  const char* label2;  // second literal of the forms that print a count between two
  void (*print)(std::ostream&, const ReportRow&, Src&);
};

// A group of rows printed only when the code exceeds `after`.
template <class Src>
struct RowTier {
  int after;
  const char* name;
  std::span<const ReportRow<Src>> rows;
};

template <class Src>
void printRows(std::ostream& os, std::span<const ReportRow<Src>> rows, Src& src, int code) {
  for (const ReportRow<Src>& r : rows) {
    if (r.cond.holds(code)) r.print(os, r, src);
  }
}

template <class Src>
void printTiers(std::ostream& os, std::span<const RowTier<Src>> tiers, Src& src, int code) {
  for (const RowTier<Src>& t : tiers) {
    if (code <= t.after) continue;
    lineform::end(os);
    os << "\t\t\t" << t.name << " fields";
    lineform::end(os);
    printRows(os, t.rows, src, code);
  }
}

// Block frame: empty line, banner, offset/size line.
void banner(std::ostream& os, const char* name, int closingDots = 18);
void offsetLine(std::ostream& os, const char* what, int offset, int size);

}  // namespace report

// The tables below are written inside a scope that names their source type Src.
#define HDRINFO_ROW_FN(...) \
  [](std::ostream& o, const ::report::ReportRow<Src>& r, Src& s) { (void)r; (void)s; __VA_ARGS__; }

#define RPT(cond, form, L1, a) \
  {cond, L1, nullptr, HDRINFO_ROW_FN(::lineform::form(o, r.label, s.a()))}
#define RPT_2F(cond, form, L1, a, b) \
  {cond, L1, nullptr, HDRINFO_ROW_FN(::lineform::form(o, r.label, s.a(), s.b()))}
#define RPT_3F(cond, form, L1, a, b, c) \
  {cond, L1, nullptr, HDRINFO_ROW_FN(::lineform::form(o, r.label, s.a(), s.b(), s.c()))}
#define RPT_4F(cond, form, L1, a, b, c, d) \
  {cond, L1, nullptr, HDRINFO_ROW_FN(::lineform::form(o, r.label, s.a(), s.b(), s.c(), s.d()))}
#define RPT2L(cond, form, L1, L2, a) \
  {cond, L1, L2, HDRINFO_ROW_FN(::lineform::form(o, r.label, r.label2, s.a()))}
#define RPT2L_3F(cond, form, L1, L2, a, b, c) \
  {cond, L1, L2, HDRINFO_ROW_FN(::lineform::form(o, r.label, r.label2, s.a(), s.b(), s.c()))}
// A field with a reference value of the same source printed beside it.
#define RPTREF(cond, form, L1, a, ref) \
  {cond, L1, nullptr, HDRINFO_ROW_FN(::lineform::form(o, r.label, s.a(), s.ref()))}
