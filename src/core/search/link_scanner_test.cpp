/*
 * Runs ScanLinks over short literal pages and checks which links reach the sink, how many of them
 * count, and when the scan stops or ticks. Each scan gets a fresh RecordingSink, which copies a
 * link before asking IsExcludedLink about it, so links handed over and links counted can be
 * checked apart. The sink also checks both length limits on every call to Link, which is how the
 * damaged pages are tested without expected results of their own. Its rules and stop_after have to
 * be set before the scan starts.
 */
#include "core/search/link_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugins/search_definition.h"

namespace vabix {
namespace {

// Memberwise equality and the stream operator below let EXPECT_EQ compare whole vectors of links,
// order included, and print them when they differ.
struct Found {
  std::string url, title;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& link) {
  return os << "{" << link.url << ", " << link.title << "}";
}

// Records every link; counts those the rules pass.
struct RecordingSink {
  std::vector<std::string> rules;
  std::vector<Found> links;
  std::vector<std::string> texts;
  // The default is the largest size_t, which no page here reaches, so a test that leaves it alone
  // scans to the end.
  size_t stop_after = static_cast<size_t>(-1);  // characters
  size_t seen = 0;
  int ticks = 0;

  // Calls stand for characters, because ScanLinks asks once per character in its tight loop as
  // well as in its main one.
  bool StopRequested() { return ++seen >= stop_after; }
  bool Link(const FoundLink& link) {
    EXPECT_LE(link.url.size(), kMaxLinkUrl);
    EXPECT_LE(link.text.size(), kMaxLinkText);
    // The views can point into buffers local to ScanLinks, which the next anchor overwrites, so
    // strings are made here.
    links.push_back({std::string(link.url), std::string(link.title)});
    texts.emplace_back(link.text);
    // The result only decides whether ScanLinks adds to its count; the link is already recorded.
    // So the /local.htm row lists its link but expects a count of 0, even with no rules set.
    return !IsExcludedLink(rules, link.url, link.title);
  }
  void Tick() { ++ticks; }
};

TEST(LinkScannerTest, Anchors) {
  const std::string kLong(300, 'u');
  struct Case {
    const char* name;
    std::string page;
    std::vector<Found> links;
    int count;
  } cases[] = {
      {"unquoted", "<a href=http://h.example/a>Alpha</a>", {{"http://h.example/a", "Alpha"}}, 1},
      {"double quotes",
       "<A HREF=\"http://h.example/a\">Alpha</A>",
       {{"http://h.example/a", "Alpha"}},
       1},
      {"single quotes", "<a href='s.htm'>S</a>", {{"s.htm", "S"}}, 1},
      {"blanks around the equals sign", "<a href = \"b.htm\" >B</a>", {{"b.htm", "B"}}, 1},
      {"query string keeps its = signs",
       "<A HREF=http://h.example/q?a=1&b=2>Q</A>",
       {{"http://h.example/q?a=1&b=2", "Q"}},
       1},
      {"further attributes are not captured",
       "<a href=\"a.htm\" target=x>A</a>",
       {{"a.htm", "A"}},
       1},
      {"unquoted value ends at a blank", "<a href=a.htm target=\"x\">A</a>", {{"a.htm", "A"}}, 1},
      {"a quoted value keeps its blanks", "<a href=\"a b.htm\">A</a>", {{"a b.htm", "A"}}, 1},
      {"attribute before href", "<a title=\"hello there\" href=t.htm>T</a>", {{"t.htm", "T"}}, 1},
      {"leading slash is rejected", "<A HREF=/local.htm>Home</A>", {{"/local.htm", "Home"}}, 0},
      {"image link titled from the url",
       "<A HREF=http://h.example/p><IMG SRC=p.gif></A>",
       {{"http://h.example/p", "//h.example/p"}},
       1},
      {"no text and no slash", "<a href=x.htm></a>", {{"x.htm", "<none>"}}, 1},
      {"a slash then an A inside the anchor ends it",
       "<A HREF=http://h.example/><IMG SRC=/img/a.gif>Home</A>",
       {{"http://h.example/", "//h.example/"}},
       1},
      {"CR LF in the text", "<a href=c.htm>one\r\ntwo</a>", {{"c.htm", "one  two"}}, 1},
      {"blanks around the text are trimmed",
       "<a href=c.htm>\n  Cee \r\n</a>",
       {{"c.htm", "Cee"}},
       1},
      {"text cut at 80",
       "<a href=l.htm>" + std::string(100, 't') + "</a>",
       {{"l.htm", std::string(80, 't')}},
       1},
      {"url cut at 255", "<a href=" + kLong + ">L</a>", {{kLong.substr(0, 255), "L"}}, 1},
      {"tags inside the text are not captured",
       "<a href=b.htm>bold <b>face</b> here</a>",
       {{"b.htm", "bold face here"}},
       1},
      {"AREA counts", "<AREA SHAPE=rect HREF=\"m.htm\">Map</A>", {{"m.htm", "Map"}}, 1},
      {"a second start tag replaces the url",
       "<a href=one>One <a href=two>Two</a>",
       {{"two", "One Two"}},
       1},
      {"anchor open at the end is dropped", "<a href=x.htm>dangling", {}, 0},
      {"the response head does not disturb the scan",
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><a href=h.htm>H</a>",
       {{"h.htm", "H"}},
       1},
      {"letters of HREF need not be adjacent", "<a xhxrxexf=z.htm>Z</a>", {{"z.htm", "Z"}}, 1},
      {"no equals sign, no link", "<a href>N</a>", {}, 0},
      {"two links",
       "<a href=1.htm>One</a> and <a href=2.htm>Two</a>",
       {{"1.htm", "One"}, {"2.htm", "Two"}},
       2},
      {"empty page", "", {}, 0},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    EXPECT_EQ(ScanLinks(c.page, sink), c.count) << c.name;
    EXPECT_EQ(sink.links, c.links) << c.name;
  }
}

// The first anchor holds only an image, so its text stays empty although its title comes from the
// URL; the second shows that the blanks around Q are already gone.
TEST(LinkScannerTest, TextHandedOnBeforeTheUrlStandsIn) {
  RecordingSink sink;
  ScanLinks("<a href=http://h.example/p><img src=p.gif></a><a href=q.htm> Q </a>", sink);
  EXPECT_EQ(sink.texts, (std::vector<std::string>{"", "Q"}));
}

TEST(LinkScannerTest, RulesDecideWhatCounts) {
  RecordingSink sink;
  // WebCrawler/ occurs in the first URL and Ads is the second title, so only Keep counts, while
  // all three links are recorded.
  sink.rules = {"SWebCrawler/", "PAds"};
  const std::string page =
      "<a href=http://w.example/WebCrawler/x>X</a><a href=http://a.example/>Ads</a>"
      "<a href=http://k.example/>Keep</a>";
  EXPECT_EQ(ScanLinks(page, sink), 1);
  EXPECT_EQ(sink.links.size(), 3u);
}

TEST(LinkScannerTest, StopEndsTheScanAfterTheCharacter) {
  const std::string page = "<a href=1.htm>One</a><a href=2.htm>Two</a>";
  const size_t end_of_first = page.find("</a>") + 2;  // the A of the first </a>
  RecordingSink sink;
  // The "<" of the first end tag is at index 17 and its A at 19, so the 20th call stops the scan
  // just after the link is handed on. One call fewer stops it at the "/", with the anchor still
  // open.
  sink.stop_after = end_of_first + 1;
  EXPECT_EQ(ScanLinks(page, sink), 1);
  EXPECT_EQ(sink.seen, end_of_first + 1);
  RecordingSink earlier;
  earlier.stop_after = end_of_first;
  EXPECT_EQ(ScanLinks(page, earlier), 0);
}

TEST(LinkScannerTest, TicksComeEveryFewThousandCharacters) {
  RecordingSink sink;
  // 12293 characters make three full intervals of 4096; the last 5 start a fourth that never
  // completes. Without a "<", the whole page runs through the tight loop.
  ScanLinks(std::string(3 * kScanTickCharacters + 5, 'x'), sink);
  EXPECT_EQ(sink.ticks, 3);
}

// Pages from the network are damaged in every way: cut anywhere, bytes
// replaced by markup characters, NULs and high bytes. The scan never reads
// or writes past its buffers and keeps to its limits.
TEST(LinkScannerTest, DamagedPagesAreScannedSafely) {
  const std::string page =
      "HTTP/1.0 200 OK\r\n\r\n<html><A HREF=\"http://h.example/a?b=c\" target=x>Alpha <b>b</b>"
      "</A><area href='m.htm'><a href=/x>" +
      std::string(90, 'y') + "</a><a href=" + std::string(260, 'z') + ">z</a>";
  // The bound is inclusive, so the cuts run from the empty page to the whole one, whose 90 y and
  // 260 z overrun the text and URL limits.
  for (size_t cut = 0; cut <= page.size(); ++cut) {
    RecordingSink sink;
    ScanLinks(std::string_view(page).substr(0, cut), sink);
  }
  for (char bad : {'<', '>', '"', '\'', '=', '/', '\0', '\xff', 'A'}) {
    // The string carries its length, so a NUL put in is scanned like any other character and does
    // not end the page.
    for (size_t at = 0; at < page.size(); ++at) {
      std::string damaged = page;
      damaged[at] = bad;
      RecordingSink sink;
      ScanLinks(damaged, sink);
    }
  }
}

}  // namespace
}  // namespace vabix
