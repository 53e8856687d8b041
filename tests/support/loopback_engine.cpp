/*
 * Records each request before the handler's answer goes out, on the listener's thread, while tests
 * read copies of the record under the shared mutex.
 */
#include "support/loopback_engine.h"

#include <mutex>
#include <utility>

namespace vabix::test {

LoopbackEngine::LoopbackEngine(Handler handler, std::chrono::milliseconds lifetime)
    : LoopbackListener(lifetime), handler_(std::move(handler)) {
  // Comes last, since the thread may call Serve() at once and needs handler_.
  Start();
}

LoopbackEngine::~LoopbackEngine() { Stop(); }

std::vector<std::string> LoopbackEngine::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<std::string> LoopbackEngine::RequestLines() const {
  std::vector<std::string> lines;
  for (const std::string& r : Requests()) {
    std::string line = r.substr(0, r.find('\n'));
    // Searched from the end, so " HTTP/" inside the path survives; the cut also drops the "\r".
    if (const size_t at = line.rfind(" HTTP/"); at != std::string::npos) line.resize(at);
    lines.push_back(line);
  }
  return lines;
}

void LoopbackEngine::Serve(int fd, size_t /*index*/) {
  // A client that sends less than it announced is answered after two idle
  // seconds all the same.
  std::string request;
  ReadRequest(fd, &request, 100);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Stored before the answer is sent, so a client that has its answer finds its request here.
    requests_.push_back(request);
  }
  SendAll(fd, handler_(request));
}

std::string RequestPath(const std::string& request) {
  const size_t start = request.find(' ');
  if (start == std::string::npos) return {};
  const size_t end = request.find(' ', start + 1);
  // Without a second space the rest is taken: "GET /q" gives "/q".
  return request.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

std::string HtmlAnswer(const std::string& page, const std::string& headers) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + headers + "\r\n" + page;
}

}  // namespace vabix::test
