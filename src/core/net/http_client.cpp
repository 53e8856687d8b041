/*
 * Fetches pages over HTTP/1.0, plain or through TLS, directly or by way of a proxy, and copies
 * each answer unparsed into a file. HttpConnect yields a socket, HttpSendRequest writes the
 * request and opens the file, and HttpReceiveChunk is repeated until it returns 0 or less, after
 * which the caller closes the socket. Whether bytes go through TLS is decided per socket by asking
 * the TLS layer for a session. Time and size limits live in a table for the whole process, keyed
 * by file handle, so a different client object may carry on the receive, provided it shares the
 * TLS layer when the socket has a session.
 */
#include "core/net/http_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "platform/profile.h"

namespace vabix {

namespace {

constexpr size_t kMaxHostText = 255;
// Characters read of each setting (the buffer holds one more).
constexpr size_t kProxyServerChars = 89;
// Callers only test whether the gateway setting is empty, so a few characters are enough.
constexpr size_t kGatewayChars = 4;
constexpr size_t kEmailChars = 254;
constexpr size_t kCaFileChars = 511;
// The longest answer head a proxy may give to CONNECT.
constexpr size_t kMaxTunnelHead = 8192;

// Formats in two passes: the first measures, the second writes into a string with room for the
// terminating zero, which is then trimmed off. Arguments go straight to snprintf, so a std::string
// must be passed as c_str().
std::string Format(const char* format, auto... args) {
  int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.resize(static_cast<size_t>(n));
  return text;
}

// What bounds one answer, from its request to the close of its file: the
// whole answer must arrive before `deadline` and stay within `max_bytes`.
// The receive step reads no settings, so the request leaves them here under
// the answer's file handle.
struct AnswerLimits {
  std::chrono::steady_clock::time_point deadline;
  // Stays 0 when no entry is found for a file; the receive step then applies neither the deadline
  // nor the size limit.
  int64_t max_bytes = 0;
  // Bytes already stored by earlier receives, compared with max_bytes before the next write.
  int64_t written = 0;
  // The request's path, kept so that a later log line can name it.
  std::string query;
};

// Guards the table below; hold it for every lookup and change, but not during network calls.
std::mutex answer_limits_mu;
std::map<int, AnswerLimits>& AnswerLimitsByFile() {
  static std::map<int, AnswerLimits> limits;
  return limits;
}

// Closes an answer's file and forgets its limits.
void CloseAnswerFile(int file) {
  {
    std::lock_guard<std::mutex> lock(answer_limits_mu);
    // The entry goes before the handle is closed. Once closed, the number may be given to another
    // answer, and a late erase would drop that answer's limits.
    AnswerLimitsByFile().erase(file);
  }
  close(file);
}

// Used to refuse request parts that could end a line early; either CR or LF alone is enough.
bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool IsDottedText(std::string_view host) {
  for (char c : host) {
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  }
  return true;
}

// Writes all of `data`; false when the file takes less.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // write may take only part of the data, so the loop advances by what was taken. An interrupted
    // call is repeated, since nothing was written by it.
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool IsHttpsScheme(std::string_view scheme) {
  if (scheme.size() != 5) return false;
  static constexpr char kHttps[] = "https";
  for (size_t i = 0; i < 5; ++i) {
    char c = scheme[i];
    // Lower-cases ASCII letters by hand, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHttps[i]) return false;
  }
  return true;
}

int DefaultPortOf(std::string_view scheme) { return IsHttpsScheme(scheme) ? 443 : 80; }

// With default port 80, "example:8080" gives 8080, "example:" gives 80, "example:80x" gives 80 and
// "example:x" gives 0.
void SplitHostText(std::string_view host_text, int default_port, std::string* host, int* port) {
  *port = default_port;
  const size_t colon = host_text.rfind(':');
  if (colon == std::string_view::npos) {
    *host = std::string(host_text);
    return;
  }
  *host = std::string(host_text.substr(0, colon));
  std::string_view digits = host_text.substr(colon + 1);
  if (digits.empty()) return;
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Stops a long run of digits from growing the value further: "9999999999" ends at 999999999,
    // the first value above INT_MAX / 10.
    if (value > INT_MAX / 10) break;
  }
  *port = static_cast<int>(value);
}

std::string BuildHttpRequest(std::string_view method, std::string_view prefix,
                             std::string_view path, std::string_view host,
                             std::string_view user_agent, std::string_view form_data) {
  std::string request;
  // The empty text is the signal by which HttpSendRequest refuses the method; the comparison is
  // exact, so "get" is refused too.
  if (method != "GET" && method != "HEAD" && method != "POST") return request;
  request.reserve(160 + prefix.size() + path.size() + host.size() + user_agent.size() +
                  form_data.size());
  request.append(method).append(" ").append(prefix).append(path).append(" HTTP/1.0\n");
  request.append("Host: ").append(host).append("\n");
  request.append("Accept: */*\n");
  request.append("User-Agent: ").append(user_agent).append("\n");
  if (method == "POST") {
    request.append("Content-type: application/x-www-form-urlencoded\n");
    // The length counts the bytes of form_data alone. The second line feed is the blank line that
    // ends the headers, so the body must follow directly.
    request.append("Content-length: ").append(std::to_string(form_data.size())).append("\n\n");
    request.append(form_data);
  } else {
    request.append("\n");
  }
  return request;
}

// env_ is declared before use_count_ and so is initialised first, which lets the count pointer be
// read from it after the move. Both the count and the TLS pointer may refer to the client's own
// members.
HttpClient::HttpClient(NetEnvironment env)
    : env_(std::move(env)), use_count_(env_.use_count ? env_.use_count : &own_use_count_) {
  if (env_.tls == nullptr) own_tls_ = std::make_unique<TlsLayer>();
  tls_ = env_.tls ? env_.tls : own_tls_.get();
}

int HttpClient::NetStartup() {
  if (env_.sockets->Startup() != 0) {
    LogError("Couldn't load Windows Sockets DLL.");
    return 1;
  }
  ++*use_count_;
  return 0;
}

void HttpClient::NetCleanup() {
  // A clean-up without a matching start-up does nothing, so the sockets layer is not released more
  // often than it was started through this count.
  if (*use_count_ <= 0) return;
  --*use_count_;
  env_.sockets->Cleanup();
}

// Picks the peer (proxy or named host), resolves it, connects, and for https adds the tunnel and
// the handshake. Each failure after the socket is opened closes it here, so the caller owns a
// socket only when the result is not -1.
int HttpClient::HttpConnect(std::string_view host_text, int default_port, std::string_view scheme) {
  std::string host;
  int port = default_port;
  SplitHostText(host_text.substr(0, kMaxHostText), default_port, &host, &port);
  // Kept before the proxy replaces host and port, because the tunnel and the TLS handshake need
  // the host that was asked for.
  const std::string target_host = host;
  const int target_port = port;

  std::string proxy =
      platform::ReadProfileString(env_.ini_path, "Proxy", "Server", "", kProxyServerChars + 1);
  if (!proxy.empty()) {
    host = proxy;
    port = platform::ReadProfileInt(env_.ini_path, "Proxy", "Port", 80);
    if (env_.set_status_text) {
      env_.set_status_text(Format("Using Gateway: %s:%d", host.c_str(), port));
    }
  }

  uint32_t address = 0;
  const bool found = IsDottedText(host) ? platform::ParseDottedAddress(host, &address)
                                        : env_.sockets->LookupName(host, &address);
  if (!found) {
    LogError(Format("Could not get IP address.  Host %s", host.c_str()));
    return -1;
  }

  int error = 0;
  platform::SocketHandle s = env_.sockets->OpenStream(&error);
  if (s == platform::kInvalidSocket) {
    LogError(Format("Invalid socket.  Host %s", host.c_str()));
    return -1;
  }
  // A session left behind under a reused socket number must not carry this
  // connection.
  tls_->Close(s);

  error = env_.sockets->Connect(s, address, port, TimeoutSeconds());
  if (error != 0) {
    // A host that never answers fails like a receive that never ends.
    if (error == ETIMEDOUT) {
      LogError(Format("%d Error occurred during recv().", error));
    } else {
      LogError(Format("%d Error connecting socket.  Host %s", error, host.c_str()));
    }
    env_.sockets->Close(s);
    return -1;
  }
  if (!IsHttpsScheme(scheme)) return s;

  if (!proxy.empty()) {
    // In gateway form the proxy fetches the https page itself.
    if (!platform::ReadProfileString(env_.ini_path, "Gateway", "Server", "", kGatewayChars + 1)
             .empty()) {
      return s;
    }
    // The tunnel must stand before the handshake, since the TLS bytes have to reach the target
    // server rather than the proxy.
    if (!OpenTunnel(s, host, port, target_host, target_port)) {
      env_.sockets->Close(s);
      return -1;
    }
  }
  std::string ca_file =
      platform::ReadProfileString(env_.ini_path, "Options", "CAFile", "", kCaFileChars + 1);
  std::string reason;
  // The name and port passed are the target's, even when the socket leads to a proxy.
  if (!tls_->Handshake(*env_.sockets, s, target_host, target_port, ca_file, &reason, &error)) {
    LogError(Format("TLS handshake with %s failed: %s", target_host.c_str(), reason.c_str()));
    env_.sockets->Close(s);
    return -1;
  }
  return s;
}

bool HttpClient::OpenTunnel(int socket, const std::string& proxy, int proxy_port,
                            const std::string& host, int port) {
  const std::string target = host + ":" + std::to_string(port);
  std::string request = "CONNECT " + target + " HTTP/1.0\r\nHost: " + target +
                        "\r\nUser-Agent: " + BuildUserAgent() + "\r\n\r\n";
  int error = 0;
  if (env_.sockets->Send(socket, request.data(), request.size(), &error) < 0) {
    LogError(Format("%d Error occurred during send().  Query: CONNECT %s", error, target.c_str()));
    return false;
  }
  // One byte at a time, so that nothing of the server's own data is taken
  // with the proxy's answer.
  std::string head;
  // The size limit keeps a proxy that never ends its headers from holding the loop and filling
  // memory.
  while (head.size() < kMaxTunnelHead) {
    char c = 0;
    long n = env_.sockets->Receive(socket, &c, 1, &error);
    if (n < 0) {
      LogError(Format("%d Error occurred during recv().", error));
      return false;
    }
    // The proxy closed the connection; the head then lacks its blank line unless it was already
    // complete, and the check below refuses it.
    if (n == 0) break;
    head.push_back(c);
    if (head.ends_with("\n\n") || head.ends_with("\r\n\r\n")) break;
  }
  std::string status = head.substr(0, head.find_first_of("\r\n"));
  // "HTTP/1.x 2xx ..."
  const size_t blank = status.find(' ');
  // For "HTTP/1.0 200 OK" the blank is at index 8 and the '2' at index 9. The blank line is tested
  // again because the loop also ends on a closed connection or at the size limit.
  const bool ok = status.starts_with("HTTP/") && blank != std::string::npos &&
                  blank + 1 < status.size() && status[blank + 1] == '2' &&
                  (head.ends_with("\n\n") || head.ends_with("\r\n\r\n"));
  if (!ok) {
    LogError(Format("Proxy %s:%d refused CONNECT %s: %s", proxy.c_str(), proxy_port, target.c_str(),
                    status.empty() ? "no answer" : status.c_str()));
    return false;
  }
  return true;
}

// A socket has a session only after a successful handshake, so an https request in gateway form
// goes out plain here. The plain path leaves `reason` untouched.
long HttpClient::SendBytes(int socket, const char* data, size_t size, int* error,
                           std::string* reason) {
  if (tls_->Has(socket)) return tls_->Send(socket, data, size, error, reason);
  return env_.sockets->Send(socket, data, size, error);
}

long HttpClient::ReceiveBytes(int socket, char* buffer, size_t size, int* error,
                              std::string* reason) {
  if (tls_->Has(socket)) return tls_->Receive(socket, buffer, size, error, reason);
  return env_.sockets->Receive(socket, buffer, size, error);
}

int HttpClient::HttpSendRequest(std::string_view scheme, std::string_view host_text, int socket,
                                std::string_view method, std::string_view path,
                                std::string_view form_data, const std::string& out_path,
                                int default_port) {
  std::string prefix;
  if (!platform::ReadProfileString(env_.ini_path, "Gateway", "Server", "", kGatewayChars + 1)
           .empty()) {
    prefix.append(scheme).append("://").append(host_text);
  }
  if (path.empty() || path.front() != '/') prefix.append("/");

  // Checked before anything is sent; HttpReceiveChunk takes the returned 0 as "no file" and ends
  // at once.
  if (StopRequested()) return 0;

  // A line break would end the request line or a header early and let the
  // rest pass as further header lines or a second request.
  const struct {
    std::string_view value;
    const char* name;
  } parts[] = {{method, "method"}, {host_text, "host"}, {path, "path"}, {form_data, "form data"}};
  // Form data is checked for every method, so a GET with a line break in its unused form data is
  // refused as well.
  for (const auto& part : parts) {
    if (HasLineBreak(part.value)) {
      LogError(Format("Request refused: its %s holds a line break.", part.name));
      return -1;
    }
  }

  std::string host;
  int port = 80;
  SplitHostText(host_text, default_port, &host, &port);
  // For http, "example:80" gives the Host line "example" and "example:8080" keeps its port. An
  // https caller must pass 443 as default_port, or a host without a port would be named
  // "example:80".
  if (port != DefaultPortOf(scheme)) host.append(":").append(std::to_string(port));

  const std::string path_text(path);
  std::string request = BuildHttpRequest(method, prefix, path, host, BuildUserAgent(), form_data);
  if (request.empty()) {
    LogError(Format("Unsupported request method %s.  Query: %s", std::string(method).c_str(),
                    path_text.c_str()));
    return -1;
  }

  int error = 0;
  std::string reason;
  if (SendBytes(socket, request.data(), request.size(), &error, &reason) < 0) {
    // An error number of 0 marks a failure of the TLS layer, described by `reason`; other values
    // are logged as socket errors.
    if (error == 0) {
      LogError(Format("TLS error with %s: %s  Query: %s", tls_->PeerOf(socket).c_str(),
                      reason.c_str(), path_text.c_str()));
    } else {
      LogError(Format("%d Error occurred during send().  Query: %s", error, path_text.c_str()));
    }
    return -1;
  }

  // Opened only after the send succeeded, so a failed send leaves an earlier file at this path as
  // it was. Close-on-exec keeps the handle from programs started meanwhile.
  int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd == 0) {
    // 0 means "no file" to the receive step, so the handle must lie above it.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    fd = moved;
  }
  if (fd < 0) {
    LogError(
        Format("Error occurred opening file %s  Query: %s", out_path.c_str(), path_text.c_str()));
    return -1;
  }
  AnswerLimits limits;
  limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds());
  // Widened before multiplying: 2048 MB is 2147483648 bytes, one more than a 32-bit int holds.
  limits.max_bytes = static_cast<int64_t>(MaxPageMegabytes()) * 1024 * 1024;
  limits.query = path_text;
  std::lock_guard<std::mutex> lock(answer_limits_mu);
  // Assignment replaces any entry left under the same handle number, so the count of written bytes
  // starts at 0.
  AnswerLimitsByFile()[fd] = std::move(limits);
  return fd;
}

