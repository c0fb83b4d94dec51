// The resets that units above the run parameters hand them: every hook added
// runs at each reset, once, in the order added, however many there are.
#include <gtest/gtest.h>

#include <vector>

#include "params.h"

namespace recontest {
namespace {

std::vector<int> calls;
template <int I>
void hook() {
  calls.push_back(I);
}

// Six hooks besides those of the units (the run plan, the outputs and the
// image output may have added theirs already): each runs once per reset, in
// the order added, also when added twice.
TEST(ResetHooks, EveryHookAddedRunsOnceInOrder) {
  void (*const hooks[])() = {hook<1>, hook<2>, hook<3>, hook<4>, hook<5>, hook<6>};
  for (auto* h : hooks) add_reset_hook(h);
  add_reset_hook(hook<3>);
  calls.clear();
  reset_run_parameters();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  calls.clear();
  reset_run_parameters();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace recontest
