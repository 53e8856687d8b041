/*
 * Builds a small certificate authority and two loopback servers for tests of TLS connections.
 * TestCa signs identities and writes them as PEM files, which TlsServer loads into its context.
 * TlsServer answers connections by script: it stalls, replies without TLS, or shakes hands,
 * records the request and sends the reply. ConnectProxy records a request head, then refuses or
 * passes bytes to a backend port. Both servers build on LoopbackListener, start once their members
 * are set and guard their records with a mutex, so tests can read copies while connections are
 * served.
 */
#include "support/tls_fixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "support/loopback_sockets.h"

namespace vabix::test {

namespace {

// Returns a connected socket that the caller must close, or -1, in which case nothing is left
// open.
int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// With this limit a blocked read gives up after `seconds`, so a silent client cannot hold the
// serving code for good.
void SetReceiveTimeout(int fd, int seconds) {
  timeval limit{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// Takes the oldest entry of OpenSSL's error queue for the message and always throws, so callers
// need no return after it.
void Fail(const char* what) {
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error(std::string(what) + ": " + text);
}

// Writes the certificate when there is one, otherwise the key, unencrypted.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = cert ? PEM_write_X509(f, cert) == 1
                 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose comes first in the condition so that the file is closed even after a failed write; its
  // own result counts because it flushes the last bytes.
  return std::fclose(f) == 0 && ok;
}

// The context gives OpenSSL both certificates because some values are computed: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. X509_add_ext stores a copy, so
// `ext` is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) Fail("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Without an issuer the result is a self-signed CA; with one it is a server certificate that
// cannot sign others. `from` and `to` are seconds relative to now, so a negative `to` gives an
// expired certificate. The caller owns the result.
X509* MakeCertificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                      long from, long to) {
  static long serial = 1;
  X509* cert = X509_new();
  // Versions count from 0: 2 means X.509 v3, the version that has extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), from);
  X509_gmtime_adj(X509_getm_notAfter(cert), to);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, signer, NID_authority_key_identifier, "keyid");
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
  }
  if (X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) == 0) Fail("sign");
  return cert;
}

}  // namespace

TestCa::TestCa(const std::string& folder, const std::string& name)
    : folder_(folder), cert_path_(folder + "/" + name + ".pem") {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) Fail("CA key");
  key_ = key;
  // Valid from a day ago (-86400 seconds) until 30 days from now (2592000 seconds).
  X509* cert =
      MakeCertificate(key, ("Vabix Test CA " + name).c_str(), nullptr, nullptr, -86400, 86400 * 30);
  cert_ = cert;
  if (!WritePem(cert_path_, cert, nullptr)) throw std::runtime_error("cannot write " + cert_path_);
}

TestCa::~TestCa() {
  X509_free(static_cast<X509*>(cert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

TlsIdentity TestCa::Issue(const std::string& file, const std::string& names, long from,
                          long to) const {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) Fail("server key");
  X509* cert = MakeCertificate(key, "Vabix test server", static_cast<X509*>(cert_),
                               static_cast<EVP_PKEY*>(key_), from, to);
  AddExtension(cert, static_cast<X509*>(cert_), NID_subject_alt_name, names);
  // The names were added after MakeCertificate had signed, and a signature covers the extensions,
  // so it has to be made again.
  X509_sign(cert, static_cast<EVP_PKEY*>(key_), EVP_sha256());
  TlsIdentity identity{folder_ + "/" + file + ".pem", folder_ + "/" + file + "-key.pem"};
  bool ok =
      WritePem(identity.cert_path, cert, nullptr) && WritePem(identity.key_path, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("cannot write " + identity.cert_path);
  return identity;
}

TlsServer::TlsServer(TlsIdentity identity, std::vector<TlsReply> replies,
                     std::chrono::milliseconds lifetime)
    : LoopbackListener(lifetime), identity_(std::move(identity)), replies_(std::move(replies)) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr ||
      SSL_CTX_use_certificate_file(ctx, identity_.cert_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, identity_.key_path.c_str(), SSL_FILETYPE_PEM) != 1) {
    Fail("server context");
  }
  SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char*>("vabix"), 5);
  ctx_ = ctx;
  // Serve uses `ctx_`, so starting comes last.
  Start();
}

