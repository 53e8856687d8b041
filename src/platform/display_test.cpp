/*
 * Runs the display checks against real listening Unix sockets made in a temporary folder, so the
 * outcome does not depend on a display server on the machine.
 */
#include "platform/display.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/temp_folder.h"

namespace vabix::platform {
namespace {

// A listening socket at `path`, as a display server keeps one.
class Listener {
 public:
  explicit Listener(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The last byte is left out of the copy and the address starts zeroed, so the path always ends
    // in a zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
          ::listen(fd_, 4) == 0;
  }
  ~Listener() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

TEST(DisplayTest, OnlyADisplayThatListensAnswers) {
  test::TempFolder folder;
  Listener x5(folder.File("X5"));
  Listener wayland(folder.File("wayland-1"));
  ASSERT_TRUE(x5.ok() && wayland.ok());
  // ":5.0" loses its screen and finds X5, while ":6" is well formed but has no socket. "5" lacks
  // the colon, and ":99999999" has eight digits where five are allowed.
  struct Case {
    const char* display;
    bool answers;
  } cases[] = {
      {":5", true}, {":5.0", true}, {"unix:5", true}, {":6", false},        {"", false},
      {"5", false}, {":", false},   {":5x", false},   {":99999999", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanReachXDisplay(c.display, folder.path()), c.answers) << c.display;
  }
  EXPECT_TRUE(CanReachWaylandDisplay("wayland-1", folder.path()));
  // An absolute path is used as it is, so the runtime folder does not matter.
  EXPECT_TRUE(CanReachWaylandDisplay(folder.File("wayland-1"), "/nowhere"));
  EXPECT_FALSE(CanReachWaylandDisplay("wayland-2", folder.path()));
  EXPECT_FALSE(CanReachWaylandDisplay("", folder.path()));
}

}  // namespace
}  // namespace vabix::platform
