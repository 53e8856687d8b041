/*
 * Runs redirect chains against servers on the loopback address and checks what a caller can see:
 * the result, the page file, the final URL, the log lines and the requests that the servers
 * received. A server is given its replies as a list, used in order, so the list describes the
 * chain. Fetch makes the first request and then follows the redirects with the same client. The
 * log lines gather in errors_ and details_ over all fetches of a test, so a test with several
 * fetches clears them where it compares them afresh.
 */
#include "core/net/redirects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "support/loopback_server.h"
#include "support/profile_fixture.h"
#include "support/temp_folder.h"
#include "support/tls_fixtures.h"

namespace vabix {
namespace {

using test::LoopbackServer;
using test::ServerReply;

// The link in the body is one that would be harvested if a redirect's answer were left in the page
// file.
std::string Moved(int status, const std::string& location) {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\n\r\n<a href=/moved>here</a>";
}

const char kFinal[] =
    "HTTP/1.0 200 OK\r\nLast-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n\r\n<a href=x>X</a>";

class RedirectsTest : public test::ProfileFixture {
 protected:
  NetEnvironment Env() {
    NetEnvironment env;
    env.ini_path = ini_;
    env.tls = &tls_;
    // The text comes as a view, so it is copied into a string that lasts until the checks.
    env.log_error = [this](std::string_view t) { errors_.emplace_back(t); };
    env.log_detail = [this](std::string_view t) { details_.emplace_back(t); };
    return env;
  }
  std::string Out() const { return folder_.File("page.htm"); }

  // The first hop as a caller makes it, then the redirects.
  int Fetch(const HttpRequestSpec& request) {
    HttpClient client(Env());
    // -2 means that the first request itself failed and left no answer to follow.
    EXPECT_NE(FetchOnce(client, request, Out(), nullptr), -2);
    return FollowRedirects(client, request, Out(), nullptr, &final_url_);
  }
  static HttpRequestSpec Get(const LoopbackServer& server, const std::string& path) {
    HttpRequestSpec r;
    // The host text includes the server's port, so the default port of the scheme is not used.
    r.host_text = server.HostText();
    r.path = path;
    return r;
  }

