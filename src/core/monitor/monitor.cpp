/*
 * Fetches the monitored results of a subject and marks those whose page has a later Last-Modified
 * time than the one stored. MonitorResults first collects record numbers, then passes each row's
 * URL to CheckMonitoredUrl, which splits it, downloads the answer to a temporary file, follows
 * redirects and has the header scan and date parser read that file. Messages are pumped between
 * and during the transfers, so the table can close or change meanwhile; the cursor must be tested
 * with valid() after each pump before it is used again.
 */
#include "core/monitor/monitor.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "base/strings.h"
#include "core/document/is_doc.h"
#include "core/env/app_context.h"
#include "core/env/app_log.h"
#include "core/env/settings.h"
#include "core/net/http_client.h"
#include "core/net/page_fetcher.h"
#include "core/net/redirects.h"
#include "core/results/result_table.h"
#include "platform/files.h"

namespace vabix {

namespace {

// Measured up to the "//", so the colon counts: "https:" uses 6 of the 10.
constexpr size_t kMaxScheme = 10;
// Applied before the port is split off, so "h.example:8080" counts as 14 characters.
constexpr size_t kMaxHostPart = 99;

// Output longer than 1199 characters is cut. The arguments go through C varargs, so a std::string
// has to be passed as c_str().
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[1200];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Leading decimal digits; none gives 0.
int LeadingNumber(std::string_view text) {
  long value = 0;
  for (char c : text) {
    // Stopping once the value passes 100000 keeps it from overflowing however many digits follow:
    // "1234567" gives 123456.
    if (c < '0' || c > '9' || value > 100000) break;
    value = value * 10 + (c - '0');
  }
  return static_cast<int>(value);
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Days from 1 January 1970 to the given date of the proleptic Gregorian
// calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the year's end. For 15 November 1994 the year stays 1994.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March. November is month 8 on this count: (153 * 8 + 2) / 5 = 245, plus 14 gives
  // 259 for the 15th.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and 1
  // January 1970. 15 November 1994 gives 4 * 146097 + 144164 - 719468 = 9084.
  return era * 146097 + doe - 719468;
}

int YearOf(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

}  // namespace

// The directory is empty or begins with "/", so the joined path has its leading slash in either
// case: "" and "x.htm" give "/x.htm".
std::string UrlParts::RequestPath() const { return EncodeRequestPath(directory + "/" + document); }

bool UrlParts::IsHttps() const {
  // The scheme text keeps the colon of "https:".
  std::string_view name = scheme;
  if (name.ends_with(':')) name.remove_suffix(1);
  return IsHttpsScheme(name);
}

std::string UrlParts::HostText() const {
  // The scheme text keeps its colon; the default port is the scheme's own.
  return port == (IsHttps() ? 443 : 80) ? host : host + ":" + std::to_string(port);
}

bool SplitUrl(std::string_view url, UrlParts* parts) {
  *parts = UrlParts();
  if (HasControlCharacter(url)) return false;
  std::string copy(url);
  for (char& c : copy) {
    if (c == '\\') c = '/';
  }
  std::string_view rest = copy;
  const size_t slashes = rest.find("//");
  const bool has_slashes = slashes != std::string_view::npos;
  if (has_slashes) {
    if (slashes > kMaxScheme) return false;
    parts->scheme = std::string(rest.substr(0, slashes));
    rest.remove_prefix(slashes + 2);
    if (parts->IsHttps()) parts->port = 443;
  }
  std::string_view host_part;
  // The first slash ends the host even without a scheme, so "h.example/x.htm" has a host. With
  // neither "//" nor "/" the whole text is the document, and "page.htm" leaves the host empty.
  if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
    host_part = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
  } else if (has_slashes) {
    host_part = rest;
    rest = {};
  }
  // By now the scheme and port may be filled in, so callers must not use the parts after a false
  // return.
  if (host_part.size() > kMaxHostPart) return false;
  if (const size_t colon = host_part.find(':'); colon != std::string_view::npos) {
    parts->port = LeadingNumber(host_part.substr(colon + 1));
    parts->host = std::string(host_part.substr(0, colon));
  } else {
    parts->host = std::string(host_part);
  }
  // The host and its slash are gone here: "a/b/page.html" splits into "/a/b" and "page.html".
  // Without another slash the directory stays empty.
  if (const size_t last = rest.rfind('/'); last != std::string_view::npos) {
    parts->document = std::string(rest.substr(last + 1));
    parts->directory = "/" + std::string(rest.substr(0, last));
  } else {
    parts->document = std::string(rest);
  }
  if (parts->document.empty()) parts->document = "index.html";
  return true;
}

std::string ReadResponseLine(std::string_view buffer, size_t* position) {
  size_t i = *position;
  const size_t start = i;
  while (i < buffer.size() && buffer[i] != '\0' && buffer[i] != '\r' && buffer[i] != '\n') ++i;
  // Characters past the limit are dropped but still consumed, so the next call begins at the next
  // line and not in the rest of this one.
  std::string line(buffer.substr(start, std::min(i - start, kMaxResponseLine)));
  if (i < buffer.size()) {
    // Only CR followed by LF is a pair. In "four\n\rfive" the LF ends "four" and the CR then gives
    // an empty line.
    if (buffer[i] == '\r' && i + 1 < buffer.size() && buffer[i + 1] == '\n') ++i;
    ++i;
  }
  *position = i;
  return line;
}

// Tokens are told apart by shape, not by position, which lets one loop read all three forms: a
// colon means the time, digits mean the day and then the year, and a word may be the month.
int64_t ParseHttpDate(std::string_view text, int64_t now) {
  static constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // -1 means not seen yet; the final range check refuses a date with a part still missing.
  int day = -1, month = -1, hour = -1, minute = -1, second = -1;
  int64_t year = -1;
  bool two_digit_year = false;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == ',' || text[i] == '-' || text[i] == '\t')) {
      ++i;
    }
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '-' &&
           text[i] != '\t') {
      ++i;
    }
    const std::string_view token = text.substr(start, i - start);
    // Separators at the end of the text leave an empty last token.
    if (token.empty()) continue;
    if (token.find(':') != std::string_view::npos) {
      if (hour >= 0) return 0;
      if (token.size() != 8 || token[2] != ':' || token[5] != ':' ||
          !AllDigits(token.substr(0, 2)) || !AllDigits(token.substr(3, 2)) ||
          !AllDigits(token.substr(6, 2))) {
        return 0;
      }
      hour = LeadingNumber(token.substr(0, 2));
      minute = LeadingNumber(token.substr(3, 2));
      second = LeadingNumber(token.substr(6, 2));
    } else if (AllDigits(token)) {
      if (day < 0) {
        // The first number has to be the day, so text that puts a four-digit year before the day
        // is refused.
        if (token.size() > 2) return 0;
        day = LeadingNumber(token);
      } else if (year < 0) {
        if (token.size() == 4) {
          year = LeadingNumber(token);
        } else if (token.size() == 2) {
          year = LeadingNumber(token);
          two_digit_year = true;
        } else {
          return 0;
        }
      } else {
        return 0;
      }
    } else if (month < 0 && token.size() >= 3) {
      // Three letters are enough, so a month written in full matches too. No weekday shares its
      // first three letters with a month, so "Sunday" or "Tue" leaves the month unset.
      const std::string upper = ToUpperAscii(token.substr(0, 3));
      for (int m = 0; m < 12; ++m) {
        if (upper == kMonths[m]) month = m + 1;
      }
    }
  }
  // Minute and second need no lower check, as they are set together with the hour. Second 60 is
  // let through for leap seconds.
  if (day < 1 || day > 31 || month < 1 || year < 0 || hour < 0 || hour > 23 || minute > 59 ||
      second > 60) {
    return 0;
  }
  if (two_digit_year) {
    // The year of the century that puts it at most fifty years ahead of now.
    const int current = YearOf(now);
    // With now in 2026, "94" first becomes 2094, which is past 2076, and so ends as 1994.
    int64_t full = current - current % 100 + year;
    if (full > current + 50) full -= 100;
    year = full;
  }
  // For 15 November 1994, 12:45:26 this is 9084 * 86400 + 45926 = 784903526. Midnight on 1 January
  // 1970 gives 0, the same value as text that is no date.
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

