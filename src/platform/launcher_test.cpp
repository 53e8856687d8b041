/*
 * Checks how targets are started as programs or handed to xdg-open, by running real shell scripts
 * and reading back what they recorded. The fixture points PATH at a folder of its own, so a bare
 * program name or the opener is found there only once a test has written a script for it. The
 * scripts run as separate processes, so a test waits for a recording before comparing it, and
 * loops that reuse one recording file delete it between launches. The code a launch returns is
 * checked separately from what the script received.
 */
#include "platform/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "support/recording_script.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace vabix::platform {
namespace {

TEST(SplitWordsTest, QuotesGroup) {
  using Words = std::vector<std::string>;
  // Double quotes group words and are then dropped: a"b c"d is the one word ab cd, and an empty
  // pair still makes an empty word. A quote left open runs to the end of the text. Single quotes,
  // semicolons, dollar signs and backquotes are ordinary characters.
  struct Case {
    const char* text;
    Words expected;
  } cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"\"open to the end", {"open to the end"}},
      {"it's;$(x)`y`", {"it's;$(x)`y`"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitWords(c.text), c.expected) << c.text;
}

// A folder on PATH holding scripts, with PATH restored afterwards.
class LauncherTest : public ::testing::Test {
 protected:
  // An executable shell script that writes its arguments, one per line and
  // then "END", to `out`. Only shell built-ins: PATH holds nothing else.
  static std::string Script(const std::string& path, const std::string& out) {
    return test::WriteRecordingScript(path, out);
  }

  // The lines the script wrote, waiting (bounded) until it wrote all.
  static std::vector<std::string> WaitForLines(const std::string& out) {
    const std::string text = test::WaitForRecording(out);
    // The failure is added here because an empty list alone would look like a script that was
    // started without arguments.
    if (text == "<nothing>") {
      ADD_FAILURE() << "nothing written to " << out;
      return {};
    }
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      lines.push_back(text.substr(pos, nl - pos));
    }
    // Drops the closing END line, so a recording of "x" and "END" gives {"x"}. The text must hold
    // at least one full line, since pop_back on an empty vector is undefined.
    lines.pop_back();
    return lines;
  }

  // The order of these members matters: bin_ is made inside folder_, and path_ takes its value
  // from bin_. Destruction runs the other way, so PATH is restored before folder_ goes.
  test::TempFolder folder_;
  std::string bin_ = folder_.MakeFolder("bin");
  test::ScopedEnv path_{"PATH", bin_};
};

TEST_F(LauncherTest, StartsProgramByPathWithSplitParameters) {
  const std::string prog = Script(folder_.File("my prog"), folder_.File("out"));
  // The program path contains a space and is still taken whole; only the parameters are split. The
  // semicolon, $HOME and the single quotes must arrive literally, which shows that no shell
  // interprets them on the way.
  EXPECT_GE(LaunchProgram(prog, "/I:\"a b\" ; $HOME 'q'", ""), kLaunchOk);
  EXPECT_EQ(WaitForLines(folder_.File("out")),
            (std::vector<std::string>{"/I:a b", ";", "$HOME", "'q'"}));
}

TEST_F(LauncherTest, StartsProgramFoundOnPathInWorkingFolder) {
  // The output name is relative, so the script writes into whatever folder it runs in. Finding the
  // recording at work/where proves that the working folder was in effect for the program.
  Script(JoinPath(bin_, "vabix-fake-tool"), "where");
  ASSERT_TRUE(CreateDirectoryOnce(folder_.File("work")).ok());
  EXPECT_EQ(LaunchProgram("vabix-fake-tool", "x", folder_.File("work")), kLaunchStarted);
  EXPECT_EQ(WaitForLines(folder_.File("work/where")), (std::vector<std::string>{"x"}));
}

TEST_F(LauncherTest, HandsDocumentsAndUrlsToTheOpenerAsOneArgument) {
  Script(JoinPath(bin_, "xdg-open"), folder_.File("opened"));
  const std::string doc = folder_.Write("page.HTM", "<html>");
  // The execute bit alone does not make a file a program: this one holds plain text and has to
  // reach the opener like any other document.
  const std::string text_with_x_bit = folder_.Write("notes.txt", "just text\n");
  ASSERT_EQ(::chmod(text_with_x_bit.c_str(), 0755), 0);
  // Spaces, quotes, a semicolon and $(id) would split the address or run commands if it passed
  // through a shell or SplitWords.
  const std::string url = "http://example.com/a b?q=\"x\";rm -rf 'y'&z=$(id)";
  // A relative document is handed on as written, not joined to its working folder, and a folder
  // goes to the opener too.
  struct Case {
    std::string program;
    std::string working_dir;
    std::string expected;
  } cases[] = {
      {url, "", url},
      {"mailto:someone@example.com", "", "mailto:someone@example.com"},
      {doc, "", doc},
      {"page.HTM", folder_.path(), "page.HTM"},
      {text_with_x_bit, "", text_with_x_bit},
      {folder_.File("bin"), "", folder_.File("bin")},
  };
  // The previous recording is removed first; otherwise the wait could return the lines of the case
  // before.
  for (const Case& c : cases) {
    ::unlink(folder_.File("opened").c_str());
    // The parameters belong to programs only. The single expected line shows that they are not
    // passed to the opener.
    EXPECT_EQ(LaunchProgram(c.program, "ignored words", c.working_dir), kLaunchStarted)
        << c.program;
    EXPECT_EQ(WaitForLines(folder_.File("opened")), (std::vector<std::string>{c.expected}))
        << c.program;
  }
}