  TlsLayer tls_;
  std::vector<std::string> errors_, details_;
  std::string final_url_;
};

TEST_F(RedirectsTest, PlainHttpMovesToHttps) {
  test::TestCa ca(folder_.path());
  test::TlsServer secure(ca.Issue("s", "IP:127.0.0.1"), {{test::TlsReply::Kind::kAnswer, kFinal}});
  Set("Options", "CAFile", ca.cert_path());
  const std::string target = "https://" + secure.HostText() + "/final?x=1";
  LoopbackServer plain({{ServerReply::Kind::kAnswer, Moved(301, target)}});

  EXPECT_EQ(Fetch(Get(plain, "/start")), 0);
  EXPECT_EQ(test::ReadFile(Out()), kFinal) << "the page file holds the last answer only";
  EXPECT_EQ(final_url_, target);
  ASSERT_EQ(secure.Handshakes().size(), 1u);
  EXPECT_TRUE(secure.Handshakes()[0].request.starts_with("GET /final?x=1 HTTP/1.0\n"));
  // The hop is logged as one line with the status, the URL left and the URL gone to.
  EXPECT_EQ(details_, std::vector<std::string>{"Redirect 301 from http://" + plain.HostText() +
                                               "/start to " + target});
  EXPECT_TRUE(errors_.empty());
}

TEST_F(RedirectsTest, MethodAndBodyAfterEachKindOfRedirect) {
  struct Case {
    int status;
    const char* method;
    // Compared without its line feed, it shows the method and the resolved path together.
    const char* next_line;  // the second request's first line
    bool keeps_body;
  } cases[] = {
      {303, "POST", "GET /a/x/page.html?y=2 HTTP/1.0", false},
      {302, "POST", "GET /a/x/page.html?y=2 HTTP/1.0", false},
      {301, "POST", "GET /a/x/page.html?y=2 HTTP/1.0", false},
      {307, "POST", "POST /a/x/page.html?y=2 HTTP/1.0", true},
      {308, "POST", "POST /a/x/page.html?y=2 HTTP/1.0", true},
      {302, "GET", "GET /a/x/page.html?y=2 HTTP/1.0", false},
      {303, "HEAD", "HEAD /a/x/page.html?y=2 HTTP/1.0", false},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.status) + " after " + c.method;
    details_.clear();
    // A relative Location is resolved against the request's URL.
    LoopbackServer server({{ServerReply::Kind::kAnswer, Moved(c.status, "../x/page.html?y=2")},
                           {ServerReply::Kind::kAnswer, kFinal}});
    // From /a/b/c the folder is /a/b/, ".." leads to /a/, and "x/page.html?y=2" is added to that:
    // /a/x/page.html?y=2.
    HttpRequestSpec request = Get(server, "/a/b/c");
    request.method = c.method;
    if (request.method == "POST") request.form_data = "q=1";
    EXPECT_EQ(Fetch(request), 0) << name;
    ASSERT_EQ(server.Requests().size(), 2u) << name;
    const std::string second = server.Requests()[1];
    EXPECT_EQ(second.substr(0, second.find('\n')), c.next_line) << name;
    // A body kept stands after the blank line at the end of the request. The next check makes sure
    // that a dropped body takes its length header with it.
    EXPECT_EQ(second.ends_with("\n\nq=1"), c.keeps_body) << name;
    EXPECT_EQ(second.find("Content-length") != std::string::npos, c.keeps_body) << name;
    EXPECT_EQ(final_url_, "http://" + server.HostText() + "/a/x/page.html?y=2") << name;
    EXPECT_EQ(details_.size(), 1u) << name;
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(RedirectsTest, LoopsAndTooManyHopsLeaveNothing) {
  {
    // /a leads to /b and /b back to /a. GET of /a is known from the start, so the second redirect
    // ends the chain and no third request is sent.
    LoopbackServer server({{ServerReply::Kind::kAnswer, Moved(302, "/b")},
                           {ServerReply::Kind::kAnswer, Moved(302, "/a")}});
    EXPECT_EQ(Fetch(Get(server, "/a")), -1);
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(errors_, std::vector<std::string>{"Redirect loop at http://" + server.HostText() +
                                                "/a  URL: http://" + server.HostText() + "/a"});
    EXPECT_EQ(platform::FileSize(Out()), 0);
  }
  errors_.clear();
  details_.clear();
  {
    std::vector<ServerReply> replies;
    for (int i = 1; i <= 6; ++i) {
      // The first request gets the redirect to /hop1, and the five hops get those to /hop2 up to
      // /hop6. /hop6 would be the sixth hop, so it is not requested and the last reply stays
      // unused.
      replies.push_back({ServerReply::Kind::kAnswer, Moved(307, "/hop" + std::to_string(i))});
    }
    replies.push_back({ServerReply::Kind::kAnswer, kFinal});
    LoopbackServer server(replies);
    EXPECT_EQ(Fetch(Get(server, "/")), -1);
    EXPECT_EQ(server.Requests().size(), 6u) << "the first request and five hops";
    // The refused hop writes an error line but no detail line.
    EXPECT_EQ(details_.size(), 5u);
    EXPECT_EQ(errors_, std::vector<std::string>{"Too many redirects (more than 5).  URL: http://" +
                                                server.HostText() + "/"});
    EXPECT_EQ(platform::FileSize(Out()), 0);
  }
  errors_.clear();
  {
    // Five hops are allowed.
    std::vector<ServerReply> replies;
    // One redirect fewer than above: the fifth hop requests /hop5 and gets the final page.
    for (int i = 1; i <= 5; ++i) {
      replies.push_back({ServerReply::Kind::kAnswer, Moved(302, "/hop" + std::to_string(i))});
    }
    replies.push_back({ServerReply::Kind::kAnswer, kFinal});
    LoopbackServer server(replies);
    EXPECT_EQ(Fetch(Get(server, "/")), 0);
    EXPECT_EQ(test::ReadFile(Out()), kFinal);
    EXPECT_TRUE(errors_.empty());
  }
}

TEST_F(RedirectsTest, HopThatFailsLeavesNothing) {
  LoopbackServer server(
      {{ServerReply::Kind::kAnswer,
        Moved(302, "http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/")}});
  EXPECT_EQ(Fetch(Get(server, "/")), -1);
  // The client logs the failed connection, and FollowRedirects adds no line of its own.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_[0].ends_with("Error connecting socket.  Host 127.0.0.1")) << errors_[0];
  // The file held the 302 answer before the hop was tried, so it must have been emptied.
  EXPECT_EQ(platform::FileSize(Out()), 0);
}

TEST_F(RedirectsTest, WhatIsNotFollowed) {
  // The 304 has a Location to show that the status decides, and the page without a status line has
  // one in its text to show that only a header counts.
  struct Case {
    const char* name;
    const char* follow;  // [Options] FollowRedirects; nullptr: not set
    std::string answer;
    const char* error;
  } cases[] = {
      {"switched off", "0", Moved(302, "/elsewhere"), nullptr},
      {"not a redirect", nullptr, "HTTP/1.0 304 Not Modified\r\nLocation: /x\r\n\r\n", nullptr},
      {"no Location", nullptr, "HTTP/1.0 302 Found\r\n\r\nbody", nullptr},
      {"no status line", nullptr, "<html>Location: /x</html>", nullptr},
      {"other scheme", nullptr, Moved(301, "ftp://h.example/f"),
       "Redirect to ftp://h.example/f not followed: not an http or https URL.  URL: "},
  };
  for (const Case& c : cases) {
    errors_.clear();
    // Without this the "0" of the first case would stay in the settings, and the later cases would
    // pass without testing anything.
    test::RemoveIfPresent(ini_);
    if (c.follow) Set("Options", "FollowRedirects", c.follow);
    LoopbackServer server({{ServerReply::Kind::kAnswer, c.answer}});
    EXPECT_EQ(Fetch(Get(server, "/p")), 0) << c.name;
    EXPECT_EQ(server.Requests().size(), 1u) << c.name;
    EXPECT_EQ(test::ReadFile(Out()), c.answer) << c.name << ": the answer stays as it came";
    EXPECT_EQ(final_url_, "http://" + server.HostText() + "/p") << c.name;
    if (c.error) {
      // The message ends with the URL, whose port is known only once the server runs, so it is
      // added here.
      EXPECT_EQ(errors_, std::vector<std::string>{c.error + final_url_}) << c.name;
    } else {
      EXPECT_TRUE(errors_.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace vabix
