// hdrinfo on the raw files of the demo's sample maker (reconsample): each is
// recognised as a little-endian revision 11.0 raw file whose file size is the
// one its header names, with the counts of the sample tovan reconstructs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"

#ifdef RECONSAMPLE_EXE
namespace {

struct Sample {
  const char* kind;
  std::vector<std::string> lines;
};

// The frame sizes: EPI (64 lines + 1 reference line) x (64 + 6 skipped)
// samples; spiral the 1212 samples of its designed interleave.
const Sample kSamples[] = {
    {"epi",
     {"...rhnslices slices in a pass: 4", "...rhnecho echoes of a slice: 1", "...rhnframes yres: 3",
      "...rhfrsize xres: 4550", "...rhimsize: 64", "  recs[0]: 0, rece[0]: 3",
      "Slice 3, pass = 0, slice in pass = 4, transpose = 0, rotation = 0", "...Image matrix size - x: 64"}},
    {"spiral",
     {"...rhnslices slices in a pass: 2", "...rhnecho echoes of a slice: 1", "...rhnframes yres: 4",
      "...rhfrsize xres: 1212", "...rhimsize: 64", "  recs[0]: 0, rece[0]: 1",
      "Slice 1, pass = 0, slice in pass = 2, transpose = 0, rotation = 0", "...Image matrix size - x: 64"}},
};

TEST(SampleRawFiles, ReportTheCountsOfTheSample) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.kind);
    const std::string path = fixture::writeTemp(std::string("sample_") + s.kind + ".7", "");
    std::filesystem::remove(path);  // the sample maker writes only a new file
    const std::string cmd = std::string(RECONSAMPLE_EXE) + " " + s.kind + " '" + path + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string out, err;
    ASSERT_EQ(fixture::run(path, &out, &err), 0) << err;
    const std::vector<std::string> report = fixture::lines(out);
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[0], "This looks like a LittleEndian/12x/raw file...");
    EXPECT_EQ(report[1], "Total file size should be: " + std::to_string(std::filesystem::file_size(path)));
    for (const std::string& line : s.lines)
      EXPECT_NE(std::find(report.begin(), report.end(), line), report.end()) << line;
  }
}

}  // namespace
#endif
