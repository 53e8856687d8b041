// The unattended cycle as a scheduled job runs it: the real program without
// a display, against a search engine on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "e2e/run_program.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/loopback_engine.h"
#include "support/recording_script.h"
#include "support/temp_folder.h"
#include "xbase/table.h"

namespace vabix {
namespace {

TEST(UnattendedRunTest, HeadlessRunWritesThePageAndStartsTheProgramsOfU) {
  const char* bin = std::getenv("VABIX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  test::TempFolder folder;
  test::LoopbackEngine engine([](const std::string& request) {
    const std::string path = test::RequestPath(request);
    if (path == "/news") {
      return test::HtmlAnswer(
          "<a href=http://n.example/1>First news</a>"
          "<a href=\"http://n.example/2\">Second news</a>");
    }
    return test::HtmlAnswer("<A HREF=http://s.example/1>Sport</A>");
  });
  const std::string server = "Server=" + engine.HostText() + "\r\nType=GET\r\n";
  const std::string dir = folder.MakeFolder("My Daily.DIR");
  folder.Write("My Daily.DIR/News1.SSS",
               "[Header]\r\nTitle=News\r\n[1]\r\nTitle=Headlines\r\n" + server + "URL=/news\r\n");
  folder.Write("My Daily.DIR/Sport1.SSS",
               "[Header]\r\nTitle=Sport\r\n[1]\r\nTitle=Scores\r\n" + server + "URL=/sport\r\n");
  auto script = [&](const std::string& name) {
    return test::WriteRecordingScript(folder.File(name), folder.File(name + ".out"));
  };
  const std::string pre = script("dial");
  const std::string post = script("harvest");
  const std::string doc =
      folder.Write("My Daily.NUT", "[VABIX]\r\nVersion=1.1\r\nTitle=Daily\r\nDir=" + dir +
                                       "\r\n[U]\r\nPreRunOn=1\r\nPreRun=" + pre +
                                       " \"My Dialup\"\r\nDelaySeconds=1\r\nPostRunOn=1\r\n"
                                       "PostRun=" +
                                       post + " /I:%1 /U %f\r\n");
  ASSERT_TRUE(platform::WriteProfileString(folder.File("vabix.INI"), "vabix", "Install", "1").ok());

  const auto start = std::chrono::steady_clock::now();
  const test::ProgramRun run =
      test::RunProgram(std::string(bin) + "/vabix", {"--headless", doc, "/U", "/E"}, folder.path(),
                       {{"VABIX_PROGRAM_PATH", folder.File("vabix")},
                        {"TMPDIR", folder.path()},
                        {"DISPLAY", ""},
                        {"WAYLAND_DISPLAY", ""}},
                       20000);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_GE(elapsed, std::chrono::seconds(1));

  EXPECT_EQ(test::ReadFile(folder.File("dial.out")), "My Dialup\nEND\n");
  const std::string page_path = dir + "/CURRENT.HTM";
  // The data folder holds a blank, so the page is one argument.
  EXPECT_EQ(test::ReadFile(folder.File("harvest.out")),
            "/I:" + page_path + "\n/U\nMy Daily.NUT\nEND\n");
  // Subjects run in the order the data folder lists their files.
  std::vector<std::string> requests = engine.RequestLines();
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests, (std::vector<std::string>{"GET /news", "GET /sport"}));

  const std::string page = test::ReadFile(page_path);
  EXPECT_NE(page.find("<H2>News</H2><UL><H3>New</H3><UL>"
                      "<LI><A HREF=\"http://n.example/1\">First news</A></LI>\n"
                      "<LI><A HREF=\"http://n.example/2\">Second news</A></LI>\n</UL></UL>"
                      "<H2>Sport</H2>"),
            std::string::npos)
      << page;

  xbase::Options read_only;
  read_only.read_only = true;
  std::unique_ptr<xbase::Table> table;
  ASSERT_TRUE(xbase::Table::Open(dir + "/MyDaily.DBF", read_only, &table).ok());
  EXPECT_EQ(table->RecordCount(), 3u);
}

// A run whose results table cannot be opened would fetch every page and keep
// nothing of it: it fetches nothing, and the table's own message is the
// only one.
TEST(UnattendedRunTest, WithoutAResultsTableNothingIsFetchedAndTheExitCodeIs4) {
  const char* bin = std::getenv("VABIX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  struct Case {
    const char* name;
    const char* damaged_dbf;  // nullptr: no .DBF, and none can be made
  } cases[] = {
      {"damaged", "not a table at all"},
      {"missing and not creatable", nullptr},
  };
  for (const Case& c : cases) {
    test::TempFolder folder;
    test::LoopbackEngine engine(
        [](const std::string&) { return test::HtmlAnswer("<a href=http://n.example/1>News</a>"); });
    const std::string dir = folder.MakeFolder("Daily.DIR");
    folder.Write("Daily.DIR/News1.SSS",
                 "[Header]\r\nTitle=News\r\n[1]\r\nTitle=Headlines\r\nServer=" + engine.HostText() +
                     "\r\nType=GET\r\nURL=/news\r\n");
    const std::string dbf = dir + "/Daily.DBF";
    if (c.damaged_dbf != nullptr) {
      folder.Write("Daily.DIR/Daily.DBF", c.damaged_dbf);
    } else {
      // The index cannot be made where a folder stands in its place.
      folder.MakeFolder("Daily.DIR/Daily.CDX");
    }
    const std::string doc =
        folder.Write("Daily.NUT", "[VABIX]\r\nVersion=1.1\r\nTitle=Daily\r\nDir=" + dir +
                                      "\r\n[U]\r\nDelayOn=0\r\n");
    ASSERT_TRUE(
        platform::WriteProfileString(folder.File("vabix.INI"), "vabix", "Install", "1").ok());

    const test::ProgramRun run = test::RunProgram(std::string(bin) + "/vabix",
                                                  {"--headless", doc, "/U", "/E"}, folder.path(),
                                                  {{"VABIX_PROGRAM_PATH", folder.File("vabix")},
                                                   {"TMPDIR", folder.path()},
                                                   {"DISPLAY", ""},
                                                   {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(run.exit_code, 4) << c.name << ": " << run.err;
    // The one message is the table's: captioned "Error" for a damaged file,
    // "Error #N" with the system's error for one that cannot be made.
    const std::string message = ": Not A Valid Database\n" + dbf + "\n";
    const size_t at = run.err.find(message);
    ASSERT_NE(at, std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(at + message.size(), run.err.size()) << c.name << ": " << run.err;
    const std::string caption = run.err.substr(0, at);
    EXPECT_TRUE(c.damaged_dbf != nullptr ? caption == "Error" : caption.rfind("Error #", 0) == 0)
        << c.name << ": " << run.err;
    EXPECT_TRUE(engine.Requests().empty()) << c.name;
    if (c.damaged_dbf != nullptr) {
      EXPECT_EQ(test::ReadFile(dbf), c.damaged_dbf) << c.name;
    } else {
      EXPECT_FALSE(platform::FileExists(dbf)) << c.name;
    }
  }
}

}  // namespace
}  // namespace vabix
