/*
 * Checks ListPane through its public calls: sorted and appended inserts, wrapping searches,
 * companion prefixes, and a selection that moves with its rows. Small lists with literal positions
 * cover the rules one by one, and a long random run compares the pane with a plain sorted vector.
 * No observer is attached, so notifications are not exercised here.
 */
#include "core/ui/list_pane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/strings.h"

namespace vabix {

TEST(ListPaneTest, SortedInsertKeepsCompanionsAtTheSamePosition) {
  ListPane pane(ListPane::SelectionMode::kExtended);
  EXPECT_EQ(pane.AddSorted("beta", "2"), 0u);
  EXPECT_EQ(pane.AddSorted("Alpha", "1"), 0u);
  EXPECT_EQ(pane.AddSorted("gamma", "3"), 2u);
  EXPECT_EQ(pane.AddSorted("ALPHA", "4"), 1u);  // after the equal line
  ASSERT_EQ(pane.size(), 4u);
  EXPECT_EQ(pane.Companion(0, 0), "1");
  EXPECT_EQ(pane.Companion(1, 0), "4");
  EXPECT_EQ(pane.Companion(2, 0), "2");
  EXPECT_EQ(pane.Companion(3, 0), "3");
}

TEST(ListPaneTest, FindPrefixWrapsAndIgnoresCase) {
  ListPane pane;
  for (const char* t : {"apple", "Apricot", "banana", "berry"}) pane.AddSorted(t);
  EXPECT_EQ(pane.FindPrefix("ap"), 0u);
  EXPECT_EQ(pane.FindPrefix("AP", 0), 1u);
  // Rows 2 and 3 do not match, so the second range, rows 0 to 1, gives "apple".
  EXPECT_EQ(pane.FindPrefix("ap", 1), 0u);  // wraps round
  EXPECT_EQ(pane.FindPrefix("cherry"), ListPane::kNone);
  EXPECT_EQ(pane.FindExact("BANANA"), 2u);
  // The binary search lands on "banana", but a prefix alone is not equality.
  EXPECT_EQ(pane.FindExact("ban"), ListPane::kNone);
}

TEST(ListPaneTest, CompanionPrefixFollowsRemoval) {
  ListPane pane;
  pane.AddSorted("a", "1", "http://x.example/page");
  // This first query builds the companion index, so the removal below has to erase from it rather
  // than have it rebuilt.
  EXPECT_TRUE(pane.CompanionHasPrefix(1, "HTTP://X.example"));
  pane.RemoveAt(0);
  EXPECT_FALSE(pane.CompanionHasPrefix(1, "http://x"));
}

TEST(ListPaneTest, SelectionAndCurrentFollowTheirRows) {
  ListPane pane(ListPane::SelectionMode::kExtended);
  pane.AddSorted("b");
  pane.AddSorted("d");
  pane.SetSelected(1, true);
  pane.SetCurrent(1);
  // Sorts to the top and moves "d" from row 1 to row 2, taking its selection and current mark
  // along.
  pane.AddSorted("a");
  EXPECT_TRUE(pane.IsSelected(2));
  EXPECT_EQ(pane.current(), 2u);
  pane.SelectAll(true);
  EXPECT_EQ(pane.SelectedCount(), 3u);
  pane.RemoveAt(0);
  EXPECT_EQ(pane.SelectedCount(), 2u);
  EXPECT_EQ((pane.SelectedRows()), (std::vector<size_t>{0, 1}));

  ListPane single;
  single.AddSorted("x");
  single.AddSorted("y");
  single.SetSelected(0, true);
  single.SetSelected(1, true);
  EXPECT_EQ(single.SelectedCount(), 1u);
  EXPECT_EQ(single.current(), 1u);
}

// Enough rows to spread over many blocks, checked against a plain sorted
// vector after inserts and removals at random places.
TEST(ListPaneTest, ManyRowsStayInOrderAcrossBlocks) {
  ListPane pane(ListPane::SelectionMode::kExtended);
  std::vector<std::pair<std::string, std::string>> model;  // text, companion 0
  // A fixed seed repeats the same sequence on each run.
  std::mt19937 rng(7);
  auto less = [](const auto& a, const auto& b) { return CompareIgnoreCase(a.first, b.first) < 0; };
  for (int i = 0; i < 5000; ++i) {
    // With 1000 possible numbers over 5000 inserts, equal texts are frequent; the capital T makes
    // some equal only without regard to case. Companion 0 holds `i`, which tells such lines apart.
    std::string text = "t" + std::to_string(rng() % 1000);
    if (i % 3 == 0) text[0] = 'T';
    const size_t at = pane.AddSorted(text, std::to_string(i));
    const auto it =
        std::upper_bound(model.begin(), model.end(), std::pair{text, std::string()}, less);
    ASSERT_EQ(at, static_cast<size_t>(it - model.begin()));
    model.insert(it, {text, std::to_string(i)});
    // Removes 1250 rows in all, leaving 3750, which need at least 8 blocks of up to 512.
    if (i % 4 == 3) {
      const size_t victim = rng() % model.size();
      pane.RemoveAt(victim);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(victim));
    }
  }
  ASSERT_EQ(pane.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(pane.Text(i), model[i].first) << i;
    ASSERT_EQ(pane.Companion(i, 0), model[i].second) << i;
  }
  const size_t found = pane.FindPrefix("t5");
  ASSERT_NE(found, ListPane::kNone);
  EXPECT_TRUE(StartsWithIgnoreCase(pane.Text(found), "t5"));
  // The row before must not match, which proves the first of the matching lines was found.
  EXPECT_TRUE(found == 0 || !StartsWithIgnoreCase(pane.Text(found - 1), "t5"));
  // Selected bottom row first, yet SelectedRows must report ascending positions.
  pane.SetSelected(model.size() - 1, true);
  pane.SetSelected(1, true);
  EXPECT_EQ(pane.SelectedRows(), (std::vector<size_t>{1, model.size() - 1}));
}

TEST(ListPaneTest, RowsAddedAtTheEndKeepTheirOrderAndPrefixSearch) {
  ListPane pane(ListPane::SelectionMode::kExtended);
  EXPECT_EQ(pane.AddAtEnd("zebra", "1", "http://z.example/"), 0u);
  // "Apple" after "zebra" breaks the order, so the searches below take the unsorted paths.
  EXPECT_EQ(pane.AddAtEnd("Apple", "2", "http://a.example/"), 1u);
  EXPECT_EQ(pane.AddAtEnd("mango", "3"), 2u);
  EXPECT_EQ(pane.Text(0), "zebra");
  EXPECT_TRUE(pane.HasPrefix("APP"));
  EXPECT_TRUE(pane.HasPrefix("zeb"));
  EXPECT_FALSE(pane.HasPrefix("kiwi"));
  EXPECT_EQ(pane.FindPrefix("ap"), 1u);
  EXPECT_EQ(pane.FindPrefix("m", 2), 2u);  // wraps round to itself
  EXPECT_EQ(pane.FindExact("ZEBRA"), 0u);
  pane.RemoveAt(1);
  EXPECT_FALSE(pane.HasPrefix("app"));
  // The index is first built here, after the removal, from the two rows left.
  EXPECT_TRUE(pane.CompanionHasPrefix(1, "http://z"));
  // Clearing restores sorted inserts, so "a" goes before "b" again.
  pane.Clear();
  pane.AddSorted("b");
  pane.AddSorted("a");
  EXPECT_EQ(pane.Text(0), "a");
  EXPECT_TRUE(pane.HasPrefix(""));
}

}  // namespace vabix
