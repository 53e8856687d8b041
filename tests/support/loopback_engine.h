#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/loopback_sockets.h"

// A search engine on 127.0.0.1 for tests and benchmarks: it listens on a
// free port, reads each request whole (its head up to the blank line and
// the body its Content-length names), records it and sends what the handler
// makes of it, then closes the connection. One connection at a time, on a
// thread of its own; it stops by itself when its time is up.
namespace vabix::test {

class LoopbackEngine : public LoopbackListener {
 public:
  // The reply bytes for one request (status line and headers included).
  using Handler = std::function<std::string(const std::string& request)>;

  explicit LoopbackEngine(Handler handler,
                          std::chrono::milliseconds lifetime = std::chrono::seconds(120));
  ~LoopbackEngine() override;

  // Every request read so far, in order.
  std::vector<std::string> Requests() const;
  // The first line of every request, without "HTTP/1.0".
  std::vector<std::string> RequestLines() const;

 private:
  void Serve(int fd, size_t index) override;

  Handler handler_;
  std::vector<std::string> requests_;  // guarded by mu_
};

// The path of a request ("/q?a=1" of "GET /q?a=1 HTTP/1.0").
std::string RequestPath(const std::string& request);

// An answer with status 200, the given extra header lines ("Name: value\r\n"
// each) and the page.
std::string HtmlAnswer(const std::string& page, const std::string& headers = "");

}  // namespace vabix::test