TlsServer::~TlsServer() {
  // Stopping has to happen here and not be left to the base class: by the time its destructor
  // runs, the members Serve uses are gone.
  Stop();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<TlsServer::Seen> TlsServer::Handshakes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

void TlsServer::Serve(int fd, size_t index) {
  // The last reply repeats: with two replies, connections 0, 1 and 5 get replies 0, 1 and 1. The
  // list must hold at least one.
  const TlsReply& reply = replies_[std::min(index, replies_.size() - 1)];
  SetReceiveTimeout(fd, 5);
  if (reply.kind == TlsReply::Kind::kStall) {
    // Sends nothing and waits for the client to hang up, waking every tick to see whether the time
    // is up.
    while (!TimeIsUp()) {
      pollfd p{fd, POLLRDHUP, 0};
      if (poll(&p, 1, kTickMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
    }
    return;
  }
  if (reply.kind == TlsReply::Kind::kPlain) {
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    // Waits up to 2 seconds for the client's first bytes, then answers in clear text whatever they
    // were.
    if (poll(&p, 1, 2000) > 0) recv(fd, buffer, sizeof buffer, 0);
    SendAll(fd, reply.bytes);
    return;
  }
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  // A failed handshake leaves no record, so Handshakes() lists only completed ones.
  if (SSL_accept(ssl) == 1) {
    Seen seen;
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    seen.server_name = name ? name : "";
    seen.resumed = SSL_session_reused(ssl) == 1;
    char buffer[4096];
    while (!RequestComplete(seen.request)) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.request.append(buffer, static_cast<size_t>(n));
    }
    {
      // Recorded before the reply goes out, so a test that has received the reply finds its
      // request here.
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back(seen);
    }
    size_t sent = 0;
    // Sends at most 16384 bytes at a time: 40000 bytes go as 16384, 16384 and 7232.
    while (sent < reply.bytes.size()) {
      int n = SSL_write(ssl, reply.bytes.data() + sent,
                        static_cast<int>(std::min<size_t>(reply.bytes.size() - sent, 16384)));
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // The error queue belongs to the thread; errors left by this connection would confuse later
  // OpenSSL calls.
  ERR_clear_error();
}

ConnectProxy::ConnectProxy(int backend_port, std::string refusal,
                           std::chrono::milliseconds lifetime)
    : LoopbackListener(lifetime), backend_port_(backend_port), refusal_(std::move(refusal)) {
  Start();
}

ConnectProxy::~ConnectProxy() { Stop(); }

std::vector<std::string> ConnectProxy::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void ConnectProxy::Serve(int fd, size_t /*index*/) {
  std::string head;
  char c;
  // Reads byte by byte up to the blank line, so nothing after the head is swallowed; those bytes
  // belong to the tunnel.
  while (!TimeIsUp() && head.find("\r\n\r\n") == std::string::npos &&
         head.find("\n\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kTickMs) <= 0) continue;
    if (recv(fd, &c, 1, 0) != 1) return;
    head.push_back(c);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(head);
  }
  if (!refusal_.empty()) {
    SendAll(fd, refusal_);
    return;
  }
  int backend = ConnectLoopback(backend_port_);
  if (backend < 0) return;
  static const char kEstablished[] = "HTTP/1.0 200 Connection established\r\n\r\n";
  // The size counts the terminating zero, which must not be sent.
  SendAll(fd, std::string_view(kEstablished, sizeof kEstablished - 1));
  char buffer[16384];
  pollfd p[2] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}};
  while (!TimeIsUp()) {
    if (poll(p, 2, kTickMs) <= 0) continue;
    bool done = false;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors go to recv as well, whose result of 0 or less then ends the tunnel for
      // both sides.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = recv(p[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        done = true;
        break;
      }
      // With two ends, 1 - i is the other one: what comes from the client (0) goes to the backend
      // (1), and back.
      SendAll(p[1 - i].fd, std::string_view(buffer, static_cast<size_t>(n)));
    }
    if (done) break;
  }
  close(backend);
}

}  // namespace vabix::test
