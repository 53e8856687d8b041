/*
 * Carries the socket work of the loopback test servers. Run() accepts one connection at a time,
 * passes it to the derived Serve(), closes it and counts it as served. Blocking waits are cut into
 * short ticks or end on a condition variable, so a stop or the deadline is noticed soon. stop_
 * asks the thread to end, and stopped_ says that it has.
 */
#include "support/loopback_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/strings.h"

namespace vabix::test {

int ListenOnLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then reads back the choice.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

size_t HeadEnd(const std::string& request) {
  const size_t lf = request.find("\n\n");
  const size_t crlf = request.find("\r\n\r\n");
  if (lf == std::string::npos && crlf == std::string::npos) return std::string::npos;
  // The earlier blank line wins, since the body may hold one of the other form.
  if (crlf == std::string::npos || (lf != std::string::npos && lf < crlf)) return lf + 2;
  return crlf + 4;
}

size_t BodyLength(std::string_view head) {
  // Lowered so that the header name matches in any case; "Content-Length: 12" gives 12.
  const std::string lower = ToLowerAscii(head);
  const size_t at = lower.find("content-length:");
  if (at == std::string::npos) return 0;
  size_t i = at + std::strlen("content-length:");
  while (i < lower.size() && lower[i] == ' ') ++i;
  size_t n = 0;
  while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9') n = n * 10 + (lower[i++] - '0');
  return n;
}

bool RequestComplete(const std::string& request) {
  const size_t head = HeadEnd(request);
  // A head of 40 bytes naming a body of 5 is complete from 45 bytes on.
  return head != std::string::npos &&
         request.size() >= head + BodyLength(std::string_view(request).substr(0, head));
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

LoopbackListener::LoopbackListener(std::chrono::milliseconds lifetime)
    : deadline_(std::chrono::steady_clock::now() + lifetime) {
  // If this fails, the descriptor is -1 and Run() ends at once.
  listen_fd_ = ListenOnLoopback(&port_);
}

LoopbackListener::~LoopbackListener() { Stop(); }

void LoopbackListener::Start() {
  thread_ = std::thread([this] { Run(); });
}

void LoopbackListener::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock, so a waiter about to sleep cannot miss the notification.
    stop_ = true;
  }
  cv_.notify_all();
  // Joined before the socket is closed, so the thread never polls a closed descriptor.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

std::string LoopbackListener::HostText() const { return "127.0.0.1:" + std::to_string(port_); }

size_t LoopbackListener::accepted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return accepted_;
}

bool LoopbackListener::WaitForServed(size_t count) const {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_until(lock, deadline_, [&] { return served_ >= count || stopped_; });
  return served_ >= count;
}

bool LoopbackListener::TimeIsUp() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stop_ || std::chrono::steady_clock::now() >= deadline_;
}

bool LoopbackListener::Pause(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  auto until =
      std::min(deadline_, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
  cv_.wait_until(lock, until, [&] { return stop_; });
  return !stop_ && std::chrono::steady_clock::now() < deadline_;
}

bool LoopbackListener::ReadRequest(int fd, std::string* request, int idle_ticks) const {
  char buffer[8192];
  for (;;) {
    if (RequestComplete(*request)) return true;
    if (TimeIsUp()) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kTickMs) <= 0) {
      // A negative count never runs out. Data does not reset it, so it limits the idle waits of
      // the whole request, not those in a row.
      if (idle_ticks >= 0 && --idle_ticks <= 0) return false;
      continue;
    }
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    request->append(buffer, static_cast<size_t>(n));
  }
}

void LoopbackListener::Run() {
  while (listen_fd_ >= 0 && !TimeIsUp()) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The timeout brings the loop back to TimeIsUp() even when nobody connects.
    if (poll(&p, 1, kTickMs) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    size_t index;
    {
      std::lock_guard<std::mutex> lock(mu_);
      index = accepted_++;
    }
    Serve(fd, index);
    close(fd);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Counted after the close, so WaitForServed() also means that the connection has been
      // closed.
      ++served_;
    }
    cv_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Frees those waiting for connections that will no longer come, who would otherwise sleep
    // until the deadline.
    stopped_ = true;
  }
  cv_.notify_all();
}

}  // namespace vabix::test
