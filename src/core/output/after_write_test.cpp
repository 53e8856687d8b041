// The sequence after a search or a Write command, and the unattended run.
#include "core/output/after_write.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/document/is_doc.h"
#include "core/env/app_context.h"
#include "core/env/command_ids.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/app_fixture.h"
#include "support/recording_script.h"

namespace vabix {
namespace {

// Works on a document file in the fixture's folder, with f.ui standing in for the screen. SetUp
// only makes the document; a test calls Start itself, so section keys can be written before the
// document is opened. Keys written after Start count too, which the notice cases rely on.
class AfterWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.MarkInstalled();
    doc_path_ = f.MakeDocument("Doc", "Doc");
    page_ = f.folder.File("Doc.DIR/CURRENT.HTM");
  }
  // Opens the document as start-up does; `switches` are /U and /E.
  void Start(std::vector<std::string> switches = {}) {
    // The document path goes in front of the switches, so {"/U", "/E"} becomes the path, "/U",
    // "/E".
    switches.insert(switches.begin(), doc_path_);
    // The empty hook keeps /U from setting off a whole unattended run while the document opens;
    // the test then calls the part it checks itself.
    f.app->hooks().unattended_run = [] {};
    ASSERT_TRUE(f.app->InitInstance(switches));
    ASSERT_TRUE(f.app->doc().loaded());
  }
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(platform::WriteProfileString(doc_path_, section, key, value).ok());
  }
  std::string Script(const std::string& name, const std::string& out) {
    return test::WriteRecordingScript(f.folder.File(name), out);
  }
  static std::string WaitFor(const std::string& out) { return test::WaitForRecording(out); }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const MessageBoxRequest& box : f.ui.boxes()) captions.push_back(box.caption);
    return captions;
  }

  test::AppFixture f;
  std::string doc_path_;
  std::string page_;
};

TEST_F(AfterWriteTest, AttendedSearchWritesStartsPostRunThenNotifies) {
  const std::string browser = Script("browser", f.folder.File("viewed"));
  EXPECT_TRUE(platform::WriteProfileString(f.ini(), "Options", "Browser", browser).ok());
  const std::string post = Script("post run", f.folder.File("post"));
  Set("W", "PostRunOn", "1");
  Set("W", "PostRun", "\"" + post + "\" %f");
  Start();
  std::string post_when_notified;
  // The callback runs while the notice is being shown. It can read the post-run program's
  // arguments at that moment only if the program was started before the notice, so the string it
  // keeps proves the order and not just that both happened.
  f.ui.on_box = [&](const MessageBoxRequest&) {
    post_when_notified = WaitFor(f.folder.File("post"));
  };
  f.ui.QueueAnswer(MsgAnswer::kYes);
  AfterWrite(*f.app, false, true);

  EXPECT_TRUE(platform::FileExists(page_));
  EXPECT_EQ(post_when_notified, "Doc.NUT\nEND\n");
  ASSERT_EQ(f.ui.boxes().size(), 1u);
  const MessageBoxRequest& box = f.ui.boxes()[0];
  EXPECT_EQ(box.caption, "Notification");
  EXPECT_EQ(box.text, "Search complete.  Results written to\n" + page_ + "\nView the file?");
  EXPECT_EQ(box.buttons, MsgButtons::kYesNo);
  EXPECT_TRUE(box.yes_opens_viewer);
  EXPECT_EQ(WaitFor(f.folder.File("viewed")), page_ + "\nEND\n");
}

