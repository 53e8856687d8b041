#include "support/loopback_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
  if (crlf == std::string::npos || (lf != std::string::npos && lf < crlf)) return lf + 2;
  return crlf + 4;
}

size_t BodyLength(std::string_view head) {
  const std::string lower = ToLowerAscii(head);
  const size_t at = lower.find("content-length:");
  if (at == std::string::npos) return 0;
  size_t i = at + std::strlen("content-length:");
  while (i < lower.size() && lower[i] == ' ') ++i;
  size_t n = 0;
  while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9') n = n * 10 + (lower[i++] - '0');
  return n;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace vabix::test