TEST_F(LauncherTest, OpenDocumentNeverRunsWhatItIsGiven) {
  Script(JoinPath(bin_, "xdg-open"), folder_.File("opened"));
  const std::string prog = Script(folder_.File("prog"), folder_.File("ran"));
  // An executable given by path, one that PATH would find, and a name that looks like an option.
  // Both scripts would record to "ran" if they were started.
  for (const std::string& target : {prog, std::string("vabix-fake-tool"), std::string("-x")}) {
    Script(JoinPath(bin_, "vabix-fake-tool"), folder_.File("ran"));
    ::unlink(folder_.File("opened").c_str());
    EXPECT_EQ(OpenDocument(target, ""), kLaunchStarted) << target;
    // The "./" prefix keeps the opener from reading a leading dash as an option.
    const std::string expected = target == "-x" ? "./-x" : target;
    EXPECT_EQ(WaitForLines(folder_.File("opened")), (std::vector<std::string>{expected}));
  }
  EXPECT_FALSE(FileExists(folder_.File("ran")));
  EXPECT_EQ(OpenDocument("", ""), kLaunchFileNotFound);
  // The missing working folder decides the code, although the target does not exist either.
  EXPECT_EQ(OpenDocument("x", folder_.File("missing")), kLaunchPathNotFound);
}

// A web address written without its scheme opens as the address it is, as
// the desktop's shell opens it; a file of that name is still a file.
TEST_F(LauncherTest, AnAddressWithoutItsSchemeOpensAsAUrl) {
  Script(JoinPath(bin_, "xdg-open"), folder_.File("opened"));
  folder_.Write("www.notes.txt", "");
  struct Case {
    std::string target;
    std::string working_dir;
    std::string opened;  // "" when LaunchProgram finds nothing to open
  } cases[] = {
      {"www.example.com", "", "http://www.example.com"},
      {"WWW.Example.com/a b?q=1", "", "http://WWW.Example.com/a b?q=1"},
      {"ftp.example.org/pub/", "", "ftp://ftp.example.org/pub/"},
      {"www.notes.txt", folder_.path(), "www.notes.txt"},
      {"wwwexample.com", "", ""},
  };
  for (const Case& c : cases) {
    ::unlink(folder_.File("opened").c_str());
    EXPECT_EQ(OpenDocument(c.target, c.working_dir), kLaunchStarted) << c.target;
    // OpenDocument hands over a name it does not recognise unchanged, without first checking that
    // it exists.
    const std::string as_document = c.opened.empty() ? c.target : c.opened;
    EXPECT_EQ(WaitForLines(folder_.File("opened")), (std::vector<std::string>{as_document}))
        << c.target;
    ::unlink(folder_.File("opened").c_str());
    // LaunchProgram, unlike OpenDocument, must find something to start or open, so the same name
    // fails here and nothing is recorded.
    if (c.opened.empty()) {
      EXPECT_EQ(LaunchProgram(c.target, "", c.working_dir), kLaunchFileNotFound) << c.target;
      continue;
    }
    EXPECT_EQ(LaunchProgram(c.target, "", c.working_dir), kLaunchStarted) << c.target;
    EXPECT_EQ(WaitForLines(folder_.File("opened")), (std::vector<std::string>{c.opened}))
        << c.target;
  }
  // A program of such a name on PATH is that program.
  Script(JoinPath(bin_, "www.tool"), folder_.File("ran"));
  EXPECT_EQ(LaunchProgram("www.tool", "x", ""), kLaunchStarted);
  EXPECT_EQ(WaitForLines(folder_.File("ran")), (std::vector<std::string>{"x"}));
}

