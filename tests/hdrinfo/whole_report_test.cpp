// Whole reports of every revision compared byte for byte with stored copies,
// to catch any change of the report. Set HDRINFO_UPDATE_EXPECTED=1 to write
// the copies anew after an intended change (then review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixture.h"

namespace {

const std::filesystem::path kExpectedDir = std::filesystem::path(__FILE__).parent_path() / "expected";

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The report with the byte-order name of its first line made little-endian.
std::string report(const std::string& kind, int rev, int order) {
  const std::string bytes = kind == "raw" ? fixture::rawHeader(rev, order) : fixture::imageHeader(rev, order);
  const std::string path = fixture::writeTemp(kind + std::to_string(rev) + "_whole_" + std::to_string(order), bytes);
  std::string out;
  EXPECT_EQ(fixture::run(path, &out), 0);
  const std::string big = "This looks like a BigEndian/";
  if (out.compare(0, big.size(), big) == 0) out.replace(0, big.size(), "This looks like a LittleEndian/");
  return out;
}

TEST(WholeReport, EveryRevisionMatchesItsStoredCopy) {
  const bool update = std::getenv("HDRINFO_UPDATE_EXPECTED") != nullptr;
  const struct {
    const char* kind;
    int codes[8];
  } kinds[] = {{"raw", {0, 2, 4, 5, 8, 10, 12, 14}}, {"image", {1, 3, 6, 7, 9, 11, 13, 15}}};
  for (const auto& k : kinds) {
    for (int rev : k.codes) {
      char name[32];
      std::snprintf(name, sizeof name, "%s-rev%02d.txt", k.kind, rev);
      const auto file = kExpectedDir / name;
      const std::string little = report(k.kind, rev, 1);
      if (update) std::ofstream(file, std::ios::binary | std::ios::trunc) << little;
      const std::string stored = readFile(file);
      ASSERT_FALSE(stored.empty()) << "missing " << file;
      EXPECT_TRUE(little == stored) << name << " (little-endian) differs from its stored copy";
      EXPECT_TRUE(report(k.kind, rev, 0) == stored) << name << " (big-endian) differs from its stored copy";
    }
  }
}

}  // namespace
