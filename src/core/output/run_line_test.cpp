/*
 * Checks run lines from placeholder to started process. The expansion and splitting tests compare
 * texts and need no program to run; LaunchErrorTest goes through the result codes. RunProgramTest
 * starts small recording scripts and reads back the arguments they received, which shows that the
 * quoting added in expansion survives the split and the launch. Message boxes are collected by a
 * scripted Ui instead of being shown.
 */
#include "core/output/run_line.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/launcher.h"
#include "support/recording_script.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

// One fixed set of values for the whole file. None of them holds a blank except the shell, so
// quotes appear in an expected line only where a test changes a value.
RunLineValues Values() {
  RunLineValues v;
  v.output_file = "/data/CURRENT.HTM";
  v.document_path = "/data/NEWS.NUT";
  v.dir = "/data/NEWS.DIR";
  v.program_path = "/opt/vabix/vabix";
  v.shell = "/bin/sh -c";
  v.browser = "/web/browser";
  v.email = "me@example.com";
  return v;
}

TEST(ExpandRunLineTest, Placeholders) {
  struct Case {
    const char* name;
    std::string line;
    std::string expected;
    // Defaults to the common values, so only cases that need other ones carry a function that
    // changes them.
    RunLineValues values = Values();
  } cases[] = {
      {"browser and page", "%b %1", "/web/browser /data/CURRENT.HTM"},
      {"post-run of U", "HARVESTR.EXE /I:%1 /U %f",
       "HARVESTR.EXE /I:/data/CURRENT.HTM /U NEWS.NUT"},
      {"the rest", "%g|%d|%i|%p|%c|%e",
       "NEWS|/data/NEWS.DIR|/opt/vabix|/opt/vabix/vabix|"
       "/bin/sh -c|me@example.com"},
      {"one of each per pass, so twice needs two", "%1 %1", "/data/CURRENT.HTM /data/CURRENT.HTM"},
      {"upper case when no lower case", "%B", "/web/browser"},
      {"lower case first, upper later", "%B %b", "/web/browser /web/browser"},
      {"a value's placeholder in a later pass", "%d", "/web/browser/x",
       [] {
         RunLineValues v = Values();
         // "%b" is handled after "%d", so the placeholder brought in here is replaced without the
         // line having to name it.
         v.dir = "%b/x";
         return v;
       }()},
      {"nothing written: %1 empty", "%b %1", "/web/browser ",
       [] {
         RunLineValues v = Values();
         // An empty value removes the placeholder only; the blank before it stays, which is why
         // the expected line ends in one.
         v.output_file = "";
         return v;
       }()},
      {"%f and %g need a slash in the document path", "%f %g", "%f %g",
       [] {
         RunLineValues v = Values();
         // Without a slash both placeholders stay in the line. That is no failure: the pass
         // replaces nothing, and the expansion counts as finished.
         v.document_path = "NEWS.NUT";
         return v;
       }()},
      {"blanks: quoted unless inside quotes; %c as it is", "%b %1 \"%d\" %c",
       "/web/browser \"/My Data/CURRENT.HTM\" \"/My Data\" /bin/sh -c",
       [] {
         RunLineValues v = Values();
         // "%1" stands outside quotes and gets a pair of its own. "%d" then has three quotes
         // before it, an odd number, so it counts as quoted already and gets none. The shell value
         // also holds a blank but goes in bare.
         v.output_file = "/My Data/CURRENT.HTM";
         v.dir = "/My Data";
         return v;
       }()},
  };
  for (Case& c : cases) {
    // Works on a copy because ExpandRunLine changes the line in place.
    std::string line = c.line;
    EXPECT_TRUE(ExpandRunLine(line, c.values)) << c.name;
    EXPECT_EQ(line, c.expected) << c.name;
  }
}

// The browser setting is a program's path (Browse puts one there, blanks
// and all) or a command of its own words ("firefox -private-window").
TEST(ExpandRunLineTest, ABrowserWithBlanksIsQuotedOnlyWhenItIsOneFile) {
  test::TempFolder folder;
  // The file has to exist, since the quoting depends on a lookup on disk; its content plays no
  // part and can be empty.
  const std::string installed = folder.Write("my web/browser", "");
  struct Case {
    const char* name;
    std::string browser;
    std::string expected;
  } cases[] = {
      {"a path with a blank", installed, "\"" + installed + "\" /data/CURRENT.HTM"},
      {"a program and its arguments", "firefox -private-window",
       "firefox -private-window /data/CURRENT.HTM"},
      {"a missing path is words too", "/no such/browser", "/no such/browser /data/CURRENT.HTM"},
      {"quoted by the user", "\"" + installed + "\" --new-window",
       "\"" + installed + "\" --new-window /data/CURRENT.HTM"},
  };
  for (const Case& c : cases) {
    RunLineValues v = Values();
    v.browser = c.browser;
    std::string line = "%b %1";
    EXPECT_TRUE(ExpandRunLine(line, v)) << c.name;
    EXPECT_EQ(line, c.expected) << c.name;
  }
}

