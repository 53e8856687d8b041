/*
 * Pins the parsing half of the monitor without any network: splitting URLs, reading response
 * lines, converting HTTP dates and finding Last-Modified in a response or a file. Tables of cases
 * drive several of the tests, and two fixed instants serve as the expected times in both the date
 * and the header tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/monitor/monitor.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

// 15 November 1994, 12:45:26 GMT.
constexpr int64_t kNov1994 = 784903526;
// 2 January 2026, 03:04:05 GMT.
constexpr int64_t kJan2026 = 1767323045;
// Passed as `now` so that the expected years hold whenever the tests run. Only its year, 2026,
// enters the result.
constexpr int64_t kNow2026 = 1790000000;  // September 2026

// A colon without digits gives port 0, not the default, so HostText shows "h.example:0". A blank
// becomes "%20", but a "%20" already in the URL is left alone and its percent sign is not encoded
// again. Names without "//" are still accepted, with an empty scheme and port 80.
TEST(SplitUrlTest, Parts) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
    const char* directory;
    const char* document;
    const char* request_path;
    const char* host_text;
  } cases[] = {
      {"http://h.example/a/b/page.html", "http:", "h.example", 80, "/a/b", "page.html",
       "/a/b/page.html", "h.example"},
      {"http://h.example:8080/", "http:", "h.example", 8080, "", "index.html", "/index.html",
       "h.example:8080"},
      {"http://h.example", "http:", "h.example", 80, "", "index.html", "/index.html", "h.example"},
      {"http:\\\\h.example\\d\\x.htm", "http:", "h.example", 80, "/d", "x.htm", "/d/x.htm",
       "h.example"},
      {"http://h.example:/x", "http:", "h.example", 0, "", "x", "/x", "h.example:0"},
      {"h.example/x.htm", "", "h.example", 80, "", "x.htm", "/x.htm", "h.example"},
      {"page.htm", "", "", 80, "", "page.htm", "/page.htm", ""},
      {"http://h.example/a b.html", "http:", "h.example", 80, "", "a b.html", "/a%20b.html",
       "h.example"},
      {"http://h.example/caf\xe9.html", "http:", "h.example", 80, "", "caf\xe9.html",
       "/caf%E9.html", "h.example"},
      {"http://h.example/q?a=1%20", "http:", "h.example", 80, "", "q?a=1%20", "/q?a=1%20",
       "h.example"},
      // The Host line leaves out only the scheme's own default port.
      {"https://h.example/p", "https:", "h.example", 443, "", "p", "/p", "h.example"},
      {"https://h.example:80/p", "https:", "h.example", 80, "", "p", "/p", "h.example:80"},
      {"HTTPS://h.example:8443/p", "HTTPS:", "h.example", 8443, "", "p", "/p", "h.example:8443"},
  };
  for (const Case& c : cases) {
    UrlParts parts;
    ASSERT_TRUE(SplitUrl(c.url, &parts)) << c.url;
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.directory, c.directory) << c.url;
    EXPECT_EQ(parts.document, c.document) << c.url;
    EXPECT_EQ(parts.RequestPath(), c.request_path) << c.url;
    EXPECT_EQ(parts.HostText(), c.host_text) << c.url;
  }
  // A long scheme or host, and any control character (a line break would
  // smuggle header lines into the request), make the URL unusable.
  for (const char* url :
       {"verylongscheme://h.example/", "http://h.example/a\r\nX-Injected: 1",
        "http://h.example/a\nb", "http://h.example/a\tb", "http://h.ex\rample/"}) {
    UrlParts parts;
    // "verylongscheme:" has 15 characters where 10 are allowed. The tab is refused like the line
    // breaks, and a CR inside the host like one in the path.
    EXPECT_FALSE(SplitUrl(url, &parts)) << url;
  }
  UrlParts parts;
  // The longest host part accepted is 99 characters; one more is refused.
  EXPECT_TRUE(SplitUrl("http://" + std::string(99, 'h') + "/", &parts));
  EXPECT_FALSE(SplitUrl("http://" + std::string(100, 'h') + "/", &parts));
}

TEST(ResponseLineTest, LineEnds) {
  // The NUL is added as a character, because a string built from a literal would end at it and
  // lose "six".
  const std::string buffer = std::string("one\r\ntwo\nthree\rfour\n\rfive") + '\0' + "six";
  size_t position = 0;
  std::vector<std::string> lines;
  while (position < buffer.size()) lines.push_back(ReadResponseLine(buffer, &position));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "five", "six"}));
  // At the end of the buffer a call returns an empty line and leaves the position where it is.
  EXPECT_EQ(ReadResponseLine(buffer, &position), "");
  EXPECT_EQ(position, buffer.size());
  size_t at = 0;
  EXPECT_EQ(ReadResponseLine(std::string(1500, 'x') + "\nnext", &at).size(), kMaxResponseLine);
  // The 477 characters over the limit are consumed with the line: 1500 plus the LF puts the
  // position at 1501.
  EXPECT_EQ(at, 1501u);
}

// The asctime form pads a one-digit day with a second blank, and 5 November lies ten days before
// the 15th. The 2016 case is the last second of a leap day. Among the refused texts, "XYZ" leaves
// the month unset, "12:45" lacks its seconds and "19945" has neither two nor four digits. Zero is
// also the right answer for the first second of 1970.
TEST(HttpDateTest, ThreeFormsAsGmt) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"TUE, 15 NOV 1994 12:45:26 GMT", kNov1994},
      {"TUESDAY, 15-NOV-94 12:45:26 GMT", kNov1994},
      {"TUE NOV 15 12:45:26 1994", kNov1994},
      {"TUE NOV  5 12:45:26 1994", kNov1994 - 10 * 86400},
      {"tue, 15 nov 1994 12:45:26 gmt", kNov1994},
      {"Tue, 15 Nov 1994 12:45:26 PST", kNov1994},  // the zone named is not applied
      {"FRI, 02 JAN 2026 03:04:05 GMT", kJan2026},
      {"FRIDAY, 02-JAN-26 03:04:05 GMT", kJan2026},
      {"THU, 01 JAN 1970 00:00:00 GMT", 0},
      {"MON, 29 FEB 2016 23:59:59 GMT", 1456790399},
      {"SAT, 15 NOV 1975 12:45:26 GMT", 185287526},
      {"", 0},
      {"NOT A DATE", 0},
      {"TUE, 15 NOV 1994", 0},
      {"TUE, 15 XYZ 1994 12:45:26 GMT", 0},
      {"TUE, 32 NOV 1994 12:45:26 GMT", 0},
      {"TUE, 15 NOV 1994 25:45:26 GMT", 0},
      {"TUE, 15 NOV 1994 12:45 GMT", 0},
      {"TUE, 15 NOV 19945 12:45:26 GMT", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHttpDate(c.text, kNow2026), c.expected) << c.text;
  }
}

TEST(HttpDateTest, TwoDigitYearsByTheFiftyYearRule) {
  // In 2026 a two-digit year reaches up to 2076; 77 is 1977.
  EXPECT_EQ(ParseHttpDate("SUNDAY, 01-JAN-76 00:00:00 GMT", kNow2026), 3345062400);
  EXPECT_EQ(ParseHttpDate("SATURDAY, 01-JAN-77 00:00:00 GMT", kNow2026), 220924800);
  // 2099 is past 2076, so the year falls back to 1999.
  EXPECT_EQ(ParseHttpDate("FRIDAY, 01-JAN-99 00:00:00 GMT", kNow2026), 915148800);
}

// The searched name ends in one blank, so a date directly after the colon is not found, while a
// second blank is skipped by the date parser as a separator. These cases write the year with four
// digits, because the scan takes the current year from the real clock.
TEST(ResponseHeadersTest, LastModifiedLine) {
  const std::string kDate = "Tue, 15 Nov 1994 12:45:26 GMT";
  struct Case {
    const char* name;
    std::string response;
    int64_t expected;
  } cases[] = {
      {"found", "HTTP/1.0 200 OK\r\nLast-Modified: " + kDate + "\r\n\r\n<html>", kNov1994},
      {"lower case", "HTTP/1.0 200 OK\nlast-modified: tue, 15 nov 1994 12:45:26 gmt\n\nx",
       kNov1994},
      {"without the blank", "HTTP/1.0 200 OK\r\nLast-Modified:" + kDate + "\r\n\r\n", 0},
      {"a second blank is read past", "HTTP/1.0 200 OK\r\nLast-Modified:  " + kDate + "\r\n\r\n",
       kNov1994},
      {"missing", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", 0},
      {"the last one counts",
       "HTTP/1.0 200 OK\r\nLast-Modified: " + kDate +
           "\r\nLast-Modified: Fri, 02 Jan 2026 03:04:05 GMT\r\n\r\n",
       kJan2026},
      {"in the body it does not count", "HTTP/1.0 200 OK\r\n\r\nLast-Modified: " + kDate + "\r\n",
       0},
      {"head without its end", "HTTP/1.0 200 OK\r\nLast-Modified: " + kDate, kNov1994},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanResponseHeaders(c.response), c.expected) << c.name;
  }
}

// Answers are outside input: cut anywhere or with bytes replaced, they are
// read without reading past the buffer.
TEST(ResponseHeadersTest, DamagedAnswersAreReadSafely) {
  // The X line is longer than kMaxResponseLine, so the reading of an overlong line is covered as
  // well.
  const std::string response =
      "HTTP/1.0 200 OK\r\nLast-Modified: Tue, 15-Nov-94 12:45:26 GMT\r\nX: " +
      std::string(1100, 'x') + "\r\n\r\nbody";
  // No result is compared here or below; the calls only have to return. A cut at 0 passes an empty
  // buffer.
  for (size_t cut = 0; cut <= response.size(); cut += 7) {
    ScanResponseHeaders(std::string_view(response).substr(0, cut));
  }
  for (char bad : {'\0', '\r', '\n', ':', '-', '9', '\xff'}) {
    // The status line and the Last-Modified line take up the first 61 bytes, so 80 positions cover
    // each byte of the date and reach into the X line.
    for (size_t at = 0; at < 80; ++at) {
      // A fresh copy each time, so exactly one position is overwritten per scan.
      std::string damaged = response;
      damaged[at] = bad;
      ScanResponseHeaders(damaged);
    }
  }
}

TEST(ResponseHeadersTest, ReadFromTheDownloadFile) {
  test::TempFolder folder;
  EXPECT_EQ(
      ReadLastModified(folder.Write(
          "a.tmp", "HTTP/1.0 200 OK\r\nLast-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n\r\n")),
      kNov1994);
  // An empty file and one that cannot be read both give 0, the same as an answer without the
  // header.
  EXPECT_EQ(ReadLastModified(folder.Write("empty.tmp", "")), 0);
  EXPECT_EQ(ReadLastModified(folder.File("missing.tmp")), 0);
}

}  // namespace
}  // namespace vabix
