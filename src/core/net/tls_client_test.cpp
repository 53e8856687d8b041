/*
 * Runs the HTTP client over https against servers and proxies on the loopback address, and checks
 * that a page comes only from a server whose certificate fits the host asked for. The fixture
 * makes a certificate authority, names it as CAFile in the settings and issues the identity of the
 * good servers. Fetch takes a new client through connect, send, receive and close. The cases that
 * must fail in the handshake share ExpectRefused, which runs each of them directly and through a
 * CONNECT proxy.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/loopback_server.h"
#include "support/profile_fixture.h"
#include "support/temp_folder.h"
#include "support/tls_fixtures.h"

namespace vabix {
namespace {

using test::ConnectProxy;
using test::TestCa;
using test::TlsReply;
using test::TlsServer;

const char kPage[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<a href=x>X</a>";

class TlsClientTest : public test::ProfileFixture {
 protected:
  TlsClientTest()
      : ca_(folder_.path()),
        good_(ca_.Issue("good", "DNS:localhost,DNS:www.example.test,IP:127.0.0.1")) {
    Set("Options", "CAFile", ca_.cert_path());
  }

  NetEnvironment Env() {
    NetEnvironment env;
    env.ini_path = ini_;
    // Each Fetch makes its own client, but all of them share this layer, which lives as long as
    // the test.
    env.tls = &tls_;
    env.set_status_text = [this](std::string_view t) { status_.emplace_back(t); };
    env.log_error = [this](std::string_view t) { errors_.emplace_back(t); };
    return env;
  }
  std::string Out() const { return folder_.File("page.htm"); }

  // Connects with the scheme https, sends a GET and receives to the end.
  // Returns the last step's result (the socket's -1 when the connect failed).
  int Fetch(const std::string& host_text, const std::string& path = "/q") {
    HttpClient client(Env());
    // 443 is only the default: a port in the host text, as most tests give it, comes first.
    int s = client.HttpConnect(host_text, 443, "https");
    if (s == -1) return -1;
    int file = client.HttpSendRequest("https", host_text, s, "GET", path, "", Out(), 443);
    int n = file;
    // A 0 or -1 in place of a file handle skips the loop and becomes the result.
    if (file > 0) {
      while ((n = client.HttpReceiveChunk(s, file)) > 0) {
      }
    }
    client.CloseSocket(s);
    return n;
  }

  void ExpectRefused(const std::string& name, const test::TlsIdentity& identity,
                     const TlsReply& reply, const std::string& reason,
                     const std::string& host = "127.0.0.1");

  // Must stay declared before good_: members are made in the order of declaration, and good_ is
  // issued by this authority.
  TestCa ca_;
  test::TlsIdentity good_;
  TlsLayer tls_;
  std::vector<std::string> status_;
  std::vector<std::string> errors_;
};

TEST_F(TlsClientTest, FetchesFromAVerifiedServer) {
  TlsServer server(good_, {{TlsReply::Kind::kAnswer, kPage}});
  const std::string port = std::to_string(server.port());
  // By address (matched against the certificate's address) and by name
  // (sent as the server name and matched against its names).
  EXPECT_EQ(Fetch("127.0.0.1:" + port), 0);
  EXPECT_EQ(test::ReadFile(Out()), kPage);
  EXPECT_EQ(Fetch("localhost:" + port, "/a?b=c"), 0);
  // The message is evaluated only when the check fails, so errors_[0] is not touched while the
  // list is empty.
  EXPECT_TRUE(errors_.empty()) << errors_[0];

  std::vector<TlsServer::Seen> seen = server.Handshakes();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].server_name, "") << "an address is never sent as a server name";
  EXPECT_EQ(seen[1].server_name, "localhost");
  // Compared only up to "Accept:", which leaves the other headers free. The Host line names the
  // port because it is not 443.
  EXPECT_EQ(seen[1].request.substr(0, seen[1].request.find("Accept:")),
            "GET /a?b=c HTTP/1.0\nHost: localhost:" + port + "\n");
}

TEST_F(TlsClientTest, LaterConnectionsResumeTheSession) {
  TlsServer server(good_, {{TlsReply::Kind::kAnswer, kPage}});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Fetch("localhost:" + std::to_string(server.port())), 0);
  std::vector<TlsServer::Seen> seen = server.Handshakes();
  ASSERT_EQ(seen.size(), 3u);
  // Nothing came before the first connection, so it cannot resume. The second is not checked; the
  // third must resume.
  EXPECT_FALSE(seen[0].resumed);
  EXPECT_TRUE(seen[2].resumed);
}

// Fails at connect, with the host and OpenSSL's reason in the log, within
// the time-out, directly and through a CONNECT proxy; nothing is requested
// and no page file is made.
void TlsClientTest::ExpectRefused(const std::string& name, const test::TlsIdentity& identity,
                                  const TlsReply& reply, const std::string& reason,
                                  const std::string& host) {
  // One second keeps the stalled case short, and the limit of three seconds below leaves room for
  // slow machines.
  Set("Options", "TimeoutSeconds", "1");
  for (bool via_proxy : {false, true}) {
    const std::string what = name + (via_proxy ? ", through the proxy" : "");
    errors_.clear();
    // A page file left by an earlier fetch would spoil the check below that none was made.
    test::RemoveIfPresent(Out());
    TlsServer server(identity, {reply});
    // Declared outside the branch so that the proxy lives through the fetch and the checks; null
    // marks the direct pass.
    std::unique_ptr<ConnectProxy> proxy;
    if (via_proxy) {
      proxy = std::make_unique<ConnectProxy>(server.port());
      Set("Proxy", "Server", "127.0.0.1");
      Set("Proxy", "Port", std::to_string(proxy->port()));
    } else {
      // The previous case ended with its proxy in the settings. That proxy is gone, so the direct
      // pass has to clear it.
      Set("Proxy", "Server", "");
    }
    const std::string host_text = host + ":" + std::to_string(server.port());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(host_text), -1) << what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << what;
    // The same text is expected in both passes: the line names the host asked for, not the proxy.
    EXPECT_EQ(errors_,
              std::vector<std::string>{"TLS handshake with " + host + " failed: " + reason})
        << what;
    // The server may have recorded no handshake, or one without a request; either way nothing was
    // asked of it.
    EXPECT_TRUE(server.Handshakes().empty() || server.Handshakes()[0].request.empty()) << what;
    EXPECT_FALSE(platform::FileExists(Out())) << what;
    if (proxy) {
      ASSERT_EQ(proxy->Requests().size(), 1u) << what;
      EXPECT_EQ(proxy->Requests()[0].substr(0, proxy->Requests()[0].find("User-Agent")),
                "CONNECT " + host_text + " HTTP/1.0\r\nHost: " + host_text + "\r\n")
          << what;
    }
  }
}

TEST_F(TlsClientTest, UntrustedPeersFailAtConnect) {
  // A second authority that CAFile does not name, so what it issues has no known issuer.
  TestCa stranger(folder_.path(), "stranger");
  struct Case {
    const char* name;
    test::TlsIdentity identity;
    TlsReply reply;
    std::string reason;
    const char* host = "127.0.0.1";
  } cases[] = {
      {"wrong host name",
       ca_.Issue("other", "DNS:other.example,IP:127.0.0.2"),
       {},
       "certificate verify failed: hostname mismatch",
       "localhost"},
      {"wrong address",
       ca_.Issue("other-address", "DNS:localhost,IP:127.0.0.2"),
       {},
       "certificate verify failed: IP address mismatch"},
      {"expired",
       ca_.Issue("expired", "IP:127.0.0.1", -172800, -86400),
       {},
       "certificate verify failed: certificate has expired"},
      {"unknown CA",
       stranger.Issue("stranger-server", "IP:127.0.0.1"),
       {},
       "certificate verify failed: unable to get local issuer certificate"},
      {"plain HTTP on the TLS port",
       good_,
       {TlsReply::Kind::kPlain, "HTTP/1.0 400 Bad Request\r\n\r\nno"},
       "wrong version number"},
  };
  for (Case& c : cases) ExpectRefused(c.name, c.identity, c.reply, c.reason, c.host);
}

TEST_F(TlsClientTest, StalledHandshakeTimesOut) {
  // The peer does not finish the handshake, so only the time-out set in ExpectRefused ends the
  // attempt.
  ExpectRefused("stalled handshake", good_, {TlsReply::Kind::kStall, ""}, "Connection timed out");
}

TEST_F(TlsClientTest, ThroughTheProxyTheNamedHostIsVerified) {
  TlsServer server(good_, {{TlsReply::Kind::kAnswer, kPage}});
  ConnectProxy proxy(server.port());
  Set("Proxy", "Server", "127.0.0.1");
  Set("Proxy", "Port", std::to_string(proxy.port()));
  EXPECT_EQ(Fetch("www.example.test"), 0);
  EXPECT_TRUE(errors_.empty()) << errors_[0];
  EXPECT_EQ(test::ReadFile(Out()), kPage);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_TRUE(proxy.Requests()[0].starts_with("CONNECT www.example.test:443 HTTP/1.0\r\n"));
  ASSERT_EQ(server.Handshakes().size(), 1u);
  // The tunnel must not change who is verified: the server name sent is the host asked for, not
  // the proxy's address.
  EXPECT_EQ(server.Handshakes()[0].server_name, "www.example.test");
  EXPECT_TRUE(
      server.Handshakes()[0].request.starts_with("GET /q HTTP/1.0\nHost: www.example.test\n"))
      << "the port 443 of https is not named";
}

TEST_F(TlsClientTest, ProxyThatRefusesTheTunnelIsLogged) {
  // The proxy refuses, so the port behind it is not needed, and an unused one will do.
  ConnectProxy proxy(test::UnusedLoopbackPort(), "HTTP/1.0 403 Forbidden\r\n\r\n");
  Set("Proxy", "Server", "127.0.0.1");
  Set("Proxy", "Port", std::to_string(proxy.port()));
  EXPECT_EQ(Fetch("www.example.test"), -1);
  // The line gives the proxy, the target with its port and the proxy's status line without its
  // line end.
  EXPECT_EQ(errors_, std::vector<std::string>{"Proxy 127.0.0.1:" + std::to_string(proxy.port()) +
                                              " refused CONNECT www.example.test:443: "
                                              "HTTP/1.0 403 Forbidden"});
}

TEST_F(TlsClientTest, GatewayFormThroughTheProxyStaysPlain) {
  // This server speaks plain HTTP, so a fetch that tried TLS or CONNECT would not get the page.
  test::LoopbackServer gateway({{test::ServerReply::Kind::kAnswer, kPage}});
  Set("Proxy", "Server", "127.0.0.1");
  Set("Proxy", "Port", std::to_string(gateway.port()));
  // With this setting the proxy gets the full https URL in an ordinary GET, in place of a CONNECT.
  Set("Gateway", "Server", "1");
  EXPECT_EQ(Fetch("www.example.test"), 0);
  ASSERT_EQ(gateway.Requests().size(), 1u);
  EXPECT_TRUE(gateway.Requests()[0].starts_with(
      "GET https://www.example.test/q HTTP/1.0\nHost: www.example.test\n"));
}

TEST_F(TlsClientTest, UnreadableCaFileFailsTheHandshake) {
  TlsServer server(good_, {{TlsReply::Kind::kAnswer, kPage}});
  // Replaces the CAFile set by the fixture. The server's certificate is good, so only the missing
  // file can fail the handshake.
  Set("Options", "CAFile", folder_.File("missing.pem"));
  EXPECT_EQ(Fetch(server.HostText()), -1);
  ASSERT_EQ(errors_.size(), 1u);
  // Only the start is compared; what may follow the file name is left open.
  EXPECT_TRUE(errors_[0].starts_with("TLS handshake with 127.0.0.1 failed: cannot read CAFile " +
                                     folder_.File("missing.pem")))
      << errors_[0];
}

}  // namespace
}  // namespace vabix
