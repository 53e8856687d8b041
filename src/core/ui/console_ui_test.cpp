/*
 * Checks the headless Ui through two string streams, one for messages and one for the About text,
 * comparing both the returned answers and the exact text written.
 */
#include "core/ui/console_ui.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vabix {
namespace {

TEST(ConsoleUiTest, WritesEveryBoxAndAnswersWithItsDefault) {
  std::ostringstream err, out;
  ConsoleUi ui(err, out);
  MessageBoxRequest question;
  question.caption = "Warning";
  question.text = "Are you sure you want to delete News?";
  question.buttons = MsgButtons::kYesNo;
  // Buttons count from 0, so 1 is the second of Yes and No, and the expected answer is kNo.
  question.default_button = 1;
  EXPECT_EQ(ui.ShowMessageBox(question), MsgAnswer::kNo);
  EXPECT_EQ(ui.ShowMessage("Notice", "Couldn't open file\n/tmp/a.NUT"), MsgAnswer::kOk);
  // Nobody is there to look at what a Yes would open.
  MessageBoxRequest view;
  view.caption = "Warning";
  view.text = "Error(s) written to\n/d/a.LOG\nView?";
  view.buttons = MsgButtons::kYesNo;
  // No default button is set here; this flag alone makes the expected answer No.
  view.yes_opens_viewer = true;
  EXPECT_EQ(ui.ShowMessageBox(view), MsgAnswer::kNo);
  EXPECT_EQ(err.str(),
            "Warning: Are you sure you want to delete News?\n"
            "Notice: Couldn't open file\n/tmp/a.NUT\n"
            "Warning: Error(s) written to\n/d/a.LOG\nView?\n");
  EXPECT_EQ(out.str(), "");
}

TEST(ConsoleUiTest, CancelsFileDialogsAndPrintsTheAboutText) {
  std::ostringstream err, out;
  ConsoleUi ui(err, out);
  EXPECT_FALSE(ui.ChooseFile(FileDialogRequest{}).has_value());
  ui.ShowAbout("Vabix", "0.1.0");
  EXPECT_EQ(out.str(), "Vabix 0.1.0\n");
  // The About text must not leak into the error stream, and a cancelled file dialog writes
  // nothing.
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace vabix
