#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/sockets.h"

// TLS client sessions over the sockets seam, for requests whose scheme is
// https. Every byte still passes through platform::Sockets (so its
// time-outs bound the handshake and every receive, and a test can stand in
// for it); this layer adds OpenSSL on top: TLS 1.2 or newer, SNI, the
// certificate chain verified against the system's trust store and the
// optional extra anchors of [Options] CAFile, and the peer's name checked
// against the certificate. There is no way to switch verification off.
//
// A session belongs to one connected socket from Handshake until Close.
// Sessions of earlier connections are kept per host and port so that a
// later connection to the same server can resume them.
namespace vabix {

class TlsLayer {
 public:
  TlsLayer();
  ~TlsLayer();
  TlsLayer(const TlsLayer&) = delete;
  TlsLayer& operator=(const TlsLayer&) = delete;

  // Makes `socket` (connected through `sockets`) a TLS connection to `host`
  // and `port`. `ca_file` names extra trust anchors (PEM), or is empty.
  // Returns true, or false with OpenSSL's reason (or the socket layer's, for
  // a time-out) in `*reason` and `*error` set to the socket error code when
  // the socket failed (else 0); the socket is then left open for the caller
  // to close. REQUIRES: `sockets` outlives the session.
  bool Handshake(platform::Sockets& sockets, platform::SocketHandle socket, const std::string& host,
                 int port, const std::string& ca_file, std::string* reason, int* error);

  // Whether `socket` carries a TLS session.
  bool Has(platform::SocketHandle socket) const;

  // Sends all `size` bytes: `size`, or -1 with `*error` (a socket error code,
  // or 0 with `*reason` set for a TLS failure).
  long Send(platform::SocketHandle socket, const char* data, size_t size, int* error,
            std::string* reason);

  // Up to `size` bytes: their count, 0 when the peer ended the connection,
  // or -1 with `*error` (a socket error code such as ETIMEDOUT, or 0 with
  // `*reason` set for a TLS failure).
  long Receive(platform::SocketHandle socket, char* buffer, size_t size, int* error,
               std::string* reason);

  // Ends the session of `socket`, if any; the socket itself stays open.
  void Close(platform::SocketHandle socket);

  // Where a session of `socket` goes: "host:port".
  std::string PeerOf(platform::SocketHandle socket) const;

  struct Session;
  struct Context;

 private:
  Context* ContextFor(const std::string& ca_file, std::string* reason);
  // The session of `socket`, readied for one transfer (its channel's error
  // cleared), or nullptr with `*error` set to EBADF when it has none.
  Session* StartTransfer(platform::SocketHandle socket, int* error);

  std::shared_ptr<Context> context_;
  std::map<platform::SocketHandle, std::unique_ptr<Session>> sessions_;
};

}  // namespace vabix
