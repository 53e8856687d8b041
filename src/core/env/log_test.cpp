/*
 * Checks line format, switches, file handling and the view prompt of the log writer against a
 * temporary folder, a clock that stands still until set, and a user interface that records boxes
 * and plays back queued answers. Most cases share a fixture whose target has both switches on; a
 * test changes the target or the clock and then compares the file text, the boxes or the flag. The
 * writer there gets no outside flag, so each test starts with no error logged.
 */
#include "core/env/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/fixed_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

class LogTest : public ::testing::Test {
 protected:
  // The writer keeps references to the interface and the clock, so both are declared ahead of it
  // and are destroyed after it.
  LogTest() : log_(ui_, clock_) {
    target_.path = folder_.File("NEWS.LOG");
    target_.error_logging = true;
    target_.detail_logging = true;
  }
  std::string LogText() const {
    // No file when no line was written.
    std::string text;
    // A missing file counts as an empty log; any other read error fails the test.
    const Status read = platform::ReadWholeFile(target_.path, &text);
    EXPECT_TRUE(read.ok() || read.IsNotFound()) << read.ToString();
    return text;
  }

  test::TempFolder folder_;
  test::ScriptedUi ui_;
  test::FixedClock clock_{806681585};
  LogWriter log_;
  LogTarget target_;
};

// The stamp is checked by shape only, since its digits depend on the local time zone. With 17
// characters of stamp and 8 of tag, the text begins at offset 25.
TEST(LogLineTest, HasDateKindTextAndCrLf) {
  const std::string stamp = platform::FormatDateTime(806681585);
  ASSERT_EQ(stamp.size(), 17u);  // "07/25/95 14:13:05" in UTC, shown in local time
  EXPECT_EQ(stamp[2], '/');
  EXPECT_EQ(stamp[5], '/');
  EXPECT_EQ(stamp[8], ' ');
  EXPECT_EQ(stamp[11], ':');
  EXPECT_EQ(FormatLogLine(806681585, LogKind::kError, "x y"), stamp + " ERROR  x y\r\n");
  EXPECT_EQ(FormatLogLine(806681585, LogKind::kDetail, "x y"), stamp + " DETAIL x y\r\n");
}

TEST_F(LogTest, SwitchesDecideWhichLinesAreWritten) {
  struct Case {
    bool error_on;
    bool detail_on;
    const char* expected;  // the kinds written, in order
  } cases[] = {
      {false, false, ""},
      {true, false, "E"},
      {false, true, "D"},
      {true, true, "ED"},
  };
  for (const Case& c : cases) {
    // Each row starts without a file, so lines of the row before cannot be counted.
    test::RemoveIfPresent(target_.path);
    target_.error_logging = c.error_on;
    target_.detail_logging = c.detail_on;
    log_.WriteLog(target_, "Could not get IP address.  Host x", LogKind::kError);
    log_.WriteLog(target_, "Begin-> Subject: s   Search: q", LogKind::kDetail);
    std::string kinds;
    const std::string text = LogText();
    if (text.find(" ERROR  Could not get IP address.  Host x\r\n") != std::string::npos) {
      kinds += "E";
    }
    if (text.find(" DETAIL Begin-> Subject: s   Search: q\r\n") != std::string::npos) {
      kinds += "D";
    }
    EXPECT_EQ(kinds, c.expected) << c.error_on << c.detail_on;
    size_t lines = 0;
    // Counts line ends, stepping over both bytes of each CR LF. As one letter stands for one line,
    // the count must equal the length of the kinds string: 2 for "ED", 0 for "".
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, kinds.size()) << "nothing else is written";
    EXPECT_EQ(platform::FileExists(target_.path), !kinds.empty()) << "no line, no file";
  }
  EXPECT_TRUE(ui_.boxes().empty());
}

TEST_F(LogTest, AppendsToAnExistingLog) {
  ASSERT_TRUE(platform::AppendToFile(target_.path, "old line\r\n").ok());
  log_.WriteLog(target_, "one", LogKind::kError);
  // Moves the time by 61 seconds, so that minute and second both change and the second line proves
  // that the clock is read per line.
  clock_.Set(clock_.Now() + 61);
  log_.WriteLog(target_, "two", LogKind::kDetail);
  EXPECT_EQ(LogText(), "old line\r\n" + FormatLogLine(806681585, LogKind::kError, "one") +
                           FormatLogLine(806681585 + 61, LogKind::kDetail, "two"));
}

