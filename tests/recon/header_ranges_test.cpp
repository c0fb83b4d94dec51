// Every value the decoding of each data type reads from the raw header: a
// sound header is decoded and the entries it read are listed; then each one
// is set in turn to NaN, +inf, -inf and just outside each end of its range
// (refused, naming the field) and to each end (not refused for that field).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <tuple>

#include "params.h"
#include "rdbfields.h"
#include "recon_util.h"
#include "run_files_util.h"
#include "shell.h"
#include "tovan.h"

namespace recontest {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Fixture {
  const char* name;
  RawFile file;
  std::vector<std::string> opts;
};

// The values of an old-layout EPI or spin-warp header moved to their places
// in the new layout.
void to_new_layout(RawFile& f, int type) {
  const auto at = [&](std::size_t off) { return static_cast<int>(f.get_f32(off)); };
  const int ndx = at(228), nl = at(232), loopmode = at(248), nprep = at(1108);
  const int phases = at(280), shots = at(284);
  f.f32(rdb::kRev, 38.0f).f32(216, 0).f32(228, 0).f32(232, 0).f32(248, 0).f32(252, 0);
  f.f32(280, 0).f32(284, 0).f32(1108, 0);
  f.bits(252, 0, 4, type).bits(228, 0, 11, ndx).bits(248, 0, 6, nl).bits(248, 6, 2, loopmode);
  f.bits(1020, 7, 3, nprep);
  if (type == 8) f.bits(228, 11, 5, phases).bits(228, 16, 5, shots);
}

// One sound file of each data type, in both layouts, with the options that make the run use every value it can
// read (band-limited design, field map, concomitant-field correction).
std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  for (bool new_layout : {false, true}) {
    spiral::Design d;
    d.sptype = 1;
    d.new_layout = new_layout;
    spiral::Geom2d g;
    g.npix = 32;
    g.nsamp = 400;
    g.nl = 4;
    g.reps = 2;
    RawFile s2 = spiral::spiral2d_header(kHeaderSize, g, d, 0, 1, 1000.0f);
    out.push_back({new_layout ? "spiral 2D, new layout" : "spiral 2D", s2, {"-maxwell", "1"}});
    spiral::Geom3d g3;
    g3.nsamp = 400;
    g3.nl = 2;
    g3.nslc = g3.etl = 4;
    out.push_back({new_layout ? "spiral 3D, new layout" : "spiral 3D",
                   spiral::spiral3d_header(kHeaderSize, g3, d), {}});
  }
  for (bool new_layout : {false, true}) {
    RawFile epi = synth::epi_header(kHeaderSize, small_epi());
    RawFile sw = synth::sw_header(kHeaderSize, small_sw());
    if (new_layout) {
      to_new_layout(epi, 1);
      to_new_layout(sw, 8);
    }
    out.push_back({new_layout ? "EPI, new layout" : "EPI", epi, {}});
    out.push_back({new_layout ? "spin-warp, new layout" : "spin-warp", sw, {}});
  }
  return out;
}

// Decodes the file in a child process (a refusal ends the process).
ChildResult decode_in_child(const TempDir& dir, const RawFile& f,
                            const std::vector<std::string>& opts) {
  f.write(dir / "raw");
  return in_child([&] {
    reset_run_parameters();
    std::vector<std::string> words{"tovan"};
    words.insert(words.end(), opts.begin(), opts.end());
    words.push_back(dir / "raw");
    words.push_back(dir / "out");
    Argv a(words);
    std::exit(open_files(a.argv(), a.argc()) ? 0 : 99);
  });
}

// An entry as the sound decoding read it, with its range as the run states
// it there (relative ranges resolved).
struct Read {
  ::rdb::ReadEntry entry;
  ::rdb::Bounds bounds;
  std::string first_name;  // the first entry read at the same byte
};

