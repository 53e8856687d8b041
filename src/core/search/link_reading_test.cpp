/*
 * Checks link and feed reading against tables of small inputs, a base href search, a page damaged
 * at each position, and definition keys written to a profile file. The tables carry a name for
 * each case, which is printed when an expectation fails. Feed cases run through a helper that
 * drains FeedReader into a list, so they also show that the reader comes to an end.
 */
#include "core/search/link_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

using Links = std::vector<std::pair<std::string, std::string>>;

// Gives the tests a reading with Resolve alone; `both` below adds Unwrap to it.
LinkReading Resolving() {
  LinkReading r;
  r.resolve = true;
  return r;
}

TEST(LinkReadingTest, ReadsEachLinkAsTheDefinitionAsks) {
  LinkReading unwrap;
  unwrap.unwrap = "uddg";
  LinkReading both = Resolving();
  both.unwrap = "uddg";
  // Its file name and query must drop out when a relative link is resolved: "a.html" lands in
  // /dir/, and "../up/./b.html" climbs out of it to /up/b.html.
  const std::string base = "https://h.example/dir/page.html?q=1";
  struct Case {
    const char* name;
    LinkReading reading;
    const char* url;
    const char* text;
    const char* expected_url;
    const char* expected_title;
  } cases[] = {
      {"nothing asked", {}, "/a.html", "A &amp; B", "/a.html", "A &amp; B"},
      {"relative", Resolving(), "a.html", "A", "https://h.example/dir/a.html", "A"},
      {"rooted", Resolving(), "/a.html", "A", "https://h.example/a.html", "A"},
      {"protocol-relative", Resolving(), "//cdn.example/x", "X", "https://cdn.example/x", "X"},
      {"dot segments", Resolving(), "../up/./b.html", "B", "https://h.example/up/b.html", "B"},
      {"absolute stays", Resolving(), "http://o.example/p", "P", "http://o.example/p", "P"},
      {"references in the URL", Resolving(), "/s?a=1&amp;b=&#x2F;x&#39;", "S",
       "https://h.example/s?a=1&b=/x'", "S"},
      {"references and blanks in the title", Resolving(), "p",
       "  Caf&eacute;\r\n\t cr&#232;me &lt;3 ", "https://h.example/dir/p",
       "Caf\xC3\xA9 cr\xC3\xA8me <3"},
      {"unknown reference stays", Resolving(), "p", "a &bogus; b &#xZZ; c",
       "https://h.example/dir/p", "a &bogus; b &#xZZ; c"},
      {"no title", Resolving(), "/x/y", "", "https://h.example/x/y", "//h.example/x/y"},
      {"unwrap", unwrap, "//duckduckgo.com/l/?uddg=https%3A%2F%2Fr.example%2Fa%3Fb%3D1&amp;rut=9",
       "R", "https://r.example/a?b=1", "R"},
      {"unwrap without the parameter", unwrap, "https://r.example/plain", "R",
       "https://r.example/plain", "R"},
      {"unwrap after resolving", both, "/l/?kh=-1&amp;uddg=http%3A%2F%2Fs.example%2F", "S",
       "http://s.example/", "S"},
      {"unwrap with an empty value", unwrap, "/l/?uddg=", "E", "/l/?uddg=", "E"},
  };
  // In "unwrap after resolving" the parameter comes second: without decoding "&amp;" first, its
  // pair would be named "amp;uddg" and not be found. In "no title" the first "/" of the resolved
  // URL is the one after "https:", hence the title with two slashes.
  for (const Case& c : cases) {
    std::string url, title;
    ReadLink(c.reading, base, c.url, c.text, &url, &title);
    EXPECT_EQ(url, c.expected_url) << c.name;
    EXPECT_EQ(title, c.expected_title) << c.name;
  }
}

TEST(LinkReadingTest, FindsTheBaseHref) {
  // Mixed case, an attribute ahead of the href and single quotes must not hide it.
  EXPECT_EQ(FindBaseHref("<html><HEAD><Base target=x HREF='https://b.example/d/'></HEAD>"),
            "https://b.example/d/");
  // "basefont" begins with "base" but is another tag.
  EXPECT_EQ(FindBaseHref("<basefont size=3><a href=x>x</a>"), "");
  // A tag cut before its ">" still gives its href, and the slash at the end belongs to the
  // unquoted value.
  EXPECT_EQ(FindBaseHref("<base href=/root/"), "/root/");
}

// Ends only when Next returns false, so a reader that stopped moving forward would hang here.
Links ReadFeed(std::string_view page) {
  Links links;
  FeedReader feed(page);
  std::string url, title;
  while (feed.Next(&url, &title)) links.emplace_back(url, title);
  return links;
}

