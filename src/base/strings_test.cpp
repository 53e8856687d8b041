/*
 * Checks trimming and case-insensitive comparison with small fixed inputs, including empty and
 * all-blank text.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

namespace vabix {

TEST(TrimBlanksTest, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""}, {" \t\r\n", ""}, {"  a b  ", "a b"}, {"\tx\n", "x"}, {"abc", "abc"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    TrimBlanks(s);
    EXPECT_EQ(s, c.out) << "input '" << c.in << "'";
  }
}

TEST(CompareIgnoreCaseTest, OrdersAsciiWithoutCase) {
  EXPECT_EQ(CompareIgnoreCase("abc", "ABC"), 0);
  EXPECT_LT(CompareIgnoreCase("ab", "ABC"), 0);
  EXPECT_GT(CompareIgnoreCase("b", "A"), 0);
  EXPECT_TRUE(StartsWithIgnoreCase("Hello world", "hELLO"));
  // A text shorter than the prefix does not match, although "He" agrees with the first two letters
  // of "Hello".
  EXPECT_FALSE(StartsWithIgnoreCase("He", "Hello"));
}

}  // namespace vabix
