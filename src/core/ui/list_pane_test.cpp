#include "core/ui/list_pane.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(pane.FindPrefix("ap", 1), 0u);  // wraps round
  EXPECT_EQ(pane.FindPrefix("cherry"), ListPane::kNone);
  EXPECT_EQ(pane.FindExact("BANANA"), 2u);
  EXPECT_EQ(pane.FindExact("ban"), ListPane::kNone);
}

TEST(ListPaneTest, CompanionPrefixFollowsRemoval) {
  ListPane pane;
  pane.AddSorted("a", "1", "http://x.example/page");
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

}  // namespace vabix
