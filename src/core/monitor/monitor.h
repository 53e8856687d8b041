#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Change monitoring: every monitored result (TYPE "D", STAT not "R") of a
// subject is fetched with GET into the fixed download file, and the
// Last-Modified time of the answer is compared with the result's MODIFIED
// time; a newer page makes the result Modified (STAT "M"). MODIFIED itself
// is never changed: it stays the baseline.
namespace vabix {

class AppContext;
class PageFetcher;

// The parts of a URL as the monitor requests it.
struct UrlParts {
  std::string scheme;     // at most 10 characters
  std::string host;       // at most 99 characters
  int port = 80;          // 443 for https unless the URL names one
  std::string directory;  // "" or beginning with "/"
  std::string document;   // "index.html" when the URL names none

  // The directory, "/", the document, with blanks, control characters and
  // bytes of 0x80 and above percent-encoded.
  std::string RequestPath() const;
  // The host, with ":port" when the port is not the scheme's default (80,
  // or 443 for https).
  std::string HostText() const;
  // Whether the scheme is https ("https:" as the split keeps it): the page
  // is fetched over TLS.
  bool IsHttps() const;
};

// Splits `url` (backslashes read as "/") into `parts`. False for an unusable
// URL: a scheme of more than 10 or a host part of more than 99 characters,
// or any control character (a line break would smuggle header lines into
// the request).
bool SplitUrl(std::string_view url, UrlParts* parts);

inline constexpr size_t kMaxResponseLine = 1023;

// One line of `buffer` from `*position`: up to a NUL, CR or LF or the end,
// at most 1023 characters kept. CR LF is consumed as one end; any other
// stopping character alone. Advances `*position`.
std::string ReadResponseLine(std::string_view buffer, size_t* position);

// Seconds since 1970 of an HTTP date in any of its three forms (RFC 1123
// "Sun, 06 Nov 1994 08:49:37 GMT", RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT",
// asctime "Sun Nov  6 08:49:37 1994"), in any case. The time is GMT, the
// zone named ignored. A two-digit year is the one of the century that puts
// it at most fifty years after `now`'s year. 0 when the text is no date.
int64_t ParseHttpDate(std::string_view text, int64_t now);
int64_t ParseHttpDate(std::string_view text);

// The time of the last line of the response head (up to its first empty
// line) that holds "LAST-MODIFIED: " (in any case, one blank after the
// colon); 0 when there is none.
int64_t ScanResponseHeaders(std::string_view buffer);
// The same over the file at `path`; 0 when it cannot be read or is empty.
int64_t ReadLastModified(const std::string& path);

enum class MonitorOutcome { kNewer, kNotNewer, kFailed };

// Fetches `url` and compares its Last-Modified time with `stored`: newer
// when stored < fetched (as unsigned 32-bit numbers). An unusable URL is
// not newer, silently; a failed connection logs "Watching: Could not connect
// to host: %s  Port: %d" and fails; a failed or stopped request fails; an
// answer without Last-Modified logs "Result not monitored. Server does not
// support Last-Modified for URL: %s" and is not newer. Shows "Monitor -
// Bytes: %ld" while it receives and "Monitor: Newer", "Monitor: Same" or
// "Monitor: Older" at the end.
MonitorOutcome CheckMonitoredUrl(AppContext& app, PageFetcher& fetcher, std::string_view url,
                                 int64_t stored);

// Checks every monitored result of `subject` in ALL_TAG order with a cursor
// of its own, showing "Monitoring %s" (and logging it as a DETAIL line),
// and sets STAT "M" where the page is newer. Rejected, hidden and deleted
// rows are never fetched. The results checked are those monitored when the
// walk begins (found through TYPE_TAG, so the walk costs them and not the
// subject's other rows); each is looked at again when its turn comes, as
// messages run meanwhile may have changed it. A stop request ends the walk
// after the current result. Returns the number of results found newer.
int MonitorResults(AppContext& app, PageFetcher& fetcher, std::string_view subject);

}  // namespace vabix