TEST(ExpandRunLineTest, ExpansionAlwaysEnds) {
  RunLineValues grows = Values();
  // Each pass puts "/x/" in front of the placeholder and adds three characters. After n passes the
  // line has 15 + 3n of them, so pass 337 reaches 1026 and the limit of 1023 refuses it.
  grows.output_file = "/x/%1";
  std::string line = "%b %1";
  EXPECT_FALSE(ExpandRunLine(line, grows));

  RunLineValues cycles = Values();
  // The two values lead to each other: "%d" becomes "%e" and, in the same pass, "%d" again. The
  // line stays two characters long, so only the limit on passes can end it.
  cycles.dir = "%e";
  cycles.email = "%d";
  line = "%d";
  EXPECT_FALSE(ExpandRunLine(line, cycles));

  RunLineValues same = Values();
  // The text never changes at all, yet every pass reports a replacement. Comparing the line before
  // and after would wrongly take this for finished.
  same.dir = "%d";
  line = "%d";
  EXPECT_FALSE(ExpandRunLine(line, same));
}

// The cases cover each rule of the split. The blank that ends an extension or an unquoted word is
// dropped, so "RUN.BAT\t a  b " loses its tab but keeps " a  b", while text after a closing quote
// keeps its leading blank.
TEST(SplitRunLineTest, Cases) {
  struct Case {
    std::string line;
    std::string program;
    std::string parameters;
    bool unbalanced = false;
  } cases[] = {
      {"C:/WEB/BROWSER.EXE /data/CURRENT.HTM", "C:/WEB/BROWSER.EXE", "/data/CURRENT.HTM"},
      {"notepad.exe readme.txt", "notepad.exe", "readme.txt"},
      {"  RUN.BAT\t a  b ", "RUN.BAT", " a  b"},
      {"x.com.exe y", "x.com.exe", "y"},
      {"MYPROG.EXE", "MYPROG.EXE", ""},
      {"my.exe.old now", "my.exe.old", "now"},
      {"http://example.com/a?b=c", "http://example.com/a?b=c", ""},
      {"\"/my dir/prog\" -a \"b c\"", "/my dir/prog", " -a \"b c\""},
      {"\"/my dir/prog", "/my dir/prog", "", true},
      {"", "", ""},
      {"/usr/bin/firefox \"/a b/CURRENT.HTM\"", "/usr/bin/firefox", "\"/a b/CURRENT.HTM\""},
  };
  for (const Case& c : cases) {
    const SplitLine split = SplitRunLineParts(c.line);
    EXPECT_EQ(split.program, c.program) << c.line;
    EXPECT_EQ(split.parameters, c.parameters) << c.line;
    EXPECT_EQ(split.unbalanced_quotes, c.unbalanced) << c.line;
  }
  // The message belongs to SplitRunLine alone; the cases above use the plain function, which only
  // sets the flag.
  test::ScriptedUi ui;
  SplitRunLine(ui, "\"open");
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, "Unbalanced quotes in run line");
  EXPECT_EQ(ui.boxes()[0].caption, "Error");
  EXPECT_EQ(ui.boxes()[0].modality, MsgModality::kSystem);
}

