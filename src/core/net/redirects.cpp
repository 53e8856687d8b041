/*
 * Follows HTTP redirects by reading each answer back from the page file: a turn takes the status
 * and Location from it, builds the next request and fetches that into the same file, until an
 * answer is not to be followed. FollowRedirects drives the other functions and needs the first
 * answer in the file before it is called. The settings, the stop test and the logs come from the
 * client's environment.
 */
#include "core/net/redirects.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "core/net/url.h"
#include "platform/profile.h"

namespace vabix {

namespace {

// Enough for any status line and header block worth reading.
constexpr size_t kHeadBytes = 65536;

// A file that cannot be opened gives an empty string, which ReadAnswerStatus reports as status 0.
std::string ReadHead(const std::string& path) {
  std::string head;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return head;
  head.resize(kHeadBytes);
  size_t got = 0;
  // read may return fewer bytes than asked for, so it is repeated until the buffer is full, the
  // file ends or an error comes; what was read until then is kept.
  while (got < head.size()) {
    ssize_t n = read(fd, head.data() + got, head.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  head.resize(got);
  return head;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Without O_CREAT a missing file stays missing.
void Truncate(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

void LogDetail(const HttpClient& client, const std::string& text) {
  // The hook is optional, and calling an empty std::function would throw.
  if (client.environment().log_detail) client.environment().log_detail(text);
}

void LogError(const HttpClient& client, const std::string& text) {
  if (client.environment().log_error) client.environment().log_error(text);
}

}  // namespace

std::string RequestUrl(const HttpRequestSpec& request) {
  std::string url = request.scheme + "://" + request.host_text;
  if (request.path.empty() || request.path.front() != '/') url += '/';
  return url + request.path;
}

int ReadAnswerStatus(const std::string& path, std::string* location) {
  location->clear();
  const std::string head = ReadHead(path);
  std::string_view rest(head);
  int status = 0;
  bool first = true;
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    // Without a further line feed lf is npos and substr takes the rest, so an unfinished last line
    // is still read.
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      // "HTTP/1.1 302 Found"
      if (!line.starts_with("HTTP/")) return 0;
      const size_t blank = line.find(' ');
      // Three characters must follow the blank. In "HTTP/1.1 302" the blank is at 8 and the size
      // is 12, which just fits; "HTTP/1.1 30" is one short and gives 0.
      if (blank == std::string_view::npos || blank + 4 > line.size()) return 0;
      for (size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
      }
      continue;
    }
    // The blank line ends the headers, so a "Location:" in the page itself does not count.
    if (line.empty()) break;
    // 9 is the length of "location:". If the header is repeated, the last one wins.
    if (StartsWithNoCase(line, "location:")) *location = std::string(Trim(line.substr(9)));
  }
  return status;
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool NextRequest(const HttpRequestSpec& from, int status, std::string_view location,
                 HttpRequestSpec* next) {
  // With the fragment left on, "/a" and "/a#top" would pass for two pages in the loop test of
  // FollowRedirects.
  const std::string target(WithoutFragment(ResolveUrl(RequestUrl(from), location)));
  // Working on a copy carries the method and body over for 307 and 308, and leaves *next untouched
  // when the URL is refused.
  HttpRequestSpec to = from;
  if (!SplitHttpUrl(target, &to.scheme, &to.host_text, &to.path)) return false;
  const bool to_get = (status == 303 && from.method != "HEAD") ||
                      ((status == 301 || status == 302) && from.method == "POST");
  if (to_get) {
    to.method = "GET";
    to.form_data.clear();
  }
  *next = std::move(to);
  return true;
}

int FetchOnce(HttpClient& client, const HttpRequestSpec& request, const std::string& out_path,
              const ChunkHook& on_chunk) {
  const int port = DefaultPortOf(request.scheme);
  int s = client.HttpConnect(request.host_text, port, request.scheme);
  if (s == -1) return -2;
  int file = client.HttpSendRequest(request.scheme, request.host_text, s, request.method,
                                    request.path, request.form_data, out_path, port);
  // A failed send becomes -2, to tell it from a failure midway. A 0, a stop before there was a
  // file, skips the loop and is returned as it is.
  int n = file == -1 ? -2 : file;
  if (file > 0) {
    while ((n = client.HttpReceiveChunk(s, file)) > 0) {
      if (on_chunk) on_chunk(n);
    }
  }
  client.CloseSocket(s);
  return n;
}

int FollowRedirects(HttpClient& client, const HttpRequestSpec& first, const std::string& out_path,
                    const ChunkHook& on_chunk, std::string* final_url) {
  const NetEnvironment& env = client.environment();
  HttpRequestSpec current = first;
  *final_url = RequestUrl(current);
  if (platform::ReadProfileInt(env.ini_path, "Options", "FollowRedirects", 1) == 0) return 0;

  // The method is part of the key: a POST to /a answered by 303 to /a goes on as GET /a, which is
  // no loop.
  std::set<std::string> seen = {current.method + " " + *final_url};
  for (int hop = 1;; ++hop) {
    std::string location;
    const int status = ReadAnswerStatus(out_path, &location);
    if (!IsRedirectStatus(status) || location.empty()) return 0;
    if (env.stop_requested && env.stop_requested()) return 0;
    HttpRequestSpec next;
    if (!NextRequest(current, status, location, &next)) {
      LogError(client, "Redirect to " + location +
                           " not followed: not an http or https URL.  URL: " + *final_url);
      return 0;
    }
    const std::string next_url = RequestUrl(next);
    // hop starts at 1, so five hops run and the sixth redirect ends here. This test comes before
    // the loop test, so a sixth hop back to a known page is logged as one too many.
    if (hop > kMaxRedirects) {
      LogError(client, "Too many redirects (more than " + std::to_string(kMaxRedirects) +
                           ").  URL: " + RequestUrl(first));
      Truncate(out_path);
      return -1;
    }
    if (!seen.insert(next.method + " " + next_url).second) {
      LogError(client, "Redirect loop at " + next_url + "  URL: " + RequestUrl(first));
      Truncate(out_path);
      return -1;
    }
    LogDetail(client,
              "Redirect " + std::to_string(status) + " from " + *final_url + " to " + next_url);
    // Only -2 gives up. After a -1 the part that arrived is read as the answer in the next turn.
    // The file is emptied because a failed connection leaves the previous redirect's answer in it.
    if (FetchOnce(client, next, out_path, on_chunk) == -2) {
      Truncate(out_path);
      return -1;
    }
    current = std::move(next);
    *final_url = next_url;
  }
}

}  // namespace vabix
