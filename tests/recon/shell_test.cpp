// Shell quoting of the words the volume step puts on its command lines.
#include <gtest/gtest.h>

#include "shell.h"

namespace {

TEST(ShellQuoting, SafeWordsStayAsTheyAre) {
  EXPECT_EQ(shell_word("a-Z_0.9/+:=@,"), "a-Z_0.9/+:=@,");
  EXPECT_EQ(shell_word("a b"), "'a b'");
  EXPECT_EQ(shell_word("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_word(""), "''");
  EXPECT_EQ(quote_in_single("x'y"), "x'\\''y");
}

}  // namespace
