#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A search engine on 127.0.0.1 for tests and benchmarks: it listens on a
// free port, reads each request whole (its head up to the blank line and
// the body its Content-length names), records it and sends what the handler
// makes of it, then closes the connection. One connection at a time, on a
// thread of its own; it stops by itself when its time is up.
namespace vabix::test {

class LoopbackEngine {
 public:
  // The reply bytes for one request (status line and headers included).
  using Handler = std::function<std::string(const std::string& request)>;

  explicit LoopbackEngine(Handler handler,
                          std::chrono::milliseconds lifetime = std::chrono::seconds(120));
  ~LoopbackEngine();
  LoopbackEngine(const LoopbackEngine&) = delete;
  LoopbackEngine& operator=(const LoopbackEngine&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string HostText() const;
  // Every request read so far, in order.
  std::vector<std::string> Requests() const;
  // The first line of every request, without "HTTP/1.0".
  std::vector<std::string> RequestLines() const;

 private:
  void Run();
  void Serve(int fd);

  Handler handler_;
  std::chrono::steady_clock::time_point deadline_;
  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  bool stop_ = false;
  std::thread thread_;
};

// The path of a request ("/q?a=1" of "GET /q?a=1 HTTP/1.0").
std::string RequestPath(const std::string& request);

// An answer with status 200, the given extra header lines ("Name: value\r\n"
// each) and the page.
std::string HtmlAnswer(const std::string& page, const std::string& headers = "");

}  // namespace vabix::test