TEST_F(AfterWriteTest, NoticesOfTheWriteCommands) {
  Start();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;
    int command;
    std::vector<std::string> texts;
  } cases[] = {
      {"Write All with nothing to write",
       {{"Output", "0"}},
       cmd::kWriteAll,
       {"No Report Output File Selected"}},
      {"Write Selected without notice",
       {{"Output", "2"}, {"Notify", "0"}},
       cmd::kWriteSelected,
       {}},
      {"Write All with a file, not viewed",
       {{"Notify", "1"}},
       cmd::kWriteAll,
       {"Report complete.  Results written to\n" + page_ + "\nView the file?"}},
      {"a search with nothing to write", {{"Output", "0"}}, 0, {"Search complete."}},
      {"PostRunOn without PostRun starts nothing",
       {{"Output", "2"}, {"PostRunOn", "1"}, {"Notify", "0"}},
       cmd::kWriteAll,
       {}},
  };
  for (const Case& c : cases) {
    // Keys stay in the document from one case to the next, so the order of the cases matters. The
    // third sets only Notify and still writes a page because Output is 2 from the second; the
    // fourth gets its notice from the Notify of 1 that the third left behind.
    for (const auto& [key, value] : c.keys) Set("W", key, value);
    f.ui.ClearBoxes();
    // The same answer is queued for each case, so one left unused by a case without a box cannot
    // change the outcome of a later one.
    f.ui.QueueAnswer(MsgAnswer::kNo);
    ::unlink(page_.c_str());
    // Command 0 stands for a search, which has no entry in the command table here. The others go
    // through the installed handlers, and at() throws when a command has none, so the wiring is
    // tested along with the notice.
    if (c.command == 0) {
      AfterWrite(*f.app, false, true);
    } else {
      f.app->pane_state().hooks.commands.at(c.command)();
    }
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : f.ui.boxes()) texts.push_back(box.text);
    EXPECT_EQ(texts, c.texts) << c.name;
  }
  // The page is deleted before each case, so finding it here shows that the last case wrote it,
  // although that case showed no notice.
  EXPECT_TRUE(platform::FileExists(page_));
}

TEST_F(AfterWriteTest, UnattendedUsesSectionUWithoutNoticeAndClosesWhenLoaded) {
  const std::string post = Script("post", f.folder.File("post"));
  Set("U", "PostRunOn", "1");
  Set("U", "PostRun", post + " %1 %F");
  Set("U", "HTMLOut", "UNATT.HTM");
  // Section W is given a post-run line of its own to show that an unattended run takes its program
  // from section U alone.
  Set("W", "PostRunOn", "1");
  Set("W", "PostRun", "never-started");
  Start({"/U", "/E"});
  // The close request has to wait until the results have loaded. The hook ends the loading at the
  // third pump, so a pump count of exactly 3 and a single posted exit command show that the wait
  // stops as soon as loading does.
  f.app->doc().set_results_loading(true);
  f.ui.SetPumpHook([&](int n) {
    if (n == 3) f.app->doc().set_results_loading(false);
  });
  AfterWrite(*f.app, false, true);
  const std::string page = f.folder.File("Doc.DIR/UNATT.HTM");
  EXPECT_TRUE(platform::FileExists(page));
  EXPECT_EQ(WaitFor(f.folder.File("post")), page + "\nDoc.NUT\nEND\n");
  EXPECT_TRUE(f.ui.boxes().empty());
  EXPECT_EQ(f.ui.pump_count(), 3);
  EXPECT_EQ(f.ui.posted_commands(), std::vector<int>{cmd::kExit});
}

