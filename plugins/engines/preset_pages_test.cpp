// Each preset's rules and reading keys applied to a small answer written for
// the test in the shape its service documents: only the results are New.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/net/redirects.h"
#include "core/plugins/search_definition.h"
#include "core/search/page_links.h"
#include "presets.h"

namespace engines {
namespace {

// One link as the sink received it, with the rules' verdict. The defaulted comparison covers all
// three fields, and comparing vectors of it makes the order of the links count too.
struct Stored {
  std::string url;
  std::string title;
  bool rejected;
  bool operator==(const Stored&) const = default;
};

// GoogleTest prints a failed comparison through this: "N " marks a link that was kept and "R " one
// a rule rejected.
std::ostream& operator<<(std::ostream& out, const Stored& s) {
  return out << (s.rejected ? "R " : "N ") << s.url << " | " << s.title;
}

// Receives the links ReadPageLinks finds and applies the exclusion rules to each. Rejected links
// are stored as well, so a test sees a link that is wrongly kept, wrongly rejected or not found at
// all.
class CollectingSink {
 public:
  explicit CollectingSink(std::vector<std::string> rules) : rules_(std::move(rules)) {}
  bool StopRequested() { return false; }
  void Tick() {}
  bool Link(const vabix::FoundLink& link) {
    const bool rejected = vabix::IsExcludedLink(rules_, link.url, link.title);
    stored.push_back({std::string(link.url), std::string(link.title), rejected});
    return !rejected;
  }
  std::vector<Stored> stored;

