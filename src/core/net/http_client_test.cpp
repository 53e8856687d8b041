/*
 * Drives the HTTP client over real loopback connections and checks request bytes, saved answers,
 * return values and logged error texts. The functions that build a request and split a host text
 * are tested first, without sockets. The other tests use a fixture whose client reads its sockets,
 * stop flag and profile path through an environment pointing back into the fixture, so changing a
 * member or the profile steers the client. A fetch keeps a fixed order: connect, send (which opens
 * the output file), receive until the result is not positive, close the socket.
 */
#include "core/net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "core/env/log.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/fixed_clock.h"
#include "support/loopback_server.h"
#include "support/profile_fixture.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

using test::LoopbackServer;
using test::ServerReply;

// The last word takes the place of the e-mail address: with RegEMail unset the agent ends in
// "None", and with it set the address stands there instead.
const std::string kAgent = "Mozilla 1.22 (compatible) Vabix Jr. 32 None";

// The system's sockets, with steps that can be made to fail.
class FaultySockets : public platform::Sockets {
 public:
  int Startup() override {
    ++startups;
    // A failed start-up also turns off LookupName and OpenStream, which test this flag, so later
    // calls behave as if the network were not there.
    started = !fail_startup;
    return fail_startup ? 10091 : platform::SystemSockets().Startup();
  }
  void Cleanup() override {
    ++cleanups;
    platform::SystemSockets().Cleanup();
  }
  bool LookupName(const std::string& name, uint32_t* address) override {
    ++lookups;
    // The flags are tested first, so a lookup that is made to fail never reaches the system
    // resolver and gives the same result on every machine.
    return started && !fail_lookup && platform::SystemSockets().LookupName(name, address);
  }
  platform::SocketHandle OpenStream(int* error) override {
    if (!started || fail_open) {
      *error = EMFILE;
      return platform::kInvalidSocket;
    }
    return platform::SystemSockets().OpenStream(error);
  }
  int Connect(platform::SocketHandle s, uint32_t address, int port, int timeout) override {
    last_timeout = timeout;
    return platform::SystemSockets().Connect(s, address, port, timeout);
  }
  long Send(platform::SocketHandle s, const char* data, size_t size, int* error) override {
    if (fail_send) {
      *error = EPIPE;
      return -1;
    }
    return platform::SystemSockets().Send(s, data, size, error);
  }
  long Receive(platform::SocketHandle s, char* buffer, size_t size, int* error) override {
    return platform::SystemSockets().Receive(s, buffer, size, error);
  }
  void Close(platform::SocketHandle s) override { platform::SystemSockets().Close(s); }

  // True from the start, so tests that never call NetStartup can still look up names and open
  // sockets.
  bool started = true;
  bool fail_startup = false, fail_lookup = false, fail_open = false, fail_send = false;
  int startups = 0, cleanups = 0, lookups = 0, last_timeout = 0;
};

class HttpClientTest : public test::ProfileFixture {
 protected:
  // Env() runs before the constructor's body and hands out pointers into the fixture. The client
  // is built before any test writes a setting, so the settings the tests write must be read when
  // they are used, not at construction.
  HttpClientTest() : client_(Env()) {}

  // The callbacks capture the fixture, not copies of its members: setting stop_ later is seen at
  // the client's next query, and status and error texts pile up in the order they are reported.
  // Tests that need another error sink take this environment, replace log_error and build their
  // own client.
  NetEnvironment Env() {
    NetEnvironment env;
    env.ini_path = ini_;
    env.sockets = &sockets_;
    env.stop_requested = [this] { return stop_; };
    env.set_status_text = [this](std::string_view t) { status_.emplace_back(t); };
    env.log_error = [this](std::string_view t) { errors_.emplace_back(t); };
    return env;
  }
  // A dotted address is used so that going through the proxy needs no name lookup, which lets a
  // test count lookups of the far host alone.
  void UseProxy(const LoopbackServer& server) {
    Set("Proxy", "Server", "127.0.0.1");
    Set("Proxy", "Port", std::to_string(server.port()));
  }
  std::string Out() const { return folder_.File("page.htm"); }
  // A failed read marks the test as failed but does not end it; the caller goes on with whatever
  // text holds.
  std::string FileText(const std::string& path) const {
    std::string text;
    EXPECT_TRUE(platform::ReadWholeFile(path, &text).ok()) << path;
    return text;
  }

