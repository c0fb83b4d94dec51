// The field-table machinery. Every typed record is a table of rows in
// records/<record>.def:
//
//     ROW(kind, name, Name, size, form, c0, c1, c2, c3, c4, c5, c6, c7)
//
// (format in records/README.md). Each table is included several times with a
// different ROW to produce:
//   - layouts.h: the locator declaration `std::vector<int> name(const int*)`
//     in the record's layout namespace, and `allFields()`;
//   - sections.h: the getter/setter declarations inside the section class
//     (HDRLIB_DECL_<kind>);
//   - src/records/<record>.cpp, through hdrlib/fieldgen.inc: the locator definitions, one line each, all
//     resolved by `hdrfield::resolve` from a constexpr row (HDRLIB_LOC_<kind>),
//     the accessor definitions, one line each (HDRLIB_DEF_<kind>), and the
//     `allFields()` table;
//   - src/registry.cpp: the static `fieldList` of the five classes that have
//     one, in row order, built with the registry at start-up.
//
// Left to hand-written code (declared here or in sections.h, defined by hand):
//   - `strarr` rows: the locator, which returns {offset, 32, count} (only its
//     declaration is generated); the getter and setter are generated.
//   - `len_rev1` rows: the getter (`l_image`, `l_series`, `l_exam`,
//     `l_suite`, declared by hand in GEImgCtrl); the setter is generated.
//   - everything that is not one field: GEImgCtrl::dumpInfo, the data
//     acquisition table entries, revision conversion.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hdrlib/subsec.h"

enum class FieldKind {
  i16, u16, i32, u32, i64, f32, f64, text, f32a, f64a, i16a, u16a, keylist, chantab, strarr,
  w16_32_13, w16_32_gt13, w32_64_gt13, i32_rev1, len_rev1
};

struct FieldInfo {
  const char* name;
  FieldLocator loc;
  FieldKind kind;
  int size;
};

namespace hdrfield {

// How a row's cells are resolved for a revision code.
enum class Form {
  REV,   // family code: its cell (absent: {-1, size}); other codes: the newest cell
  FROM,  // absent: {-1, -1}; other codes: the cell of the nearest lower family
         // code when the next one above has the same cell, else {-1, -1}
  TAIL   // offset as REV; size = section size for the code - offset; no size: {-1, -1}
};

enum class Family { raw, image };
inline constexpr std::array<int, 8> kRawCodes{0, 2, 4, 5, 8, 10, 12, 14};
inline constexpr std::array<int, 8> kImageCodes{1, 3, 6, 7, 9, 11, 13, 15};

inline constexpr int kRowSize = -2;  // cell size: the row's size

struct Cell {
  int offset;
  int size;
  bool present;
  constexpr Cell(int off) : offset(off), size(kRowSize), present(true) {}  // NOLINT: a bare offset is a cell
  constexpr Cell(int off, int sz) : offset(off), size(sz), present(true) {}
  static constexpr Cell absent() { return Cell(-1, -1, false); }

private:
  constexpr Cell(int off, int sz, bool p) : offset(off), size(sz), present(p) {}
};

struct Row {
  Form form;
  Family family;
  int key;   // section key, for TAIL
  int size;  // the field's size
  std::array<Cell, 8> cells;
};

// {offset, size} of a row for the revision *code ({-1, -1} for -1 or null).
std::vector<int> resolve(const Row& row, const int* code);

}  // namespace hdrfield

// ---- declarations inside a section class -----------------------------------
#define HDRLIB_DECL_SCALAR(T, n, N) T n() const; int set##N(const T* value);
#define HDRLIB_DECL_i16(n, N) HDRLIB_DECL_SCALAR(int16_t, n, N)
#define HDRLIB_DECL_u16(n, N) HDRLIB_DECL_SCALAR(uint16_t, n, N)
#define HDRLIB_DECL_i32(n, N) HDRLIB_DECL_SCALAR(int32_t, n, N)
#define HDRLIB_DECL_u32(n, N) HDRLIB_DECL_SCALAR(uint32_t, n, N)
#define HDRLIB_DECL_i64(n, N) HDRLIB_DECL_SCALAR(int64_t, n, N)
#define HDRLIB_DECL_f32(n, N) HDRLIB_DECL_SCALAR(float, n, N)
#define HDRLIB_DECL_f64(n, N) HDRLIB_DECL_SCALAR(double, n, N)
#define HDRLIB_DECL_keylist(n, N) HDRLIB_DECL_SCALAR(KeyList, n, N)
#define HDRLIB_DECL_text(n, N) std::string n() const; int set##N(const std::string& value);
#define HDRLIB_DECL_VEC(T, n, N) std::vector<T> n() const; int set##N(const std::vector<T>& values);
#define HDRLIB_DECL_f32a(n, N) HDRLIB_DECL_VEC(float, n, N)
#define HDRLIB_DECL_f64a(n, N) HDRLIB_DECL_VEC(double, n, N)
#define HDRLIB_DECL_i16a(n, N) HDRLIB_DECL_VEC(int16_t, n, N)
#define HDRLIB_DECL_u16a(n, N) HDRLIB_DECL_VEC(uint16_t, n, N)
#define HDRLIB_DECL_chantab(n, N) HDRLIB_DECL_VEC(ChannelTableEntry, n, N)
#define HDRLIB_DECL_strarr(n, N) HDRLIB_DECL_VEC(std::string, n, N)
#define HDRLIB_DECL_w16_32_13(n, N) int32_t n() const; int set##N(const int16_t* value); int set##N(const int32_t* value);
#define HDRLIB_DECL_w16_32_gt13(n, N) HDRLIB_DECL_w16_32_13(n, N)
#define HDRLIB_DECL_w32_64_gt13(n, N) int64_t n() const; int set##N(const uint32_t* value); int set##N(const int64_t* value);
#define HDRLIB_DECL_i32_rev1(n, N) HDRLIB_DECL_SCALAR(int32_t, n, N)
#define HDRLIB_DECL_len_rev1(n, N) int set##N(const int32_t* value);

// Expands the accessor declarations of every row of a table inside a class:
//   #define ROW HDRLIB_DECL_ROW
//   #include "records/x.def"
//   #undef ROW
#define HDRLIB_DECL_ROW(kind, n, N, size, form, ...) HDRLIB_DECL_##kind(n, N)

// ---- locator declarations inside a layout namespace -------------------------
#define HDRLIB_LOCDECL_ROW(kind, n, N, size, form, ...) std::vector<int> n(const int* code);
