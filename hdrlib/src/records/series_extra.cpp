// The one three-item locator: the series record's reference image
// identifiers, {offset, 32, element count}. The offsets are the cells of its
// row in the series table; the count is 1 in image revisions 1 and 3, where
// the field holds one identifier, and 4 for every other code.
#include <vector>

#include "hdrlib/fieldtable.h"
#include "hdrlib/layouts.h"
#include "hdrlib/sections.h"

namespace {

// Picks the string-array row out of the series table.
#define NA hdrfield::Cell::absent()
#define S(offset, size) hdrfield::Cell(offset, size)
#define SERIES_PICK_strarr(size, form, ...) \
  hdrfield::Row{hdrfield::Form::form, hdrfield::Family::image, GESeriesData::kKey, size, {{__VA_ARGS__}}},
#define SERIES_PICK_i16(...)
#define SERIES_PICK_u16(...)
#define SERIES_PICK_i32(...)
#define SERIES_PICK_u32(...)
#define SERIES_PICK_f32(...)
#define SERIES_PICK_text(...)
#define SERIES_PICK_keylist(...)
#define ROW(kind, n, N, size, form, ...) SERIES_PICK_##kind(size, form, __VA_ARGS__)
constexpr hdrfield::Row kStringArrayRows[] = {
#include "records/series.def"
};
#undef ROW
#undef NA
#undef S
static_assert(sizeof(kStringArrayRows) / sizeof(kStringArrayRows[0]) == 1, "one string array in the series table");

}  // namespace

namespace SeriesLayout {

std::vector<int> dicomReferenceImages(const int* code) {
  std::vector<int> r = hdrfield::resolve(kStringArrayRows[0], code);
  if (r[0] == kNotDefined && r[1] == kNotDefined) return r;  // no revision
  const int count = (*code == 1 || *code == 3) ? 1 : 4;
  r.push_back(count);
  return r;
}

}  // namespace SeriesLayout
