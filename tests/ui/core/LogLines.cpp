// Log lines held against patterns; apart from the fixture, whose inlining
// the regular expressions would change.
#include <regex>

#include "tests/ui/core/CoreFixture.h"

void ExpectLinesMatch(const std::vector<std::string>& lines,
                      const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
}