int HttpClient::HttpReceiveChunk(int socket, int file) {
  if (file <= 0) return 0;
  if (StopRequested()) {
    CloseAnswerFile(file);
    return 0;
  }
  // A server that trickles its answer would pass every single receive's
  // time-out forever, so the answer as a whole has the time-out too.
  AnswerLimits limits;
  {
    // The limits are copied and the lock released, so that a slow receive does not hold up other
    // fetches.
    std::lock_guard<std::mutex> lock(answer_limits_mu);
    auto it = AnswerLimitsByFile().find(file);
    if (it != AnswerLimitsByFile().end()) limits = it->second;
  }
  const bool limited = limits.max_bytes > 0;
  if (limited && std::chrono::steady_clock::now() >= limits.deadline) {
    CloseAnswerFile(file);
    LogError(
        Format("The answer did not arrive within the time-out.  Query: %s", limits.query.c_str()));
    return -1;
  }
  int error = 0;
  std::string reason;
  long n = ReceiveBytes(socket, buffer_.data(), buffer_.size(), &error, &reason);
  if (n > 0) {
    // A page past the limit is cut there, so no answer can fill memory or
    // the disk; what came before it stays.
    long keep = n;
    // An answer of exactly the limit is not cut. With 1 MB (1048576), 1045000 bytes written and
    // 5000 received, the sum is 1050000, so 3576 bytes are kept.
    const bool cut = limited && limits.written + n > limits.max_bytes;
    if (cut) keep = static_cast<long>(limits.max_bytes - limits.written);
    if (!WriteAll(file, buffer_.data(), static_cast<size_t>(keep))) {
      CloseAnswerFile(file);
      LogError(Format("%d Error occurred during recv().", static_cast<int>(n)));
      return -1;
    }
    if (cut) {
      CloseAnswerFile(file);
      LogError(Format("Page cut at %lld MB ([Options] MaxPageMegabytes).  Query: %s",
                      static_cast<long long>(limits.max_bytes / (1024 * 1024)),
                      limits.query.c_str()));
      return -1;
    }
    if (limited) {
      std::lock_guard<std::mutex> lock(answer_limits_mu);
      // Looked up again instead of keeping the earlier iterator, because the lock was given up
      // during the receive.
      auto it = AnswerLimitsByFile().find(file);
      if (it != AnswerLimitsByFile().end()) it->second.written += n;
    }
    return static_cast<int>(n);
  }
  // Reached at the end of the data and on a failed receive alike; both finish the file, and only
  // the failure is logged.
  CloseAnswerFile(file);
  if (n == 0) return 0;
  if (error == 0) {
    // PeerOf needs the session, which is still there because closing the socket is left to the
    // caller.
    LogError(Format("TLS error with %s: %s", tls_->PeerOf(socket).c_str(), reason.c_str()));
  } else {
    LogError(Format("%d Error occurred during recv().", error));
  }
  return -1;
}

