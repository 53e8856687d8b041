/*
 * Finds out whether a display answers by connecting a stream socket to it and closing the socket
 * again. FindDisplayProblem reads the environment, tries Wayland first and X second, and returns
 * an empty string as soon as one accepts. Both checks turn their name into a socket address and
 * end in ConnectsWithin, which limits how long a connect may take.
 */
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"

namespace vabix::platform {

namespace {

constexpr int kConnectWaitMs = 3000;

// Connects a new socket to `address`, waiting at most kConnectWaitMs.
bool ConnectsWithin(int family, const sockaddr* address, socklen_t size) {
  // Non-blocking, so that a slow connect returns EINPROGRESS and poll can limit the wait.
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, address, size) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t error_size = sizeof(error);
    // A socket also becomes writable when its connect has failed; SO_ERROR tells the two apart.
    connected = ::poll(&waiting, 1, kConnectWaitMs) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_size) == 0 && error == 0;
  }
  ::close(fd);
  return connected;
}

// An abstract name starts with a zero byte and is ended by the address length; a file path is
// ended by a zero byte that the length counts. For "/tmp/.X11-unix/X0", 17 characters, both forms
// use 18 bytes of sun_path. A path that does not fit with its extra byte is refused, not cut
// short.
bool ConnectsToUnixSocket(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                path.size() + (abstract ? 0 : 1));
  return ConnectsWithin(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), size);
}

// A variable set to nothing counts as unset, so callers test for null alone.
const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

bool CanReachXDisplay(std::string_view display, const std::string& socket_dir) {
  // The last colon is the separator, so a host that holds colons itself stays whole.
  const size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = display.substr(0, colon);
  std::string_view rest = display.substr(colon + 1);
  // Drops the screen number: "10.2" becomes "10", and a text without a dot is kept entire.
  rest = rest.substr(0, rest.find('.'));
  // At most five digits keeps the number within int for atoi and for the addition to 6000.
  if (rest.empty() || rest.size() > 5 ||
      rest.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const int number = std::atoi(std::string(rest).c_str());
  if (host.empty() || host == "unix") {
    const std::string path = socket_dir + "/X" + std::string(rest);
    return ConnectsToUnixSocket(path, true) || ConnectsToUnixSocket(path, false);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Display 10 gives port "6010".
  const std::string port = std::to_string(6000 + number);
  if (::getaddrinfo(std::string(host).c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  for (addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
    connected = ConnectsWithin(a->ai_family, a->ai_addr, a->ai_addrlen);
  }
  ::freeaddrinfo(found);
  return connected;
}

bool CanReachWaylandDisplay(std::string_view name, const std::string& runtime_dir) {
  if (name.empty()) return false;
  const std::string path =
      name.front() == '/' ? std::string(name) : runtime_dir + "/" + std::string(name);
  return ConnectsToUnixSocket(path, false);
}

std::string FindDisplayProblem() {
  if (const char* platform = Env("QT_QPA_PLATFORM")) {
    // A platform that needs no window system (offscreen, vnc, ...) is the
    // toolkit's own business.
    const std::string_view name(platform);
    // Prefixes are compared, so a name such as "wayland-egl" is still checked for a display.
    if (!name.starts_with("xcb") && !name.starts_with("wayland")) return "";
  }
  const char* wayland = Env("WAYLAND_DISPLAY");
  const char* x_display = Env("DISPLAY");
  if (wayland == nullptr && x_display == nullptr) {
    return "there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset)";
  }
  if (wayland != nullptr) {
    const char* runtime = Env("XDG_RUNTIME_DIR");
    if (CanReachWaylandDisplay(wayland, runtime != nullptr ? runtime : "")) return "";
  }
  if (x_display != nullptr && CanReachXDisplay(x_display)) return "";
  std::string named;
  if (x_display != nullptr) named = std::string("DISPLAY=") + x_display;
  if (wayland != nullptr) {
    // With both set the text reads "DISPLAY=:0, WAYLAND_DISPLAY=wayland-0".
    named += (named.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + wayland;
  }
  return "the display to show the window on does not answer (" + named + ")";
}

}  // namespace vabix::platform
