/*
 * Runs the application's start-up against a scripted Ui and a temporary folder, then checks what
 * it showed, wrote and posted. Tests that call MarkInstalled start without the first-start offer,
 * so the boxes they look at come from the step under test. The unattended tests either replace the
 * unattended_run hook with a counter, which ends start-up where the run would begin, or keep the
 * application's own hook and let a real run wait, delay and search. InitInstance returns only when
 * such a run is over, so whatever has to happen in the middle of it is done from the pump hook.
 */
#include "core/app/agent_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "core/app/commands.h"
#include "core/app/main_frame.h"
#include "core/document/is_doc.h"
#include "core/env/command_ids.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/results/results_pane.h"
#include "platform/files.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "support/app_fixture.h"
#include "support/fault_env.h"
#include "support/results_test_util.h"

namespace vabix {
namespace {

constexpr char kWelcome[] =
    "We highly recommend that you use the Walk Through if this is the first time you have used "
    "the program.  The Walk Through will help you create a search for the first time.";
constexpr char kNote[] = "You must include a valid file with the /U option";

TEST(AgentAppTest, FirstStartOffersTheWalkThroughAndWritesInstall) {
  test::AppFixture f;
  int walk_throughs = 0;
  f.app->hooks().start_walk_through = [&] { ++walk_throughs; };
  ASSERT_TRUE(f.app->InitInstance({}));

  ASSERT_EQ(f.ui.boxes().size(), 1u);
  const MessageBoxRequest& offer = f.ui.boxes()[0];
  EXPECT_EQ(offer.caption, "Vabix");
  EXPECT_EQ(offer.text, kWelcome);
  EXPECT_EQ(offer.buttons, MsgButtons::kYesNo);
  EXPECT_EQ(offer.default_button, 0);
  EXPECT_EQ(offer.button_labels,
            (std::vector<std::string>{"&Walk Me Through", "&Don't Walk Me Through"}));
  // No answer was queued, and the scripted Ui then answers Yes. That sets the mode to 1, and as
  // the run is attended FirstStart goes on to call the hook.
  EXPECT_EQ(f.app->walk_through_mode(), 1);
  EXPECT_EQ(walk_throughs, 1);
  // The start time as decimal text. What matters to the next start is only that it does not read
  // as 0.
  EXPECT_EQ(platform::ReadProfileString(f.ini(), "vabix", "Install", "", 20), "806680985");
  EXPECT_FALSE(f.app->unattended());
  EXPECT_FALSE(f.app->exit_when_done());
  EXPECT_FALSE(f.app->doc().loaded());
  EXPECT_EQ(f.ui.titles(), (std::vector<std::string>{"Untitled"}));

  // The second start offers nothing.
  test::ScriptedUi second_ui;
  // The same program path leads to the same settings file, where Install is now set. The
  // walk-through mode is not carried over: the new application has it at 0.
  CAgentApp second(second_ui, f.app->program_path());
  ASSERT_TRUE(second.InitInstance({}));
  EXPECT_TRUE(second_ui.boxes().empty());
  EXPECT_EQ(second.walk_through_mode(), 0);
}

TEST(AgentAppTest, DecliningTheOfferStillRecordsTheFirstStart) {
  test::AppFixture f;
  int walk_throughs = 0;
  f.app->hooks().start_walk_through = [&] { ++walk_throughs; };
  f.ui.QueueAnswer(MsgAnswer::kNo);
  ASSERT_TRUE(f.app->InitInstance({}));
  // Only a Yes sets the mode, and without it the hook is not called. Install is written after
  // either answer, so a user who declined is not asked again.
  EXPECT_EQ(f.app->walk_through_mode(), 0);
  EXPECT_EQ(walk_throughs, 0);
  EXPECT_EQ(platform::ReadProfileInt(f.ini(), "vabix", "Install", 0), 806680985);
}

TEST(AgentAppTest, InstallReadingZeroCountsAsFirstStart) {
  test::AppFixture f;
  // FirstStart reads Install as a number with 0 as the default, so a stored "0" looks the same as
  // a missing key.
  EXPECT_TRUE(platform::WriteProfileString(f.ini(), "vabix", "Install", "0").ok());
  ASSERT_TRUE(f.app->InitInstance({}));
  EXPECT_EQ(f.ui.CountBoxes("Vabix", kWelcome), 1);
}

// Without /E the program then runs as usual; with /E it ends, as a
// scheduled run must.
TEST(AgentAppTest, UnattendedWithoutADocumentShowsTheNote) {
  for (const bool exit_when_done : {false, true}) {
    SCOPED_TRACE(exit_when_done ? "/U /E" : "/U");
    test::AppFixture f;
    int runs = 0;
    int walk_throughs = 0;
    f.app->hooks().unattended_run = [&] { ++runs; };
    f.app->hooks().start_walk_through = [&] { ++walk_throughs; };
    // No such file exists, so the document stays unloaded and InitInstance shows the note instead
    // of calling the unattended_run hook.
    std::vector<std::string> args = {"/U", f.folder.File("missing.NUT")};
    if (exit_when_done) args.push_back("/E");
    ASSERT_TRUE(f.app->InitInstance(args));
    EXPECT_TRUE(f.app->unattended());
    EXPECT_EQ(runs, 0);
    // The offer comes on the first start also with /U; the walk-through not.
    EXPECT_EQ(f.ui.CountBoxes("Vabix", kWelcome), 1);
    EXPECT_EQ(walk_throughs, 0);
    EXPECT_EQ(f.ui.CountBoxes("Note", kNote), 1);
    // The named document is opened first, then comes the offer, then the note, so the note is the
    // last box.
    EXPECT_EQ(f.ui.boxes().back().text, kNote);
    // InitInstance returns true with /E as well; it is the posted exit command that ends the
    // program.
    EXPECT_EQ(f.ui.posted_commands(),
              exit_when_done ? std::vector<int>{cmd::kExit} : std::vector<int>{});
  }
}

TEST(AgentAppTest, UnattendedWithALoadedDocumentStartsTheRun) {
  test::AppFixture f;
  f.MarkInstalled();
  const std::string doc = f.MakeDocument("News", "News");
  int runs = 0;
  // Takes the place of the application's own hook, so the start is counted but no lock is taken
  // and nothing is searched. The document must be loaded by the time of the call.
  f.app->hooks().unattended_run = [&] {
    EXPECT_TRUE(f.app->doc().loaded());
    ++runs;
  };
  ASSERT_TRUE(f.app->InitInstance({doc, "/U", "/E"}));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(f.app->exit_when_done());
  EXPECT_EQ(f.app->command_line_name(), doc);
  EXPECT_EQ(f.ui.CountBoxes("Note", kNote), 0);
}

TEST(AgentAppTest, TheUnattendedRunWaitsWhileAnotherCopySearches) {
  struct Case {
    const char* name;
    // Written to LockWaitSeconds. With 0 the run gives up without showing the waiting text.
    int wait_seconds;
    // Done on the third pump of the wait.
    std::function<void(test::AppFixture&, platform::LockFile&)> meanwhile;
    // Whether the search runs to its end, seen by the "Search Completed" status text.
    bool runs;
    // Whether the wait ran out, which sets the flag and shows the error box. A wait ended by Stop
    // Search does neither.
    bool gives_up;
  } cases[] = {
      {"the other copy finishes", 5,
       [](test::AppFixture&, platform::LockFile& other) { other.Unlock(); }, true, false},
      // The wait is part of the run: the window stays, with its document.
      {"the window closes, or opens another document", 5,
       [](test::AppFixture& f, platform::LockFile& other) {
         // The run state is Searching during the wait, so the close and the open are both refused
         // with a warning, and the run goes on with its own document.
         EXPECT_FALSE(CloseMainFrame(*f.app));
         EXPECT_EQ(
             f.ui.CountBoxes("Warning", "Still searching.  Please stop search before closing."), 1);
         EXPECT_EQ(f.app->doc().OnOpenDocument(f.MakeDocument("Other", "Other")), 0);
         EXPECT_EQ(f.ui.CountBoxes("Warning", "Still searching.  Please stop search first."), 1);
         // With the lock free the wait succeeds, which shows that the refused requests did not
         // disturb the run.
         other.Unlock();
       },
       true, false},
      {"Stop Search", 5,
       [](test::AppFixture& f, platform::LockFile&) {
         EXPECT_FALSE(IsCommandEnabled(*f.app, cmd::kSearchAllSubjects));
         // The wait then fails as it does on a time-out. RunUnattendedWhenFree tells the two apart
         // by asking for the stop request first, so no error box appears.
         EXPECT_EQ(DispatchCommand(*f.app, cmd::kStopSearch), DispatchResult::kDone);
       },
       false, false},
      {"the wait runs out", 0, nullptr, false, true},
  };
  for (const Case& c : cases) {
    test::AppFixture f;
    f.MarkInstalled();
    const std::string doc = f.MakeDocument("News", "News");
    // Turns the delay off, so a run that gets the lock searches at once.
    ASSERT_TRUE(platform::WriteProfileString(doc, "U", "DelayOn", "0").ok());
    ASSERT_TRUE(platform::WriteProfileString(f.ini(), "Options", "LockWaitSeconds",
                                             std::to_string(c.wait_seconds))
                    .ok());
    // Stands in for the other copy. It is held by this same process, so the messages name the
    // test's own process id and executable.
    platform::LockFile other(f.folder.File("News.DIR/News.LCK"));
    ASSERT_TRUE(other.TryLock().ok());
    f.ui.SetPumpHook([&](int pump) {
      // The time-out case has no step to do, and calling an empty std::function would throw.
      if (pump == 3 && c.meanwhile) c.meanwhile(f, other);
    });
    ASSERT_TRUE(f.app->InitInstance({doc, "/U"})) << c.name;
    const std::vector<std::string>& texts = f.ui.status_texts();
    // The text can say 5 seconds for all cases, since those that wait at all use 5.
    const bool waited =
        std::find(texts.begin(), texts.end(),
                  "Waiting for another copy of the program (process " + std::to_string(getpid()) +
                      ", " + platform::ExecutablePath() + ") to finish searching " + doc +
                      " (at most 5 seconds)") != texts.end();
    EXPECT_EQ(waited, c.wait_seconds > 0) << c.name;
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Search Completed") != texts.end(), c.runs)
        << c.name;
    EXPECT_EQ(f.app->unattended_run_gave_up(), c.gives_up) << c.name;
    EXPECT_EQ(
        f.ui.CountBoxes("Error", doc +
                                     " is being searched by another copy of the program "
                                     "(process " +
                                     std::to_string(getpid()) + ", " + platform::ExecutablePath() +
                                     "); the unattended run gave up after waiting 0 "
                                     "seconds ([Options] LockWaitSeconds)."),
        c.gives_up ? 1 : 0)
        << c.name;
    // Whatever ended the wait, the window is idle again and holds no lock.
    EXPECT_EQ(f.app->search_state(), SearchState::kIdle) << c.name;
    EXPECT_TRUE(f.app->doc().loaded()) << c.name;
    // In the stopped and timed-out cases the test still holds the lock. Once it is freed, the try
    // below can fail only if the application kept the lock for itself.
    other.Unlock();
    platform::LockFile next(other.path());
    EXPECT_TRUE(next.TryLock().ok()) << c.name;
  }
}

TEST(AgentAppTest, StopDuringTheUnattendedDelaySearchesNothing) {
  for (const bool exit_when_done : {false, true}) {
    test::AppFixture f;
    f.MarkInstalled();
    const std::string doc = f.MakeDocument("News", "News");
    ASSERT_TRUE(platform::WriteProfileString(doc, "U", "DelaySeconds", "5").ok());
    // Nobody else holds the lock here, so the third pump falls in the delay and not in a wait for
    // the lock.
    f.ui.SetPumpHook([&](int pump) {
      if (pump != 3) return;
      // The delay counts as part of the run, so the window still refuses to close. Stop Search
      // then ends the delay, and the search is not started.
      EXPECT_FALSE(CloseMainFrame(*f.app));
      EXPECT_EQ(DispatchCommand(*f.app, cmd::kStopSearch), DispatchResult::kDone);
    });
    std::vector<std::string> args = {doc, "/U"};
    if (exit_when_done) args.push_back("/E");
    ASSERT_TRUE(f.app->InitInstance(args)) << exit_when_done;
    const std::vector<std::string>& texts = f.ui.status_texts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Search Completed"), texts.end());
    EXPECT_EQ(texts.back(), "Unattended run stopped before its search began");
    EXPECT_EQ(f.app->search_state(), SearchState::kIdle);
    EXPECT_FALSE(f.app->unattended_run_gave_up());
    // With /E the program ends, and the lock goes with it.
    EXPECT_EQ(f.ui.posted_commands(),
              exit_when_done ? std::vector<int>{cmd::kExit} : std::vector<int>{});
    platform::LockFile next(f.folder.File("News.DIR/News.LCK"));
    // With /E the stopped run posts the exit but keeps the lock, so another copy cannot take it
    // yet. Without /E it is released before InitInstance returns.
    EXPECT_EQ(next.TryLock().ok(), !exit_when_done);
    // The destructor drops the search runner and the lock with it. In the round without /E `next`
    // already holds the lock, and trying again is expected to succeed too.
    f.app.reset();
    EXPECT_TRUE(next.TryLock().ok());
  }
}

TEST(AgentAppTest, AnUnattendedRunWithoutItsResultsTableStartsNothing) {
  test::AppFixture f;
  f.MarkInstalled();
  const std::string doc = f.MakeDocument("News", "News");
  ASSERT_TRUE(platform::WriteProfileString(doc, "U", "DelayOn", "0").ok());
  // Not a readable table, so opening the document leaves the table neither open nor in use
  // elsewhere. On that condition RunUnattendedWhenFree returns before it sets the run state or
  // tries the lock.
  const std::string dbf = f.folder.Write("News.DIR/News.DBF", "damaged");
  ASSERT_TRUE(f.app->InitInstance({doc, "/U", "/E"}));
  EXPECT_TRUE(f.app->unattended_run_had_no_table());
  EXPECT_FALSE(f.app->unattended_run_gave_up());
  // The table's message is the only one.
  EXPECT_EQ(f.ui.BoxLines(), std::vector<std::string>{"Error: Not A Valid Database\n" + dbf});
  const std::vector<std::string>& texts = f.ui.status_texts();
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Search Completed"), texts.end());
  EXPECT_EQ(f.ui.posted_commands(), std::vector<int>{cmd::kExit});
  EXPECT_EQ(f.app->search_state(), SearchState::kIdle);
}

// What the unattended run leaves undone gives the exit code of a scheduled
// run; a write the window's user asks for afterwards, or one in attended
// use, shows its own message and does not. The close of the run's document
// writes the table's last changes out, what the run stored among them: its
// failure counts, with /E or without (the window stayed open).
TEST(AgentAppTest, OnlyTheUnattendedRunsOwnFailuresCount) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    // Turns the post-run step on and points it at a program that is not there.
    bool post_run_missing;
    bool write_fails_after;  // Write All, after the run, to a page that cannot be opened
    bool close_fails;        // the table's last write, as the document closes
    // The expected unattended_run_failed once all the steps of the case are done.
    bool failed;
  } cases[] = {
      {"a post-run program that does not start", {"/U", "/E"}, true, false, false, true},
      {"a clean run", {"/U", "/E"}, false, false, false, false},
      {"the window's own write after the run", {"/U"}, false, true, false, false},
      {"an attended write", {}, false, true, false, false},
      {"the last write at the close, with /E", {"/U", "/E"}, false, false, true, true},
      {"the last write at the close, without /E", {"/U"}, false, false, true, true},
      {"the last write at the close, attended", {}, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Outlives the application, whose table closes through it.
    test::FaultEnv env;
    test::AppFixture f;
    f.MarkInstalled();
    const std::string doc = f.MakeDocument("News", "News");
    ResultTableSharing through_env;
    through_env.env = &env;
    // Replaces the application's own open, so that the table works through `env` and a fault can
    // be armed later. It has to be set before InitInstance, which opens the document.
    f.app->doc().hooks().open_results = [&] {
      return OpenDocumentResultTable(*f.app, through_env);
    };
    ASSERT_TRUE(platform::WriteProfileString(doc, "U", "DelayOn", "0").ok());
    if (c.post_run_missing) {
      ASSERT_TRUE(platform::WriteProfileString(doc, "U", "PostRunOn", "1").ok());
      ASSERT_TRUE(platform::WriteProfileString(doc, "U", "PostRun", f.folder.File("missing")).ok());
    }
    std::vector<std::string> args = c.switches;
    // The document is added in front of the switches, so the attended cases, which have none,
    // still open it.
    args.insert(args.begin(), doc);
    ASSERT_TRUE(f.app->InitInstance(args)) << c.name;
    if (c.write_fails_after) {
      // (In place of the page a run wrote.)
      const std::string page = f.folder.File("News.DIR/CURRENT.HTM");
      // A run may have written the page already, and a folder cannot be made where a file stands.
      if (platform::FileExists(page)) {
        ASSERT_TRUE(platform::RemoveFile(page).ok());
      }
      // A folder cannot be opened for writing as a file, so Write All fails and shows its own box.
      // By then the run is over, and the failure must not count against it.
      f.folder.MakeFolder("News.DIR/CURRENT.HTM");
      EXPECT_EQ(DispatchCommand(*f.app, cmd::kWriteAll), DispatchResult::kDone) << c.name;
      EXPECT_EQ(f.ui.CountBoxes("Couldn't open for WRITE", f.folder.File("News.DIR/CURRENT.HTM")),
                1)
          << c.name;
    }
    if (c.close_fails) {
      // A link stored since leaves the close a sync to do; it fails.
      CResultTable& table = *f.app->doc().results_table();
      ASSERT_TRUE(
          AddOrTouchResult(table, test::MakeResult(f.clock, "News", "Q", "T", "http://t/"), f.clock)
              .ok());
      // Armed only after the link is stored, so the store succeeds and the failure falls in the
      // close.
      env.Arm(test::Fault::kIoError, 1);
      // Drops what was shown before, so the size check below counts the boxes of the close alone.
      f.ui.ClearBoxes();
      // The close goes through although the write fails; the loss is reported in a box and does
      // not keep the window open.
      ASSERT_TRUE(CloseMainFrame(*f.app));
      ASSERT_EQ(f.ui.boxes().size(), 1u);
      EXPECT_EQ(f.ui.boxes()[0].caption, "Error");
      // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
      EXPECT_EQ(f.ui.boxes()[0].text.rfind("Results not stored: ", 0), 0u) << f.ui.boxes()[0].text;
    }
    // The same failing write at the close gives true after a run with /U, with or without /E, and
    // false in attended use.
    EXPECT_EQ(f.app->unattended_run_failed(), c.failed) << c.name;
  }
}

TEST(AgentAppTest, APathWithABlankThenUOpensItAndStartsTheRun) {
  // As the shell passes it, and with the quotes kept in the token.
  for (bool quoted : {false, true}) {
    test::AppFixture f;
    f.MarkInstalled();
    f.folder.MakeFolder("my docs/News.DIR");
    // Both the document's path and its Dir entry contain the blank, so neither may be split there.
    const std::string doc = f.folder.Write(
        "my docs/News.NUT", "[VABIX]\nTitle=News\nDir=" + f.folder.File("my docs/News.DIR") + "\n");
    int runs = 0;
    f.app->hooks().unattended_run = [&] { ++runs; };
    // The path is one token in both rounds. In the second the quotes are part of it and have to be
    // dropped, as path_name is compared with the bare path.
    ASSERT_TRUE(f.app->InitInstance({quoted ? "\"" + doc + "\"" : doc, "/U"}));
    EXPECT_TRUE(f.app->doc().loaded()) << quoted;
    EXPECT_EQ(f.app->doc().path_name(), doc) << quoted;
    EXPECT_EQ(runs, 1) << quoted;
    EXPECT_TRUE(f.ui.boxes().empty()) << quoted;
  }
}

TEST(AgentAppTest, ExitWhenDoneAloneOpensNothing) {
  test::AppFixture f;
  f.MarkInstalled();
  // "/E" is a token, so the command line is parsed, but it names no document and the open is
  // skipped. Without /U InitInstance then returns before any step that posts the exit.
  ASSERT_TRUE(f.app->InitInstance({"/E"}));
  EXPECT_TRUE(f.app->exit_when_done());
  EXPECT_FALSE(f.app->unattended());
  EXPECT_FALSE(f.app->doc().loaded());
  EXPECT_TRUE(f.ui.boxes().empty());
}

TEST(AgentAppTest, PathsUnderUsersOrEtcSetNoFlag) {
  test::AppFixture f;
  f.MarkInstalled();
  f.folder.MakeFolder("users/etc");
  // The path contains "/u" and "/e" at the start of folder names, which must not be read as
  // switches. The file is not created, so the notice below shows that the whole path was taken as
  // the document's name.
  const std::string doc = f.folder.File("users/etc/News.NUT");
  ASSERT_TRUE(f.app->InitInstance({doc}));
  EXPECT_FALSE(f.app->unattended());
  EXPECT_FALSE(f.app->exit_when_done());
  EXPECT_EQ(f.ui.CountBoxes("Notice", "Couldn't open file\n" + doc), 1);
}

TEST(AgentAppTest, ABareNameOpensInTheCurrentFolder) {
  test::AppFixture f;
  f.MarkInstalled();
  f.MakeDocument("NEWS", "Daily");
  const std::string saved = platform::CurrentDirectory();
  ASSERT_EQ(::chdir(f.folder.path().c_str()), 0);
  // Kept in a variable and checked only after the folder is restored: a failing ASSERT returns at
  // once and would leave the whole process in the temporary folder.
  const bool ok = f.app->InitInstance({"NEWS"});
  ASSERT_EQ(::chdir(saved.c_str()), 0);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(f.app->doc().loaded());
  // The title differs from the file's name, so it shows that the document's content was read.
  EXPECT_EQ(f.app->doc().title(), "Daily");
  // The name is completed with the current folder and the extension, from "NEWS" to "NEWS.NUT" in
  // that folder.
  EXPECT_EQ(f.app->command_line_name(), platform::JoinPath(f.folder.path(), "NEWS.NUT"));
}

TEST(AgentAppTest, AboutShowsNameAndVersion) {
  test::AppFixture f;
  // Called without InitInstance, as About needs only the program's name and version.
  f.app->OnAppAbout();
  EXPECT_EQ(f.ui.about_count(), 1);
  EXPECT_EQ(f.ui.about_text(), std::string("Vabix ") + ProgramVersion());
}

}  // namespace
}  // namespace vabix