int64_t ParseHttpDate(std::string_view text) { return ParseHttpDate(text, std::time(nullptr)); }

int64_t ScanResponseHeaders(std::string_view buffer) {
  static constexpr std::string_view kName = "LAST-MODIFIED: ";
  int64_t found = 0;
  size_t position = 0;
  for (;;) {
    const std::string line = ToUpperAscii(ReadResponseLine(buffer, &position));
    // ReadResponseLine also gives an empty line at the end of the buffer, so a head that was cut
    // short ends the loop too.
    if (line.empty()) break;
    if (const size_t at = line.find(kName); at != std::string::npos) {
      // A later matching line overwrites an earlier one, even with 0 when its date cannot be read.
      found = ParseHttpDate(std::string_view(line).substr(at + kName.size()));
    }
  }
  return found;
}

int64_t ReadLastModified(const std::string& path) {
  std::string contents;
  if (!platform::ReadWholeFile(path, &contents).ok() || contents.empty()) return 0;
  return ScanResponseHeaders(contents);
}

MonitorOutcome CheckMonitoredUrl(AppContext& app, PageFetcher& fetcher, std::string_view url,
                                 int64_t stored) {
  UrlParts parts;
  if (!SplitUrl(url, &parts)) return MonitorOutcome::kNotNewer;
  // The fetcher gets the scheme in lower case and without its colon, unlike parts.scheme, which
  // keeps the URL's spelling.
  const char* scheme = parts.IsHttps() ? "https" : "http";
  const int socket = fetcher.Connect(parts.host, parts.port, scheme);
  if (socket == -1) {
    WriteLog(
        app,
        Format("Watching: Could not connect to host: %s  Port: %d", parts.host.c_str(), parts.port),
        LogKind::kError);
    return MonitorOutcome::kFailed;
  }
  std::string download;
  if (Status status = MakeTempFileName(&download); !status.ok()) {
    WriteLog(app, "Temporary folder unusable: " + status.ToString(), LogKind::kError);
    // No guard closes the socket, so each return between the connection and the end of the
    // transfer has to do it.
    fetcher.CloseSocket(socket);
    return MonitorOutcome::kFailed;
  }
  // The download file is this copy's own (MakeTempFileName): removed when
  // the check is over, so copies that come and go leave none behind.
  struct RemoveWhenDone {
    // The guard holds references. It is declared after `download`, so it is destroyed first, while
    // the path still exists.
    AppContext& app;
    const std::string& path;
    ~RemoveWhenDone() {
      // The request may have failed before the file was created, which is no error here.
      if (!platform::FileExists(path)) return;
      if (Status status = platform::RemoveFile(path); !status.ok()) {
        WriteLog(app, "Could not remove the download file: " + status.ToString(), LogKind::kError);
      }
    }
  } remove_download{app, download};
  const int file = fetcher.SendRequest(scheme, parts.HostText(), socket, "GET", parts.RequestPath(),
                                       "", download, parts.port);
  if (file <= 0) {
    fetcher.CloseSocket(socket);
    return MonitorOutcome::kFailed;
  }
  long total = 0;
  app.ui().SetStatusText("Monitor - Bytes: 0");
  for (;;) {
    const int n = fetcher.ReceiveChunk(socket, file);
    // The end of the page and a failed or stopped receive leave the loop the same way.
    if (n <= 0) break;
    total += n;
    app.ui().SetStatusText(Format("Monitor - Bytes: %ld", total));
    // Lets Stop in while a long page arrives; the next receive notices it.
    PumpMessages(app);
  }
  fetcher.CloseSocket(socket);
  // The headers read are those of the page the redirects lead to.
  HttpRequestSpec request;
  request.scheme = scheme;
  request.host_text = parts.HostText();
  request.path = parts.RequestPath();
  std::string final_url;
  // Adds to the same total, so the count shown carries on through the redirects instead of
  // starting again.
  const auto show_bytes = [&](int n) {
    total += n;
    app.ui().SetStatusText(Format("Monitor - Bytes: %ld", total));
    PumpMessages(app);
  };
  if (fetcher.FollowRedirects(request, download, show_bytes, &final_url) != 0) {
    return MonitorOutcome::kFailed;
  }

  const int64_t fetched = ReadLastModified(download);
  if (fetched == 0) {
    WriteLog(app,
             Format("Result not monitored. Server does not support Last-Modified for URL: %s",
                    std::string(url).c_str()),
             LogKind::kError);
    return MonitorOutcome::kNotNewer;
  }
  // Both times are reduced to 32 bits without sign. A page dated 1 January 2076 (3345062400) is
  // beyond the signed 32-bit range but still compares as later than one from 1994.
  const auto stored32 = static_cast<uint32_t>(stored);
  const auto fetched32 = static_cast<uint32_t>(fetched);
  if (stored32 < fetched32) {
    app.ui().SetStatusText("Monitor: Newer");
    return MonitorOutcome::kNewer;
  }
  app.ui().SetStatusText(stored32 == fetched32 ? "Monitor: Same" : "Monitor: Older");
  return MonitorOutcome::kNotNewer;
}

