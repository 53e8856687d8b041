#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "core/net/http_client.h"
#include "support/loopback_sockets.h"

namespace vabix::test {

LoopbackServer::LoopbackServer(std::vector<ServerReply> replies, std::chrono::milliseconds lifetime)
    : LoopbackListener(lifetime), replies_(std::move(replies)) {
  Start();
}

LoopbackServer::~LoopbackServer() { Stop(); }

std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void LoopbackServer::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

void LoopbackServer::Serve(int fd, size_t index) {
  const ServerReply& reply = replies_[std::min(index, replies_.size() - 1)];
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
        cv_.wait_until(lock, deadline(), [&] { return released_ || stop_; });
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
