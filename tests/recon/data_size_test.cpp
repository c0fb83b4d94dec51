// The header's raw data size (rhrawsize) against the counts: a stated size
// that the counts do not describe refuses the run; files whose counts
// describe it, or that state none, run as before, whatever follows the data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "run_files_util.h"

namespace recontest {
namespace {

constexpr std::size_t kRawSizeAt = 116;

struct Sample {
  const char* what;
  RawFile file;            // header and zero samples
  std::int64_t described;  // receivers x one receiver's data
  int receivers;
};

RawFile with_zero_data(RawFile f, std::int64_t bytes) {
  f.data().assign(static_cast<std::size_t>(bytes), 0);
  return f;
}

// A file of every data type, of the build's header size.
std::vector<Sample> samples() {
  std::vector<Sample> out;
  spiral::Geom2d g2;
  g2.npix = 32;
  g2.nsamp = 400;
  g2.nl = 4;
  g2.nslc = 2;
  g2.ncoil = 2;
  out.push_back({"spiral 2D, 2 slices, 2 receivers",
                 with_zero_data(spiral::spiral2d_header(kHeaderSize, g2), g2.data_bytes()),
                 g2.data_bytes(), 2});
  out.push_back({"spiral 3D", with_zero_data(spiral3d(1), 400 * 4 * 2 * 4), 400 * 4 * 2 * 4, 1});
  const synth::EpiGeom e = small_epi(1, 2);
  out.push_back({"EPI", with_zero_data(synth::epi_header(kHeaderSize, e), e.data_bytes()),
                 e.data_bytes(), 1});
  const synth::SwGeom s = small_sw();
  const std::int64_t sw_bytes = std::int64_t{s.ndx} * s.ndy * 4;
  out.push_back({"spin-warp", with_zero_data(synth::sw_header(kHeaderSize, s), sw_bytes),
                 sw_bytes, 1});
  return out;
}

void state_size(RawFile& f, std::int64_t bytes) {
  f.i32(kRawSizeAt, static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes)));
}

std::string refusal(std::int64_t stated, std::int64_t described, int receivers) {
  return "The header of raw states " + std::to_string(stated) +
         " bytes of raw data (rhrawsize), but its counts describe " + std::to_string(described) +
         " bytes (" + std::to_string(receivers) + (receivers == 1 ? " receiver" : " receivers") +
         " of " + std::to_string(described / receivers) +
         " bytes): the counts do not fit the data\n";
}

TEST(RawDataSize, AStatedSizeMustBeTheOneTheCountsDescribe) {
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.what);
    struct Case {
      const char* what;
      std::int64_t stated;
      std::size_t after;  // bytes after the raw data (other saved data)
      bool refused;
    };
    const Case cases[] = {
        {"not stated", 0, 0, false},
        {"stated as described", s.described, 0, false},
        {"stated, other saved data after it", s.described, 1000, false},
        {"twice the described size", 2 * s.described, 0, true},
        {"4 bytes less", s.described - 4, 0, true},
        // The largest 32-bit size; the file is short of it, which no
        // longer matters once the counts disagree.
        {"4294967295", 4294967295LL, 0, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      StandinDir d;
      RawFile f = s.file;
      state_size(f, c.stated);
      f.data().resize(f.data().size() + c.after, 0);
      f.write(d / "raw");
      if (c.refused) {
        EXPECT_EQ(d.run_refused({}).err, refusal(c.stated, s.described, s.receivers));
      } else {
        const RunResult r = d.run({"raw", "out"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

// The counts changed under a stated size: one slice of a two-slice spiral
// file would read receiver 2's data from the middle of receiver 1's.
TEST(RawDataSize, CountsChangedUnderAStatedSizeAreRefused) {
  Sample s = samples().front();
  state_size(s.file, s.described);
  s.file.i16(68, 1);  // the slice count
  StandinDir d;
  s.file.write(d / "raw");
  EXPECT_EQ(d.run_refused({}).err, refusal(s.described, s.described / 2, 2));
}

}  // namespace
}  // namespace recontest