 private:
  std::vector<std::string> rules_;
};

// The links `page` gives under the definition `preset` writes.
std::vector<Stored> Harvest(const Preset& preset, const std::string& page,
                            const std::string& url_template = "", bool feed = false) {
  // The file and section stay empty because BuildDefinition only fills `keys` and writes nothing
  // to disk. The template and the feed flag matter only to a preset with a user template.
  SearchRecord record;
  record.keywords = "caf\xC3\xA9 cr\xC3\xA8me & co";
  record.url_template = url_template;
  record.feed = feed;
  std::vector<std::pair<std::string, std::string>> keys;
  std::string error;
  EXPECT_TRUE(BuildDefinition(preset, record, &keys, &error)) << error;
  // From here the definition is turned back into reading settings by key, so the test depends on
  // the keys a preset produces and not on its fields. The keys are distinct, so the map loses none
  // of them.
  std::map<std::string, std::string> k(keys.begin(), keys.end());
  vabix::LinkReading reading;
  reading.resolve = k["Resolve"] == "1";
  reading.unwrap = k["Unwrap"];
  reading.feed = k["Format"] == "feed";
  std::vector<std::string> rules;
  // Collects E0, E1 and so on up to FIN; the DDGHTML preset gives E0 "Sduckduckgo.com" and E1
  // "FIN", hence one rule. `count` comes first because operator[] would insert a missing key.
  for (int i = 0; k.count("E" + std::to_string(i)) && k["E" + std::to_string(i)] != "FIN"; ++i) {
    rules.push_back(k["E" + std::to_string(i)]);
  }
  // The page's address is rebuilt from the definition as the base for relative links: with the
  // server en.wikipedia.org, the link /wiki/Coffee becomes the https address of that article.
  vabix::HttpRequestSpec request;
  request.scheme = k["Scheme"];
  request.host_text = k["Server"];
  request.path = k["URL"];
  CollectingSink sink(rules);
  vabix::ReadPageLinks(page, reading, vabix::RequestUrl(request), sink);
  return sink.stored;
}

// Expected links stand in page order, rejected ones included. In the feeds only the links of items
// or entries count, not the channel's own link or the Atom entry's PDF link. DuckDuckGo's
// redirector link is expected as the decoded `uddg` value, and the line break inside an Atom title
// as a single blank. "#bodyContent" is resolved against the request's address, which is why the
// encoded keywords show up in its URL.
TEST(PresetPagesTest, OnlyResultsAreNew) {
  struct Case {
    const char* id;
    std::string page;
    std::vector<Stored> expected;
  } cases[] = {
      {"DDGHTML",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>"
       "<form action=\"/html/\" method=\"post\"><input name=\"q\"></form>"
       "<a href=\"/\">DuckDuckGo</a>"
       "<div class=\"result results_links\"><h2 class=\"result__title\"><a rel=\"nofollow\" "
       "class=\"result__a\" href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fcafe.example%2Fcr%C3%A8me"
       "&amp;rut=abc\">Caf&eacute; cr&egrave;me &amp; co</a></h2></div>"
       "<div class=\"result result--ad\"><a class=\"result__a\" "
       "href=\"https://duckduckgo.com/y.js?ad_domain=ads.example&amp;u3=x\">An ad</a></div>"
       "<a href=\"//duckduckgo.com/feedback.html\">Feedback</a></body></html>",
       {{"https://html.duckduckgo.com/", "DuckDuckGo", true},
        {"https://cafe.example/cr\xC3\xA8me", "Caf\xC3\xA9 cr\xC3\xA8me & co", false},
        {"https://duckduckgo.com/y.js?ad_domain=ads.example&u3=x", "An ad", true},
        {"https://duckduckgo.com/feedback.html", "Feedback", true}}},
      {"BINGRSS",
       "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<?xml version=\"1.0\" "
       "encoding=\"utf-8\" ?><rss version=\"2.0\"><channel><title>Bing: caf\xC3\xA9</title>"
       "<link>https://www.bing.com/search?q=caf%C3%A9&amp;format=rss</link>"
       "<item><title>Caf\xC3\xA9 Cr\xC3\xA8me &amp; Co</title><link>https://cafe.example/</link>"
       "<description>The caf\xC3\xA9</description></item>"
       "<item><title>More</title><link>https://www.bing.com/search?q=more&amp;format=rss</link>"
       "</item></channel></rss>",
       {{"https://cafe.example/", "Caf\xC3\xA9 Cr\xC3\xA8me & Co", false},
        {"https://www.bing.com/search?q=more&format=rss", "More", true}}},
      {"GNEWS",
       "HTTP/1.1 200 OK\r\n\r\n<rss version=\"2.0\"><channel><title>\"caf\xC3\xA9\" - Google "
       "News</title><item><title>Caf\xC3\xA9 cr\xC3\xA8me is back - The Daily</title>"
       "<link>https://news.google.com/rss/articles/CBMiK2h0?oc=5</link>"
       "<source url=\"https://daily.example\">The Daily</source></item>"
       "<item><title>All coverage</title><link>https://news.google.com/search?q=caf</link></item>"
       "</channel></rss>",
       {{"https://news.google.com/rss/articles/CBMiK2h0?oc=5",
         "Caf\xC3\xA9 cr\xC3\xA8me is back - The Daily", false},
        {"https://news.google.com/search?q=caf", "All coverage", true}}},
      {"WIKIPEDIA",
       "HTTP/1.1 200 OK\r\n\r\n<a href=\"#bodyContent\">Jump to content</a>"
       "<a href=\"/wiki/Main_Page\">Main page</a><a href=\"/wiki/Special:Random\">Random</a>"
       "<a href=\"/wiki/Help:Searching\">Help</a>"
       "<ul class=\"mw-search-results\"><li class=\"mw-search-result\">"
       "<a href=\"/wiki/Caf%C3%A9_cr%C3%A8me\" title=\"Caf\xC3\xA9 cr\xC3\xA8me\">Caf\xC3\xA9 "
       "cr\xC3\xA8me</a></li><li><a href=\"/wiki/Coffee\" title=\"Coffee\">Coffee</a></li></ul>"
       "<a href=\"/w/index.php?search=caf&amp;offset=20\">next 20</a>"
       "<a href=\"//en.m.wikipedia.org/w/index.php?search=x\">Mobile view</a>"
       "<a href=\"https://www.wikimedia.org/\">Wikimedia</a>",
       {{"https://en.wikipedia.org/w/index.php?search=caf%C3%A9+cr%C3%A8me+%26+co&title=Special"
         "%3ASearch&profile=default&fulltext=1&ns0=1#bodyContent",
         "Jump to content", true},
        {"https://en.wikipedia.org/wiki/Main_Page", "Main page", true},
        {"https://en.wikipedia.org/wiki/Special:Random", "Random", true},
        {"https://en.wikipedia.org/wiki/Help:Searching", "Help", true},
        {"https://en.wikipedia.org/wiki/Caf%C3%A9_cr%C3%A8me", "Caf\xC3\xA9 cr\xC3\xA8me", false},
        {"https://en.wikipedia.org/wiki/Coffee", "Coffee", false},
        {"https://en.wikipedia.org/w/index.php?search=caf&offset=20", "next 20", true},
        {"https://en.m.wikipedia.org/w/index.php?search=x", "Mobile view", true},
        {"https://www.wikimedia.org/", "Wikimedia", true}}},
      {"ARXIV",
       "HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
       "<feed xmlns=\"http://www.w3.org/2005/Atom\"><link href=\"http://arxiv.org/api/query?"
       "search_query%3Dall%3Acaf\" rel=\"self\" type=\"application/atom+xml\"/>"
       "<title type=\"html\">ArXiv Query</title><entry><id>http://arxiv.org/abs/2601.00001v1</id>"
       "<title>Caf\xC3\xA9 Cr\xC3\xA8me:\n  a Study</title><link href=\"http://arxiv.org/abs/"
       "2601.00001v1\" rel=\"alternate\" type=\"text/html\"/><link title=\"pdf\" "
       "href=\"http://arxiv.org/pdf/2601.00001v1\" rel=\"related\" type=\"application/pdf\"/>"
       "</entry></feed>",
       {{"http://arxiv.org/abs/2601.00001v1", "Caf\xC3\xA9 Cr\xC3\xA8me: a Study", false}}},
  };
  // Each id has to be in the preset table, since the pointer is dereferenced at once.
  for (const Case& c : cases) {
    EXPECT_EQ(Harvest(*FindPreset(c.id), c.page), c.expected) << c.id;
  }
}

// The one preset without rules of its own: what is rejected here comes from the rule
// BuildDefinition derives from the template's scheme, server and path up to the first "?" or "{".
TEST(PresetPagesTest, FeedOrPageReadsAFeedOrAPage) {
  const Preset& preset = *FindPreset("FEEDPAGE");
  const std::string feed =
      "HTTP/1.0 200 OK\r\n\r\n<rss version=\"2.0\"><channel><title>SearXNG</title>"
      "<link>https://searx.example/search?q=caf</link>"
      "<item><title>Caf\xC3\xA9</title><link>https://cafe.example/a</link></item>"
      "<item><title>Page 2</title><link>https://searx.example/search?q=caf&amp;pageno=2</link>"
      "</item></channel></rss>";
  // The derived rule ends in searx.example/search, so page 2 of the same search is rejected and
  // the item on cafe.example is kept.
  EXPECT_EQ(Harvest(preset, feed, "https://searx.example/search?q={q}&format=rss", true),
            (std::vector<Stored>{{"https://cafe.example/a", "Caf\xC3\xA9", false},
                                 {"https://searx.example/search?q=caf&pageno=2", "Page 2", true}}));
  const std::string page =
      "HTTP/1.0 200 OK\r\n\r\n<a href=\"/articles/cr%C3%A8me\">Cr&egrave;me</a>"
      "<a href=\"?q=caf&amp;page=2\">Next</a>";
  // Read as a page, since `feed` defaults to false. The link "?q=caf&page=2" resolves to /find on
  // the same server and matches the derived rule; /articles/ does not. The entity in the link text
  // is decoded, while the percent-encoding in the address stays.
  EXPECT_EQ(
      Harvest(preset, page, "https://site.example/find?q={q}"),
      (std::vector<Stored>{{"https://site.example/articles/cr%C3%A8me", "Cr\xC3\xA8me", false},
                           {"https://site.example/find?q=caf&page=2", "Next", true}}));
}

}  // namespace
}  // namespace engines