  // Connects, sends and receives until the end; returns the last result of
  // HttpReceiveChunk (or of the step that failed) and the chunk sizes.
  int Fetch(std::string_view host_text, std::string_view method, std::string_view path,
            std::string_view form, int default_port = 80, std::vector<int>* chunks = nullptr,
            std::string_view scheme = "http") {
    int s = client_.HttpConnect(host_text, default_port);
    if (s == -1) return -1;
    // The result is a file handle, 0 when a stop was requested, or -1 on failure. With 0 the loop
    // below is still entered and ends at once, because HttpReceiveChunk then returns 0 too.
    int file = client_.HttpSendRequest(scheme, host_text, s, method, path, form, Out());
    int n = file;
    if (file != -1) {
      while ((n = client_.HttpReceiveChunk(s, file)) > 0) {
        if (chunks) chunks->push_back(n);
      }
    }
    // Reached after a failed send as well as after a finished loop, so the socket is released on
    // each path that opened one.
    client_.CloseSocket(s);
    return n;
  }

  FaultySockets sockets_;
  bool stop_ = false;
  std::vector<std::string> status_;
  std::vector<std::string> errors_;
  // Declared last so that the sockets, the stop flag and both text lists exist before the client
  // is built and are destroyed after it.
  HttpClient client_;
};

// The request uses bare LF line ends. HEAD drops its form data, while POST sends a length even
// without data: "a=1" gives 3 and an empty form gives 0. A method other than the three in upper
// case yields an empty string, which is how refusal is signalled.
TEST(HttpRequestTest, BuildsTheRequestTexts) {
  struct Case {
    const char* name;
    const char* method;
    const char* prefix;
    const char* path;
    const char* form;
    const char* expected;
  } cases[] = {
      {"get", "GET", "", "/a?b=c", "",
       "GET /a?b=c HTTP/1.0\nHost: h\nAccept: */*\nUser-Agent: UA\n\n"},
      {"head", "HEAD", "", "/", "x=1", "HEAD / HTTP/1.0\nHost: h\nAccept: */*\nUser-Agent: UA\n\n"},
      {"post", "POST", "/", "cgi", "a=1",
       "POST /cgi HTTP/1.0\nHost: h\nAccept: */*\nUser-Agent: UA\n"
       "Content-type: application/x-www-form-urlencoded\nContent-length: 3\n\na=1"},
      {"post without data", "POST", "", "/p", "",
       "POST /p HTTP/1.0\nHost: h\nAccept: */*\nUser-Agent: UA\n"
       "Content-type: application/x-www-form-urlencoded\nContent-length: 0\n\n"},
      {"gateway", "GET", "http://e:8080", "/x", "",
       "GET http://e:8080/x HTTP/1.0\nHost: h\nAccept: */*\nUser-Agent: UA\n\n"},
      {"lower-case method", "get", "", "/", "", ""},
      {"other method", "PUT", "", "/", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildHttpRequest(c.method, c.prefix, c.path, "h", "UA", c.form), c.expected)
        << c.name;
  }
}

