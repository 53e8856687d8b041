/*
 * Runs TLS client connections with OpenSSL while the bytes themselves go through
 * platform::Sockets. Handshake builds a Session holding an SSL and a Channel; a custom BIO passes
 * OpenSSL's reads and writes to that Channel, which records socket errors and end of stream for
 * Explain to report. Finished handshakes are stored in sessions_ by socket, where Send and Receive
 * look them up, so Handshake has to come first and Close removes the entry. Sessions share a
 * Context, which keeps the SSL_CTX and the resumable sessions for one CA file.
 */
#include "core/net/tls_layer.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vabix {

namespace {

// What the BIO reads and writes through: one socket of the seam, and how
// its last step ended.
struct Channel {
  platform::Sockets* sockets = nullptr;
  platform::SocketHandle socket = platform::kInvalidSocket;
  int error = 0;
  // Stays set once the peer has closed; StartTransfer resets only `error`.
  bool eof = false;
};

int ChannelWrite(BIO* bio, const char* data, size_t size, size_t* written) {
  auto* channel = static_cast<Channel*>(BIO_get_data(bio));
  // With the retry flags clear a failure is final: SSL_get_error then reports a socket time-out as
  // a failed call, not as a wish to be called again.
  BIO_clear_retry_flags(bio);
  int error = 0;
  long n = channel->sockets->Send(channel->socket, data, size, &error);
  if (n < 0) {
    channel->error = error;
    return 0;
  }
  *written = static_cast<size_t>(n);
  return 1;
}

int ChannelRead(BIO* bio, char* buffer, size_t size, size_t* read) {
  auto* channel = static_cast<Channel*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  int error = 0;
  long n = channel->sockets->Receive(channel->socket, buffer, size, &error);
  if (n > 0) {
    *read = static_cast<size_t>(n);
    return 1;
  }
  if (n == 0) {
    channel->eof = true;
  } else {
    channel->error = error;
  }
  return 0;
}

long ChannelCtrl(BIO* bio, int command, long, void*) {
  auto* channel = static_cast<Channel*>(BIO_get_data(bio));
  switch (command) {
    // The handshake flushes its messages and fails if this does not succeed. Nothing is buffered
    // here, so there is nothing to do.
    case BIO_CTRL_FLUSH:
      return 1;
    // OpenSSL asks this after a read that gave nothing. Answering 1 lets
    // SSL_OP_IGNORE_UNEXPECTED_EOF treat a bare close of the socket as an orderly end, which
    // Receive returns as 0.
    case BIO_CTRL_EOF:
      return channel != nullptr && channel->eof ? 1 : 0;
    default:
      return 0;
  }
}

int ChannelCreate(BIO* bio) {
  // OpenSSL refuses to read or write through a BIO not marked as initialised. Handshake attaches
  // the Channel afterwards.
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* ChannelMethod() {
  // Built once, on first use, and kept for the life of the process, because the BIOs made from it
  // go on pointing to it.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vabix sockets");
    BIO_meth_set_write_ex(m, ChannelWrite);
    BIO_meth_set_read_ex(m, ChannelRead);
    BIO_meth_set_ctrl(m, ChannelCtrl);
    BIO_meth_set_create(m, ChannelCreate);
    return m;
  }();
  return method;
}

bool IsIpAddress(const std::string& host) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// The newest error OpenSSL queued, as its reason text.
std::string QueuedReason() {
  // Peeking leaves the queue as it is, so callers clear it before an OpenSSL call whose failure
  // they want explained.
  unsigned long code = ERR_peek_last_error();
  if (code == 0) return std::string();
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

// Held by shared_ptr from each Session made with it, so replacing context_ leaves open connections
// with the SSL_CTX and map they started with. Each pointer in `resumable` owns one reference.
struct TlsLayer::Context {
  ~Context() {
    for (auto& [key, session] : resumable) SSL_SESSION_free(session);
    SSL_CTX_free(ctx);
  }
  SSL_CTX* ctx = nullptr;
  std::string ca_file;
  // The newest resumable session per "host:port".
  std::map<std::string, SSL_SESSION*> resumable;
};

struct TlsLayer::Session {
  ~Session() {
    // A connection that ended without a fault keeps its session resumable;
    // OpenSSL otherwise takes it for a broken one.
    if (ended && ssl != nullptr) SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    // This frees the BIO too. It runs before the members are destroyed, so the Channel the BIO
    // points to still exists.
    SSL_free(ssl);
  }
  std::shared_ptr<Context> context;
  SSL* ssl = nullptr;
  Channel channel;
  std::string key;  // "host:port"
  bool ended = false;

  // Why the last step failed: a socket error code in `*error`, or else
  // OpenSSL's reason.
  void Explain(int result, std::string* reason, int* error) {
    *error = 0;
    // SSL_get_error also looks at the error queue. A stale entry would make a plain socket failure
    // look like SSL_ERROR_SSL, hence the ERR_clear_error before each connect, write and read.
    const int kind = SSL_get_error(ssl, result);
    if (kind == SSL_ERROR_SSL) {
      // The queue says only that verification failed; the verify result says why, for instance
      // that the certificate has expired.
      long verified = SSL_get_verify_result(ssl);
      if (verified != X509_V_OK) {
        *reason =
            std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified);
        return;
      }
      *reason = QueuedReason();
      if (reason->empty()) *reason = "protocol error";
      return;
    }
    if (channel.error != 0) {
      *error = channel.error;
      *reason = std::strerror(channel.error);
      return;
    }
    *reason = QueuedReason();
    if (reason->empty()) {
      *reason = channel.eof ? "the server closed the connection" : "protocol error";
    }
  }
};

// Defined here because the header only declares Session and Context, and destroying the maps and
// pointers needs the complete types.
TlsLayer::TlsLayer() = default;
TlsLayer::~TlsLayer() = default;

TlsLayer::Context* TlsLayer::ContextFor(const std::string& ca_file, std::string* reason) {
  // Only the latest context is cached. Another `ca_file` builds a new one with an empty
  // `resumable`; if that fails, the earlier context_ stays.
  if (context_ && context_->ca_file == ca_file) return context_.get();
  ERR_clear_error();
  auto context = std::make_shared<Context>();
  context->ca_file = ca_file;
  context->ctx = SSL_CTX_new(TLS_client_method());
  if (context->ctx == nullptr) {
    *reason = QueuedReason();
    return nullptr;
  }
  SSL_CTX* ctx = context->ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // An HTTP/1.0 answer ends when the connection does; many servers close
  // without the TLS closing message.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // One socket read may take in more than the current record, so data can be waiting inside the
  // SSL while the socket shows none.
  SSL_CTX_set_read_ahead(ctx, 1);
  // Missing system paths are not fatal, since `ca_file` may still supply anchors. The queue is
  // cleared so that this error does not turn up in a later reason.
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) ERR_clear_error();
  if (!ca_file.empty() && SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr) != 1) {
    *reason = "cannot read CAFile " + ca_file + ": " + QueuedReason();
    return nullptr;
  }
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  // Under TLS 1.3 tickets arrive after the handshake, so this can also run during a Receive.
  SSL_CTX_sess_set_new_cb(ctx, [](SSL* ssl, SSL_SESSION* session) -> int {
    auto* owner = static_cast<Session*>(SSL_get_app_data(ssl));
    if (owner == nullptr) return 0;
    SSL_SESSION*& slot = owner->context->resumable[owner->key];
    if (slot != nullptr) SSL_SESSION_free(slot);
    slot = session;
    return 1;  // the reference is kept
  });
  context_ = std::move(context);
  return context_.get();
}

