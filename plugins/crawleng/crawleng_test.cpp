/*
 * Tests the built engine the way a host program uses it: the library is opened at run time, its
 * exports are looked up by name, and the keys a call leaves in the search file are read back. The
 * fixture opens the library and supplies the file path. The rules for joining table entries,
 * matching hits and enabling OK are called directly, without the library.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "definition.h"
#include "platform/dynlib.h"
#include "platform/profile.h"
#include "plugin_api/search_plugin.h"
#include "string_table.h"
#include "support/engine_exports.h"
#include "support/temp_folder.h"

namespace crawleng {
namespace {

using vabix::platform::DynamicLibrary;
using vabix::platform::ReadProfileKeyNames;
using vabix::platform::ReadProfileString;

// The engine as the build made it, beside the program.
std::string EnginePath() {
  const char* bin = std::getenv("VABIX_BIN_DIR");
  return std::string(bin != nullptr ? bin : ".") + "/CRAWLENG.S32";
}

class CrawlengTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no fixture test calls general_
  // while it is still null.
  void SetUp() override {
    ASSERT_TRUE(engine_.Open(EnginePath()).ok()) << EnginePath();
    ASSERT_TRUE(engine_.LookupFunction("DOGENERALSEARCH", &general_).ok());
  }

  // The default "<missing>" tells an absent key from one stored empty, as Keywords is in the empty
  // keywords case.
  std::string Key(const std::string& key) const {
    return ReadProfileString(file_, "7", key, "<missing>", 4096);
  }

  // Members are initialised in the order they stand, so folder_ must come before file_, whose path
  // it makes. general_ points into the library and can be called only while that is loaded.
  DynamicLibrary engine_;
  DOGENERALSEARCH_FN general_ = nullptr;
  vabix::test::TempFolder folder_;
  std::string file_ = folder_.File("SUBJECT1.SSS");
};

TEST_F(CrawlengTest, EveryExportIsThereAndTheTextsComeFromTheTable) {
  vabix::test::EngineExports exports;
  ASSERT_TRUE(vabix::test::LookUpExports(engine_, &exports));
  // The names are bound by position and must follow the member order of EngineExports.
  const auto& [is_general, get_name, get_description, get_author, general, dialog, wep] = exports;
  EXPECT_EQ(is_general(), 1);
  EXPECT_EQ(wep(0), 1);

  char name[SEARCH_PLUGIN_NAME_SIZE];
  EXPECT_EQ(get_name(name), 10);
  EXPECT_STREQ(name, "WebCrawler");

  std::vector<char> text(SEARCH_PLUGIN_DESCRIPTION_SIZE, 'x');
  const int length = get_description(text.data());
  const std::string description(text.data());
  EXPECT_EQ(length, static_cast<int>(description.size()));
  // rfind with position 0 matches only at the start, so this checks a prefix: the whole first
  // description entry.
  EXPECT_EQ(description.rfind(
                "This engine allows searches by document title and content. It is part of the "
                "WebCrawler ",
                0),
            0u);
  // This phrase spans the second and third entries, so it is found only when they are joined in
  // order.
  EXPECT_NE(description.find("which collects documents from the Web."), std::string::npos);

  const int author_length = get_author(text.data());
  EXPECT_EQ(author_length, static_cast<int>(std::strlen(text.data())));
  EXPECT_NE(std::string(text.data()).find('\n'), std::string::npos);
}

// With limit 6, "abc" brings the total to 3, "defghij" would make it 10 and is passed over, and
// "XY" ends it at 5. Limit 12 is 3 + 7 + 2, which shows that a text may reach the limit itself.
TEST(StringTableTest, AnEntryThatDoesNotFitIsSkippedAndALaterOneMayStillFit) {
  struct Case {
    const char* name;
    size_t limit;
    const char* expected;
  } cases[] = {
      {"all fit", 20, "abcdefghijXY"},
      {"the long middle entry is skipped", 6, "abcXY"},
      {"only the short last one fits", 2, "XY"},
      {"exactly at the limit", 12, "abcdefghijXY"},
  };
  // Entries 1 "abc", 2 "defghij", 3 "XY"; 4 is missing and ends the text;
  // 5 is never reached.
  auto entry = [](int id) -> std::string_view {
    switch (id) {
      case 1:
        return "abc";
      case 2:
        return "defghij";
      case 3:
        return "XY";
      case 5:
        return "never";
      default:
        return {};
    }
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    const int n = BuildTextFrom(+entry, 1, c.limit, buffer);
    EXPECT_STREQ(buffer, c.expected) << c.name;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << c.name;
  }
  char buffer[8] = "junk";
  EXPECT_EQ(BuildTextFrom(+entry, 4, 5, buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(CrawlengTest, AGeneralSearchWritesTheTenKeysInTheirOrder) {
  char keywords[SEARCH_PLUGIN_KEYWORDS_SIZE] = "cat dog";
  general_(nullptr, file_.c_str(), "7", "Pets", keywords, 1);
  EXPECT_EQ(ReadProfileKeyNames(file_, "7"),
            (std::vector<std::string>{"Title", "Keywords", "Scheme", "Type", "Server", "URL",
                                      "POST", "maxHits", "And", "E0"}));
  EXPECT_EQ(Key("Title"), "WebCrawler-cat dog");
  EXPECT_EQ(Key("Keywords"), "cat dog");
  EXPECT_EQ(Key("Scheme"), "http");
  EXPECT_EQ(Key("Type"), "POST");
  EXPECT_EQ(Key("Server"), "www.webcrawler.com");
  EXPECT_EQ(Key("URL"), "/cgi-bin/WebQuery");
  EXPECT_EQ(Key("POST"), "searchText=cat+dog&maxHits=500&andOr=and");
  EXPECT_EQ(Key("maxHits"), "500");
  EXPECT_EQ(Key("And"), "1");
  EXPECT_EQ(Key("E0"), "SWebCrawler/WebQuery.html");
}

// The name takes 10 characters and the hyphen one, which leaves 80 - 11 = 69 for the keywords, so
// the 100 letters of long_words are cut to 69.
TEST_F(CrawlengTest, GeneralSearchCases) {
  const std::string long_words(100, 'k');
  struct Case {
    const char* name;
    std::string stored;  // the section before the call
    std::string keywords;
    int and_words;
    std::string title, words, post, and_key;
  } cases[] = {
      {"and clear", "", "cat dog", 0, "WebCrawler-cat dog", "cat dog",
       "searchText=cat+dog&maxHits=500", "0"},
      {"stored hits stay", "maxHits=25\r\n", "cat dog", 1, "WebCrawler-cat dog", "cat dog",
       "searchText=cat+dog&maxHits=25&andOr=and", "1"},
      {"long keywords are cut for an 80-character title", "", long_words, 1,
       "WebCrawler-" + long_words.substr(0, 69), long_words.substr(0, 69),
       "searchText=" + long_words.substr(0, 69) + "&maxHits=500&andOr=and", "1"},
      {"empty keywords", "", "", 1, "WebCrawler-", "", "searchText=&maxHits=500&andOr=and", "1"},
      {"only blanks are encoded", "", "a&b=c d", 1, "WebCrawler-a&b=c d", "a&b=c d",
       "searchText=a&b=c+d&maxHits=500&andOr=and", "1"},
  };
  for (const Case& c : cases) {
    // Rewriting the file for each case drops the keys of the case before, whose maxHits would
    // otherwise be read back in. The Header section is there to show that a write to section 7
    // leaves it alone.
    folder_.Write("SUBJECT1.SSS", "[Header]\r\nTitle=Pets\r\n[7]\r\n" + c.stored);
    char keywords[SEARCH_PLUGIN_KEYWORDS_SIZE];
    std::snprintf(keywords, sizeof keywords, "%s", c.keywords.c_str());
    general_(nullptr, file_.c_str(), "7", "Pets", keywords, c.and_words);
    // The title is not cut when read back this way; the program reads 79.
    EXPECT_EQ(Key("Title"), c.title) << c.name;
    EXPECT_LE(Key("Title").size(), 80u) << c.name;
    EXPECT_EQ(Key("Keywords"), c.words) << c.name;
    EXPECT_EQ(Key("POST"), c.post) << c.name;
    EXPECT_EQ(Key("And"), c.and_key) << c.name;
    // The caller's buffer holds the shortened keywords.
    EXPECT_EQ(std::string(keywords), c.words) << c.name;
    EXPECT_EQ(ReadProfileString(file_, "Header", "Title", "", 80), "Pets") << c.name;
  }
}

TEST_F(CrawlengTest, APathTooLongForTheRecordIsRefusedRatherThanCut) {
  const std::string path = folder_.path() + "/" + std::string(600, 'p') + ".SSS";
  char keywords[SEARCH_PLUGIN_KEYWORDS_SIZE] = "cat";
  EXPECT_EQ(general_(nullptr, path.c_str(), "7", "Pets", keywords, 1), 0);
  // A section may have 80 characters, so 81 is the shortest length refused. The call after it
  // shows that the same keywords pass with an ordinary path and section.
  EXPECT_EQ(general_(nullptr, file_.c_str(), std::string(81, '7').c_str(), "Pets", keywords, 1), 0);
  EXPECT_EQ(general_(nullptr, file_.c_str(), "7", "Pets", keywords, 1), 1);
}

TEST_F(CrawlengTest, TheDialogWithoutAQtApplicationIsReportedAndWritesNothing) {
  DOSEARCHDIALOG_FN dialog = nullptr;
  ASSERT_TRUE(engine_.LookupFunction("DOSEARCHDIALOG", &dialog).ok());
  // The arguments are valid, so the call gets as far as CanShowDialog, which refuses before a
  // window is made.
  EXPECT_EQ(dialog(nullptr, file_.c_str(), "7"), -1);
  EXPECT_TRUE(ReadProfileKeyNames(file_, "7").empty());
}

// "1" matches "10" before it could match "100", and the empty text begins every entry and so gives
// the first. "1000" is longer than every entry and matches none.
TEST(SearchDialogRulesTest, TheHitsEntryIsTheFirstThatBeginsWithTheStoredText) {
  struct Case {
    const char* stored;
    int index;
  } cases[] = {{"10", 0}, {"25", 1}, {"100", 2}, {"500", 3}, {"5", 3},
               {"1", 0},  {"", 0},   {"50", 3},  {"75", -1}, {"1000", -1}};
  for (const Case& c : cases) EXPECT_EQ(HitsChoiceFor(c.stored), c.index) << c.stored;
  EXPECT_FALSE(OkEnabled(""));
  EXPECT_TRUE(OkEnabled("x"));
}

}  // namespace
}  // namespace crawleng