// The last colon divides host from port, so "a:b:81" gives "a:b" and 81. Digits count up to the
// first other character: "12ab" is 12 and "ab" is 0. Only an empty port, as in "example:", falls
// back to the default of 80.
TEST(HttpRequestTest, SplitsTheHostText) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"example", "example", 80},      {"example:8080", "example", 8080},
      {"example:", "example", 80},     {"example:12ab", "example", 12},
      {"example:ab", "example", 0},    {"a:b:81", "a:b", 81},
      {"127.0.0.1:9", "127.0.0.1", 9}, {"", "", 80},
  };
  for (const Case& c : cases) {
    std::string host;
    // Starts at a value no case expects, so a call that leaves the port unset is noticed.
    int port = -1;
    SplitHostText(c.text, 80, &host, &port);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST_F(HttpClientTest, SendsTheRequestBytes) {
  struct Case {
    const char* name;
    bool proxy;
    bool gateway;
    const char* email;  // nullptr: not set
    const char* host;   // "*" stands for the server's own "127.0.0.1:port"
    const char* method;
    const char* path;
    const char* form;
    std::string expected;  // "*" as in `host`
  } cases[] = {
      {"get", false, false, nullptr, "*", "GET", "/index.html", "",
       "GET /index.html HTTP/1.0\nHost: *\nAccept: */*\nUser-Agent: " + kAgent + "\n\n"},
      {"head with e-mail", false, false, "me@example.org", "*", "HEAD", "/", "",
       "HEAD / HTTP/1.0\nHost: *\nAccept: */*\n"
       "User-Agent: Mozilla 1.22 (compatible) Vabix Jr. 32 me@example.org\n\n"},
      {"post", false, false, nullptr, "*", "POST", "/cgi-bin/q", "a=1",
       "POST /cgi-bin/q HTTP/1.0\nHost: *\nAccept: */*\nUser-Agent: " + kAgent +
           "\nContent-type: application/x-www-form-urlencoded\nContent-length: 3\n\na=1"},
      {"missing slash", false, false, nullptr, "*", "GET", "cgi-bin/x", "",
       "GET /cgi-bin/x HTTP/1.0\nHost: *\nAccept: */*\nUser-Agent: " + kAgent + "\n\n"},
      {"gateway without proxy", false, true, nullptr, "*", "GET", "/x", "",
       "GET http://*/x HTTP/1.0\nHost: *\nAccept: */*\nUser-Agent: " + kAgent + "\n\n"},
      {"proxy keeps the path", true, false, nullptr, "example:8080", "GET", "/x", "",
       "GET /x HTTP/1.0\nHost: example:8080\nAccept: */*\nUser-Agent: " + kAgent + "\n\n"},
      {"proxy and gateway", true, true, nullptr, "example:8080", "GET", "/x", "",
       "GET http://example:8080/x HTTP/1.0\nHost: example:8080\nAccept: */*\nUser-Agent: " +
           kAgent + "\n\n"},
      {"gateway, missing slash", true, true, nullptr, "example", "GET", "cgi-bin/x", "",
       "GET http://example/cgi-bin/x HTTP/1.0\nHost: example\nAccept: */*\nUser-Agent: " + kAgent +
           "\n\n"},
      {"gateway post", true, true, nullptr, "example:81", "POST", "/q", "k=v&w=2",
       "POST http://example:81/q HTTP/1.0\nHost: example:81\nAccept: */*\nUser-Agent: " + kAgent +
           "\nContent-type: application/x-www-form-urlencoded\nContent-length: 7\n\nk=v&w=2"},
      {"port 80 is not named", true, false, nullptr, "example:80", "GET", "/", "",
       "GET / HTTP/1.0\nHost: example\nAccept: */*\nUser-Agent: " + kAgent + "\n\n"},
      {"colon without port", true, true, nullptr, "example:", "GET", "/", "",
       "GET http://example:/ HTTP/1.0\nHost: example\nAccept: */*\nUser-Agent: " + kAgent + "\n\n"},
  };
  for (Case& c : cases) {
    LoopbackServer server({{ServerReply::Kind::kAnswer, "HTTP/1.0 200 OK\n\nhi"}});
    // The profile outlives a case, so without this the proxy, gateway or e-mail setting of one
    // case would leak into the next.
    test::RemoveIfPresent(ini_);
    if (c.proxy) UseProxy(server);
    if (c.gateway) Set("Gateway", "Server", "yes");
    if (c.email) Set("Reg", "RegEMail", c.email);
    // The comparison goes through std::string because c.host is a plain pointer, and comparing two
    // pointers would not compare their text.
    std::string host = c.host == std::string("*") ? server.HostText() : c.host;
    std::string expected = c.expected;
    for (size_t at; (at = expected.find("http://*")) != std::string::npos;) {
      expected.replace(at + 7, 1, server.HostText());
    }
    for (size_t at; (at = expected.find("Host: *")) != std::string::npos;) {
      expected.replace(at + 6, 1, server.HostText());
    }

    EXPECT_EQ(Fetch(host, c.method, c.path, c.form), 0) << c.name;
    ASSERT_EQ(server.Requests().size(), 1u) << c.name;
    EXPECT_EQ(server.Requests()[0], expected) << c.name;
    EXPECT_EQ(FileText(Out()), "HTTP/1.0 200 OK\n\nhi") << c.name;
    EXPECT_TRUE(errors_.empty()) << c.name << ": " << (errors_.empty() ? "" : errors_[0]);
  }
}

// The far host's own port, 9999, plays no part in the connection: both address and port come from
// the proxy settings, and the status line shows them once.
TEST_F(HttpClientTest, ProxyIsShownAndTakenWhole) {
  LoopbackServer server({{ServerReply::Kind::kAnswer, "ok"}});
  UseProxy(server);
  EXPECT_EQ(Fetch("far.example:9999", "GET", "/", ""), 0);
  ASSERT_EQ(status_.size(), 1u);
  EXPECT_EQ(status_[0], "Using Gateway: 127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(sockets_.lookups, 0) << "the far host is never looked up";
}

TEST_F(HttpClientTest, PortRulesOfTheHostText) {
  LoopbackServer server({{ServerReply::Kind::kAnswer, "ok"}});
  const std::string port = std::to_string(server.port());
  // The port in the text wins over the default; a bare colon keeps the default.
  EXPECT_EQ(Fetch("127.0.0.1:" + port, "GET", "/", "", 1), 0);
  // The server's real port is passed as the default here and below, so these fetches succeed only
  // if the default is used. The fetch above passes 1 instead, which would fail if it won over the
  // port in the text.
  EXPECT_EQ(Fetch("127.0.0.1:", "GET", "/", "", server.port()), 0);
  EXPECT_EQ(Fetch("127.0.0.1", "GET", "/", "", server.port()), 0);
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(server.Requests().size(), 3u);
  // Index 1 is the fetch with the bare colon. It reached a port other than 80, yet its Host line
  // must carry neither that port nor the colon.
  EXPECT_NE(server.Requests()[1].find("\nHost: 127.0.0.1\n"), std::string::npos)
      << "the Host line names no port the text does not give";
}

TEST_F(HttpClientTest, DottedAddressNeedsNoLookupAndNamesAreLookedUp) {
  LoopbackServer server({{ServerReply::Kind::kAnswer, "ok"}});
  EXPECT_EQ(Fetch(server.HostText(), "GET", "/", ""), 0);
  EXPECT_EQ(sockets_.lookups, 0);
  EXPECT_EQ(Fetch("localhost:" + std::to_string(server.port()), "GET", "/", ""), 0);
  EXPECT_EQ(sockets_.lookups, 1);
  // The streamed message is evaluated only when the expectation fails, so errors_[0] is not
  // touched while the list is empty.
  EXPECT_TRUE(errors_.empty()) << errors_[0];
}

TEST_F(HttpClientTest, CopiesTheAnswerInChunksOfAtMost5000Bytes) {
  // The header claims a body of 1 byte on purpose. A client that obeyed it would stop early,
  // whereas the file must hold all 23456 bytes, header lines included.
  std::string page = "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n";
  while (page.size() < 23456) page += static_cast<char>('a' + page.size() % 26);
  LoopbackServer server({{ServerReply::Kind::kAnswer, page}});
  std::vector<int> chunks;
  EXPECT_EQ(Fetch(server.HostText(), "GET", "/", "", 80, &chunks), 0);
  EXPECT_EQ(FileText(Out()), page) << "nothing of the answer is interpreted";
  int total = 0;
  // The number of chunks is not checked, because TCP may deliver the data in smaller pieces. At
  // 5000 bytes each, 23456 bytes need at least five. The final 0 is not in the list, as Fetch
  // records positive results only.
  for (int n : chunks) {
    EXPECT_LE(n, 5000);
    total += n;
  }
  EXPECT_EQ(total, static_cast<int>(page.size()));
}

TEST_F(HttpClientTest, ServerThatClosesAtOnceLeavesAnEmptyFile) {
  // The file gets contents beforehand so that the size check shows the old text is dropped even
  // when not one byte arrives.
  ASSERT_TRUE(platform::WriteFileAtomic(Out(), "old contents").ok());
  LoopbackServer server({{ServerReply::Kind::kAnswer, ""}});
  int s = client_.HttpConnect(server.HostText(), 80);
  ASSERT_NE(s, -1);
  int file = client_.HttpSendRequest("http", server.HostText(), s, "GET", "/", "", Out());
  ASSERT_GT(file, 0);
  EXPECT_EQ(client_.HttpReceiveChunk(s, file), 0);
  client_.CloseSocket(s);
  EXPECT_EQ(platform::FileSize(Out()), 0);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HttpClientTest, ResetInTheMiddleKeepsWhatArrived) {
  const std::string part(3000, 'p');
  LoopbackServer server({{ServerReply::Kind::kReset, part}});
  int s = client_.HttpConnect(server.HostText(), 80);
  ASSERT_NE(s, -1);
  int file = client_.HttpSendRequest("http", server.HostText(), s, "GET", "/", "", Out());
  ASSERT_GT(file, 0);
  // The answer may come in several pieces, so the loop counts to 3000 and then stops. One more
  // call here would wait, because the server holds back its reset until Release().
  int received = 0, n = 0;
  while (received < 3000 && (n = client_.HttpReceiveChunk(s, file)) > 0) received += n;
  ASSERT_EQ(received, 3000);
  server.Release();
  // With all data already read, the reset is the only thing left to report, which makes the -1
  // certain. The number 104 in the logged text is ECONNRESET on Linux.
  EXPECT_EQ(client_.HttpReceiveChunk(s, file), -1);
  client_.CloseSocket(s);
  EXPECT_EQ(FileText(Out()), part);
  EXPECT_EQ(errors_, std::vector<std::string>{"104 Error occurred during recv()."});
}

TEST_F(HttpClientTest, SilentServerTimesOut) {
  Set("Options", "TimeoutSeconds", "1");
  LoopbackServer server({{ServerReply::Kind::kSilent, ""}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Fetch(server.HostText(), "GET", "/", ""), -1);
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound sits a little under the configured second to allow for clock rounding, and the
  // upper one leaves room for a busy machine while still far below the 60-second default.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_EQ(sockets_.last_timeout, 1);
  // The output file is created before the first receive, so a timeout leaves it behind.
  EXPECT_TRUE(platform::FileExists(Out()));
  EXPECT_EQ(errors_, std::vector<std::string>{"110 Error occurred during recv()."});
}

TEST_F(HttpClientTest, HostThatNeverAnswersTimesOutWhileConnecting) {
  // A listener whose backlog is full drops further connection requests
  // unanswered, as a far host that has gone silent does.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  std::vector<int> fillers;
  // These connects fill the listener's queue. They are non-blocking because those beyond its room
  // would otherwise hang the test itself, and their results do not matter. The sockets stay open
  // until the timed connect is over, to keep the queue full.
  for (int i = 0; i < 3; ++i) {
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  Set("Options", "TimeoutSeconds", "1");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client_.HttpConnect("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), 80), -1);
  auto took = std::chrono::steady_clock::now() - start;
  for (int f : fillers) close(f);
  close(listener);
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(4));
  // A timeout while connecting carries the same text as one while receiving, unlike a refused
  // connection, which is logged as a connect error. 110 is ETIMEDOUT on Linux.
  EXPECT_EQ(errors_, std::vector<std::string>{"110 Error occurred during recv()."});
}

// Zero and negative values count as unset and give 60 seconds, so the setting cannot switch the
// timeout off. The value is read off the Connect call, which spares the test from waiting.
TEST_F(HttpClientTest, TimeoutDefaultsToSixtySeconds) {
  LoopbackServer server({{ServerReply::Kind::kAnswer, "ok"}});
  struct Case {
    const char* value;  // nullptr: not set
    int seconds;
  } cases[] = {{nullptr, 60}, {"5", 5}, {"0", 60}, {"-3", 60}};
  for (const Case& c : cases) {
    test::RemoveIfPresent(ini_);
    if (c.value) Set("Options", "TimeoutSeconds", c.value);
    EXPECT_EQ(Fetch(server.HostText(), "GET", "/", ""), 0);
    EXPECT_EQ(sockets_.last_timeout, c.seconds) << (c.value ? c.value : "unset");
  }
}

TEST_F(HttpClientTest, StopBeforeSendingSendsNothingAndCreatesNoFile) {
  LoopbackServer server({{ServerReply::Kind::kAnswer, "ok"}});
  int s = client_.HttpConnect(server.HostText(), 80);
  ASSERT_NE(s, -1);
  stop_ = true;
  int file = client_.HttpSendRequest("http", server.HostText(), s, "GET", "/", "", Out());
  EXPECT_EQ(file, 0);
  EXPECT_EQ(client_.HttpReceiveChunk(s, file), 0) << "the receive loop ends at once";
  client_.CloseSocket(s);
  EXPECT_FALSE(platform::FileExists(Out()));
  // The server needs time to notice the closed connection and record it; reading Requests()
  // without this wait could find the list still empty.
  ASSERT_TRUE(server.WaitForAnswered(1));
  EXPECT_EQ(server.Requests()[0], "");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HttpClientTest, StopWhileReceivingClosesTheFile) {
  // The reset kind keeps the connection open after the 100 bytes until Release(). The 0 that
  // follows can therefore come only from the stop flag and not from the server ending its answer.
  LoopbackServer server({{ServerReply::Kind::kReset, std::string(100, 'x')}});
  int s = client_.HttpConnect(server.HostText(), 80);
  int file = client_.HttpSendRequest("http", server.HostText(), s, "GET", "/", "", Out());
  ASSERT_GT(file, 0);
  EXPECT_GT(client_.HttpReceiveChunk(s, file), 0);
  stop_ = true;
  EXPECT_EQ(client_.HttpReceiveChunk(s, file), 0);
  client_.CloseSocket(s);
  server.Release();
  EXPECT_EQ(FileText(Out()), std::string(100, 'x'));
  EXPECT_TRUE(errors_.empty());
}

// Each successful start-up adds one to the count and each clean-up takes one off. The third
// clean-up finds the count at 0 and must not reach the sockets, hence two recorded clean-ups for
// three calls.
TEST_F(HttpClientTest, UseCountBalancesStartupAndCleanup) {
  EXPECT_EQ(client_.NetStartup(), 0);
  EXPECT_EQ(client_.NetStartup(), 0);
  EXPECT_EQ(client_.use_count(), 2);
  client_.NetCleanup();
  client_.NetCleanup();
  client_.NetCleanup();
  EXPECT_EQ(client_.use_count(), 0);
  EXPECT_EQ(sockets_.cleanups, 2) << "an unbalanced clean-up is harmless";
}

TEST_F(HttpClientTest, StartupFailureIsLoggedAndLaterConnectsFail) {
  sockets_.fail_startup = true;
  // The client reports a plain 1, not the code the sockets returned. The count stays at 0, so the
  // clean-up that follows has nothing to undo and does not call Cleanup.
  EXPECT_EQ(client_.NetStartup(), 1);
  EXPECT_EQ(client_.use_count(), 0);
  client_.NetCleanup();
  EXPECT_EQ(sockets_.cleanups, 0);
  // "localhost" is not a dotted address, so it needs LookupName, which refuses while started is
  // false.
  EXPECT_EQ(client_.HttpConnect("localhost", 80), -1);
  EXPECT_EQ(errors_, (std::vector<std::string>{"Couldn't load Windows Sockets DLL.",
                                               "Could not get IP address.  Host localhost"}));
}

TEST_F(HttpClientTest, EveryFailureIsLoggedWithItsText) {
  const std::string refused = std::to_string(test::UnusedLoopbackPort());
  struct Case {
    const char* name;
    // May be empty, which nullptr makes it; calling an empty std::function throws, so it is tested
    // before use.
    std::function<void(FaultySockets&)> arrange;
    std::string host;
    std::string out;  // "": the default output file; a relative name lies in the folder
    ServerReply reply;
    std::string logged;
  } cases[] = {
      {"bad dotted address",
       nullptr,
       "999.1.1.1",
       "",
       {},
       "Could not get IP address.  Host 999.1.1.1"},
      {"name without address",
       [](FaultySockets& s) { s.fail_lookup = true; },
       "nowhere.example",
       "",
       {},
       "Could not get IP address.  Host nowhere.example"},
      {"no socket",
       [](FaultySockets& s) { s.fail_open = true; },
       "*",
       "",
       {},
       "Invalid socket.  Host 127.0.0.1"},
      {"refused",
       nullptr,
       "127.0.0.1:" + refused,
       "",
       {},
       "111 Error connecting socket.  Host 127.0.0.1"},
      {"send fails",
       [](FaultySockets& s) { s.fail_send = true; },
       "*",
       "",
       {},
       "32 Error occurred during send().  Query: /q"},
      {"file cannot be made",
       nullptr,
       "*",
       "/nonexistent-folder/page.htm",
       {},
       "Error occurred opening file /nonexistent-folder/page.htm  Query: /q"},
      {"receive fails",
       nullptr,
       "*",
       "kept.htm",
       {ServerReply::Kind::kReset, ""},
       "104 Error occurred during recv()."},
      {"file cannot be written",
       nullptr,
       "*",
       "/dev/full",
       {ServerReply::Kind::kAnswer, "0123456789"},
       "10 Error occurred during recv()."},
  };
  test::FixedClock clock{806681585};
  test::ScriptedUi ui;
  LogWriter log(ui, clock);
  for (Case& c : cases) {
    // Each failure runs twice, with Error Logging on and off. The return value and the reported
    // text must be the same both times; only the log file differs.
    for (bool logging : {true, false}) {
      // Assigned in place so that the address held by the environment stays valid while flags and
      // counters return to their defaults.
      sockets_ = FaultySockets();
      errors_.clear();
      test::RemoveIfPresent(Out());
      if (c.arrange) c.arrange(sockets_);
      // The failures reach the document's log as ERROR lines, and only when
      // Error Logging is on.
      LogTarget target;
      target.path = folder_.File("NEWS.LOG");
      target.error_logging = logging;
      // Left on in both passes, so a missing log file in the second one shows that Error Logging
      // alone decides about error lines.
      target.detail_logging = true;
      // The path is shared by all cases, and a log left by the previous pass would break both the
      // exact comparison and the check that no file exists.
      test::RemoveIfPresent(target.path);
      NetEnvironment env = Env();
      env.log_error = [&](std::string_view text) {
        errors_.emplace_back(text);
        log.WriteLog(target, text, LogKind::kError);
      };
      // The fixture's own client already took its environment, so a changed log_error needs a new
      // client. Being declared after target, it is destroyed before the target its callback refers
      // to.
      HttpClient client(env);

      LoopbackServer server({c.reply});
      server.Release();  // a reset comes as soon as the request is read
      std::string host = c.host == "*" ? server.HostText() : c.host;
      // An empty entry means the usual output file, a leading slash an absolute path taken as it
      // is, and anything else a name inside the temporary folder.
      std::string out = c.out.empty() ? Out() : c.out[0] == '/' ? c.out : folder_.File(c.out);
      int s = client.HttpConnect(host, 80);
      int result = s;
      if (s != -1) {
        int file = client.HttpSendRequest("http", host, s, "GET", "/q", "", out);
        result = file;
        if (file > 0) {
          while ((result = client.HttpReceiveChunk(s, file)) > 0) {
          }
        }
        client.CloseSocket(s);
      }
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_EQ(errors_, std::vector<std::string>{c.logged}) << c.name;
      // Holds for the receive failure too, because that case writes to kept.htm: its file already
      // exists when the reset comes and would otherwise be found here.
      EXPECT_FALSE(platform::FileExists(Out())) << c.name;
      if (logging) {
        // Comparing the whole file also proves that one failure writes exactly one line.
        EXPECT_EQ(FileText(target.path), FormatLogLine(clock.Now(), LogKind::kError, c.logged))
            << c.name;
      } else {
        EXPECT_FALSE(platform::FileExists(target.path)) << c.name << ": nothing is logged";
      }
    }
  }
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(HttpClientTest, UnknownMethodIsRefused) {
  LoopbackServer server({{ServerReply::Kind::kAnswer, "ok"}});
  // The connection itself succeeds; the -1 comes from HttpSendRequest, which refuses the method
  // before any output file is made.
  EXPECT_EQ(Fetch(server.HostText(), "PUT", "/q", ""), -1);
  EXPECT_EQ(errors_, std::vector<std::string>{"Unsupported request method PUT.  Query: /q"});
  EXPECT_FALSE(platform::FileExists(Out()));
}

// A line break in any part would split the request line and let the rest
// pass as header lines or a second request: nothing is sent.
TEST_F(HttpClientTest, LineBreaksInAnyPartAreRefused) {
  struct Case {
    const char* name;
    std::string method, host, path, form;
    const char* error;
  } cases[] = {
      {"path LF", "GET", "*", "/a\nX-Injected: 1", "",
       "Request refused: its path holds a line break."},
      {"path CR LF", "GET", "*", "/a HTTP/1.0\r\n\r\nGET /b", "",
       "Request refused: its path holds a line break."},
      {"method", "GET\n", "*", "/", "", "Request refused: its method holds a line break."},
      {"host", "GET", "127.0.0.1\r\nX: y", "/", "",
       "Request refused: its host holds a line break."},
      {"form data", "POST", "*", "/q", "a=1\r\n",
       "Request refused: its form data holds a line break."},
  };
  // "GET\n" is also not a known method, yet the line-break text is expected, so that check has to
  // come before the one for supported methods.
  for (const Case& c : cases) {
    errors_.clear();
    LoopbackServer server({{ServerReply::Kind::kAnswer, "ok"}});
    const std::string host = c.host == "*" ? server.HostText() : c.host;
    // Connects with the server's real address and not the case's host, so the broken host text is
    // first met by HttpSendRequest, the step under test.
    int s = client_.HttpConnect(server.HostText(), 80);
    ASSERT_NE(s, -1) << c.name;
    EXPECT_EQ(client_.HttpSendRequest("http", host, s, c.method, c.path, c.form, Out()), -1)
        << c.name;
    client_.CloseSocket(s);
    EXPECT_EQ(errors_, std::vector<std::string>{c.error}) << c.name;
    EXPECT_FALSE(platform::FileExists(Out())) << c.name;
    ASSERT_TRUE(server.WaitForAnswered(1)) << c.name;
    EXPECT_TRUE(server.Requests().empty() || server.Requests()[0].empty()) << c.name;
  }
}

// The client's failures reach the document's log as ERROR lines, and only
// when Error Logging is on.
TEST_F(HttpClientTest, FailuresGoToTheLogOnlyWithErrorLoggingOn) {
  test::FixedClock clock{806681585};
  test::ScriptedUi ui;
  LogWriter log(ui, clock);
  // The pass with logging off comes first, so errors_logged() is checked before the shared writer
  // has written any line.
  for (bool on : {false, true}) {
    LogTarget target;
    target.path = folder_.File(on ? "on.LOG" : "off.LOG");
    target.error_logging = on;
    target.detail_logging = true;
    NetEnvironment env = Env();
    env.log_error = [&](std::string_view text) { log.WriteLog(target, text, LogKind::kError); };
    HttpClient client(env);
    sockets_.fail_startup = true;
    EXPECT_EQ(client.NetStartup(), 1);
    // Clears the start-up failure; otherwise the refused connect below would already stop at
    // OpenStream and log another text.
    sockets_ = FaultySockets();
    EXPECT_EQ(client.HttpConnect("999.1.1.1", 80), -1);
    EXPECT_EQ(client.HttpConnect("127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()), 80),
              -1);
    if (!on) {
      EXPECT_FALSE(platform::FileExists(target.path));
      EXPECT_FALSE(log.errors_logged());
      continue;
    }
    // Built from the same number as the fixed clock, so all three lines carry one known time. Each
    // line ends in CR LF.
    const std::string stamp = platform::FormatDateTime(806681585);
    EXPECT_EQ(FileText(target.path),
              stamp + " ERROR  Couldn't load Windows Sockets DLL.\r\n" + stamp +
                  " ERROR  Could not get IP address.  Host 999.1.1.1\r\n" + stamp +
                  " ERROR  111 Error connecting socket.  Host 127.0.0.1\r\n");
    EXPECT_TRUE(log.errors_logged());
  }
}

}  // namespace
}  // namespace vabix
