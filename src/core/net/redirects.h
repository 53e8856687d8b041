#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/net/http_client.h"

// Redirects: an answer 301, 302, 303, 307 or 308 with a Location is
// followed to the page it names, at most kMaxRedirects hops, when
// [Options] FollowRedirects is not 0 (default 1). The page file then holds
// the last answer only, so its links and its Last-Modified are the final
// page's. Each hop is a DETAIL line; a loop or one hop too many is an ERROR
// line and leaves the page file empty, so nothing is harvested from it.
namespace vabix {

inline constexpr int kMaxRedirects = 5;

// One request of a fetch.
struct HttpRequestSpec {
  std::string scheme = "http";  // "http" or "https"
  std::string host_text;        // "host" or "host:port"
  std::string method = "GET";   // "GET", "HEAD" or "POST"
  std::string path = "/";
  std::string form_data;  // the body of a POST
};

// "scheme://host_text/path".
std::string RequestUrl(const HttpRequestSpec& request);

// The status code of the answer in the file at `path` (0 when it does not
// begin with an HTTP status line) and the value of its Location header, if
// any (blanks around it removed).
int ReadAnswerStatus(const std::string& path, std::string* location);

// Whether `status` is one of the redirects that are followed.
bool IsRedirectStatus(int status);

// The request that follows `from` after an answer `status` with the
// Location `location`: the resolved URL; 303, and 301 or 302 after a POST,
// continue with GET and no body (HEAD stays HEAD); 307 and 308 keep the
// method and body. False when the Location is not an http or https URL.
bool NextRequest(const HttpRequestSpec& from, int status, std::string_view location,
                 HttpRequestSpec* next);

// Called with the byte count of every chunk a hop receives.
using ChunkHook = std::function<void(int bytes)>;

// One whole request: connect (port 443 for https unless the host text names
// one), send, receive to the end into `out_path`, close. Returns -2 when
// the connection or the request failed (logged by the client), else the
// last receive result (0 at the end or after a stop, -1 on a failure
// midway, which keeps what arrived).
int FetchOnce(HttpClient& client, const HttpRequestSpec& request, const std::string& out_path,
              const ChunkHook& on_chunk);

// Called after the answer to `first` is in `out_path`: follows redirects
// as the settings of `client` say. Returns 0 when the file holds the final
// answer (a stop or a Location that cannot be followed keeps the answer
// that arrived), with its URL in `*final_url`; -1 after a loop, a sixth
// hop or a hop that failed, with the file emptied.
int FollowRedirects(HttpClient& client, const HttpRequestSpec& first, const std::string& out_path,
                    const ChunkHook& on_chunk, std::string* final_url);

}  // namespace vabix
