// The one resolver behind every generated field locator.
#include "hdrlib/fieldtable.h"

#include "hdrlib/registry.h"

namespace hdrfield {
namespace {
const std::array<int, 8>& codesOf(Family f) { return f == Family::raw ? kRawCodes : kImageCodes; }

int indexOf(const std::array<int, 8>& codes, int code) {
  for (int i = 0; i < 8; ++i)
    if (codes[i] == code) return i;
  return -1;
}

int cellSize(const Row& row, const Cell& c) { return c.size == kRowSize ? row.size : c.size; }

bool samePlace(const Row& row, const Cell& a, const Cell& b) {
  if (!a.present || !b.present) return a.present == b.present;
  return a.offset == b.offset && cellSize(row, a) == cellSize(row, b);
}
}  // namespace

std::vector<int> resolve(const Row& row, const int* code) {
  std::vector<int> r = kDefaultLocation;
  if (!code || *code == kNotDefined) return r;
  const std::array<int, 8>& codes = codesOf(row.family);
  int i = indexOf(codes, *code);

  switch (row.form) {
    case Form::REV: {
      const Cell& c = row.cells[i >= 0 ? i : 7];
      if (!c.present) return {kNotDefined, row.size};
      return {c.offset, cellSize(row, c)};
    }
    case Form::FROM: {
      if (i < 0) {
        // A code between two revisions takes the place of the one below it,
        // but only where the field keeps that place in the one above: a field
        // that moves or changes its size has no place between the two.
        for (int j = 7; j >= 0; --j)
          if (codes[j] < *code) {
            i = j;
            break;
          }
        if (i >= 0 && i < 7 && !samePlace(row, row.cells[i], row.cells[i + 1])) return r;
      }
      if (i < 0 || !row.cells[i].present) return r;
      return {row.cells[i].offset, cellSize(row, row.cells[i])};
    }
    case Form::TAIL: {
      // The section-size table is looked up, never extended.
      const int sectionSize = lookup(SubSecSz[row.key], *code);
      const Cell& c = row.cells[i >= 0 ? i : 7];
      if (sectionSize == kNotDefined || !c.present) return r;
      return {c.offset, sectionSize - c.offset};
    }
  }
  return r;
}
}  // namespace hdrfield