void HttpClient::CloseSocket(int socket) {
  if (socket == platform::kInvalidSocket) return;
  // The session is dropped while the socket number is still taken; after the close, the number
  // could already belong to a new connection.
  tls_->Close(socket);
  env_.sockets->Close(socket);
}

std::string HttpClient::BuildUserAgent() const {
  std::string email =
      platform::ReadProfileString(env_.ini_path, "Reg", "RegEMail", "None", kEmailChars + 1);
  return Format(kUserAgentFormat, kUserAgentProduct, email.c_str());
}

void HttpClient::LogError(std::string_view text) const {
  if (env_.log_error) env_.log_error(text);
}

// An empty callback is tested first, because calling an empty std::function throws.
bool HttpClient::StopRequested() const { return env_.stop_requested && env_.stop_requested(); }

int HttpClient::TimeoutSeconds() const {
  int seconds =
      platform::ReadProfileInt(env_.ini_path, "Options", "TimeoutSeconds", kDefaultTimeoutSeconds);
  // A zero or negative value would put the answer's deadline in the past at once, so the default
  // takes its place.
  return seconds > 0 ? seconds : kDefaultTimeoutSeconds;
}

int HttpClient::MaxPageMegabytes() const {
  int megabytes = platform::ReadProfileInt(env_.ini_path, "Options", "MaxPageMegabytes",
                                           kDefaultMaxPageMegabytes);
  // A limit of 0 would read as "no limits" in HttpReceiveChunk and switch off the deadline too, so
  // it must not get through.
  return megabytes > 0 ? megabytes : kDefaultMaxPageMegabytes;
}

}  // namespace vabix
