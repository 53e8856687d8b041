#include "support/loopback_engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/strings.h"
#include "support/loopback_sockets.h"

namespace vabix::test {

namespace {

constexpr int kTickMs = 20;

}  // namespace

LoopbackEngine::LoopbackEngine(Handler handler, std::chrono::milliseconds lifetime)
    : handler_(std::move(handler)), deadline_(std::chrono::steady_clock::now() + lifetime) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LoopbackEngine::~LoopbackEngine() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

std::string LoopbackEngine::HostText() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackEngine::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<std::string> LoopbackEngine::RequestLines() const {
  std::vector<std::string> lines;
  for (const std::string& r : Requests()) {
    std::string line = r.substr(0, r.find('\n'));
    if (const size_t at = line.rfind(" HTTP/"); at != std::string::npos) line.resize(at);
    lines.push_back(line);
  }
  return lines;
}

void LoopbackEngine::Run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_ || std::chrono::steady_clock::now() >= deadline_) return;
    }
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, kTickMs) <= 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) Serve(fd);
  }
}

void LoopbackEngine::Serve(int fd) {
  std::string request;
  char buffer[8192];
  for (int idle = 0; idle < 100;) {
    const size_t head = HeadEnd(request);
    if (head != std::string::npos &&
        request.size() >= head + BodyLength(std::string_view(request).substr(0, head))) {
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kTickMs) <= 0) {
      ++idle;
      continue;
    }
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
  }
  const std::string reply = handler_(request);
  size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  close(fd);
}

std::string RequestPath(const std::string& request) {
  const size_t start = request.find(' ');
  if (start == std::string::npos) return {};
  const size_t end = request.find(' ', start + 1);
  return request.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

std::string HtmlAnswer(const std::string& page, const std::string& headers) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + headers + "\r\n" + page;
}

}  // namespace vabix::test
