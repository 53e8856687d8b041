/*
 * Checks the view options from the menu command down to the stored key, and the row tests on their
 * own. Command tests open a document in a window fixture, send the command and look at marks,
 * letter panes and file. The other tests set marks directly, which bypasses the pair rules and
 * allows combinations that the commands would not leave behind.
 */
#include "core/results/view_options.h"

#include <gtest/gtest.h>

#include "core/app/commands.h"
#include "support/window_test_util.h"

namespace vabix::test {
namespace {

// The fallback "missing" tells a key that was never written from one stored as "0".
std::string StoredKey(const std::string& doc, const char* key) {
  return platform::ReadProfileString(doc, "View", key, "missing", 16);
}

TEST(ViewOptionsTest, DefaultsShowNmAndU) {
  WindowFixture f;
  f.Open(f.MakeDocument());
  EXPECT_EQ(f.ui.include_pane(), "NM");
  EXPECT_EQ(f.ui.exclude_pane(), "U");
  EXPECT_TRUE(f.app->check_marks().IsChecked(cmd::kAlphabetical));
  EXPECT_FALSE(f.app->check_marks().IsChecked(cmd::kSortByDate));
}

// With every mark on, both members of each pair are checked at once, so the full letter sequences
// can be compared.
TEST(ViewOptionsTest, EveryLetterInItsOrder) {
  CheckMarks marks;
  for (const ViewKey& k : ViewKeys()) marks.SetChecked(k.command_id, true);
  EXPECT_EQ(IncludeLetters(marks), "NMOR");
  EXPECT_EQ(ExcludeLetters(marks), "TUMNVnV");
  marks.SetChecked(cmd::kIncludeNew, false);
  marks.SetChecked(cmd::kExDupUrls, false);
  marks.SetChecked(cmd::kExViewed, false);
  EXPECT_EQ(IncludeLetters(marks), "MOR");
  EXPECT_EQ(ExcludeLetters(marks), "TMNnV");
}

// Each case starts from stored options, runs one command, compares the keys in the file and then
// opens the document again. The second opening shows that the file alone is enough to restore
// every mark.
TEST(ViewOptionsTest, PairsWriteTheirKeysAndComeBackOnOpen) {
  struct Case {
    const char* name;
    const char* stored;  // extra lines of the View section before opening
    int command;
    std::vector<std::pair<const char*, const char*>> keys;  // after the command
  } cases[] = {
      {"monitored turns non-monitored off",
       "ExNonMonitored=1\n",
       cmd::kExMonitored,
       {{"ExMonitored", "1"}, {"ExNonMonitored", "0"}}},
      {"non-monitored turns monitored off",
       "ExMonitored=1\n",
       cmd::kExNonMonitored,
       {{"ExMonitored", "0"}, {"ExNonMonitored", "1"}}},
      {"viewed turns non-viewed off",
       "ExNonViewed=1\n",
       cmd::kExViewed,
       {{"ExViewed", "1"}, {"ExNonViewed", "0"}}},
      {"non-viewed alone", "", cmd::kExNonViewed, {{"ExNonViewed", "1"}, {"ExViewed", "missing"}}},
      {"alphabetical off turns date on", "", cmd::kAlphabetical, {{"Alpha", "0"}, {"ByDate", "1"}}},
      {"date on turns alphabetical off", "", cmd::kSortByDate, {{"ByDate", "1"}, {"Alpha", "0"}}},
      {"date off turns alphabetical on",
       "Alpha=0\nByDate=1\n",
       cmd::kSortByDate,
       {{"ByDate", "0"}, {"Alpha", "1"}}},
      {"error logging", "", cmd::kErrorLogging, {{"ErrLog", "1"}}},
      {"keep source", "KS=1\n", cmd::kKeepSource, {{"KS", "0"}}},
      {"show urls", "", cmd::kShowUrls, {{"ViewURLs", "1"}}},
      {"include rejects", "", cmd::kIncludeRejects, {{"Rejects", "1"}}},
  };
  for (const Case& c : cases) {
    WindowFixture f;
    const std::string doc = f.MakeDocument();
    // The section must be in the file before Open, because the marks are read from it at that
    // moment.
    f.folder.Write("Doc.NUT", ReadFile(doc) + "[View]\n" + c.stored);
    f.Open(doc);
    EXPECT_EQ(DispatchCommand(*f.app, c.command), DispatchResult::kDone) << c.name;
    for (const auto& [key, value] : c.keys) {
      EXPECT_EQ(StoredKey(doc, key), value) << c.name << " " << key;
    }
    // This has to be a copy: opening again changes the application's own marks, which are then
    // compared with it.
    CheckMarks after = f.app->check_marks();
    // Open again: every mark comes back as it was.
    ASSERT_EQ(f.app->doc().OnOpenDocument(doc), 1);
    for (const ViewKey& k : ViewKeys()) {
      EXPECT_EQ(f.app->check_marks().IsChecked(k.command_id), after.IsChecked(k.command_id))
          << c.name << " " << k.key;
    }
    // The pair rules are checked after every case, including those whose command belongs to no
    // pair.
    const CheckMarks& m = f.app->check_marks();
    EXPECT_FALSE(m.IsChecked(cmd::kExMonitored) && m.IsChecked(cmd::kExNonMonitored)) << c.name;
    EXPECT_FALSE(m.IsChecked(cmd::kExViewed) && m.IsChecked(cmd::kExNonViewed)) << c.name;
    EXPECT_NE(m.IsChecked(cmd::kAlphabetical), m.IsChecked(cmd::kSortByDate)) << c.name;
  }
}

// The number of walks shows whether a reload took place: one after Include Old, and still one
// after Detail Logging, whose mark flips all the same. An empty row list is enough, as a load adds
// its entry even when there is nothing to read.
TEST(ViewOptionsTest, ToggleRefreshesTheLettersAndLoggingDoesNotReload) {
  WindowFixture f;
  f.Open(f.MakeDocument());
  FakeRows rows;
  f.LoadFrom(rows);
  DispatchCommand(*f.app, cmd::kIncludeOld);
  EXPECT_EQ(f.ui.include_pane(), "NMO");
  EXPECT_EQ(rows.reads_per_seek.size(), 1u);
  DispatchCommand(*f.app, cmd::kDetailLogging);
  EXPECT_EQ(rows.reads_per_seek.size(), 1u);
  EXPECT_TRUE(f.app->check_marks().IsChecked(cmd::kDetailLogging));
}

// Alpha=7 reads as 1, which equals the default, so only Old and New differ from a fresh
// ViewOptions. The changed options go to a different section, and all their members must survive
// the round trip.
TEST(ViewOptionsTest, ReadsDefaultsAndWritesAllThirteenKeys) {
  TempFolder folder;
  const std::string doc = folder.Write("a.NUT", "[W]\nOld=1\nNew=0\nAlpha=7\n");
  ViewOptions options = ViewOptions::Read(doc, "W");
  ViewOptions expected;
  expected.include_old = 1;
  expected.include_new = 0;
  EXPECT_EQ(options, expected);
  options.vertical_layout = 1;
  // Alpha is on as well at this point; Write stores both as they are, since the pair rule belongs
  // to the command and not to this structure.
  options.by_date = 1;
  ASSERT_TRUE(options.Write(doc, "U").ok());
  EXPECT_EQ(ViewOptions::Read(doc, "U"), options);
  EXPECT_EQ(platform::ReadProfileString(doc, "U", "VerticalLayout", "", 4), "1");
  EXPECT_EQ(platform::ReadProfileString(doc, "U", "ExDupURLs", "", 4), "1");
  EXPECT_EQ(platform::ReadProfileString(doc, "U", "ExNonViewed", "", 4), "0");
}

// Each case adds its marks to a copy of the defaults, so New and Modified are always included.
// Status X fails even with Old and Rejects on, and type C fails although Modified is included.
TEST(ViewOptionsTest, IncludeAndExcludeTest) {
  CheckMarks marks;
  ViewOptions().ApplyToMarks(marks);  // New, Modified, ExDupURLs, Alpha
  struct Case {
    char stat, type, viewed;
    std::vector<int> on;
    bool passes;
  } cases[] = {
      {'N', 'N', 'N', {}, true},
      {'O', 'N', 'N', {}, false},
      {'O', 'N', 'N', {cmd::kIncludeOld}, true},
      {'R', 'N', 'N', {cmd::kIncludeRejects}, true},
      {'X', 'N', 'N', {cmd::kIncludeOld, cmd::kIncludeRejects}, false},
      {'M', 'C', 'N', {}, false},
      {'M', 'D', 'N', {cmd::kExMonitored}, false},
      {'M', 'D', 'N', {cmd::kExNonMonitored}, true},
      {'N', 'N', 'N', {cmd::kExNonMonitored}, false},
      {'N', 'N', 'Y', {cmd::kExViewed}, false},
      {'N', 'N', 'N', {cmd::kExNonViewed}, false},
      {'N', 'N', 'Y', {cmd::kExNonViewed}, true},
  };
  for (const Case& c : cases) {
    CheckMarks m = marks;
    for (int id : c.on) m.SetChecked(id, true);
    EXPECT_EQ(PassesViewLetters(m, c.stat, c.type, c.viewed), c.passes)
        << c.stat << c.type << c.viewed;
  }
}

// The pane holds a single row, "Home Page" with its URL, and each case asks whether another title
// and URL would count as its duplicate. The "other url" case has a matching title, but with
// Duplicate Titles off that does not matter.
TEST(ViewOptionsTest, DuplicatesByPrefixWithoutRegardToCase) {
  struct Case {
    const char* name;
    std::vector<int> on;
    const char* title;
    const char* url;
    bool duplicate;
  } cases[] = {
      {"nothing excluded", {}, "Home", "http://h.example/", false},
      {"shorter title", {cmd::kExDupTitles}, "home", "http://x.example/", true},
      {"longer title", {cmd::kExDupTitles}, "Home Page Two", "http://x.example/", false},
      {"empty title", {cmd::kExDupTitles}, "", "http://x.example/", true},
      {"same url other case", {cmd::kExDupUrls}, "Other", "HTTP://H.EXAMPLE/", true},
      {"url prefix", {cmd::kExDupUrls}, "Other", "http://h.example", true},
      {"other url", {cmd::kExDupUrls}, "Home", "http://y.example/", false},
      {"urls shown, title in companion",
       {cmd::kExDupTitles, cmd::kShowUrls},
       "HOME PAGE",
       "http://x.example/",
       true},
      {"urls shown, url visible", {cmd::kExDupUrls, cmd::kShowUrls}, "x", "http://h.ex", true},
  };
  for (const Case& c : cases) {
    WindowFixture f;
    CheckMarks& marks = f.app->check_marks();
    // Clearing removes marks set beforehand, so that only the options a case names are in force.
    marks.Clear();
    for (int id : c.on) marks.SetChecked(id, true);
    const bool urls = marks.IsChecked(cmd::kShowUrls);
    const std::string title = "Home Page", url = "http://h.example/";
    // With URLs shown, the two texts change places: the URL becomes the visible text and the title
    // moves to the second companion, where the lookup has to find it.
    f.app->results_pane().AddSorted(urls ? url : title, "1", urls ? title : url);
    EXPECT_EQ(IsDuplicateRow(*f.app, c.title, c.url), c.duplicate) << c.name;
  }
}

}  // namespace
}  // namespace vabix::test
