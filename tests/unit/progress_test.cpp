// The progress bar's marks: how many a phase prints and after which items,
// and that every mark is flushed.
#include "markers/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/console.h"

namespace {

using tavo::StringConsole;
using tavo::markers::begin_phase;
using tavo::markers::mark_due;
using tavo::markers::ProgressBar;

struct PhaseCase {
  std::string name;
  int items;
  int marks;
};

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class PhaseMarks : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(PhaseMarks, PrintsAndFlushesTheExpectedNumberOfMarks) {
  const auto& c = GetParam();
  StringConsole console;
  ProgressBar bar(console, c.items);
  bar.steps(1, c.items);
  EXPECT_EQ(console.text(), std::string(static_cast<std::size_t>(c.marks), '#'));
  EXPECT_EQ(console.flushes(), c.marks);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, PhaseMarks,
    ::testing::Values(PhaseCase{"one", 1, 0}, PhaseCase{"two", 2, 0}, PhaseCase{"three", 3, 1},
                      PhaseCase{"four", 4, 2}, PhaseCase{"five", 5, 0},
                      PhaseCase{"ten", 10, 0}, PhaseCase{"twenty_five", 25, 0},
                      PhaseCase{"fifty", 50, 1},
                      PhaseCase{"ninety_nine", 99, 49}, PhaseCase{"hundred", 100, 48},
                      PhaseCase{"hundred_one", 101, 50}, PhaseCase{"thousand", 1000, 50},
                      PhaseCase{"many", 123457, 50}),
    [](const auto& row) { return row.param.name; });

std::vector<int> marked_items(int items) {
  std::vector<int> marked;
  for (int t = 1; t <= items; ++t)
    if (mark_due(t, items)) marked.push_back(t);
  return marked;
}

// The step looks one item ahead: the mark for crossing into an odd
// percentage follows the item before the crossing.
TEST(ProgressMarks, FallAfterTheItemBeforeAnOddPercentage) {
  EXPECT_EQ(marked_items(3), std::vector<int>{3});
  EXPECT_EQ(marked_items(4), (std::vector<int>{2, 4}));
  const std::vector<int> ten_of_200 = {1, 5, 9, 13, 17, 21, 25, 29, 33, 37};
  const std::vector<int> marked = marked_items(200);
  ASSERT_EQ(marked.size(), 50u);
  EXPECT_EQ(std::vector<int>(marked.begin(), marked.begin() + 10), ten_of_200);
}

// 29/100, 57/100 and 58/100 times 100 fall just below the whole number, so
// the marks after items 28, 56 and 58 go missing and one follows item 57.
TEST(ProgressMarks, HundredItemsFollowTheRoundingOfTheirShares) {
  std::vector<int> expected;
  for (int t = 2; t <= 100; t += 2)
    if (t != 28 && t != 56 && t != 58) expected.push_back(t);
  expected.insert(std::find(expected.begin(), expected.end(), 60), 57);
  EXPECT_EQ(marked_items(100), expected);
}

// 28/50 * 100 is just above 56 and 29/50 * 100 just below 58.
TEST(ProgressMarks, FiftyItemsPrintTheirOneMarkAfterItemTwentyEight) {
  EXPECT_EQ(marked_items(50), std::vector<int>{28});
}

TEST(ProgressMarks, TheLastItemOfTheLargestPhaseDoesNotOverflow) {
  EXPECT_FALSE(mark_due(2147483647, 2147483647));
}

TEST(ProgressPhase, PrintsTheTitleThenTheRuler) {
  StringConsole console;
  begin_phase(console, "Title\n");
  EXPECT_EQ(console.text(), "Title\n################################################## 100% \n");
  EXPECT_EQ(console.flushes(), 0);
}

}  // namespace