// Codes 1 and 30 stand for results without their own text and get the general one. 32 is the
// lowest success and must give an empty text.
TEST(LaunchErrorTest, EveryCodeHasItsText) {
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {0, "System out of memory or executable is corrupt"},
      {2, "File not found - RUN"},
      {3, "Path was not found - RUN"},
      {5, "Attempt was made to dynamically link to a task or sharing error"},
      {6, "Library requires separate data segments for each task"},
      {8, "There was insufficient memory to start the task"},
      {10, "Incorrect version of Windows"},
      {11, "Invalid executable, corrupt executable or non-Windows executable"},
      {12, "The program is designed for another operating system"},
      {13, "Application was designed for MS-DOS 4.0"},
      {14, "Type of executable file was unknown"},
      {15,
       "Attempt was made to load a real-mode application(developed for an earlier version of "
       "Windows)"},
      {16,
       "Attempt was made to load a second instance of an executable file containing multiple "
       "data segments that were not marked read-only. "},
      {19,
       "Attempt was made to load a compressed executable file. The file must be decompressed "
       "before it can be loaded."},
      {20,
       "Dynamic-link library (DLL) file was invalid. One of the DLLs required to run this "
       "application was corrupt. "},
      {21, "Application requires Microsoft Windows 32-bit extensions. "},
      {31,
       "RUN has no application associated with it and therefore does not know how to print it, "
       "create an association by using File Manager."},
      {1, "Error Launching Program"},
      {30, "Error Launching Program"},
      {32, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LaunchErrorText(c.code, "RUN"), c.text) << c.code;
  // Uncut, the message would have 17 + 400 = 417 characters.
  EXPECT_EQ(LaunchErrorText(2, std::string(400, 'x')).size(), 255u);
}

// PATH limited to a folder of the test's own, restored afterwards.
class RunProgramTest : public ::testing::Test {
 protected:
  static std::string Script(const std::string& path, const std::string& out) {
    return test::WriteRecordingScript(path, out);
  }
  // A launched script runs on its own after RunProgram returns, so its output has to be waited for
  // before it is compared.
  static std::string WaitFor(const std::string& out) { return test::WaitForRecording(out); }

  test::TempFolder folder_;
  test::ScriptedUi ui_;
  // Must be declared after folder_: members are built in this order, and the new PATH is a folder
  // inside it. On the way out PATH is restored before folder_ is destroyed.
  test::ScopedEnv path_{"PATH", folder_.MakeFolder("bin")};
};

TEST_F(RunProgramTest, StartsTheSplitLineAndReportsFailures) {
  const std::string prog = Script(folder_.File("my prog"), folder_.File("out"));
  // The program path holds a blank and needs its quotes. The script must receive "a b" as one
  // argument and "$HOME;" letter for letter, which shows that no shell reads the line.
  EXPECT_GE(RunProgram(ui_, "\"" + prog + "\" /I:x \"a b\" $HOME;", "", true), 32);
  EXPECT_EQ(WaitFor(folder_.File("out")), "/I:x\na b\n$HOME;\nEND\n");
  EXPECT_TRUE(ui_.boxes().empty());

  const std::string missing = folder_.File("nothere/prog") + " x";
  // A path whose folder does not exist gives 3, while a bare name that PATH can't resolve gives 2.
  // Both messages carry the line as it was passed in, parameters included.
  EXPECT_EQ(RunProgram(ui_, missing, "", true), 3);
  EXPECT_EQ(ui_.CountBoxes("Launch Error", "Path was not found - " + missing), 1);
  EXPECT_EQ(RunProgram(ui_, "no-such-program-here", "", true), 2);
  EXPECT_EQ(ui_.CountBoxes("Launch Error", "File not found - no-such-program-here"), 1);

  // No opener on PATH: a document has nothing to open it.
  const std::string page = folder_.Write("page.HTM", "<html>");
  EXPECT_EQ(RunProgram(ui_, page, "", true), 31);
  EXPECT_EQ(ui_.CountBoxes("Launch Error",
                           page + " has no application associated with it and therefore does not "
                                  "know how to print it, create an association by using File "
                                  "Manager."),
            1);

  // A browser setting with arguments starts that browser with them.
  Script(folder_.File("bin/browser"), folder_.File("browsed"));
  RunLineValues values = Values();
  // This is not the name of an existing file, so "%b" goes in without quotes. The split then takes
  // "browser" as the program, found through PATH, and the option arrives as the first argument.
  values.browser = "browser -private-window";
  std::string line = "%b %1";
  ASSERT_TRUE(ExpandRunLine(line, values));
  EXPECT_GE(RunProgram(ui_, line, "", true), 32);
  EXPECT_EQ(WaitFor(folder_.File("browsed")), "-private-window\n/data/CURRENT.HTM\nEND\n");

  ui_.ClearBoxes();
  // The same line gave 2 and a box above. With reporting off the result counts as started and no
  // box may appear.
  EXPECT_GE(RunProgram(ui_, "no-such-program-here", "", false), 32);
  EXPECT_TRUE(ui_.boxes().empty());
}

}  // namespace
}  // namespace vabix
