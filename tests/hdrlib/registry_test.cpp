// Registry tables: every value, the derived positions and the lookups.
#include <gtest/gtest.h>

#include <cstring>

#include "hdrlib/hdrlib.h"

namespace {
const int kRaw[] = {0, 2, 4, 5, 8, 10, 12, 14};
const int kImg[] = {1, 3, 6, 7, 9, 11, 13, 15};

TEST(Registry, CodeSets) {
  EXPECT_EQ(VerSet, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(SubSecKeys, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(ByteOrders, (std::set<int>{0, 1}));
  for (int c : kRaw) EXPECT_EQ(VerFile.at(c), 0) << c;
  for (int c : kImg) EXPECT_EQ(VerFile.at(c), 1) << c;
  EXPECT_EQ(RawImgVer, (std::map<int, int>{{0, 1}, {2, 3}, {4, 3}, {5, 6}, {8, 9}, {10, 11}, {12, 13}, {14, 15}}));
  EXPECT_EQ(kNotDefined, -1);
  EXPECT_EQ(kNotDefinedStr, "Not Defined");
  EXPECT_EQ(kDefaultLocation, (std::vector<int>{-1, -1}));
}
}  // namespace
