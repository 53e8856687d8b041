#pragma once

#include <string>
#include <string_view>

// Whether a window system answers where the environment points, asked before
// the GUI toolkit is started: a toolkit that finds no display ends the
// process with an abort, where the program's own message serves better.
namespace vabix::platform {

// Whether an X server accepts a connection for `display` ("[host]:N[.S]",
// "unix:N"): a local display through the socket "X<N>" in `socket_dir` (or
// its abstract twin), a remote one on TCP port 6000 + N, waiting at most a
// few seconds. The connection is closed at once; nothing is said to the
// server.
bool CanReachXDisplay(std::string_view display, const std::string& socket_dir = "/tmp/.X11-unix");

// Whether a Wayland compositor listens on `name`: an absolute socket path,
// or a name in `runtime_dir`.
bool CanReachWaylandDisplay(std::string_view name, const std::string& runtime_dir);

// "" when the environment's display answers (or the toolkit is told to use a
// platform of its own, such as offscreen); else a sentence for the user that
// names the variables and their values.
std::string FindDisplayProblem();

}  // namespace vabix::platform