TEST_F(LauncherTest, FailureCodes) {
  const std::string doc = folder_.Write("page.HTM", "<html>");
  const std::string prog = Script(folder_.File("prog"), folder_.File("never"));
  // A missing last component is "file not found", while a missing or unusable folder on the way is
  // "path not found". The working folder case uses a program that exists, so only the folder can
  // cause the failure. No test script named xdg-open is written here, which gives the two opener
  // cases their result.
  struct Case {
    const char* name;
    std::string program;
    std::string working_dir;
    int expected;
  } cases[] = {
      {"empty", "", "", kLaunchFileNotFound},
      {"missing file", folder_.File("missing"), "", kLaunchFileNotFound},
      {"missing name", "vabix-no-such-program", "", kLaunchFileNotFound},
      {"missing folder", folder_.File("nodir/prog"), "", kLaunchPathNotFound},
      {"file as folder", doc + "/prog", "", kLaunchPathNotFound},
      {"missing working folder", prog, folder_.File("nodir"), kLaunchPathNotFound},
      {"no opener for a document", doc, "", kLaunchNoAssociation},
      {"no opener for a URL", "http://example.com/", "", kLaunchNoAssociation},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LaunchProgram(c.program, "", c.working_dir), c.expected) << c.name;
  }
  // A program in the current folder is not found by its bare name.
  const std::string cwd = CurrentDirectory();
  // The current folder belongs to the whole process, so it is put back below for the tests that
  // follow.
  ASSERT_EQ(::chdir(folder_.path().c_str()), 0);
  // The code is not kLaunchFileNotFound, as it is for a bare name that exists nowhere: the file is
  // there, so it counts as a document, and no opener is available for it.
  EXPECT_EQ(LaunchProgram("prog", "", ""), kLaunchNoAssociation);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_FALSE(FileExists(folder_.File("never")));
}

// What xdg-open says of a target it cannot open is told, not taken for
// success; an opener that is still at work has handed the target on.
TEST_F(LauncherTest, AnOpenerThatFindsNothingToOpenWithIsReported) {
  const std::string doc = folder_.Write("page.HTM", "<html>");
  const std::string opener = JoinPath(bin_, "xdg-open");
  // Exit statuses 3 and 4 both become kLaunchNoAssociation, while status 1 comes back as the
  // number itself.
  struct Case {
    const char* name;
    const char* script;
    int expected;
  } cases[] = {
      {"opened", "exit 0", kLaunchStarted},
      {"no file", "exit 2", kLaunchFileNotFound},
      {"no method", "exit 3", kLaunchNoAssociation},
      {"the application failed", "exit 4", kLaunchNoAssociation},
      {"bad arguments", "exit 1", 1},
  };
  const auto write_opener = [&](const std::string& script) {
    ASSERT_TRUE(WriteFileAtomic(opener, "#!/bin/sh\n" + script + "\n").ok());
    // The opener is written anew for each script, so its execute bit is set again each time.
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  };
  for (const Case& c : cases) {
    write_opener(c.script);
    // Both entry points must translate the opener's exit status in the same way.
    EXPECT_EQ(OpenDocument("http://example.com/", ""), c.expected) << c.name;
    EXPECT_EQ(LaunchProgram(doc, "", ""), c.expected) << c.name;
  }
  // Not waited for beyond the opener's first answer (the sleep lets go of
  // this test's output at once).
  write_opener("exec /bin/sleep 10 </dev/null >/dev/null 2>&1");
  // The opener has no exit status to give yet, so the launch counts as started. Its script names
  // sleep by full path because PATH holds only bin_.
  EXPECT_EQ(OpenDocument("http://example.com/", ""), kLaunchStarted);
}

TEST_F(LauncherTest, ProgramInheritsOnlyStandardDescriptors) {
  const int devnull = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(devnull, 0);
  // A descriptor made by dup2 survives exec, so the program would see 7 open unless the launcher
  // keeps it back.
  ASSERT_EQ(::dup2(devnull, 7), 7);  // without close-on-exec
  const std::string out = folder_.File("fd");
  const std::string prog = folder_.File("fdcheck");
  // The test is a shell built-in, so /proc/self is the started script itself. The END line is
  // needed because WaitForLines drops the last line.
  ASSERT_TRUE(WriteFileAtomic(prog,
                              "#!/bin/sh\nif [ -e /proc/self/fd/7 ]; then r=open; else r=closed; "
                              "fi\n{ echo $r; echo END; } > '" +
                                  out + "'\n")
                  .ok());
  ASSERT_EQ(::chmod(prog.c_str(), 0755), 0);
  EXPECT_EQ(LaunchProgram(prog, "", ""), kLaunchStarted);
  EXPECT_EQ(WaitForLines(out), (std::vector<std::string>{"closed"}));
  ::close(7);
  ::close(devnull);
}

TEST_F(LauncherTest, AccessDenied) {
  const std::string locked = folder_.File("locked");
  ASSERT_TRUE(CreateDirectoryOnce(locked).ok());
  Script(JoinPath(locked, "prog"), folder_.File("never"));
  // Without search permission on the folder, the program inside cannot be reached, whatever its
  // own mode.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(LaunchProgram(JoinPath(locked, "prog"), "", ""), kLaunchAccessDenied);
    return;
  }
  // Root passes every permission check: try as an ordinary user instead.
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  // The user is changed in a child because the test process could not become root again. The child
  // leaves through _exit, which skips the fixture's destructors and leaves folder_ to the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group. Status 100 tells the parent that the switch failed, which skips the test.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(LaunchProgram(JoinPath(locked, "prog"), "", ""));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot become an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), kLaunchAccessDenied);
}

}  // namespace
}  // namespace vabix::platform
