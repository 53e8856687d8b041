/*
 * Checks when CloseMainFrame lets the window go and which texts size the fixed status panes. The
 * two refusal tests make the document busy, expect a Warning box and a document still open, then
 * end that state and expect the close to succeed.
 */
#include "core/app/main_frame.h"

#include <gtest/gtest.h>

#include "support/window_test_util.h"

namespace vabix::test {
namespace {

constexpr char kLoading[] =
    "Still loading Results.  Try closing again when results have finished loading";
constexpr char kSearching[] = "Still searching.  Please stop search before closing.";

TEST(MainFrameTest, WithoutADocumentTheWindowClosesAtOnce) {
  WindowFixture f;
  EXPECT_TRUE(CloseMainFrame(*f.app));
  EXPECT_TRUE(f.ui.boxes().empty());
}

TEST(MainFrameTest, RefusedWhileResultsLoad) {
  WindowFixture f;
  f.Open(f.MakeDocument());
  FakeRows rows;
  rows.by_title = {Row(1, "News", "Alpha", "Apple", "http://a.example/")};
  f.LoadFrom(rows);
  bool closed = true;
  // The hook runs when the fill pumps messages, so the close request arrives in the middle of it.
  // `closed` starts true, so the test fails if the hook is never run.
  f.ui.SetPumpHook([&](int) { closed = CloseMainFrame(*f.app); });
  f.app->doc().RefillResultsPane();
  EXPECT_FALSE(closed);
  EXPECT_EQ(f.ui.CountBoxes("Warning", kLoading), 1);
  // The refused close did not disturb the fill: its one row is there.
  EXPECT_EQ(f.app->results_pane().size(), 1u);
  f.ui.SetPumpHook(nullptr);
  EXPECT_TRUE(CloseMainFrame(*f.app));
  EXPECT_FALSE(f.app->doc().loaded());
}

TEST(MainFrameTest, RefusedWhileSearchingAndWhileAStopIsPending) {
  WindowFixture f;
  f.Open(f.MakeDocument());
  for (SearchState state : {SearchState::kSearching, SearchState::kStopRequested}) {
    f.app->doc().set_search_state(state);
    EXPECT_FALSE(CloseMainFrame(*f.app));
  }
  EXPECT_EQ(f.ui.CountBoxes("Warning", kSearching), 2);
  EXPECT_TRUE(f.app->doc().loaded());
  f.app->doc().set_search_state(SearchState::kIdle);
  EXPECT_TRUE(CloseMainFrame(*f.app));
}

TEST(MainFrameTest, FixedPanesAreSizedByTheirTexts) {
  EXPECT_EQ(StatusPaneSizingText(2001), std::string(14, ' '));
  EXPECT_EQ(StatusPaneSizingText(2003), std::string(16, ' '));
  EXPECT_EQ(StatusPaneSizingText(2002), "000000");
  EXPECT_EQ(StatusPaneSizingText(0), "");
}

}  // namespace
}  // namespace vabix::test
