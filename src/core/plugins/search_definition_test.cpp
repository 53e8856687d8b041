/*
 * Checks how a section of a .SSS file is read and how its exclusion rules judge a link. The first
 * two tests write small definition files into a temporary folder and read them back, first value
 * by value, then as the numbered list E0, E1 and so on. The third hands rules straight to
 * IsExcludedLink, so it depends on no file.
 */
#include "core/plugins/search_definition.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace vabix {
namespace {

using test::TempFolder;

TEST(SearchDefinitionTest, ReadsEachKeyCutAtItsLimit) {
  TempFolder folder;
  const std::string file =
      folder.Write("NEWS1.SSS",
                   "[3]\r\nTitle=Cats\r\nServer=h.example:8080\r\nScheme=http\r\nType=POST\r\n"
                   "URL=/cgi-bin/q\r\nPOST=q=cat+dog\r\nDLL=/opt/CRAWLENG.S32\r\n"
                   "Source=" +
                       std::string(300, 's') + "\r\n[4]\r\nTitle=Other\r\n");
  // Section [4] has a Title of its own, so this also shows that reading "3" stays within its
  // section.
  const SearchDefinition def = ReadSearchDefinition(file, "3");
  EXPECT_EQ(def.title, "Cats");
  EXPECT_EQ(def.server, "h.example:8080");
  EXPECT_EQ(def.scheme, "http");
  EXPECT_EQ(def.type, "POST");
  EXPECT_EQ(def.url, "/cgi-bin/q");
  // The value holds an equals sign itself; only the first one on the line parts key from value.
  EXPECT_EQ(def.post, "q=cat+dog");
  EXPECT_EQ(def.dll, "/opt/CRAWLENG.S32");
  // 300 characters were written and 255 come back; the other 45 are dropped without an error.
  EXPECT_EQ(def.source, std::string(255, 's'));
  // Missing keys and sections read as empty.
  EXPECT_EQ(ReadDefinitionValue(file, "4", DefinitionKey::kServer), "");
  EXPECT_EQ(ReadDefinitionValue(file, "9", DefinitionKey::kTitle), "");
  // This file was never written: a missing file reads like a missing key.
  EXPECT_EQ(ReadDefinitionValue(folder.File("none.SSS"), "3", DefinitionKey::kUrl), "");
}

// Keys are read in number order from E0. With E0, E1 and E3 present, the missing E2 ends the list,
// so "Pd" is never reached. An empty value is still a rule and keeps its place.
TEST(SearchDefinitionTest, RuleListEndsAtFirstMissingKeyOrFin) {
  struct Case {
    const char* name;
    const char* section;
    std::vector<std::string> rules;
  } cases[] = {
      {"no rules", "", {}},
      {"gap ends the list", "E0=Sa\r\nE1=Tb\r\nE3=Pd\r\n", {"Sa", "Tb"}},
      {"FIN first", "E0=FIN\r\nE1=Sa\r\n", {}},
      {"FIN later", "E0=Sa\r\nE1=FIN\r\nE2=Sb\r\n", {"Sa"}},
      {"empty value goes on", "E0=Sa\r\nE1=\r\nE2=Mc\r\n", {"Sa", "", "Mc"}},
      {"fin is not FIN", "E0=fin\r\n", {"fin"}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    const std::string file = folder.Write("R.SSS", std::string("[2]\r\nTitle=T\r\n") + c.section);
    EXPECT_EQ(ReadExclusionRules(file, "2"), c.rules) << c.name;
  }
  // The rule is 601 characters long, kind letter included. It must stay one rule and come back
  // exactly kMaxExclusionRule long.
  const std::string file = folder.Write("L.SSS", "[2]\r\nE0=S" + std::string(600, 'x') + "\r\n");
  const std::vector<std::string> rules = ReadExclusionRules(file, "2");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].size(), kMaxExclusionRule);
}

// The first letter picks the test and the rest is its text: S and T look for it anywhere in the
// url or title, M and P need the whole url or title to equal it. A bare "S" leaves an empty text,
// which every url contains, so it excludes everything. One matching rule is enough, and a url with
// a leading slash is excluded even without rules.
TEST(SearchDefinitionTest, RuleTable) {
  struct Case {
    const char* name;
    std::vector<std::string> rules;
    const char* url;
    const char* title;
    bool excluded;
  } cases[] = {
      {"no rules", {}, "http://h.example/a", "A", false},
      {"leading slash", {}, "/local.htm", "Home", true},
      {"slash later is fine", {}, "a/b.htm", "", false},
      {"empty url", {}, "", "", false},
      {"S contains",
       {"SWebCrawler/WebQuery.html"},
       "http://w.example/WebCrawler/WebQuery.html?x",
       "t",
       true},
      {"S is case-sensitive",
       {"SWebCrawler/WebQuery.html"},
       "http://w.example/webcrawler/webquery.html",
       "t",
       false},
      {"S empty text rejects all", {"S"}, "http://h.example/", "t", true},
      {"M exact", {"Mhttp://h.example/"}, "http://h.example/", "t", true},
      {"M not a prefix", {"Mhttp://h.example/"}, "http://h.example/a", "t", false},
      {"P exact", {"Pfoo"}, "http://h.example/", "foo", true},
      {"P not foo bar", {"Pfoo"}, "http://h.example/", "foo bar", false},
      {"T contains foo", {"Tfoo"}, "http://h.example/", "foo", true},
      {"T contains foo bar", {"Tfoo"}, "http://h.example/", "foo bar", true},
      {"T looks at the title only", {"Tfoo"}, "http://foo.example/", "bar", false},
      {"S looks at the url only", {"Sfoo"}, "http://h.example/", "foo", false},
      {"X matches nothing", {"Xhttp"}, "http://h.example/", "http", false},
      {"lower-case kind matches nothing", {"shttp"}, "http://h.example/", "t", false},
      {"empty rule matches nothing", {""}, "http://h.example/", "", false},
      {"a later rule matches", {"Xa", "", "Mhttp://h.example/"}, "http://h.example/", "", true},
      {"slash after rules", {"Xa"}, "/x", "t", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsExcludedLink(c.rules, c.url, c.title), c.excluded) << c.name;
  }
}

}  // namespace
}  // namespace vabix
