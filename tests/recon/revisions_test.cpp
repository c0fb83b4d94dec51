// tovan's own table of raw revisions against the header library's registry:
// tovan reads headers in its own way, so the two tables are kept apart and
// must name the same revision numbers with the same header sizes.
#include <gtest/gtest.h>

#include <string>

#include "hdrlib/registry.h"
#include "rawlayout.h"

namespace {

TEST(RawRevisions, TableAgreesWithTheRegistry) {
  std::size_t numbers = 0;
  for (const auto& [code, revs] : RawRevNum) {
    for (float number : revs) {
      SCOPED_TRACE("code " + std::to_string(code) + ", revision number " + std::to_string(number));
      ++numbers;
      const RawRevision* found = nullptr;
      for (const RawRevision& r : kRawRevisions)
        if (r.number == number) found = &r;
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->header_size, RawHdrSz.at(code));
    }
  }
  // Nothing beyond the registry's numbers, each once.
  EXPECT_EQ(std::size(kRawRevisions), numbers);
}

}  // namespace