std::vector<Read> entries_of(const TempDir& dir, const Fixture& fx) {
  fx.file.write(dir / "raw");
  reset_run_parameters();
  std::vector<std::string> words{"tovan"};
  words.insert(words.end(), fx.opts.begin(), fx.opts.end());
  words.push_back(dir / "raw");
  words.push_back(dir / "out");
  Argv a(words);
  begin_capture();
  const int rc = open_files(a.argv(), a.argc());
  end_capture();
  EXPECT_EQ(rc, 1) << fx.name;
  std::vector<Read> reads;
  std::set<std::tuple<int, int, int, std::string>> seen;
  for (const ::rdb::ReadEntry& e : ::rdb::entries_read()) {
    if (!seen.insert({e.offset, e.first, e.last, e.check->name}).second) continue;
    std::string first = e.check->name;
    for (const ::rdb::ReadEntry& o : ::rdb::entries_read())
      if (o.offset == e.offset) {
        first = o.check->name;
        break;
      }
    reads.push_back({e, ::rdb::bounds_of(*e.check), first});
  }
  reset_run_parameters();
  return reads;
}

bool float_stored(::rdb::Store s) {
  using enum ::rdb::Store;
  return s == f32 || s == fint || s == tens || s == units || s == first_decimal;
}

// The float nearest to the range end `b`: inside the range, or just outside
// it; `up` for the upper end.
float float_at(double b, bool up, bool outside) {
  float f = static_cast<float>(b);
  if (up && outside)
    while (f <= b) f = std::nextafter(f, kInf);
  else if (up)
    while (f > b) f = std::nextafter(f, -kInf);
  else if (outside)
    while (f >= b) f = std::nextafter(f, -kInf);
  else
    while (f < b) f = std::nextafter(f, kInf);
  return f;
}

struct Value {
  std::string what;
  std::function<void(RawFile&)> set;
  bool refused;
  std::string err_start;  // of a refusal
};