// A page that could not be written is claimed by nothing: no notice says
// it was written, and a post-run line that would hand it on ("%1") is not
// started (said as a progress line in unattended use, where nobody may be
// there to answer a box). A line that does not name it still starts, and a
// PostRun left empty is no failure.
TEST(AfterWriteFailureTest, APageThatWasNotWrittenIsNeitherAnnouncedNorHandedOn) {
  struct Case {
    const char* name;
    bool unattended;
    bool page_is_folder;
    const char* post_args;  // nullptr leaves PostRun out
    bool starts;
    bool said;  // a progress line says the program was not started
  } cases[] = {
      {"attended, the page handed on", false, true, " %1", false, false},
      {"attended, the page not named", false, true, " %f", true, false},
      {"attended, the page written", false, false, " %1", true, false},
      {"unattended, the page handed on", true, true, " %1", false, true},
      {"unattended, the page not named", true, true, " %f", true, false},
      {"unattended, no PostRun", true, false, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh fixture, because a page, a recording or a key left by an earlier case
    // would falsify the checks for files that must not exist.
    test::AppFixture f;
    f.MarkInstalled();
    const std::string doc = f.MakeDocument("Doc", "Doc");
    const std::string page = f.folder.File("Doc.DIR/CURRENT.HTM");
    const std::string out = f.folder.File("post.out");
    const std::string section = c.unattended ? "U" : "W";
    // Writes to the section the case runs under. Notify is set to 1 for every case, so a missing
    // notice comes from the unwritten page or from unattended use, not from the preference.
    auto set = [&](const std::string& key, const std::string& value) {
      ASSERT_TRUE(platform::WriteProfileString(doc, section, key, value).ok());
    };
    set("PostRunOn", "1");
    set("Notify", "1");
    if (c.post_args != nullptr) {
      set("PostRun", test::WriteRecordingScript(f.folder.File("post"), out) + c.post_args);
    }
    // A folder at the page's path makes opening it for writing fail whatever rights the test runs
    // with, which a read-only file would not do for a privileged user.
    if (c.page_is_folder) f.folder.MakeFolder("Doc.DIR/CURRENT.HTM");
    f.app->hooks().unattended_run = [] {};
    std::vector<std::string> args = {doc};
    if (c.unattended) args.push_back("/U");
    ASSERT_TRUE(f.app->InitInstance(args));
    f.ui.QueueAnswer(MsgAnswer::kNo);
    AfterWrite(*f.app, false, true);

    std::vector<std::string> captions;
    for (const MessageBoxRequest& box : f.ui.boxes()) captions.push_back(box.caption);
    std::vector<std::string> expected;
    if (c.page_is_folder) expected.push_back("Couldn't open for WRITE");
    // The failed write is shown in a box even in unattended use; the notice needs both a written
    // page and attended use. The two conditions exclude each other, so a case expects at most one
    // box.
    if (!c.page_is_folder && !c.unattended) expected.push_back("Notification");
    EXPECT_EQ(captions, expected);
    // Cases that start nothing compare two empty strings here, which avoids waiting for a
    // recording that never comes; the file check at the end covers them. post_args is compared
    // only when starts is true, and those cases never leave it null.
    EXPECT_EQ(c.starts ? test::WaitForRecording(out) : std::string(),
              c.starts ? (c.post_args == std::string(" %1") ? page : "Doc.NUT") + "\nEND\n" : "");
    std::vector<std::string> said;
    // Other progress lines may be among the status texts, so only those with "not started" are
    // compared.
    for (const std::string& text : f.ui.status_texts()) {
      if (text.find("not started") != std::string::npos) said.push_back(text);
    }
    EXPECT_EQ(said, c.said ? std::vector<std::string>{"Post-run program not started: the output "
                                                      "file " +
                                                      page + " was not written"}
                           : std::vector<std::string>{});
    if (!c.starts) {
      EXPECT_FALSE(platform::FileExists(out));
    }
  }
}

TEST_F(AfterWriteTest, UnattendedRunStartsPreRunWaitsThenSearches) {
  // The script's name and its first argument both contain a space. The expected recording has "My
  // Dialup" on one line and "2" on the next, so each quoted part must arrive whole.
  const std::string pre = Script("dial up", f.folder.File("pre"));
  Set("U", "PreRunOn", "1");
  // (A value both begun and ended by a quote would lose the pair when read.)
  Set("U", "PreRun", "\"" + pre + "\" \"My Dialup\" 2");
  // The test does not set DelayOn before this first run and still expects the wait to be called
  // with 7.
  Set("U", "DelaySeconds", "7");
  Start({"/U"});
  std::vector<std::string> steps;
  RunUnattended(
      *f.app, [&] { steps.push_back("search"); },
      [&](int seconds) {
        // Reading the pre-run recording inside the wait puts its content into the step itself,
        // which shows that the program was started before the delay began and not merely before
        // the search.
        steps.push_back("wait " + std::to_string(seconds) + " after " +
                        WaitFor(f.folder.File("pre")));
      });
  EXPECT_EQ(steps, (std::vector<std::string>{"wait 7 after My Dialup\n2\nEND\n", "search"}));

  // DelaySeconds is still 7 and PreRun still names the script, so it is DelayOn alone that has to
  // keep the wait from being called.
  Set("U", "DelayOn", "0");
  Set("U", "PreRunOn", "0");
  steps.clear();
  RunUnattended(
      *f.app, [&] { steps.push_back("search"); }, [&](int) { steps.push_back("wait"); });
  EXPECT_EQ(steps, std::vector<std::string>{"search"});
}

TEST_F(AfterWriteTest, TheRealWaitKeepsPumping) {
  Start();
  const auto start = std::chrono::steady_clock::now();
  // A wait of 0 seconds must still handle input at least once and yet return within a second. The
  // steady clock keeps a change of the system time from upsetting the measurement.
  WaitResponsively(*f.app, 0);
  EXPECT_GE(f.ui.pump_count(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace vabix