namespace {

// Whether the cursor's row is one to check: of the subject (its column
// compared with `key`, the subject as the column keeps it), monitored, not
// rejected and not deleted.
bool IsMonitoredRowOf(const ResultCursor& cursor, std::string_view key) {
  return cursor.FieldLetter(ResultField::kType) == 'D' &&
         cursor.FieldLetter(ResultField::kStat) != 'R' && !cursor.IsDeleted() &&
         cursor.FieldEquals(key, ResultField::kSubject);
}

// The record numbers of the subject's monitored rows in ALL_TAG order. The
// monitored rows lie together in TYPE_TAG, so a run costs them and not a walk
// of the subject's rows. ALL_TAG orders by the bytes of SUBJECT, SEARCH and
// TITLE as stored, then by record number.
std::vector<int64_t> MonitoredRows(ResultCursor& cursor, std::string_view key) {
  struct Row {
    std::string order;
    int64_t record_number;
  };
  std::vector<Row> found;
  cursor.SelectTag(ResultTag::kType);
  if (cursor.Seek("D") == SeekOutcome::kFound) {
    do {
      // The tag groups rows by type, so the first row of another type ends the run.
      if (cursor.FieldLetter(ResultField::kType) != 'D') break;
      // In a do-while loop, continue goes to the condition, so Skip still moves to the next row.
      if (!IsMonitoredRowOf(cursor, key)) continue;
      // Joined raw texts compare like the fields one after another as long as each field has a
      // fixed width.
      std::string order(cursor.FieldRaw(ResultField::kSubject));
      order.append(cursor.FieldRaw(ResultField::kSearch));
      order.append(cursor.FieldRaw(ResultField::kTitle));
      found.push_back({std::move(order), cursor.RecordNumber()});
    } while (cursor.Skip());
  }
  std::sort(found.begin(), found.end(), [](const Row& a, const Row& b) {
    const int c = a.order.compare(b.order);
    return c != 0 ? c < 0 : a.record_number < b.record_number;
  });
  std::vector<int64_t> rows;
  rows.reserve(found.size());
  for (const Row& row : found) rows.push_back(row.record_number);
  // Puts the cursor back in record order, since the caller goes to rows by record number.
  cursor.SelectRecordOrder();
  return rows;
}

}  // namespace

