#include "core/results/results_pane.h"

#include <gtest/gtest.h>

#include "core/app/commands.h"
#include "support/window_test_util.h"

namespace vabix::test {
namespace {

class ResultsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rows_.by_title = {
        Row(7, "News", "Alpha", "Apple", "http://a.example/"),
        Row(3, "News", "Beta", "banana", "http://b.example/"),
        Row(9, "News", "Alpha", "Cherry", "http://c.example/", 'O'),
        Row(4, "News", "Other", "Date", "http://d.example/"),
        Row(5, "News", "Alpha", "Elder", "http://e.example/", 'M', 'C'),
        Row(6, "News", "Beta", "Fig", "http://a.example/"),  // the URL of Apple
        Row(8, "News", "Alpha", "grape", "http://g.example/", 'M', 'D', 'Y'),
        Row(2, "Sports", "Alpha", "Ball", "http://s.example/"),
    };
    rows_.by_title.insert(rows_.by_title.begin() + 1,
                          Row(10, "News", "Alpha", "Avocado", "http://v.example/"));
    rows_.by_title[1].deleted = true;
    rows_.by_date = {rows_.by_title[7], rows_.by_title[2], rows_.by_title[0], rows_.by_title[3],
                     rows_.by_title[8]};
    f_.Open(f_.MakeDocument());
    f_.LoadFrom(rows_);
  }

  CAgentApp& app() { return *f_.app; }
  // Runs `action` at the next pump only.
  void AtNextPump(std::function<void()> action) {
    f_.ui.SetPumpHook([this, action, armed = true](int) mutable {
      if (!armed) return;
      armed = false;
      action();
    });
  }

  WindowFixture f_;
  FakeRows rows_;
};

TEST_F(ResultsPaneTest, ShowsTheSelectedSearchesRowsThatPassTheView) {
  EXPECT_EQ(LoadResultsPane(app(), &rows_), 3);
  // Avocado is deleted, Old (Cherry) is not included, Date's search is not selected, Elder is
  // hidden, Fig has Apple's URL, Ball is another subject's.
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"Apple", "banana", "grape"}));
  const ListPane& pane = app().results_pane();
  EXPECT_EQ(pane.Companion(0, 0), "7");
  EXPECT_EQ(pane.Companion(0, 1), "http://a.example/");
  EXPECT_EQ(pane.Companion(2, 0), "8");
}

TEST_F(ResultsPaneTest, OnlySelectedSearchesAndSortOrderAndShownText) {
  struct Case {
    const char* name;
    std::vector<int> toggles;
    std::vector<std::string> searches;  // selected in the Searches pane
    std::vector<std::string> expected;
  } cases[] = {
      {"one search: Fig is no duplicate without Apple", {}, {"Beta"}, {"banana", "Fig"}},
      {"no search", {}, {}, {}},
      {"date order", {cmd::kAlphabetical}, {"Alpha", "Beta"}, {"grape", "banana", "Apple"}},
      {"with old", {cmd::kIncludeOld}, {"Alpha", "Beta"}, {"Apple", "banana", "Cherry", "grape"}},
      {"urls, sorted by URL",
       {cmd::kShowUrls},
       {"Alpha", "Beta"},
       {"http://a.example/", "http://b.example/", "http://g.example/"}},
      {"viewed excluded", {cmd::kExViewed}, {"Alpha", "Beta"}, {"Apple", "banana"}},
      {"monitored only", {cmd::kExNonMonitored}, {"Alpha", "Beta"}, {"grape"}},
  };
  for (const Case& c : cases) {
    for (int id : c.toggles) DispatchCommand(app(), id);
    ListPane& searches = app().searches_pane();
    for (size_t i = 0; i < searches.size(); ++i) {
      searches.SetSelected(
          i, std::find(c.searches.begin(), c.searches.end(), searches.Text(i)) != c.searches.end());
    }
    LoadResultsPane(app(), &rows_);
    EXPECT_EQ(f_.ResultTexts(), c.expected) << c.name;
    for (int id : c.toggles) DispatchCommand(app(), id);
  }
}

TEST_F(ResultsPaneTest, ReloadShowsLoadingThenTheCount) {
  app().doc().RefillResultsPane();
  const auto& texts = f_.ui.count_texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "LDNG");
  EXPECT_EQ(texts.back(), "3");
}

TEST_F(ResultsPaneTest, ARequestDuringALoadEndsItAtItsNextRowAndLoadsOnceMore) {
  int nested = -1;
  AtNextPump([&] { nested = LoadResultsPane(app(), &rows_); });
  rows_.reads_per_seek.clear();
  EXPECT_EQ(LoadResultsPane(app(), &rows_), 3);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(rows_.reads_per_seek, (std::vector<int>{1, 9}));
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"Apple", "banana", "grape"}));
  EXPECT_EQ(app().pane_state().loading_count, 0);
  EXPECT_FALSE(app().doc().results_loading());
}

TEST_F(ResultsPaneTest, SeveralRequestsCostOneRestartEachAndTheLastFills) {
  AtNextPump([&] {
    for (int i = 0; i < 3; ++i) LoadResultsPane(app(), &rows_);
  });
  rows_.reads_per_seek.clear();
  LoadResultsPane(app(), &rows_);
  EXPECT_EQ(rows_.reads_per_seek, (std::vector<int>{1, 0, 0, 9}));
  EXPECT_EQ(f_.ResultTexts().size(), 3u);
}

TEST_F(ResultsPaneTest, AViewToggleDuringALoadReloadsWithTheNewOption) {
  AtNextPump([&] { DispatchCommand(app(), cmd::kIncludeOld); });
  rows_.reads_per_seek.clear();
  app().doc().RefillResultsPane();
  EXPECT_EQ(rows_.reads_per_seek.size(), 2u);
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"Apple", "banana", "Cherry", "grape"}));
  EXPECT_EQ(f_.ui.count_pane(), "4");
}

TEST(ResultsPaneExitWhenDoneTest, TheDocumentsReloadDoesNothing) {
  WindowFixture f;
  const std::string doc = f.MakeDocument();
  FakeRows rows;
  rows.by_title = {Row(1, "News", "Alpha", "Apple", "http://a.example/")};
  f.LoadFrom(rows);
  ASSERT_TRUE(f.app->InitInstance({doc, "/E"}));
  ASSERT_TRUE(f.app->doc().loaded());
  f.app->doc().RefillResultsPane();
  EXPECT_TRUE(rows.reads_per_seek.empty());
  EXPECT_TRUE(f.ui.count_texts().empty());
}

TEST(ResultsPaneNoDocumentTest, NothingIsLoaded) {
  WindowFixture f;
  FakeRows rows;
  rows.by_title = {Row(1, "News", "Alpha", "Apple", "http://a.example/")};
  EXPECT_EQ(LoadResultsPane(*f.app, &rows), 0);
  EXPECT_TRUE(rows.reads_per_seek.empty());
  EXPECT_EQ(f.app->pane_state().loading_count, 0);
}

}  // namespace
}  // namespace vabix::test
