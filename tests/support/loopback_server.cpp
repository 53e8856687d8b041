#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "core/net/http_client.h"
#include "support/loopback_sockets.h"

namespace vabix::test {

namespace {

constexpr int kTickMs = 20;

}  // namespace

LoopbackServer::LoopbackServer(std::vector<ServerReply> replies, std::chrono::milliseconds lifetime)
    : replies_(std::move(replies)), deadline_(std::chrono::steady_clock::now() + lifetime) {
  listen_fd_ = ListenOnLoopback(&port_);
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

std::string LoopbackServer::HostText() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

bool LoopbackServer::WaitForAnswered(size_t count) const {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_until(lock, deadline_, [&] { return answered_ >= count || stopped_; });
  return answered_ >= count;
}

void LoopbackServer::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

bool LoopbackServer::TimeIsUp() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stop_ || std::chrono::steady_clock::now() >= deadline_;
}

bool LoopbackServer::Pause(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  auto until =
      std::min(deadline_, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
  cv_.wait_until(lock, until, [&] { return stop_; });
  return !stop_ && std::chrono::steady_clock::now() < deadline_;
}

void LoopbackServer::Run() {
  size_t next = 0;
  while (listen_fd_ >= 0 && !TimeIsUp()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, kTickMs) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const ServerReply& reply = replies_[std::min(next, replies_.size() - 1)];
    ++next;
    Serve(fd, reply);
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++answered_;
    }
    cv_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool LoopbackServer::ReadRequest(int fd, std::string* request) {
  char buffer[8192];
  for (;;) {
    size_t head = HeadEnd(*request);
    if (head != std::string::npos &&
        request->size() >= head + BodyLength(std::string_view(*request).substr(0, head))) {
      return true;
    }
    if (TimeIsUp()) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kTickMs) <= 0) continue;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    request->append(buffer, static_cast<size_t>(n));
  }
}

void LoopbackServer::Serve(int fd, const ServerReply& reply) {
  std::string request;
  ReadRequest(fd, &request);
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
  }
  switch (reply.kind) {
    case ServerReply::Kind::kAnswer:
      SendAll(fd, reply.bytes);
      break;
    case ServerReply::Kind::kReset: {
      SendAll(fd, reply.bytes);
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_until(lock, deadline_, [&] { return released_ || stop_; });
      }
      // A zero linger time makes close() send a reset instead of an orderly end.
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      break;
    }
    case ServerReply::Kind::kSilent:
      while (Pause(kTickMs)) {
      }
      break;
  }
  close(fd);
}

int UnusedLoopbackPort() {
  // Bound but not listening: a connection is refused. The socket stays
  // bound for the life of the process, so that no server of this or of a
  // test running beside it gets the port (a port merely found free is soon
  // handed out again, and a connection then reaches whoever took it).
  static std::mutex mu;
  static std::vector<int>* held = new std::vector<int>;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return 0;
  }
  std::lock_guard<std::mutex> lock(mu);
  held->push_back(fd);
  return ntohs(addr.sin_port);
}

bool FetchOnce(const std::string& ini_path, const LoopbackServer& server,
               const std::string& out_file, std::vector<std::string>* status, std::string* error) {
  std::vector<std::string> errors;
  NetEnvironment env;
  env.ini_path = ini_path;
  env.set_status_text = [status](std::string_view t) { status->emplace_back(t); };
  env.log_error = [&errors](std::string_view t) { errors.emplace_back(t); };
  HttpClient client(env);
  int s = client.HttpConnect(server.HostText(), 80);
  if (s == -1) {
    *error = errors.empty() ? "" : errors[0];
    return false;
  }
  int file = client.HttpSendRequest("http", server.HostText(), s, "GET", "/", "", out_file);
  while (client.HttpReceiveChunk(s, file) > 0) {
  }
  client.CloseSocket(s);
  return true;
}

}  // namespace vabix::test