bool TlsLayer::Handshake(platform::Sockets& sockets, platform::SocketHandle socket,
                         const std::string& host, int port, const std::string& ca_file,
                         std::string* reason, int* error) {
  *error = 0;
  // A handle can come back for a new connection, so a session still stored under it is dropped
  // first.
  Close(socket);
  Context* context = ContextFor(ca_file, reason);
  if (context == nullptr) return false;

  auto session = std::make_unique<Session>();
  session->context = context_;
  session->key = host + ":" + std::to_string(port);
  session->channel.sockets = &sockets;
  session->channel.socket = socket;
  session->ssl = SSL_new(context->ctx);
  if (session->ssl == nullptr) {
    *reason = QueuedReason();
    return false;
  }
  SSL* ssl = session->ssl;
  // The new-session callback finds its Session through this pointer. Moving the unique_ptr into
  // sessions_ later does not change the address.
  SSL_set_app_data(ssl, session.get());
  BIO* bio = BIO_new(ChannelMethod());
  if (bio == nullptr) {
    *reason = QueuedReason();
    return false;
  }
  BIO_set_data(bio, &session->channel);
  // The SSL now owns the BIO; passing it for both directions uses up a single reference.
  SSL_set_bio(ssl, bio, bio);

  // The name the certificate must carry; an address is matched as an
  // address and never sent as a server name.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const bool address = IsIpAddress(host);
  if (address ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1
              : (SSL_set1_host(ssl, host.c_str()) != 1 ||
                 SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)) {
    *reason = "unusable host name " + host;
    return false;
  }

  auto resumable = context->resumable.find(session->key);
  if (resumable != context->resumable.end()) SSL_set_session(ssl, resumable->second);

  ERR_clear_error();
  int result = SSL_connect(ssl);
  if (result != 1) {
    session->Explain(result, reason, error);
    // A session that failed once is not offered again.
    if (resumable != context->resumable.end()) {
      SSL_SESSION_free(resumable->second);
      context->resumable.erase(resumable);
    }
    return false;
  }
  sessions_[socket] = std::move(session);
  return true;
}

