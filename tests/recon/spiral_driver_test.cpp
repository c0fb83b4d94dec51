// Spiral 3D driver: the kz order of the echo trains.  The geometries it
// refuses are in driver_failures_test.cpp.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "params.h"
#include "spiral.h"

namespace {

std::vector<int> planes(int nslc_, int etl_, int kzpat_) {
  nslc = nslc_;
  etl = etl_;
  kzpat = kzpat_;
  zshots = nslc / etl;
  kzzig = etl == nslc && kzpat == 1 ? 1 : 0;
  std::vector<int> out;
  for (int s = 0; s < zshots; ++s)
    for (int e = 0; e < etl; ++e) out.push_back(kz_plane(e, s));
  return out;
}

TEST(KzOrder, ThePatterns) {
  struct Case {
    const char* what;
    int nslc, etl, kzpat;
    std::vector<int> want;  // shot 0's echoes, then shot 1's, ...
  };
  const Case cases[] = {
      {"one shot centre out, alternating", 8, 8, 1, {4, 3, 5, 2, 6, 1, 7, 0}},
      {"one shot, odd count", 5, 5, 1, {2, 1, 3, 0, 4}},
      {"two shots centre out", 8, 4, 0, {4, 5, 6, 7, 3, 2, 1, 0}},
      {"two shots centre out, kzpat 1", 8, 4, 1, {4, 5, 6, 7, 3, 2, 1, 0}},
      {"four shots centre out", 8, 2, 0, {4, 6, 3, 1, 5, 7, 2, 0}},
      {"interleaved shots", 8, 2, 2, {0, 4, 1, 5, 2, 6, 3, 7}},
      // One shot with kzpat 0: a step of 0, every echo in the centre plane.
      {"one shot, kzpat 0", 4, 4, 0, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(planes(c.nslc, c.etl, c.kzpat), c.want) << c.what;
}

// Every plane is reached once when the shots tile the stack.
TEST(KzOrder, ShotsTileTheStack) {
  for (int nslc_ : {4, 8, 16, 32})
    for (int etl_ = 1; etl_ <= nslc_; etl_ *= 2)
      for (int kzpat_ : {1, 2}) {
        if (kzpat_ == 1 && etl_ != nslc_ && (nslc_ / etl_) % 2 == 1) continue;
        const auto p = planes(nslc_, etl_, kzpat_);
        const std::set<int> s(p.begin(), p.end());
        EXPECT_EQ(s.size(), static_cast<std::size_t>(nslc_)) << nslc_ << " " << etl_ << " " << kzpat_;
        EXPECT_EQ(*s.begin(), 0);
        EXPECT_EQ(*s.rbegin(), nslc_ - 1);
      }
}

}  // namespace