// The links and titles outside items and entries must not show up in the results. CDATA keeps its
// "<b>&amp;</b>" as written, while "&amp;" in plain text is decoded. An item with neither title
// nor link still counts, as a pair of empty strings, and "<item><title>Cut" yields the text up to
// the end of the page.
TEST(LinkReadingTest, ReadsRssAndAtomFeeds) {
  struct Case {
    const char* name;
    const char* page;
    Links expected;
  } cases[] = {
      {"rss",
       "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed</title>"
       "<link>https://f.example/</link>"
       "<item><title>One &amp; only</title><link>https://f.example/1?a=1&amp;b=2</link></item>"
       "<item>\n <link>\n  https://f.example/2\n </link>\n <title><![CDATA[Two <b>&amp;</b> "
       "more]]></title>\n <media:title>not this</media:title></item>"
       "</channel></rss>",
       {{"https://f.example/1?a=1&b=2", "One & only"},
        {"https://f.example/2", "Two <b>&amp;</b> more"}}},
      {"atom",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title>"
       "<link rel=\"self\" href=\"https://a.example/feed\"/>"
       "<entry><title type=\"html\">Caf&#233;\n  cr&#xE8;me</title>"
       "<link rel=\"related\" href=\"https://a.example/rel\"/>"
       "<link rel='alternate' type='text/html' href='https://a.example/e1?x=1&amp;y=2'/></entry>"
       "<entry><link href=\"https://a.example/e2\"/><title>E2</title></entry></feed>",
       {{"https://a.example/e1?x=1&y=2", "Caf\xC3\xA9 cr\xC3\xA8me"},
        {"https://a.example/e2", "E2"}}},
      {"without titles",
       "<rss><channel><item><link>https://f.example/a</link></item>"
       "<item><description>no link</description></item></channel></rss>",
       {{"https://f.example/a", ""}, {"", ""}}},
      {"comment and CDATA hide items",
       "<!-- <item><link>x</link></item> --><![CDATA[<item>]]>",
       {}},
      {"cut short", "<rss><item><title>Cut", {{"", "Cut"}}},
      {"no feed", "<html><a href=x>x</a></html>", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadFeed(c.page), c.expected) << c.name;
}

// A feed or page cut at any byte, or with any byte turned into markup, is
// read without a fault and ends.
TEST(LinkReadingTest, DamagedFeedsAndPagesAreReadSafely) {
  const std::string page =
      "<?xml version=\"1.0\"?><rss><channel><item><title><![CDATA[A]]> &amp;&#x41;&#65;</title>"
      "<link>https://f.example/1</link></item><!-- c --><entry><link rel='alternate' "
      "href=\"https://a.example/e\"/><title type=\"xhtml\"><div>E</div></title></entry>"
      "<base href='https://b.example/'></channel></rss>";
  // Keeps the first `cut` bytes, puts the damage in place of the next one and drops the rest. The
  // last round, with `cut` equal to the size, reads the whole page unchanged.
  for (size_t cut = 0; cut <= page.size(); ++cut) {
    for (char damage : {'\0', '<', '>', '&', '"', ']'}) {
      std::string damaged = page.substr(0, cut);
      if (cut < page.size()) damaged += damage;
      Links links = ReadFeed(damaged);
      // The page opens one item and one entry, so the bound leaves room for one more.
      EXPECT_LE(links.size(), 3u);
      // The result is not looked at; the call only has to return.
      FindBaseHref(damaged);
      std::string url, title;
      // The damaged page itself serves as URL and as title, so that long input full of markup
      // meets the limits of 255 and 80 bytes that FinishLink cuts to.
      ReadLink(Resolving(), "https://h.example/", damaged, damaged, &url, &title);
      EXPECT_LE(url.size(), 255u);
      EXPECT_LE(title.size(), 80u);
    }
  }
}

TEST(LinkReadingTest, ReadsTheKeysOfTheDefinition) {
  test::TempFolder folder;
  const std::string file = folder.File("S.SSS");
  ASSERT_TRUE(platform::WriteProfileString(file, "2", "Resolve", "1").ok());
  ASSERT_TRUE(platform::WriteProfileString(file, "2", "Unwrap", "uddg").ok());
  // Written with a capital to show that the value of Format is compared without regard to case.
  ASSERT_TRUE(platform::WriteProfileString(file, "2", "Format", "Feed").ok());
  ASSERT_TRUE(platform::WriteProfileString(file, "3", "Resolve", "yes").ok());
  LinkReading two = ReadLinkReading(file, "2");
  EXPECT_TRUE(two.resolve);
  EXPECT_EQ(two.unwrap, "uddg");
  EXPECT_TRUE(two.feed);
  LinkReading three = ReadLinkReading(file, "3");
  // any() covers all three fields, so this also shows that the Unwrap and Format of section 2 are
  // not picked up for section 3.
  EXPECT_FALSE(three.any()) << "only 1 switches Resolve on";
}

}  // namespace
}  // namespace vabix
