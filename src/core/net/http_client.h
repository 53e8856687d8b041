#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/net/tls_layer.h"
#include "platform/sockets.h"

// The program's own HTTP/1.0 client. It builds the request text, sends it,
// and copies whatever comes back, status line and headers included, byte for
// byte into a file; reading the answer is the caller's business.
//
// A fetch is four steps driven by the caller:
//
//   int s = client.HttpConnect(host, 80);
//   if (s != -1) {
//     int file = client.HttpSendRequest("http", host, s, "GET", path, "", out_path);
//     if (file != -1) {
//       while (client.HttpReceiveChunk(s, file) > 0) { /* status, PumpMessages */ }
//     }
//     client.CloseSocket(s);
//   }
//
// with NetStartup once before a whole run and NetCleanup once after it. Every
// failure is reported through `log_error` (an ERROR line of the document's
// log) and answered with -1; nothing is retried.
namespace vabix {

// The user agent of every request: the format, and the product it names.
inline constexpr char kUserAgentFormat[] = "Mozilla 1.22 (compatible) %s %s";
inline constexpr char kUserAgentProduct[] = "Vabix Jr. 32";

// What the client needs from the rest of the program. Every callback may be
// empty: then nothing is stopped, shown or logged.
struct NetEnvironment {
  // The program settings file: proxy, gateway, e-mail address and time-out
  // are read from it afresh for every request.
  std::string ini_path;
  // REQUIRES: outlives the client.
  platform::Sockets* sockets = &platform::SystemSockets();
  // IsStopRequested: the run state says a stop was asked for.
  std::function<bool()> stop_requested;
  // SetStatusText: the first pane of the status bar.
  std::function<void(std::string_view)> set_status_text;
  // WriteLog(text, error).
  std::function<void(std::string_view)> log_error;
  // WriteLog(text, detail).
  std::function<void(std::string_view)> log_detail;
  // The sockets use count to keep; nullptr: the client keeps its own.
  // REQUIRES: outlives the client.
  int* use_count = nullptr;
  // The TLS sessions of https connections; nullptr: the client keeps its
  // own. A socket's session must stay reachable from its HttpConnect to its
  // CloseSocket. REQUIRES: outlives the client.
  TlsLayer* tls = nullptr;
};

// Whether `scheme` is "https" (in any case): the connection then speaks TLS.
bool IsHttpsScheme(std::string_view scheme);
// 443 for https, else 80.
int DefaultPortOf(std::string_view scheme);

class HttpClient {
 public:
  // Bytes asked for by one receive.
  static constexpr size_t kReceiveSize = 5000;
  // [Options] TimeoutSeconds, bounding connect and every receive; a value
  // of 0 or less counts as this default.
  static constexpr int kDefaultTimeoutSeconds = 60;
  // [Options] MaxPageMegabytes, the longest answer kept; a value of 0 or
  // less counts as this default.
  static constexpr int kDefaultMaxPageMegabytes = 64;

  explicit HttpClient(NetEnvironment env);
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts the sockets layer: 0, or 1 when it cannot start (logged
  // "Couldn't load Windows Sockets DLL."). Each success adds one to the use
  // count.
  [[nodiscard]] int NetStartup();
  // Shuts the sockets layer down once when the use count is above zero.
  void NetCleanup();
  int use_count() const { return *use_count_; }

  // Connects to `host_text` ("name", "1.2.3.4", optionally ":port"; at most
  // 255 characters are used) or, when [Proxy] Server is set, to the proxy.
  // A dotted address is connected to as it is, without any lookup. A host
  // that does not answer within the time-out fails as a receive does.
  // Returns the connected socket, or -1 (logged). The caller closes the
  // socket.
  //
  // With the scheme https the connection is made TLS (tls_layer.h) to the
  // named host before it is returned; through the proxy it first asks for a
  // tunnel with CONNECT host:port. In gateway form through the proxy the
  // proxy fetches the page itself and the connection stays plain. A failed
  // tunnel or handshake is logged with the host and the reason, the socket
  // is closed and -1 returned.
  [[nodiscard]] int HttpConnect(std::string_view host_text, int default_port,
                                std::string_view scheme = "http");

  // Sends one request and creates (or truncates) the output file at
  // `out_path`. `method` is "GET", "HEAD" or "POST", compared exactly;
  // `form_data` is the body of a POST and unused otherwise; any other method
  // is refused (logged). With [Gateway] Server set, the request line
  // carries `scheme` "://" `host_text` before the path. The request's
  // Host line names `host_text`, with ":port" when its port (from the text,
  // else `default_port`) is not the scheme's default (80, or 443 for https). Returns the output
  // file's handle (above 0), owned by the fetch until HttpReceiveChunk closes it; 0 when a stop was
  // requested before anything was sent (no file is created); -1 on failure (logged; no file is
  // created when the send failed).
  [[nodiscard]] int HttpSendRequest(std::string_view scheme, std::string_view host_text, int socket,
                                    std::string_view method, std::string_view path,
                                    std::string_view form_data, const std::string& out_path,
                                    int default_port = 80);

  // Receives up to kReceiveSize bytes and appends them to the file at once.
  // Returns their count (above 0); 0 at the end of the data (the server
  // closed the connection), when `file` is 0 or when a stop was requested;
  // -1 on failure, a time-out included (logged). The whole answer, from
  // its request on, must arrive within the time-out, and an answer longer
  // than MaxPageMegabytes is cut there (logged, -1). At 0 and -1 the file is
  // closed. What was written before stays in the file.
  [[nodiscard]] int HttpReceiveChunk(int socket, int file);

  // Closes a socket that HttpConnect returned.
  void CloseSocket(int socket);

  // "Mozilla 1.22 (compatible) Vabix Jr. 32 " and [Reg] RegEMail (default
  // "None").
  std::string BuildUserAgent() const;

  const NetEnvironment& environment() const { return env_; }
  // [Options] TimeoutSeconds, or its default.
  int TimeoutSeconds() const;
  // [Options] MaxPageMegabytes, or its default.
  int MaxPageMegabytes() const;

 private:
  bool OpenTunnel(int socket, const std::string& proxy, int proxy_port, const std::string& host,
                  int port);
  long SendBytes(int socket, const char* data, size_t size, int* error, std::string* reason);
  long ReceiveBytes(int socket, char* buffer, size_t size, int* error, std::string* reason);
  void LogError(std::string_view text) const;
  bool StopRequested() const;

  NetEnvironment env_;
  int own_use_count_ = 0;
  int* use_count_;
  std::unique_ptr<TlsLayer> own_tls_;
  TlsLayer* tls_;
  std::array<char, kReceiveSize> buffer_;
};

// The request text exactly as it is sent: lines end with LF alone, and the
// Host line (`host`, "example" or "example:8080") follows the request line.
// `prefix` is what stands between the method and the path: "" or, in
// gateway form, "http://example:8080", with "/" appended when the path lacks
// its leading slash. Empty when `method` has no request form.
std::string BuildHttpRequest(std::string_view method, std::string_view prefix,
                             std::string_view path, std::string_view host,
                             std::string_view user_agent, std::string_view form_data);

// The host text split at its last ":": the host, and the port that follows
// (its leading digits; none gives 0), or `default_port` when nothing
// follows or there is no ":".
void SplitHostText(std::string_view host_text, int default_port, std::string* host, int* port);

}  // namespace vabix
