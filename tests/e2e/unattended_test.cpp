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
#include "support/run_tool.h"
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
                        {"WAYLAND_DISPLAY", ""}});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_GE(elapsed, std::chrono::seconds(1));

  // Both programs are started and not waited for: the post-run one in
  // particular may still be running when the run ends.
  EXPECT_EQ(test::WaitForRecording(folder.File("dial.out")), "My Dialup\nEND\n");
  const std::string page_path = dir + "/CURRENT.HTM";
  // The data folder holds a blank, so the page is one argument.
  EXPECT_EQ(test::WaitForRecording(folder.File("harvest.out")),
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

// Whether a line of `err` begins with `start`.
bool HasLine(const std::string& err, const std::string& start) {
  return err.rfind(start, 0) == 0 || err.find("\n" + start) != std::string::npos;
}

// A run that searched but lost part of its work, or left a step of it
// undone, says what on standard error and ends with exit code 5, so cron and
// systemd see it. It still does what it can: the page is written from what
// the table holds, and the post-run program is started, except one handed a
// page that was not written.
TEST(UnattendedRunTest, ARunThatLosesWorkOrLeavesAStepUndoneEndsWithExitCode5) {
  const char* bin = std::getenv("VABIX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  enum class Fault { kTableWritesFail, kPageIsFolder, kPostRunMissing, kPreRunMissing };
  struct Case {
    const char* name;
    Fault fault;
    bool window;  // a window started with /U /E rather than --headless
  } cases[] = {
      {"table writes fail", Fault::kTableWritesFail, false},
      {"table writes fail, in a window", Fault::kTableWritesFail, true},
      {"page cannot be opened", Fault::kPageIsFolder, false},
      {"page cannot be opened, in a window", Fault::kPageIsFolder, true},
      {"post-run program missing", Fault::kPostRunMissing, false},
      {"post-run program missing, in a window", Fault::kPostRunMissing, true},
      {"pre-run program missing", Fault::kPreRunMissing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    test::LoopbackEngine engine([](const std::string&) {
      return test::HtmlAnswer("<a href=http://n.example/1>First news</a>");
    });
    const std::string dir = folder.MakeFolder("Daily.DIR");
    folder.Write("Daily.DIR/News1.SSS",
                 "[Header]\r\nTitle=News\r\n[1]\r\nTitle=Headlines\r\nServer=" + engine.HostText() +
                     "\r\nType=GET\r\nURL=/news\r\n");
    const std::string dbf = dir + "/Daily.DBF";
    const std::string page = dir + "/CURRENT.HTM";
    // Results an earlier run kept (Old once this run begins; the page
    // includes them), under a subject this run does not search.
    int code = -1;
    test::RunTool({std::string(bin) + "/vabix-dbf", "create-results", dir, "Daily.NUT"}, &code);
    ASSERT_EQ(code, 0);
    std::string rows;
    for (int i = 1; i <= 100; ++i) {
      const std::string n = std::to_string(i);
      rows += "0\t0\t0\tArchive\tOld\tKept " + n + "\thttp://k.example/" + n + "\tN\tN\tN\tN\t0\n";
    }
    test::RunTool({std::string(bin) + "/vabix-dbf", "append", dbf}, &code, rows);
    ASSERT_EQ(code, 0);
    const long long table_size = static_cast<long long>(test::ReadFile(dbf).size());

    const std::string post =
        test::WriteRecordingScript(folder.File("post"), folder.File("post.out"));
    std::string u = "DelayOn=0\r\nOld=1\r\nPostRunOn=1\r\nPostRun=" +
                    (c.fault == Fault::kPostRunMissing ? folder.File("missing") : post) +
                    " /I:%1\r\n";
    if (c.fault == Fault::kPreRunMissing)
      u += "PreRunOn=1\r\nPreRun=" + folder.File("dial") + "\r\n";
    if (c.fault == Fault::kPageIsFolder) folder.MakeFolder("Daily.DIR/CURRENT.HTM");
    const std::string doc = folder.Write(
        "Daily.NUT", "[VABIX]\r\nVersion=1.1\r\nTitle=Daily\r\nDir=" + dir + "\r\n[U]\r\n" + u);
    ASSERT_TRUE(
        platform::WriteProfileString(folder.File("vabix.INI"), "vabix", "Install", "1").ok());

    std::vector<std::string> args = {doc, "/U", "/E"};
    if (!c.window) args.insert(args.begin(), "--headless");
    // The table's file may not grow: the new link cannot be stored, while
    // the page (far smaller) can be written.
    const long long limit = c.fault == Fault::kTableWritesFail ? table_size : -1;
    const test::ProgramRun run =
        test::RunProgram(std::string(bin) + "/vabix", args, folder.path(),
                         {{"VABIX_PROGRAM_PATH", folder.File("vabix")},
                          {"TMPDIR", folder.path()},
                          {"DISPLAY", ""},
                          {"WAYLAND_DISPLAY", ""},
                          {"QT_QPA_PLATFORM", c.window ? "offscreen" : ""}},
                         30000, limit);
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_EQ(engine.RequestLines(), std::vector<std::string>{"GET /news"});

    const std::string written = platform::FileExists(page) ? test::ReadFile(page) : "";
    switch (c.fault) {
      case Fault::kTableWritesFail: {
        const std::string said = "Error: Results not stored: could not write " + dbf + " (";
        if (c.window) {
          // The box a window would show waits for nobody: its text is on
          // standard error, among the toolkit's own lines.
          EXPECT_TRUE(HasLine(run.err, said)) << run.err;
          break;
        }
        EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        break;
      }
      case Fault::kPageIsFolder:
        if (c.window) {
          // (The post-run program's line is on the status line.)
          EXPECT_TRUE(HasLine(run.err, "Couldn't open for WRITE: " + page + "\n")) << run.err;
          break;
        }
        EXPECT_EQ(run.err, "Couldn't open for WRITE: " + page +
                               "\nPost-run program not started: the output file " + page +
                               " was not written\n");
        break;
      case Fault::kPostRunMissing:
        if (!c.window) {
          EXPECT_EQ(run.err, "Post-run program not started: File not found - " +
                                 folder.File("missing") + " /I:" + page + "\n");
        }
        break;
      case Fault::kPreRunMissing:
        EXPECT_EQ(run.err,
                  "Pre-run program not started: File not found - " + folder.File("dial") + "\n");
        break;
    }
    // What the table holds is on the page: the kept results, and the new
    // link whenever it could be stored.
    if (c.fault != Fault::kPageIsFolder) {
      EXPECT_NE(written.find(">Kept 100</A>"), std::string::npos) << written;
      EXPECT_EQ(written.find(">First news</A>") != std::string::npos,
                c.fault != Fault::kTableWritesFail)
          << written;
      EXPECT_NE(written.find("</HTML>\n"), std::string::npos);
    }
    // The post-run program ran on the page whenever the page was written.
    const bool post_runs = c.fault == Fault::kTableWritesFail || c.fault == Fault::kPreRunMissing;
    EXPECT_EQ(post_runs ? test::WaitForRecording(folder.File("post.out"))
                        : std::string(platform::FileExists(folder.File("post.out")) ? "ran" : ""),
              post_runs ? "/I:" + page + "\nEND\n" : "");
  }
}

}  // namespace
}  // namespace vabix
