/*
 * Drives the HTTP client through its app-level wrappers, mostly over a loopback server, and checks
 * what the wrappers add: settings, stop request, log and status texts. The fixture opens a
 * document first, because the log and the run state belong to it. A fetch goes connect, send,
 * receive until the count is no longer positive, then close, with the answer landing in a file
 * under the fixture's folder. Two tests stand apart: one forks to compare temporary file names
 * between processes, the other runs the Options command with a dialog of its own.
 */
#include "core/net/app_net.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/app/agent_app.h"
#include "core/app/commands.h"
#include "core/document/is_doc.h"
#include "core/env/log.h"
#include "core/net/network_options.h"
#include "core/net/page_fetcher.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/app_fixture.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

using test::LoopbackServer;
using test::ServerReply;

class AppNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(f_.app->doc().OnOpenDocument(f_.MakeDocument("NEWS", "News")), 1);
  }
  std::string Out() const { return f_.folder.File("page.htm"); }

  test::AppFixture f_;
};

// A window and a scheduled run (two copies of the program, one user, one
// temporary folder) search side by side: each must receive and harvest its
// own page, so each copy downloads into a file of its own, and one copy
// keeps using the same file.
TEST(DownloadFileTest, EachCopyOfTheProgramHasItsOwn) {
  test::TempFolder folder;
  // MakeTempFileName is expected to place its file in this folder, which the prefix check below
  // confirms.
  test::ScopedEnv tmpdir("TMPDIR", folder.path());
  std::string mine;
  ASSERT_TRUE(MakeTempFileName(&mine).ok());
  std::string again;
  ASSERT_TRUE(MakeTempFileName(&again).ok());
  EXPECT_EQ(again, mine);
  EXPECT_EQ(mine.rfind(folder.path() + "/", 0), 0u) << mine;

  // The child's name has to travel back through a pipe, since memory written after the fork is not
  // shared with the parent.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves with _exit, so that it neither goes on with the remaining tests nor runs
  // destructors that belong to the parent.
  if (child == 0) {
    std::string theirs;
    const bool ok = MakeTempFileName(&theirs).ok();
    if (ok) (void)!write(pipe_ends[1], theirs.data(), theirs.size());
    _exit(ok ? 0 : 1);
  }
  // While the parent holds a write end of its own, read would never report the end of the data and
  // the loop below would hang.
  close(pipe_ends[1]);
  std::string theirs;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) theirs.append(buffer, n);
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(theirs.empty());
  EXPECT_NE(theirs, mine);
}

TEST_F(AppNetTest, FetchesThroughTheProxyOfTheProgramSettings) {
  LoopbackServer server({{ServerReply::Kind::kAnswer, "HTTP/1.0 200 OK\n\nbody"}});
  EXPECT_TRUE(platform::WriteProfileString(f_.ini(), "Proxy", "Server", "127.0.0.1").ok());
  EXPECT_TRUE(
      platform::WriteProfileString(f_.ini(), "Proxy", "Port", std::to_string(server.port())).ok());
  EXPECT_TRUE(platform::WriteProfileString(f_.ini(), "Reg", "RegEMail", "me@example.org").ok());
  EXPECT_EQ(NetStartup(*f_.app), 0);
  int s = HttpConnect(*f_.app, "far.example", 80);
  ASSERT_NE(s, -1);
  int file = HttpSendRequest(*f_.app, "http", "far.example", s, "GET", "/", "", Out());
  ASSERT_GT(file, 0);
  // The last call returns 0 when the server closes the connection, and it also closes the file.
  while (HttpReceiveChunk(*f_.app, s, file) > 0) {
  }
  HttpCloseSocket(*f_.app, s);
  NetCleanup(*f_.app);
  std::string page;
  EXPECT_TRUE(platform::ReadWholeFile(Out(), &page).ok());
  EXPECT_EQ(page, "HTTP/1.0 200 OK\n\nbody");
  EXPECT_EQ(f_.ui.status_texts(),
            std::vector<std::string>{"Using Gateway: 127.0.0.1:" + std::to_string(server.port())});
  // Thirty characters reach into the Host line: it names the target and not the proxy, and the
  // request line has no scheme or host because no gateway is set.
  EXPECT_EQ(server.Requests()[0].substr(0, 30), "GET / HTTP/1.0\nHost: far.examp");
  EXPECT_EQ(BuildUserAgent(*f_.app), "Mozilla 1.22 (compatible) Vabix Jr. 32 me@example.org");
}

TEST_F(AppNetTest, FailuresGoToTheDocumentsLog) {
  f_.app->check_marks().SetChecked(4517, true);
  // Digits and dots alone count as a dotted address, so this fails in parsing, before a lookup or
  // a socket.
  EXPECT_EQ(HttpConnect(*f_.app, "999.1.1.1", 80), -1);
  std::string log;
  EXPECT_TRUE(platform::ReadWholeFile(f_.app->doc().GetLogFilePath(), &log).ok());
  EXPECT_EQ(log, FormatLogLine(f_.clock.Now(), LogKind::kError,
                               "Could not get IP address.  Host 999.1.1.1"));
}

TEST_F(AppNetTest, StopRequestOfTheRunStateStopsTheSend) {
  LoopbackServer server({{ServerReply::Kind::kAnswer, "ok"}});
  int s = HttpConnect(*f_.app, server.HostText(), 80);
  ASSERT_NE(s, -1);
  // Set after the connect, so that the send is the step that meets the stop.
  f_.app->doc().set_search_state(SearchState::kStopRequested);
  // A stop is answered with 0 rather than -1, before the output file would be created.
  EXPECT_EQ(HttpSendRequest(*f_.app, "http", server.HostText(), s, "GET", "/", "", Out()), 0);
  HttpCloseSocket(*f_.app, s);
  EXPECT_FALSE(platform::FileExists(Out()));
}

TEST_F(AppNetTest, OptionsCommandEditsTheProgramSettings) {
  class OptionsUi : public test::ScriptedUi {
   public:
    DialogResult EditNetworkOptions(NetworkOptions& o) override {
      o.browser = "/opt/web/browser";
      return DialogResult::kOk;
    }
  } ui;
  CAgentApp app(ui, f_.folder.File("vabix"));
  EXPECT_EQ(DispatchCommand(app, cmd::kOptions), DispatchResult::kDone);
  std::string browser, email;
  EXPECT_TRUE(GetBrowserOption(app, &browser));
  EXPECT_EQ(browser, "/opt/web/browser");
  // The dialog set only the browser, so the e-mail address still counts as unset.
  EXPECT_FALSE(GetEmailOption(app, &email));
  EXPECT_EQ(platform::ReadProfileString(f_.ini(), "Options", "Browser", "", 100),
            "/opt/web/browser");
}

}  // namespace
}  // namespace vabix
