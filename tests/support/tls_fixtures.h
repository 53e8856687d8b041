#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/loopback_sockets.h"

// TLS test fixtures made at test time: a certificate authority of the
// test's own, server certificates it issues (valid, for another name,
// expired), a loopback TLS server and a loopback CONNECT proxy. Every server
// runs on its own thread on 127.0.0.1 and stops by itself when its time is
// up, so a test that goes wrong cannot hang.
namespace vabix::test {

// A key and a certificate in PEM files.
struct TlsIdentity {
  std::string cert_path;
  std::string key_path;
};

class TestCa {
 public:
  // Makes the CA's key and self-signed certificate; its certificate goes to
  // `folder`/`name`.pem (the file a CAFile setting names).
  TestCa(const std::string& folder, const std::string& name = "ca");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& cert_path() const { return cert_path_; }

  // A server certificate for the subject alternative names `names` (such as
  // "DNS:localhost,IP:127.0.0.1"), valid from `from` to `to` seconds
  // relative to now, signed by this CA; written beside the CA as
  // `file`.pem and `file`-key.pem.
  TlsIdentity Issue(const std::string& file, const std::string& names, long from = -3600,
                    long to = 86400) const;

 private:
  std::string folder_;
  std::string cert_path_;
  void* key_ = nullptr;   // EVP_PKEY
  void* cert_ = nullptr;  // X509
};

// What a TLS server does with one connection.
struct TlsReply {
  enum class Kind {
    kAnswer,  // handshake, read the request, send `bytes`, close
    kPlain,   // no TLS: read what comes, send `bytes` as plain text, close
    kStall,   // accept and send nothing until the server stops
  };
  Kind kind = Kind::kAnswer;
  std::string bytes;
};

class TlsServer : public LoopbackListener {
 public:
  // Answers connections with `replies` in turn; the last one answers every
  // connection after them. REQUIRES: !replies.empty().
  TlsServer(TlsIdentity identity, std::vector<TlsReply> replies,
            std::chrono::milliseconds lifetime = std::chrono::seconds(60));
  ~TlsServer() override;

  // Per handshake that completed: the request read, the server name the
  // client sent ("" for none) and whether the session was resumed.
  struct Seen {
    std::string request;
    std::string server_name;
    bool resumed = false;
  };
  std::vector<Seen> Handshakes() const;

 private:
  void Serve(int fd, size_t index) override;

  TlsIdentity identity_;
  std::vector<TlsReply> replies_;
  void* ctx_ = nullptr;     // SSL_CTX
  std::vector<Seen> seen_;  // guarded by mu_
};

// A CONNECT proxy: reads each request head, records it, and either refuses
// with `refusal` (a whole answer) or answers 200 and relays the bytes both
// ways between the client and 127.0.0.1:`backend_port`, whatever host the
// request names.
class ConnectProxy : public LoopbackListener {
 public:
  explicit ConnectProxy(int backend_port, std::string refusal = "",
                        std::chrono::milliseconds lifetime = std::chrono::seconds(60));
  ~ConnectProxy() override;

  std::vector<std::string> Requests() const;

 private:
  void Serve(int fd, size_t index) override;

  int backend_port_;
  std::string refusal_;
  std::vector<std::string> requests_;  // guarded by mu_
};

}  // namespace vabix::test
