// The real program, started with --headless on documents in a temporary
// folder. Its program path points into that folder, so the settings file it
// reads and writes is the test's own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/run_program.h"
#include "platform/profile.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

constexpr char kWelcome[] =
    "Vabix: We highly recommend that you use the Walk Through if this is the first time you "
    "have used the program.  The Walk Through will help you create a search for the first "
    "time.\n";
// The walk-through the welcome offer's default chooses: its steps dialog.
// The New it posts does not run, as nobody could answer its file dialog.
constexpr char kWalkThroughSteps[] =
    "Walk Me Through - Steps: Walk Me Through will take you through the following steps.  These "
    "are the same simple steps you will take to create a new search file.\n"
    "1. Create a new Vabix data file\n"
    "2. Enter the name of the Subject (just a title)\n"
    "3. Enter the keywords to search for (Vabix will build a search for each of the search "
    "engines)\n"
    "4. Make sure you are connected to the Internet through your modem or your LAN and let it "
    "Search.\n";
constexpr char kNote[] = "Note: You must include a valid file with the /U option\n";

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("VABIX_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "VABIX_BIN_DIR names the folder of the vabix binary";
    program_ = std::string(bin) + "/vabix";
    home_ = folder_.MakeFolder("home");
  }

  test::ProgramRun Run(const std::vector<std::string>& args, const std::string& work_dir = "") {
    return test::RunProgram(program_, args, work_dir.empty() ? folder_.path() : work_dir,
                            {{"VABIX_PROGRAM_PATH", folder_.File("vabix")},
                             {"HOME", home_},
                             {"XDG_CONFIG_HOME", home_ + "/.config"}});
  }
  // A document `<name>.NUT` with its data folder and one subject.
  std::string MakeDocument(const std::string& name) {
    const std::string dir = folder_.MakeFolder(name + ".DIR");
    folder_.Write(name + ".DIR/News1.SSS", "[Header]\nTitle=News\n[1]\nTitle=WebCrawler\n");
    return folder_.Write(name + ".NUT",
                         "[VABIX]\nVersion=1.1\nTitle=" + name + "\nDir=" + dir + "\n");
  }
  void MarkInstalled() {
    EXPECT_TRUE(
        platform::WriteProfileString(folder_.File("vabix.INI"), "vabix", "Install", "1").ok());
  }

  test::TempFolder folder_;
  std::string program_;
  std::string home_;
};

TEST_F(HeadlessTest, OpensADocumentAndExits) {
  const std::string doc = MakeDocument("Daily");
  const test::ProgramRun first = Run({"--headless", doc});
  EXPECT_EQ(first.exit_code, 0);
  // The first start offers the walk-through and answers it with its default.
  EXPECT_EQ(first.err, std::string(kWelcome) + kWalkThroughSteps);
  const std::string ini = folder_.File("vabix.INI");
  EXPECT_NE(platform::ReadProfileInt(ini, "vabix", "Install", 0), 0);
  EXPECT_EQ(platform::ReadProfileString(ini, "Recent File List", "File1", "", 512), doc);

  const test::ProgramRun second = Run({"--headless", doc});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, "");
}

TEST_F(HeadlessTest, ABareNameOpensInTheCurrentFolder) {
  MarkInstalled();
  const std::string doc = MakeDocument("NEWS");
  // The unattended run begins at once and its page shows it was NEWS that ran.
  ASSERT_TRUE(platform::WriteProfileString(doc, "U", "DelayOn", "0").ok());
  const test::ProgramRun run = Run({"--headless", "NEWS", "/U"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(test::ReadFile(folder_.File("NEWS.DIR/CURRENT.HTM")).find("<TITLE>NEWS</TITLE>"),
            std::string::npos);
}

TEST_F(HeadlessTest, ADocumentWithoutADataFolderIsReported) {
  MarkInstalled();
  const std::string doc = folder_.Write("None.NUT", "[VABIX]\nTitle=x\nDir=None\n");
  const test::ProgramRun run = Run({"--headless", doc});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "Notice: Couldn't open file\n" + doc + "\n");
}

TEST_F(HeadlessTest, UnattendedWithoutAValidFile) {
  MarkInstalled();
  const std::string missing = folder_.File("missing.NUT");
  const test::ProgramRun run = Run({"--headless", "/U", missing});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "Notice: Couldn't open file\n" + missing + "\n" + kNote);

  const test::ProgramRun bare = Run({"--headless", "/u"});
  EXPECT_EQ(bare.exit_code, 2);
  EXPECT_EQ(bare.err, kNote);

  // A window asked to end when done ends so too, its note on standard error
  // (among the toolkit's lines) rather than in a box that waits for a click.
  const test::ProgramRun window = test::RunProgram(program_, {"/U", missing, "/E"}, folder_.path(),
                                                   {{"VABIX_PROGRAM_PATH", folder_.File("vabix")},
                                                    {"HOME", home_},
                                                    {"XDG_CONFIG_HOME", home_ + "/.config"},
                                                    {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(window.exit_code, 2) << window.err;
  EXPECT_NE(window.err.find(std::string("Notice: Couldn't open file\n") + missing + "\n" + kNote),
            std::string::npos)
      << window.err;
}

TEST_F(HeadlessTest, PathsUnderUsersOrEtcSetNoFlag) {
  MarkInstalled();
  for (const char* folder : {"users", "etc", "Users/etc", "etc/users"}) {
    const std::string doc = folder_.MakeFolder(folder) + "/e.NUT";
    const test::ProgramRun run = Run({"--headless", doc});
    EXPECT_EQ(run.exit_code, 0) << folder;
    // The file does not open; had "/u" in its path set the unattended flag,
    // the /U note would follow.
    EXPECT_EQ(run.err, "Notice: Couldn't open file\n" + doc + "\n") << folder;
  }
}

TEST_F(HeadlessTest, HelpVersionAndUnknownOptions) {
  const test::ProgramRun help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* option : {"--headless", "--help", "--version", "/U", "/E", "DOCUMENT",
                             "VABIX_PROGRAM_PATH", "LockWaitSeconds"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const test::ProgramRun version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("vabix ", 0), 0u) << version.out;

  const test::ProgramRun unknown = Run({"--headless", "--frobnicate"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("unknown option --frobnicate"), std::string::npos);
  // Nothing ran: no first start was recorded.
  EXPECT_FALSE(platform::ReadProfileInt(folder_.File("vabix.INI"), "vabix", "Install", 0));
}

TEST_F(HeadlessTest, WithoutADisplayTheWindowIsNotTried) {
  const test::ProgramRun run = test::RunProgram(program_, {}, folder_.path(),
                                                {{"VABIX_PROGRAM_PATH", folder_.File("vabix")},
                                                 {"HOME", home_},
                                                 {"DISPLAY", ""},
                                                 {"WAYLAND_DISPLAY", ""},
                                                 {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
  EXPECT_FALSE(platform::ReadProfileInt(folder_.File("vabix.INI"), "vabix", "Install", 0));
}

TEST_F(HeadlessTest, ADisplayThatDoesNotAnswerGivesTheProgramsOwnMessage) {
  const test::ProgramRun run = test::RunProgram(program_, {}, folder_.path(),
                                                {{"VABIX_PROGRAM_PATH", folder_.File("vabix")},
                                                 {"HOME", home_},
                                                 {"DISPLAY", ":97"},
                                                 {"WAYLAND_DISPLAY", ""},
                                                 {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("does not answer (DISPLAY=:97)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace vabix
