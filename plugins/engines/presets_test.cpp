/*
 * Checks the key and value pairs built from the presets against strings written out by hand, from
 * the encoding of single words up to whole definitions. The first three tests work in memory; the
 * last writes a general search to a profile file in a temporary folder and reads it back.
 */
#include "presets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/profile.h"
#include "support/temp_folder.h"

namespace engines {
namespace {

using Keys = std::map<std::string, std::string>;

// Expects the record to be accepted. The map gives access by key and drops the order of writing; a
// key that is missing reads as empty.
Keys Definition(const Preset& preset, const SearchRecord& record) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::string error;
  EXPECT_TRUE(BuildDefinition(preset, record, &keys, &error)) << preset.id << ": " << error;
  return Keys(keys.begin(), keys.end());
}

TEST(PresetsTest, EachPresetAsksItsServiceInItsDocumentedForm) {
  const std::string words = "caf\xC3\xA9 cr\xC3\xA8me & co";
  const std::string q = "caf%C3%A9+cr%C3%A8me+%26+co";
  // arXiv gets "all:" before each word, and the "&" standing alone counts as a word too, hence
  // four terms joined by AND.
  struct Case {
    const char* id;
    const char* type;
    const char* server;
    std::string url;
    std::string post;
    const char* resolve;
    const char* unwrap;
    const char* format;
  } cases[] = {
      {"DDGHTML", "POST", "html.duckduckgo.com", "/html/", "q=" + q, "1", "uddg", ""},
      {"BINGRSS", "GET", "www.bing.com", "/search?q=" + q + "&format=rss", "", "", "", "feed"},
      {"GNEWS", "GET", "news.google.com", "/rss/search?q=" + q + "&hl=en-US&gl=US&ceid=US:en", "",
       "", "", "feed"},
      {"WIKIPEDIA", "GET", "en.wikipedia.org",
       "/w/index.php?search=" + q + "&title=Special%3ASearch&profile=default&fulltext=1&ns0=1", "",
       "1", "", ""},
      {"ARXIV", "GET", "export.arxiv.org",
       "/api/query?search_query=all:caf%C3%A9+AND+all:cr%C3%A8me+AND+all:%26+AND+all:co"
       "&start=0&max_results=50",
       "", "", "", "feed"},
  };
  for (const Case& c : cases) {
    const Preset* preset = FindPreset(c.id);
    ASSERT_NE(preset, nullptr) << c.id;
    SearchRecord record;
    record.keywords = words;
    Keys keys = Definition(*preset, record);
    EXPECT_EQ(keys["Scheme"], "https") << c.id;
    EXPECT_EQ(keys["Type"], c.type) << c.id;
    EXPECT_EQ(keys["Server"], c.server) << c.id;
    EXPECT_EQ(keys["URL"], c.url) << c.id;
    EXPECT_EQ(keys["POST"], c.post) << c.id;
    EXPECT_EQ(keys["Resolve"], c.resolve) << c.id;
    EXPECT_EQ(keys["Unwrap"], c.unwrap) << c.id;
    EXPECT_EQ(keys["Format"], c.format) << c.id;
    EXPECT_EQ(keys["E0"], preset->rules[0]) << c.id;
    // FIN has to stand directly behind the last rule: with the two rules of BINGRSS that is E2.
    EXPECT_EQ(keys["E" + std::to_string(preset->rules.size())], "FIN") << c.id;
  }
}

TEST(PresetsTest, FeedOrPageTakesTheUserTemplate) {
  const Preset& preset = *FindPreset("FEEDPAGE");
  SearchRecord record;
  record.keywords = "caf\xC3\xA9 cr\xC3\xA8me & co";
  record.url_template = "https://searx.example:8443/search?q={q}&format=rss";
  record.feed = true;
  Keys keys = Definition(preset, record);
  EXPECT_EQ(keys["Scheme"], "https");
  EXPECT_EQ(keys["Server"], "searx.example:8443");
  EXPECT_EQ(keys["URL"], "/search?q=caf%C3%A9+cr%C3%A8me+%26+co&format=rss");
  EXPECT_EQ(keys["Format"], "feed");
  EXPECT_EQ(keys["Resolve"], "1");
  // FEEDPAGE has no rules of its own, so the one derived from the template is E0. It stops before
  // the "?" and keeps the port.
  EXPECT_EQ(keys["E0"], "Shttps://searx.example:8443/search");
  EXPECT_EQ(keys["E1"], "FIN");
  EXPECT_EQ(keys["Template"], record.url_template);

  // In order: no scheme, a scheme other than http or https, no {q}, a blank, an empty host. The
  // keywords stay valid, so the template alone causes the refusal.
  for (const char* bad :
       {"searx.example/search?q={q}", "ftp://h.example/{q}", "https://h.example/search",
        "https://h.example/a b?q={q}", "https:///x?q={q}"}) {
    record.url_template = bad;
    std::vector<std::pair<std::string, std::string>> out;
    std::string error;
    EXPECT_FALSE(BuildDefinition(preset, record, &out, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// Two blanks between words give no empty word, and blanks alone give an empty query.
TEST(PresetsTest, KeywordsAreEncodedAsUtf8) {
  struct Case {
    const char* text;
    QueryForm form;
    bool all;
    const char* query;
  } cases[] = {
      {"caf\xE9 \x80", QueryForm::kWords, true, "caf%C3%A9+%E2%82%AC"},  // Windows-1252
      {"a  b", QueryForm::kWords, false, "a+OR+b"},
      {"x/y?z=1#", QueryForm::kWords, true, "x%2Fy%3Fz%3D1%23"},
      {"p q", QueryForm::kArxiv, false, "all:p+OR+all:q"},
      {"  ", QueryForm::kWords, true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildQuery(c.form, c.text, c.all), c.query) << c.text;
}

TEST(PresetsTest, GeneralSearchFitsTheTitleAndTheUrl) {
  vabix::test::TempFolder folder;
  const std::string file = folder.File("NEWS.SSS");
  // A stale rule list longer than the new one is cut by FIN.
  ASSERT_TRUE(vabix::platform::WriteProfileString(file, "4", "E1", "Sold").ok());
  // BINGRSS has two rules, so E1 is overwritten by the second and E2 by FIN.
  ASSERT_TRUE(vabix::platform::WriteProfileString(file, "4", "E2", "Solder").ok());
  char keywords[256];
  std::string long_words;
  while (long_words.size() < 250) long_words += "\xC3\xA9t\xC3\xA9 ";
  // 250 bytes end in the middle of an "é", leaving a lone 0xC3. The cuts go on until 99 bytes
  // remain: 16 whole words and "ét", which make a URL of 252 bytes; with the next "é" it would be
  // 258.
  long_words.resize(250);
  std::snprintf(keywords, sizeof keywords, "%s", long_words.c_str());
  ASSERT_TRUE(WriteGeneralSearch(*FindPreset("BINGRSS"), file, "4", keywords, 1));
  const std::string url = vabix::platform::ReadProfileString(file, "4", "URL", "", 1000);
  EXPECT_LE(url.size(), 254u);
  EXPECT_TRUE(url.ends_with("&format=rss")) << url;
  const std::string title = vabix::platform::ReadProfileString(file, "4", "Title", "", 1000);
  // The title is cut separately: the 11 bytes of "Bing (RSS)-" leave 68 for the keywords.
  EXPECT_LE(title.size(), 79u);
  EXPECT_TRUE(title.starts_with("Bing (RSS)-\xC3\xA9t\xC3\xA9")) << title;
  EXPECT_EQ(vabix::platform::ReadProfileString(file, "4", "Keywords", "", 1000), keywords)
      << "the keywords were cut in place";
  EXPECT_EQ(vabix::platform::ReadProfileString(file, "4", "E2", "", 100), "FIN");
  EXPECT_FALSE(WriteGeneralSearch(*FindPreset("FEEDPAGE"), file, "5", keywords, 1))
      << "without a template there is no search from keywords alone";
}

}  // namespace
}  // namespace engines