int MonitorResults(AppContext& app, PageFetcher& fetcher, std::string_view subject) {
  CResultTable* table = app.doc().results_table();
  if (table == nullptr || !table->is_open()) return 0;
  // The subject is brought into the form the column keeps, because the rows are compared with the
  // stored text.
  const std::string_view key = AsStored(subject, kSubjectWidth);
  ResultCursor cursor = table->NewCursor();
  int newer = 0;
  // The list is built once, before any message is pumped, so changes made during the checks cannot
  // disturb the index walk.
  for (const int64_t row : MonitoredRows(cursor, key)) {
    // Messages run during the checks before, or another copy, may have
    // changed the row, or renumbered the rows by a pack.
    if (!cursor.valid()) break;
    if (!cursor.Go(row) || !IsMonitoredRowOf(cursor, key)) continue;
    const std::string line = "Monitoring " + cursor.FieldText(ResultField::kTitle);
    app.ui().SetStatusText(line);
    WriteLog(app, line, LogKind::kDetail);
    PumpMessages(app);
    if (!cursor.valid()) break;
    // URL and stored time are read after the pump above and held as copies, so the check does not
    // depend on the cursor while it pumps more messages.
    const std::string url = TrimmedCopy(cursor.FieldText(ResultField::kUrl));
    const int64_t stored = cursor.FieldNumber(ResultField::kModified);
    const MonitorOutcome outcome = CheckMonitoredUrl(app, fetcher, url, stored);
    // The check pumped messages: the table may be gone.
    if (!cursor.valid()) break;
    if (outcome == MonitorOutcome::kNewer) {
      if (Status status = cursor.AssignText(ResultField::kStat, "M"); !status.ok()) {
        WriteLog(app, "Could not mark a result Modified: " + status.ToString(), LogKind::kError);
      } else {
        // Only a mark that was really written counts, so the result can be lower than the number
        // of newer pages.
        ++newer;
      }
    }
    // Tested after the mark is written, so a stop does not lose the outcome of the page just
    // fetched.
    if (IsStopRequested(app)) break;
  }
  return newer;
}

}  // namespace vabix
