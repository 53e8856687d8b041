/*
 * Exercises the log functions that take the whole application, with a real document opened in a
 * temporary program. SetUp opens the document and keeps its log path, and the tests then set check
 * marks, write lines, queue answers to the prompt and look at the log, the boxes shown and the
 * opener's output. The tests that offer the log write an error first, so they hold whatever the
 * errors-logged flag was before.
 */
#include "core/env/app_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/document/is_doc.h"
#include "platform/files.h"
#include "support/app_fixture.h"
#include "support/scoped_env.h"

namespace vabix {
namespace {

class AppLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(f_.app->doc().OnOpenDocument(f_.MakeDocument("NEWS", "News")), 1);
    log_path_ = f_.app->doc().GetLogFilePath();
    ASSERT_FALSE(log_path_.empty());
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A log that cannot be
  // read fails the test here.
  std::string LogText() const {
    std::string text;
    EXPECT_TRUE(platform::ReadWholeFile(log_path_, &text).ok());
    return text;
  }

  test::AppFixture f_;
  std::string log_path_;
};

// Comparing the whole text also proves that the detail line was left out. The clock must give the
// same second to WriteLog and to the expected line.
TEST_F(AppLogTest, WritesToTheDocumentsLogUnderItsCheckMarks) {
  f_.app->check_marks().SetChecked(4517, true);
  f_.app->check_marks().SetChecked(4518, false);
  WriteLog(*f_.app, "Could not get IP address.  Host x", LogKind::kError);
  WriteLog(*f_.app, "Begin-> Subject: s   Search: q", LogKind::kDetail);
  EXPECT_EQ(LogText(),
            FormatLogLine(f_.clock.Now(), LogKind::kError, "Could not get IP address.  Host x"));
  EXPECT_EQ(platform::FileNamePart(log_path_), "NEWS.LOG");
}

TEST_F(AppLogTest, OffersTheLogAfterAnErrorAndOpensItOnYes) {
  f_.app->check_marks().SetChecked(4517, true);
  WriteLog(*f_.app, "Invalid socket.  Host x", LogKind::kError);
  std::vector<std::string> viewed;
  f_.ui.QueueAnswer(MsgAnswer::kYes);
  EXPECT_EQ(OfferErrorLog(*f_.app, [&](const std::string& p) { viewed.push_back(p); }), 1);
  EXPECT_EQ(f_.ui.CountBoxes("Warning", "Error(s) written to\n" + log_path_ + "\nView?"), 1);
  EXPECT_EQ(viewed, std::vector<std::string>{log_path_});
  // The flag outlives the run: a later offer asks again.
  f_.ui.QueueAnswer(MsgAnswer::kNo);
  EXPECT_EQ(OfferErrorLog(*f_.app, [&](const std::string& p) { viewed.push_back(p); }), 1);
  EXPECT_EQ(viewed.size(), 1u);
}

// Yes hands the log to the desktop's opener as a document: here an
// `xdg-open` on PATH that writes down what it was given.
TEST_F(AppLogTest, YesOpensTheLogAsADocument) {
  // The opener is a separate process, so it reports through a file. It writes a .part file and
  // renames it, so the loop below cannot read half a line.
  const std::string bin = f_.folder.MakeFolder("bin");
  const std::string opener = bin + "/xdg-open";
  const std::string opened = opener + ".out";
  // Writes its arguments, one a line, next to itself.
  ASSERT_TRUE(
      platform::WriteFileAtomic(
          opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.out\"\n")
          .ok());
  // Without the execute bit the script could not be started from PATH.
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  // The script's folder comes first so that it hides a real xdg-open; the system folders stay
  // because the script needs mv.
  const test::ScopedEnv path("PATH", bin + ":/usr/bin:/bin");

  f_.app->check_marks().SetChecked(4517, true);
  WriteLog(*f_.app, "Invalid socket.  Host x", LogKind::kError);
  f_.ui.QueueAnswer(MsgAnswer::kNo);
  EXPECT_EQ(OfferErrorLog(*f_.app), 1);
  f_.ui.QueueAnswer(MsgAnswer::kYes);
  EXPECT_EQ(OfferErrorLog(*f_.app), 1);
  std::string text;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);  // only for a hang
  while (!platform::ReadWholeFile(opened, &text).ok() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(text, log_path_ + "\n") << "opened once, on Yes, with the log path alone";
  // Exactly the two prompts and no "Launch Error" box.
  EXPECT_EQ(f_.ui.BoxLines(), (std::vector<std::string>(
                                  2, "Warning: Error(s) written to\n" + log_path_ + "\nView?")));
}

TEST_F(AppLogTest, ViewingALogThatIsGoneIsReported) {
  ViewLogFile(*f_.app, f_.folder.File("gone.LOG"));
  EXPECT_EQ(f_.ui.CountBoxes("Launch Error", "File not found - " + f_.folder.File("gone.LOG")), 1);
}

}  // namespace
}  // namespace vabix