bool TlsLayer::Has(platform::SocketHandle socket) const { return sessions_.count(socket) != 0; }

TlsLayer::Session* TlsLayer::StartTransfer(platform::SocketHandle socket, int* error) {
  auto found = sessions_.find(socket);
  if (found == sessions_.end()) {
    *error = EBADF;
    return nullptr;
  }
  found->second->channel.error = 0;
  return found->second.get();
}

long TlsLayer::Send(platform::SocketHandle socket, const char* data, size_t size, int* error,
                    std::string* reason) {
  Session* session = StartTransfer(socket, error);
  if (session == nullptr) return -1;
  size_t sent = 0;
  // A `size` of 0 skips the loop and returns 0 without calling OpenSSL.
  while (sent < size) {
    ERR_clear_error();
    size_t n = 0;
    int result = SSL_write_ex(session->ssl, data + sent, size - sent, &n);
    if (result != 1) {
      session->Explain(result, reason, error);
      return -1;
    }
    sent += n;
  }
  return static_cast<long>(sent);
}

long TlsLayer::Receive(platform::SocketHandle socket, char* buffer, size_t size, int* error,
                       std::string* reason) {
  Session* session = StartTransfer(socket, error);
  if (session == nullptr) return -1;
  ERR_clear_error();
  size_t n = 0;
  int result = SSL_read_ex(session->ssl, buffer, size, &n);
  if (result == 1) return static_cast<long>(n);
  if (SSL_get_error(session->ssl, result) == SSL_ERROR_ZERO_RETURN) {
    session->ended = true;
    return 0;
  }
  session->Explain(result, reason, error);
  return -1;
}

void TlsLayer::Close(platform::SocketHandle socket) { sessions_.erase(socket); }

std::string TlsLayer::PeerOf(platform::SocketHandle socket) const {
  auto found = sessions_.find(socket);
  return found == sessions_.end() ? std::string() : found->second->key;
}

}  // namespace vabix
