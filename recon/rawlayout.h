// Positions of the records and fields tovan reads from the raw header.  The
// RDB record (first 2048 bytes) is the same in both builds; the series and MR
// image records move with the header size.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

struct RawLayout {
  int header_size;
  int series_pos;     // series record
  int image_pos;      // MR image record (its last 1536 bytes)
  int optr;           // MR image: pulse repetition time (int32)
  int slcthk;         // MR image: slice thickness (float)
  int center;         // MR image: centre R, A, S (3 floats)
  int normal;         // MR image: normal R, A, S (3 floats)
  int first_letter;   // series: first location's axis letter
  int first_loc;      // series: first scan location (float)
  int last_loc;       // series: last scan location (float)
  int daqtab_entry;   // bytes of one data acquisition table entry
};

inline constexpr RawLayout kRawLayouts[] = {
    {66072, 62488, 64536, 488, 12, 392, 404, 409, 40, 44, 44},
    {61464, 58392, 59928, 200, 28, 136, 148, 120, 124, 132, 40},
};

constexpr const RawLayout& raw_layout_for(int header_size) {
  return header_size == kRawLayouts[0].header_size ? kRawLayouts[0] : kRawLayouts[1];
}

#ifdef RDB_HEADER_SIZE_BYTES
static_assert(RDB_HEADER_SIZE_BYTES == 66072 || RDB_HEADER_SIZE_BYTES == 61464,
              "RDB_HEADER_SIZE_BYTES must be 66072 or 61464");
inline constexpr const RawLayout& kRaw = raw_layout_for(RDB_HEADER_SIZE_BYTES);
#endif

// Little-endian reads from a header buffer; offsets beyond the buffer read 0.
class LeBytes {
 public:
  explicit LeBytes(const std::vector<unsigned char>& bytes) : b_(bytes) {}
  std::uint32_t u32(std::size_t off) const { return static_cast<std::uint32_t>(get(off, 4)); }
  std::int32_t i32(std::size_t off) const { return static_cast<std::int32_t>(u32(off)); }
  std::uint16_t u16(std::size_t off) const { return static_cast<std::uint16_t>(get(off, 2)); }
  std::int16_t i16(std::size_t off) const { return static_cast<std::int16_t>(u16(off)); }
  float f32(std::size_t off) const { return std::bit_cast<float>(u32(off)); }
  unsigned char u8(std::size_t off) const { return off < b_.size() ? b_[off] : 0; }

 private:
  std::uint64_t get(std::size_t off, std::size_t n) const {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(u8(off + i)) << (8 * i);
    return v;
  }
  const std::vector<unsigned char>& b_;
};

// The raw revisions: the RDB revision number (the float at the start of the
// header) and the header size of that revision.  The builds read headers of
// two of these sizes; a file of any other revision is refused by both.
struct RawRevision {
  float number;
  int header_size;
};
inline constexpr RawRevision kRawRevisions[] = {
    {5.2f, 39940},    {7.0f, 39984},    {8.0f, 60464},     {9.0f, 61464},     {11.0f, 66072},
    {14.3f, 145908},  {14.4f, 145908},  {15.001f, 145908}, {20.005f, 149788}, {20.006f, 149788},
};

// The raw revision that the first four bytes of a header name: read
// little-endian as every field is, or else big-endian.  No revision when
// they name none (number 0, or a number of no raw revision).
struct RevisionMatch {
  const RawRevision* revision = nullptr;
  bool big_endian = false;
};
inline RevisionMatch identify_revision(const unsigned char* first4) {
  std::uint32_t le = 0, be = 0;
  for (int i = 0; i < 4; ++i) {
    le |= static_cast<std::uint32_t>(first4[i]) << (8 * i);
    be |= static_cast<std::uint32_t>(first4[i]) << (8 * (3 - i));
  }
  for (const bool big : {false, true}) {
    const float number = std::bit_cast<float>(big ? be : le);
    for (const RawRevision& r : kRawRevisions)
      if (number == r.number) return {&r, big};
  }
  return {};
}

// The build that reads raw headers of the given size.
constexpr const char* program_for(int header_size) {
  return header_size == 66072 ? "tovan" : "tovan61464";
}

// Float to int, truncated toward zero and saturated; NaN gives 0.
inline int sat_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}
