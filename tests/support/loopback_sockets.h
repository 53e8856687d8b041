#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the loopback servers of the tests share: a listening socket on
// 127.0.0.1 and the reading and writing of plain HTTP requests.
namespace vabix::test {

// A socket listening on 127.0.0.1 at a port the system chose (in `port`);
// -1 when none could be made.
int ListenOnLoopback(int* port);

// Where the head of a request ends (after its blank line, "\r\n\r\n" or
// "\n\n"), or npos while it has not ended.
size_t HeadEnd(const std::string& request);
// The Content-Length of a head, 0 without one.
size_t BodyLength(std::string_view head);

// Sends all of `bytes`, or as much as the peer takes before it goes.
void SendAll(int fd, std::string_view bytes);

}  // namespace vabix::test