std::vector<Value> values_for(const Read& r) {
  const ::rdb::ReadEntry& e = r.entry;
  const std::string name = e.check->name;
  const std::size_t at = static_cast<std::size_t>(e.offset);
  const std::string byte = " (byte " + std::to_string(e.offset);
  std::vector<Value> v;
  const auto f32 = [at](float x) { return [at, x](RawFile& f) { f.f32(at, x); }; };
  if (float_stored(e.store)) {
    for (float x : {std::nanf(""), kInf, -kInf})
      v.push_back({strprintf("%g", static_cast<double>(x)), f32(x), true, r.first_name + byte});
    // A range that starts above its min refuses the min itself and holds
    // the next float.
    const bool open = e.check->above_min;
    const float min = float_at(r.bounds.min, false, false);
    const float below = open ? min : float_at(r.bounds.min, false, true);
    const float above = float_at(r.bounds.max, true, true);
    v.push_back({"below", f32(below), true, r.first_name + byte});
    v.push_back({"above", f32(above), true, r.first_name + byte});
    v.push_back({"min", f32(open ? std::nextafter(min, kInf) : min), false, name + byte});
    v.push_back({"max", f32(float_at(r.bounds.max, true, false)), false, name + byte});
    return v;
  }
  if (e.store == ::rdb::Store::bits) {
    const int width = e.last - e.first + 1;
    const std::string place = name + byte + ", bits " + std::to_string(e.first) + "-" +
                              std::to_string(e.last) + ") is ";
    for (float x : {std::nanf(""), kInf, -kInf, -1.0f, 2147483648.0f})
      v.push_back({strprintf("word %g", static_cast<double>(x)), f32(x), true, r.first_name + byte});
    const auto bits = [at, e, width](int x) {
      return [at, e, width, x](RawFile& f) { f.bits(at, e.first, width, x); };
    };
    const int lo = static_cast<int>(r.bounds.min), hi = static_cast<int>(r.bounds.max);
    if (lo > 0) v.push_back({"below", bits(lo - 1), true, place + std::to_string(lo - 1) + ":"});
    if (hi < (1 << width) - 1)
      v.push_back({"above", bits(hi + 1), true, place + std::to_string(hi + 1) + ":"});
    v.push_back({"min", bits(lo), false, place});
    v.push_back({"max", bits(hi), false, place});
    return v;
  }
  // Integers stored as integers: just outside each end where the storage
  // holds it.
  const auto lo = static_cast<long long>(r.bounds.min), hi = static_cast<long long>(r.bounds.max);
  long long type_min = 0, type_max = 0;
  switch (e.store) {
    case ::rdb::Store::u8: type_max = 255; break;
    case ::rdb::Store::i16: type_min = -32768, type_max = 32767; break;
    case ::rdb::Store::u16: type_max = 65535; break;
    case ::rdb::Store::u32: type_max = 4294967295LL; break;
    default: type_min = -2147483648LL, type_max = 2147483647; break;
  }
  const auto put = [at, e](long long x) {
    return [at, e, x](RawFile& f) {
      switch (e.store) {
        case ::rdb::Store::u8: f.u8(at, static_cast<unsigned char>(x)); break;
        case ::rdb::Store::i16: f.i16(at, static_cast<std::int16_t>(x)); break;
        case ::rdb::Store::u16: f.u16(at, static_cast<std::uint16_t>(x)); break;
        case ::rdb::Store::u32:
          f.i32(at, static_cast<std::int32_t>(static_cast<std::uint32_t>(x)));
          break;
        default: f.i32(at, static_cast<std::int32_t>(x)); break;
      }
    };
  };
  const std::string is = name + byte + ") is ";
  if (lo > type_min) v.push_back({"below", put(lo - 1), true, is + std::to_string(lo - 1) + ":"});
  if (hi < type_max) v.push_back({"above", put(hi + 1), true, is + std::to_string(hi + 1) + ":"});
  v.push_back({"min", put(lo), false, is});
  v.push_back({"max", put(hi), false, is});
  // A range of powers of 2 refuses the first whole number between its ends
  // that is none.
  if (e.check->power_of_2)
    for (long long x = lo + 1; x < hi; ++x)
      if ((x & (x - 1)) != 0) {
        v.push_back({"not a power of 2", put(x), true, is + std::to_string(x) + ":"});
        break;
      }
  return v;
}

// Every entry the decoding of a data type reads has a name, a meaning and a
// finite range, and the read refuses every value outside it.
class HeaderRanges : public testing::TestWithParam<std::size_t> {};

TEST_P(HeaderRanges, EveryValueTheDataTypeReadsIsCheckedAtItsRead) {
  {
    const Fixture fx = fixtures()[GetParam()];
    SCOPED_TRACE(fx.name);
    TempDir dir;
    const std::vector<Read> reads = entries_of(dir, fx);
    ASSERT_FALSE(reads.empty());
    for (const Read& r : reads) {
      const ::rdb::Check& c = *r.entry.check;
      SCOPED_TRACE(std::string(c.name) + " at byte " + std::to_string(r.entry.offset));
      ASSERT_NE(c.what, nullptr);
      ASSERT_TRUE(std::isfinite(r.bounds.min) && std::isfinite(r.bounds.max) &&
                  r.bounds.min <= r.bounds.max);
      for (const Value& v : values_for(r)) {
        SCOPED_TRACE(v.what);
        RawFile f = fx.file;
        v.set(f);
        const ChildResult res = decode_in_child(dir, f, fx.opts);
        if (v.refused) {
          EXPECT_EQ(res.status, 1);
          EXPECT_EQ(res.err.rfind(v.err_start, 0), 0u) << res.err;
        } else {
          EXPECT_EQ(res.err.find(v.err_start), std::string::npos) << res.err;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachDataType, HeaderRanges, testing::Range<std::size_t>(0, fixtures().size()),
                         [](const testing::TestParamInfo<std::size_t>& i) {
                           std::string n = fixtures()[i.param].name;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
}  // namespace recontest