TEST_F(LogTest, EachLineOpensTheLogAfresh) {
  log_.WriteLog(target_, "one", LogKind::kError);
  // Moved away while the run goes on (a viewer, a rotation): the next line
  // makes a new log rather than following a handle held open.
  ASSERT_EQ(std::rename(target_.path.c_str(), folder_.File("OLD.LOG").c_str()), 0);
  // With a handle kept open, this line would land in OLD.LOG, because on POSIX systems an open
  // handle follows the renamed file.
  log_.WriteLog(target_, "two", LogKind::kError);
  EXPECT_EQ(LogText(), FormatLogLine(806681585, LogKind::kError, "two"));
}

// The error switch is on here, so it is the empty path alone that makes WriteLog return before it
// raises the flag or shows a box.
TEST_F(LogTest, DocumentWithoutLogWritesNothingAndSaysNothing) {
  target_.path.clear();
  log_.WriteLog(target_, "lost", LogKind::kError);
  EXPECT_TRUE(ui_.boxes().empty());
  EXPECT_FALSE(log_.errors_logged()) << "nothing was to be written";
}

TEST_F(LogTest, UnwritableLogIsReportedForEveryLine) {
  // The parent folder does not exist, so the append fails for both kinds, and each failed line
  // brings its own box.
  target_.path = folder_.File("missing-folder/NEWS.LOG");
  log_.WriteLog(target_, "one", LogKind::kError);
  log_.WriteLog(target_, "two", LogKind::kDetail);
  ASSERT_EQ(ui_.boxes().size(), 2u);
  EXPECT_EQ(ui_.boxes()[0].text, "Error Opening Log");
  EXPECT_EQ(ui_.boxes()[0].caption, target_.path);
  EXPECT_EQ(ui_.boxes()[0].buttons, MsgButtons::kOk);
  EXPECT_FALSE(platform::FileExists(target_.path));
}

TEST_F(LogTest, OffersTheLogOnceAnErrorWasWrittenAndEveryTimeAfter) {
  std::vector<std::string> viewed;
  auto view = [&](const std::string& path) { viewed.push_back(path); };

  log_.WriteLog(target_, "detail only", LogKind::kDetail);
  EXPECT_EQ(log_.OfferErrorLog(target_.path, view), 0);
  EXPECT_TRUE(ui_.boxes().empty()) << "no error, no prompt";

  log_.WriteLog(target_, "Could not get IP address.  Host x", LogKind::kError);
  // Answers are used in the order queued: Yes for the first prompt, No for the second, hence one
  // viewed path after two boxes.
  ui_.QueueAnswer(MsgAnswer::kYes);
  ui_.QueueAnswer(MsgAnswer::kNo);
  EXPECT_EQ(log_.OfferErrorLog(target_.path, view), 1);
  // A later run without errors still ends with the prompt.
  EXPECT_EQ(log_.OfferErrorLog(target_.path, view), 1);

  ASSERT_EQ(ui_.boxes().size(), 2u);
  for (const MessageBoxRequest& box : ui_.boxes()) {
    EXPECT_EQ(box.text, "Error(s) written to\n" + target_.path + "\nView?");
    EXPECT_EQ(box.caption, "Warning");
    EXPECT_EQ(box.buttons, MsgButtons::kYesNo);
    EXPECT_EQ(box.modality, MsgModality::kTask);
  }
  EXPECT_EQ(viewed, std::vector<std::string>{target_.path}) << "only Yes opens the log";
}

TEST_F(LogTest, ErrorWithErrorLoggingOffDoesNotSetTheFlag) {
  target_.error_logging = false;
  log_.WriteLog(target_, "unseen", LogKind::kError);
  // A null viewer will do, since the flag is still 0 and OfferErrorLog returns before it asks.
  EXPECT_EQ(log_.OfferErrorLog(target_.path, nullptr), 0);
  EXPECT_TRUE(ui_.boxes().empty());
}

TEST(LogTargetTest, SwitchesComeFromTheCheckMarks) {
  CheckMarks marks;
  // A target copies the switches when it is made. A later change of the marks shows only in a new
  // target, which is why one is made after each SetChecked.
  LogTarget t = MakeLogTarget("/d/NEWS.LOG", marks);
  EXPECT_FALSE(t.error_logging);
  EXPECT_FALSE(t.detail_logging);
  marks.SetChecked(4517, true);
  t = MakeLogTarget("/d/NEWS.LOG", marks);
  EXPECT_TRUE(t.error_logging);
  EXPECT_FALSE(t.detail_logging);
  marks.SetChecked(4518, true);
  EXPECT_TRUE(MakeLogTarget("/d/NEWS.LOG", marks).detail_logging);
  EXPECT_EQ(t.path, "/d/NEWS.LOG");
}

}  // namespace
}  // namespace vabix
