// Every fetch path against servers on 127.0.0.1 that fail in the ways the
// network does: each failure ends within seconds of the time-out, is
// logged, keeps only what arrived, and the run goes on.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "core/monitor/monitor.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/search/search_runner.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/app_fixture.h"
#include "support/loopback_engine.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "xbase/table.h"

namespace vabix::test {
namespace {

enum class Fault {
  kRefuse,        // nobody listens
  kResetInHead,   // part of the head, then a reset
  kResetInBody,   // the head and part of the page, then a reset
  kSilent,        // accepts, reads the request and says nothing
  kTrickle,       // one byte per 100 ms, without end
  kLongStatus,    // a status line of 100 KB
  kEndlessHead,   // header lines without the blank line, then close
  kHugeBody,      // a page of several MB
  kHalfHandshake  // the start of a TLS server hello, then close
};

constexpr char kHead[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

// A server on 127.0.0.1 that answers every connection with one fault, on a
// thread of its own; it stops when destroyed or when its time is up.
class FaultServer {
 public:
  // The page's one link (to `tag`) comes first, so a cut page still holds it.
  FaultServer(Fault fault, const std::string& tag)
      : fault_(fault), link_("<a href=http://h.example/got-" + tag + ">Got</a>") {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(listen(listen_fd_, 4), 0);
    EXPECT_EQ(getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FaultServer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  std::string HostText() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  bool Stopping() const { return stop_ || std::chrono::steady_clock::now() > deadline_; }
  // Waits up to `ms`, false when the server must stop.
  bool Pause(int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      if (Stopping()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !Stopping();
  }
  static bool Send(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  static void Reset(int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  // Reads until the request's blank line (or a TLS hello's first bytes).
  void ReadRequest(int fd) {
    timeval tv{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string request;
    char buffer[4096];
    while (!Stopping()) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) return;
      if (n < 0) continue;
      request.append(buffer, static_cast<size_t>(n));
      if (fault_ == Fault::kHalfHandshake || request.find("\n\n") != std::string::npos) return;
    }
  }

  void Run() {
    timeval tv{0, 50000};
    setsockopt(listen_fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (!Stopping()) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ReadRequest(fd);
      Serve(fd);
      close(fd);
    }
  }

  void Serve(int fd) {
    switch (fault_) {
      case Fault::kRefuse:
        break;
      case Fault::kResetInHead:
        Send(fd, "HTTP/1.0 200 OK\r\nContent-Ty");
        Pause(200);
        Reset(fd);
        break;
      case Fault::kResetInBody:
        Send(fd, std::string(kHead) + link_ + "<a href=http://h.example/lost>Lo");
        Pause(200);
        Reset(fd);
        break;
      case Fault::kSilent:
        while (Pause(50)) {
        }
        break;
      case Fault::kTrickle: {
        const std::string answer = std::string(kHead) + "<p>" + std::string(1000, 'x') + link_;
        for (size_t i = 0; i < answer.size() && Send(fd, answer.substr(i, 1)) && Pause(100); ++i) {
        }
        break;
      }
      case Fault::kLongStatus:
        Send(fd, "HTTP/1.0 200 " + std::string(100 * 1024, 'x') + "\r\n\r\n<p>none");
        break;
      case Fault::kEndlessHead:
        Send(fd, "HTTP/1.0 200 OK\r\nX-One: 1\r\nX-Two: 2");
        break;
      case Fault::kHugeBody: {
        Send(fd, std::string(kHead) + link_);
        const std::string filler(64 * 1024, 'y');
        for (int i = 0; i < 48 && Send(fd, filler); ++i) {
        }
        break;
      }
      case Fault::kHalfHandshake:
        // A handshake record's header and the first bytes of a server hello.
        Send(fd, std::string("\x16\x03\x03\x00\x4a\x02\x00\x00\x46\x03\x03", 11));
        break;
    }
  }

  Fault fault_;
  std::string link_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  // Only for a hang: every server of the test is made at its start, and the
  // last is used many time-outs later, longer still on a slow machine.
  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::thread thread_;
};

enum class Path { kSearch, kRedirect, kMonitor };

constexpr int kTimeoutSeconds = 1;

class NetworkFaultTest : public ::testing::Test {
 protected:
  NetworkFaultTest()
      : engine_([this](const std::string& request) {
          const std::string path = RequestPath(request);
          if (path.rfind("/hop/", 0) == 0) {
            return "HTTP/1.0 302 Found\r\nLocation: " + path.substr(5) + "\r\n\r\n";
          }
          return HtmlAnswer("<a href=http://h.example" + path + ">Next</a>");
        }) {
    f_.MarkInstalled();
    doc_ = f_.MakeDocument("Run", "Run");
    EXPECT_TRUE(platform::WriteProfileString(doc_, "View", "ErrLog", "1").ok());
    EXPECT_TRUE(platform::WriteProfileString(f_.ini(), "Options", "TimeoutSeconds",
                                             std::to_string(kTimeoutSeconds))
                    .ok());
    EXPECT_TRUE(platform::WriteProfileString(f_.ini(), "Options", "MaxPageMegabytes", "1").ok());
  }

  std::vector<std::string> ErrorLines() {
    std::vector<std::string> errors;
    for (const std::string& line : test::LogLines(f_.app->doc().GetLogFilePath())) {
      if (line.rfind("ERROR  ", 0) == 0) errors.push_back(line.substr(7));
    }
    return errors;
  }
  std::vector<std::string> TitlesOf(const std::string& search) {
    std::vector<std::string> titles;
    ResultCursor c = f_.app->doc().results_table()->NewCursor();
    c.SelectRecordOrder();
    if (c.Top()) {
      do {
        if (c.FieldText(ResultField::kSearch) == search) {
          titles.push_back(c.FieldText(ResultField::kTitle));
        }
      } while (c.Skip());
    }
    return titles;
  }

  AppFixture f_;
  // The fixed page file lies in the private folder under TMPDIR: each test
  // has its own.
  test::ScopedEnv tmpdir_{"TMPDIR", f_.folder.path()};
  LoopbackEngine engine_;
  std::string doc_;
};

TEST_F(NetworkFaultTest, EveryFetchPathSurvivesEveryFault) {
  struct Case {
    Fault fault;
    Path path;
    const char* name;
    // An ERROR line holding this text is logged.
    const char* error;
    // The links the faulty answer may leave (what arrived); `must` ones
    // have to be stored.
    std::vector<std::string> may;
    bool must = false;
  };
  const char* kNone = "No valid URLs found";
  const std::vector<std::string> got = {"Got"};
  const Case cases[] = {
      {Fault::kRefuse, Path::kSearch, "refused", "Error connecting socket", {}},
      {Fault::kResetInHead, Path::kSearch, "reset in head", "Error occurred during recv()", {}},
      {Fault::kResetInBody, Path::kSearch, "reset in body", "Error occurred during recv()", got},
      {Fault::kSilent, Path::kSearch, "silent", "Error occurred during recv()", {}},
      {Fault::kTrickle, Path::kSearch, "trickle", "did not arrive within the time-out", {}},
      {Fault::kLongStatus, Path::kSearch, "long status", kNone, {}},
      {Fault::kEndlessHead, Path::kSearch, "endless head", kNone, {}},
      {Fault::kHugeBody, Path::kSearch, "huge body", "Page cut at 1 MB", got, true},
      {Fault::kHalfHandshake, Path::kSearch, "half handshake", "TLS handshake with", {}},
      {Fault::kRefuse, Path::kRedirect, "refused hop", "Error connecting socket", {}},
      {Fault::kResetInHead, Path::kRedirect, "reset hop", "Error occurred during recv()", {}},
      {Fault::kResetInBody, Path::kRedirect, "reset body hop", "Error occurred during recv()", got},
      {Fault::kSilent, Path::kRedirect, "silent hop", "Error occurred during recv()", {}},
      {Fault::kTrickle, Path::kRedirect, "trickle hop", "did not arrive within the time-out", {}},
      {Fault::kLongStatus, Path::kRedirect, "long status hop", kNone, {}},
      {Fault::kEndlessHead, Path::kRedirect, "endless head hop", kNone, {}},
      {Fault::kHugeBody, Path::kRedirect, "huge body hop", "Page cut at 1 MB", got, true},
      {Fault::kHalfHandshake, Path::kRedirect, "half handshake hop", "TLS handshake with", {}},
      {Fault::kRefuse, Path::kMonitor, "refused check", "Watching: Could not connect", {}},
      {Fault::kResetInHead, Path::kMonitor, "reset check", "Error occurred during recv()", {}},
      {Fault::kResetInBody, Path::kMonitor, "reset body check", "Error occurred during recv()", {}},
      {Fault::kSilent, Path::kMonitor, "silent check", "Error occurred during recv()", {}},
      {Fault::kTrickle, Path::kMonitor, "trickle check", "did not arrive within the time-out", {}},
      {Fault::kLongStatus, Path::kMonitor, "long status check", "Result not monitored", {}},
      {Fault::kEndlessHead, Path::kMonitor, "endless head check", "Result not monitored", {}},
      {Fault::kHugeBody, Path::kMonitor, "huge body check", "Page cut at 1 MB", {}},
      {Fault::kHalfHandshake, Path::kMonitor, "half handshake check", "TLS handshake with", {}},
  };

  // One subject: a search per case, each followed by a sound one.
  std::vector<std::unique_ptr<FaultServer>> servers;
  std::vector<std::string> urls;
  std::string sections;
  int number = 0;
  const auto add = [&](const std::string& title, const std::string& keys) {
    sections += "[" + std::to_string(++number) + "]\r\nTitle=" + title + "\r\n" + keys;
  };
  for (const Case& c : cases) {
    servers.push_back(std::make_unique<FaultServer>(c.fault, std::to_string(number)));
    const std::string host = c.fault == Fault::kRefuse
                                 ? "127.0.0.1:" + std::to_string(UnusedLoopbackPort())
                                 : servers.back()->HostText();
    const std::string scheme = c.fault == Fault::kHalfHandshake ? "https" : "http";
    urls.push_back(scheme + "://" + host + "/page");
    std::string keys = "Type=GET\r\n";
    if (c.path == Path::kRedirect) {
      keys += "Server=" + engine_.HostText() + "\r\nURL=/hop/" + urls.back() + "\r\n";
    } else {
      keys += "Server=" + host + "\r\nScheme=" + scheme + "\r\nURL=/page\r\n";
    }
    add(c.name, keys);
    add(std::string("after ") + c.name, "Server=" + engine_.HostText() +
                                            "\r\nType=GET\r\nURL=/next" + std::to_string(number) +
                                            "\r\n");
  }
  f_.WriteSubject("Run", "NEWS1.SSS", "[Header]\r\nTitle=News\r\n" + sections);
  ASSERT_EQ(f_.app->doc().OnOpenDocument(doc_), 1);
  SearchRunner& runner = f_.app->search_runner();
  const auto& searches = f_.app->doc().subjects()[0]->searches();
  ASSERT_EQ(searches.size(), 2 * std::size(cases));

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    CSearch& fault_search = *searches[2 * i];
    CSearch& next_search = *searches[2 * i + 1];
    (void)platform::RemoveFile(f_.app->doc().GetLogFilePath()).ok();

    const auto start = std::chrono::steady_clock::now();
    if (c.path == Path::kMonitor) {
      EXPECT_NE(CheckMonitoredUrl(*f_.app, runner.fetcher(), urls[i], 0), MonitorOutcome::kNewer);
    } else {
      (void)runner.RunSearch(fault_search);
      const std::vector<std::string> titles = TitlesOf(fault_search.title());
      for (const std::string& title : titles) {
        EXPECT_NE(std::find(c.may.begin(), c.may.end(), title), c.may.end()) << title;
      }
      if (c.must) {
        EXPECT_EQ(titles, c.may);
      }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // One time-out, and room for a slow, loaded machine (a sanitized build
    // beside other jobs took past 3 s): a fault that held the fetch at the
    // server's pace (the trickle would take minutes) or for the 60-second
    // default is far past it.
    EXPECT_LT(elapsed, std::chrono::seconds(kTimeoutSeconds + 5));

    const std::vector<std::string> errors = ErrorLines();
    bool logged = false;
    for (const std::string& line : errors) {
      logged = logged || line.find(c.error) != std::string::npos;
    }
    EXPECT_TRUE(logged) << ::testing::PrintToString(errors);

    // The run goes on: the next search is fetched and harvested.
    EXPECT_EQ(runner.RunSearch(next_search), 0);
    EXPECT_EQ(TitlesOf(next_search.title()), std::vector<std::string>{"Next"});
  }

  std::vector<std::string> problems;
  EXPECT_TRUE(f_.app->doc().results_table()->table()->Check(&problems).ok())
      << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace vabix::test
