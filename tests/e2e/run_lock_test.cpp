// Two scheduled runs of one document at once: the real program, twice,
// without a display, against a search engine on 127.0.0.1 that holds the
// first run's answer until the test lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "core/app/agent_app.h"
#include "core/app/main_frame.h"
#include "core/document/is_doc.h"
#include "e2e/run_program.h"
#include "platform/profile.h"
#include "support/loopback_engine.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"
#include "xbase/table.h"

namespace vabix {
namespace {

// Polls `done` every 5 ms for up to 30 seconds, a bound that only catches a
// hang.
bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class RunLockTest : public ::testing::Test {
 protected:
  RunLockTest()
      : engine_([this](const std::string&) {
          // The first run's answer waits until the test releases it, however
          // long the second run takes on a slow machine (WaitFor's bound is
          // for a hang); every answer has a link of its own.
          const int n = ++answers_;
          if (n == 1) WaitFor([this] { return released_.load(); });
          return test::HtmlAnswer("<a href=http://n.example/" + std::to_string(n) + ">News " +
                                  std::to_string(n) + "</a>");
        }) {}
  // A test that ended early lets the first answer go, so the engine stops
  // at once.
  ~RunLockTest() override { released_ = true; }

  void SetUp() override {
    const char* bin = std::getenv("VABIX_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "VABIX_BIN_DIR names the folder of the vabix binary";
    program_ = std::string(bin) + "/vabix";
    dir_ = folder_.MakeFolder("Daily.DIR");
    folder_.Write("Daily.DIR/News1.SSS",
                  "[Header]\r\nTitle=News\r\n[1]\r\nTitle=Headlines\r\n"
                  "Server=" +
                      engine_.HostText() + "\r\nType=GET\r\nURL=/news\r\n");
    doc_ = folder_.Write("Daily.NUT", "[VABIX]\r\nVersion=1.1\r\nTitle=Daily\r\nDir=" + dir_ +
                                          "\r\n[U]\r\nDelayOn=0\r\n");
    ASSERT_TRUE(platform::WriteProfileString(ini(), "vabix", "Install", "1").ok());
  }

  std::string ini() const { return folder_.File("vabix.INI"); }
  std::map<std::string, std::string> Env() const {
    return {{"VABIX_PROGRAM_PATH", folder_.File("vabix")},
            {"TMPDIR", folder_.path()},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}};
  }
  std::vector<std::string> Args() const { return {"--headless", doc_, "/U", "/E"}; }
  // A scheduled run started now, holding the lock once its request has come.
  std::unique_ptr<test::StartedProgram> StartFirstRun() {
    auto run = std::make_unique<test::StartedProgram>(program_, Args(), folder_.path(), Env());
    EXPECT_TRUE(WaitFor([this] { return engine_.Requests().size() == 1; }));
    return run;
  }
  // How the second copy names the first.
  std::string OtherCopy(const test::StartedProgram& run) const {
    return "another copy of the program (process " + std::to_string(run.pid()) + ", " + program_ +
           ")";
  }
  uint32_t StoredResults() {
    xbase::Options read_only;
    read_only.read_only = true;
    std::unique_ptr<xbase::Table> table;
    EXPECT_TRUE(xbase::Table::Open(dir_ + "/Daily.DBF", read_only, &table).ok());
    return table != nullptr ? table->RecordCount() : 0;
  }

  test::TempFolder folder_;
  std::atomic<int> answers_{0};
  std::atomic<bool> released_{false};
  test::LoopbackEngine engine_;
  std::string program_;
  std::string dir_;
  std::string doc_;
};

TEST_F(RunLockTest, ASecondRunWaitsForTheFirstThenRuns) {
  std::unique_ptr<test::StartedProgram> first = StartFirstRun();
  test::StartedProgram second(program_, Args(), folder_.path(), Env());
  const std::string waiting = "Waiting for " + OtherCopy(*first) + " to finish searching " + doc_ +
                              " (at most 600 seconds)\n";
  ASSERT_TRUE(WaitFor([&] { return second.ErrSoFar().find(waiting) != std::string::npos; }))
      << second.ErrSoFar();
  EXPECT_EQ(engine_.Requests().size(), 1u);

  released_ = true;
  const test::ProgramRun one = first->Finish();
  const test::ProgramRun two = second.Finish();
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(two.exit_code, 0) << two.err;
  EXPECT_EQ(two.err, waiting);
  EXPECT_EQ(engine_.Requests().size(), 2u);
  EXPECT_EQ(StoredResults(), 2u);
}

TEST_F(RunLockTest, AfterLockWaitSecondsTheSecondRunGivesUpWithExitCode3) {
  ASSERT_TRUE(platform::WriteProfileString(ini(), "Options", "LockWaitSeconds", "1").ok());
  std::unique_ptr<test::StartedProgram> first = StartFirstRun();
  const test::ProgramRun two = test::RunProgram(program_, Args(), folder_.path(), Env());
  EXPECT_EQ(two.exit_code, 3) << two.err;
  EXPECT_EQ(two.err, "Waiting for " + OtherCopy(*first) + " to finish searching " + doc_ +
                         " (at most 1 second)\n"
                         "Error: " +
                         doc_ + " is being searched by " + OtherCopy(*first) +
                         "; the unattended run gave up after waiting 1 second ([Options] "
                         "LockWaitSeconds).\n");
  EXPECT_EQ(engine_.Requests().size(), 1u);

  released_ = true;
  const test::ProgramRun one = first->Finish();
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(StoredResults(), 1u);
}

TEST_F(RunLockTest, ARunThatWasKilledBlocksNobody) {
  std::unique_ptr<test::StartedProgram> first = StartFirstRun();
  first->Kill();
  released_ = true;
  // The lock file still names the killed copy; the default wait of ten
  // minutes would outlast the test.
  const test::ProgramRun two = test::RunProgram(program_, Args(), folder_.path(), Env());
  EXPECT_EQ(two.exit_code, 0) << two.err;
  EXPECT_EQ(two.err, "");
  EXPECT_EQ(engine_.Requests().size(), 2u);
  EXPECT_EQ(StoredResults(), 1u);
}

TEST_F(RunLockTest, AHeadlessRunBesideAnOpenWindowShowsThereAfterTheReload) {
  // The window: the program's core with a scripted screen, holding the
  // document open in this process.
  test::ScriptedUi ui;
  CAgentApp window(ui, folder_.File("vabix"));
  ASSERT_TRUE(window.InitInstance({doc_}));
  ASSERT_TRUE(window.doc().loaded());
  ASSERT_TRUE(ui.boxes().empty()) << ui.BoxLines()[0];
  EXPECT_EQ(window.results_pane().size(), 0u);

  released_ = true;
  const test::ProgramRun run = test::RunProgram(program_, Args(), folder_.path(), Env());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(engine_.Requests().size(), 1u);

  OnMainWindowActivated(window);
  ASSERT_EQ(window.results_pane().size(), 1u);
  EXPECT_EQ(window.results_pane().Text(0), "News 1");
}

}  // namespace
}  // namespace vabix
