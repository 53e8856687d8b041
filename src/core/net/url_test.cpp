/*
 * Checks ResolveUrl and SplitHttpUrl against tables of inputs and expected results. Each test
 * walks its table in one loop and adds the input to the failure message, so a new case needs only
 * a new row.
 */
#include "core/net/url.h"

#include <gtest/gtest.h>

namespace vabix {
namespace {

// The rows reach each branch of ResolveUrl: own scheme, own authority, empty path, absolute path
// and merged path. In "../../../g" the first two ".." use up "b" and "c" and the third finds
// nothing to remove, giving "/g".
TEST(UrlTest, ResolvesReferencesAsBrowsersDo) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  } cases[] = {
      // The examples of RFC 3986, section 5.4.
      {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
      {"http://a/b/c/d;p?q", "/g", "http://a/g"},
      {"http://a/b/c/d;p?q", "//g", "http://g"},
      {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
      {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
      {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
      {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
      {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
      {"http://a/b/c/d;p?q", "..", "http://a/b/"},
      {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
      {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
      {"http://a/b/c/d;p?q", "https://h.example/x/../y", "https://h.example/y"},
      {"http://a/b/c/d;p?q", "mailto:me@example.org", "mailto:me@example.org"},
      // A base without a path, and a protocol-relative link from https.
      {"https://a.example", "p.html", "https://a.example/p.html"},
      {"https://a.example/x/", "//cdn.example/i?v=1", "https://cdn.example/i?v=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveUrl(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
  }
}

// The accepted rows cover a dropped fragment, an upper-case scheme, a removed user name and a
// query straight after the host, where the path gains its "/". The refused ones include a missing
// host, a blank and a line break.
TEST(UrlTest, SplitsHttpUrlsForTheRequest) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host_text;
    const char* path;
  } cases[] = {
      {"http://h.example/a/b?q=1#frag", true, "http", "h.example", "/a/b?q=1"},
      {"HTTPS://h.example:8443", true, "https", "h.example:8443", "/"},
      {"https://user:pw@h.example/p", true, "https", "h.example", "/p"},
      {"http://h.example?x", true, "http", "h.example", "/?x"},
      {"ftp://h.example/", false, "", "", ""},
      {"/relative/path", false, "", "", ""},
      {"http:///nohost", false, "", "", ""},
      {"http://h.example/a b", false, "", "", ""},
      {"http://h.example/a\r\nX: y", false, "", "", ""},
  };
  for (const Case& c : cases) {
    std::string scheme, host, path;
    // ASSERT ends the test at a wrong verdict, since comparing the outputs would then mean little.
    ASSERT_EQ(SplitHttpUrl(c.url, &scheme, &host, &path), c.ok) << c.url;
    // The outputs are not checked for a refused URL; the empty strings in those rows only fill the
    // fields.
    if (!c.ok) continue;
    EXPECT_EQ(scheme, c.scheme) << c.url;
    EXPECT_EQ(host, c.host_text) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
}

}  // namespace
}  // namespace vabix
