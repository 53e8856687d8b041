/*
 * Carries out the socket interface with blocking BSD sockets, reporting failures as errno values.
 * A caller opens a stream, connects it, then sends and receives until it closes the handle.
 * Connecting also sets the receive time-out, which is why receiving takes none of its own. The
 * object holds no state; everything lives in the descriptor.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sockets.h"

namespace vabix::platform {

namespace {

// Keeps a time-out in milliseconds within an int.
constexpr int kMaxSeconds = 2000000;

class PosixSockets final : public Sockets {
 public:
  // BSD sockets need no start-up.
  int Startup() override { return 0; }
  void Cleanup() override {}

  bool LookupName(const std::string& name, uint32_t* address) override {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
        *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        ok = true;
        break;
      }
    }
    freeaddrinfo(found);
    return ok;
  }

  SocketHandle OpenStream(int* error) override {
    // Close-on-exec keeps the descriptor out of programs this process starts.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      *error = errno;
      return kInvalidSocket;
    }
    return fd;
  }

  int Connect(SocketHandle socket, uint32_t address, int port, int timeout_seconds) override {
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = address;

    // Connect without blocking and wait for the outcome, so a host that
    // never answers costs at most the time-out.
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
    int err = 0;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      err = errno;
      if (err == EINPROGRESS) err = WaitForConnect(socket, timeout_seconds);
    }
    // Blocking mode is restored even after a failed connect, but an earlier error takes
    // precedence. Left non-blocking, a receive with no data waiting would report a time-out at
    // once.
    if (fcntl(socket, F_SETFL, flags) < 0 && err == 0) err = errno;
    if (err != 0) return err;

    timeval limit;
    limit.tv_sec = timeout_seconds;
    limit.tv_usec = 0;
    if (setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return errno;
    return 0;
  }

  long Send(SocketHandle socket, const char* data, size_t size, int* error) override {
    size_t sent = 0;
    while (sent < size) {
      // send may take only part of the data, so the loop continues from the first unsent byte.
      // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that would end the
      // process.
      ssize_t n = send(socket, data + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        *error = errno;
        return -1;
      }
      sent += static_cast<size_t>(n);
    }
    return static_cast<long>(sent);
  }

  long Receive(SocketHandle socket, char* buffer, size_t size, int* error) override {
    for (;;) {
      ssize_t n = recv(socket, buffer, size, 0);
      if (n >= 0) return static_cast<long>(n);
      if (errno == EINTR) continue;
      // SO_RCVTIMEO reports a time-out as "would block".
      *error = (errno == EAGAIN || errno == EWOULDBLOCK) ? ETIMEDOUT : errno;
      return -1;
    }
  }

  void Close(SocketHandle socket) override {
    if (socket >= 0) close(socket);
  }

 private:
  static int WaitForConnect(int socket, int timeout_seconds) {
    pollfd p;
    p.fd = socket;
    p.events = POLLOUT;
    p.revents = 0;
    int ready;
    do {
      // The cap gives at most 2,000,000,000 ms, below the int limit of 2,147,483,647.
      ready =
          poll(&p, 1, timeout_seconds > kMaxSeconds ? kMaxSeconds * 1000 : timeout_seconds * 1000);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    int err = 0;
    socklen_t len = sizeof err;
    // A socket becomes writable when the connect fails as well as when it succeeds; SO_ERROR tells
    // which, with 0 for success.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
  }
};

}  // namespace

Sockets& SystemSockets() {
  static PosixSockets sockets;
  return sockets;
}

bool ParseDottedAddress(const std::string& text, uint32_t* address) {
  in_addr a;
  // The result is already in network byte order; on failure the caller's address stays untouched.
  if (inet_aton(text.c_str(), &a) == 0) return false;
  *address = a.s_addr;
  return true;
}

}  // namespace vabix::platform
