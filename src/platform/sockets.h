#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// TCP stream sockets over IPv4, behind an interface so a test can stand in
// for the system (a layer that fails to start, a socket that cannot be made,
// a send that fails). Sockets are blocking; connect and every receive are
// bounded by a time-out. Error codes are errno values.
namespace vabix::platform {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

class Sockets {
 public:
  virtual ~Sockets() = default;

  // Readies the layer: 0, or an error code when it cannot start.
  virtual int Startup() = 0;
  virtual void Cleanup() = 0;

  // The first IPv4 address (network byte order) of a host name; false when
  // the name has none.
  virtual bool LookupName(const std::string& name, uint32_t* address) = 0;

  // A new TCP stream socket, or kInvalidSocket with `*error` set.
  virtual SocketHandle OpenStream(int* error) = 0;

  // Connects `socket` to `address` (network byte order) and `port` (its low
  // 16 bits), waiting at most `timeout_seconds`: 0, or the error code
  // (ETIMEDOUT when the time ran out). Afterwards every Receive on the
  // socket waits at most `timeout_seconds` for data.
  // REQUIRES: timeout_seconds > 0.
  virtual int Connect(SocketHandle socket, uint32_t address, int port, int timeout_seconds) = 0;

  // Sends all `size` bytes: `size`, or -1 with `*error` set. A peer that has
  // gone away is an error, never a signal.
  virtual long Send(SocketHandle socket, const char* data, size_t size, int* error) = 0;

  // Up to `size` bytes: their count, 0 when the peer closed the connection,
  // or -1 with `*error` set (ETIMEDOUT when nothing arrived in time).
  virtual long Receive(SocketHandle socket, char* buffer, size_t size, int* error) = 0;

  virtual void Close(SocketHandle socket) = 0;
};

// The system's sockets. The object lives as long as the process.
Sockets& SystemSockets();

// A dotted IPv4 address such as "127.0.0.1" in network byte order; false
// when `text` is not one. No lookup is made.
bool ParseDottedAddress(const std::string& text, uint32_t* address);

}  // namespace vabix::platform
