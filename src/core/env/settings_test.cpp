/*
 * Exercises the settings kept in an INI file next to the program, the helpers that read run state
 * from the app context, the date-based file name, token replacement and the recent file list. Many
 * of the tests build an AppFixture, write through a helper under the app's program path, and read
 * the same INI file back with the platform profile functions, so both the returned value and the
 * stored text are pinned. The tests that set environment variables change state shared by the
 * whole process, so they restore or clear it before they end.
 */
#include "core/env/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

#include "core/document/is_doc.h"
#include "core/env/recent_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "support/app_fixture.h"

namespace vabix {
namespace {

// Only the last extension is replaced, so "v.1.exe" becomes "v.1.INI", while a name without one,
// such as "vabix", gains ".INI".
TEST(GetProgramIniPathTest, ReplacesTheExtensionOrAppendsOne) {
  test::TempFolder folder;
  struct Case {
    std::string program;
    std::string ini;
  } cases[] = {
      {folder.File("vabix"), folder.File("vabix.INI")},
      {folder.File("VABIX32.EXE"), folder.File("VABIX32.INI")},
      {folder.File("v.1.exe"), folder.File("v.1.INI")},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(GetProgramIniPath(c.program, &path), 0) << c.program;
    EXPECT_EQ(path, c.ini);
  }
  // Starts out non-empty so that the check below shows a refused call clearing the output.
  std::string path = "x";
  EXPECT_EQ(GetProgramIniPath("", &path), 1);
  EXPECT_EQ(path, "");
  // The file name alone has 300 characters, so the result must be cut. A limit of 255 leaves 254
  // characters, one fewer than the limit, and the call still reports success.
  const std::string long_program = folder.File(std::string(300, 'a'));
  ASSERT_EQ(GetProgramIniPath(long_program, &path, 255), 0);
  EXPECT_EQ(path.size(), 254u);
}

TEST(ProgramSettingsTest, MissingFileGivesTheDefaults) {
  test::AppFixture f;
  const std::string& program = f.app->program_path();
  EXPECT_TRUE(IsVerticalLayout(program));
  EXPECT_EQ(ReadProgramInt(program, "Proxy", "Port", 80), 80);
  EXPECT_EQ(ReadProgramString(program, "Proxy", "Server", "", 512), "");
  EXPECT_EQ(ReadProgramInt(program, "vabix", "Install", 0), 0);
  // The reads above must not create the file as a side effect.
  EXPECT_FALSE(platform::FileExists(f.ini()));
}

TEST(ProgramSettingsTest, FlagsAreWrittenAsOneAndZero) {
  test::AppFixture f;
  const std::string& program = f.app->program_path();
  // Any nonzero value, whether 7 or -1, is stored as "1", so the file holds just two spellings of
  // a flag.
  ASSERT_TRUE(WriteProgramFlag(program, "View", "VM", 7));
  EXPECT_EQ(platform::ReadProfileString(f.ini(), "View", "VM", "", 10), "1");
  ASSERT_TRUE(WriteProgramFlag(program, "View", "VM", -1));
  EXPECT_EQ(platform::ReadProfileString(f.ini(), "View", "VM", "", 10), "1");
  ASSERT_TRUE(WriteProgramFlag(program, "View", "VM", 0));
  EXPECT_EQ(platform::ReadProfileString(f.ini(), "View", "VM", "", 10), "0");

  // The layout follows the same rule: 3 is stored as "1" under "Vertical" in the "View" section.
  ASSERT_TRUE(SetVerticalLayout(program, 0));
  EXPECT_FALSE(IsVerticalLayout(program));
  ASSERT_TRUE(SetVerticalLayout(program, 3));
  EXPECT_TRUE(IsVerticalLayout(program));
  EXPECT_EQ(platform::ReadProfileString(f.ini(), "View", "Vertical", "", 10), "1");
}

TEST(ProcessHelpersTest, RunStateCheckMarksAndLimitMessage) {
  test::AppFixture f;
  EXPECT_FALSE(IsSearchBusy(*f.app));
  // Busy and stop-requested are read from one state value on the document, so moving it from
  // kSearching to kStopRequested is what makes IsStopRequested true.
  f.app->doc().set_search_state(SearchState::kSearching);
  EXPECT_TRUE(IsSearchBusy(*f.app));
  EXPECT_FALSE(IsStopRequested(*f.app));
  f.app->doc().set_search_state(SearchState::kStopRequested);
  EXPECT_TRUE(IsStopRequested(*f.app));

  EXPECT_FALSE(IsMenuChecked(*f.app, 4501));
  f.app->check_marks().SetChecked(4501, true);
  EXPECT_TRUE(IsMenuChecked(*f.app, 4501));

  ShowLimitMessage(*f.app, 5001);
  ASSERT_EQ(f.ui.boxes().size(), 1u);
  EXPECT_EQ(f.ui.boxes()[0].caption, "Limit Exceeded");
  // The two blanks after the full stop belong to the expected text.
  EXPECT_EQ(f.ui.boxes()[0].text, "Too many subjects.  Windows limits exceeded.");

  PumpMessages(*f.app);
  EXPECT_EQ(f.ui.pump_count(), 1);
  // The fixture's clock stands still at the same instant that MakeDateFileNameTest uses for 25
  // July 1995.
  EXPECT_EQ(CurrentTime(*f.app), 806680985);
  // Addresses are compared, so this must be the app's own document and not a copy.
  EXPECT_EQ(&GetActiveDoc(*f.app), &f.app->doc());
}

TEST(MakeDateFileNameTest, MonthDayYear) {
  const char* old_tz = std::getenv("TZ");
  // Copied before setenv runs, because changing the variable may invalidate the text getenv
  // pointed to. Afterwards old_tz is only tested for null.
  const std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(MakeDateFileName(806680985), "072595.HTM");   // 25 July 1995
  // This instant is exactly midnight UTC. In a zone west of Greenwich it would still be 31
  // December, which is why the test pins TZ first.
  EXPECT_EQ(MakeDateFileName(1767225600), "010126.HTM");  // 1 January 2026
  // An unset TZ and an empty one mean different things to tzset, so a variable that was unset is
  // removed again and not set to empty text.
  if (old_tz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// One occurrence is replaced per call, and the return value says whether there was one. Case is
// ignored only as a fallback: "browse %B now" matches "%b", but in "%B then %b" the exact spelling
// wins although it comes second.
TEST(ReplaceTokenTest, Cases) {
  struct Case {
    const char* line;
    const char* token;
    const char* text;
    const char* result;
    int replaced;
  } cases[] = {
      {"browse %b now", "%b", "x.htm", "browse x.htm now", 1},
      {"browse %B now", "%b", "x.htm", "browse x.htm now", 1},
      {"%b and %b", "%b", "1", "1 and %b", 1},
      {"%B then %b", "%b", "1", "%B then 1", 1},
      {"nothing here", "%b", "1", "nothing here", 0},
      {"", "%s", "1", "", 0},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(ReplaceToken(line, c.token, c.text), c.replaced) << c.line;
    EXPECT_EQ(line, c.result) << c.line;
  }
}

TEST(RecentFileListTest, MostRecentFirstWithoutDuplicates) {
  test::AppFixture f;
  const std::string& program = f.app->program_path();
  EXPECT_TRUE(ReadRecentFileList(program).empty());
  ASSERT_TRUE(AddToRecentFileList(program, "/only.NUT"));
  // A list of one entry writes one key; no blank keys are kept for the free places.
  EXPECT_EQ(platform::ReadProfileKeyNames(f.ini(), "Recent File List"),
            (std::vector<std::string>{"File1"}));
  // With "/only.NUT" already listed this makes six additions. The list holds four, so "/only.NUT"
  // and "/a.NUT" drop off the end.
  for (const char* path : {"/a.NUT", "/b.NUT", "/c.NUT", "/d.NUT", "/e.NUT"}) {
    ASSERT_TRUE(AddToRecentFileList(program, path));
  }
  EXPECT_EQ(ReadRecentFileList(program),
            (std::vector<std::string>{"/e.NUT", "/d.NUT", "/c.NUT", "/b.NUT"}));
  // Adding a listed path moves it from third place to first. The others keep their order and
  // nothing drops off.
  ASSERT_TRUE(AddToRecentFileList(program, "/c.NUT"));
  EXPECT_EQ(ReadRecentFileList(program),
            (std::vector<std::string>{"/c.NUT", "/e.NUT", "/d.NUT", "/b.NUT"}));
  EXPECT_EQ(platform::ReadProfileString(f.ini(), "Recent File List", "File1", "", 100), "/c.NUT");
}

TEST(RecentFileListTest, AnEntryIsTakenOffAndTheRestMoveUp) {
  test::AppFixture f;
  const std::string& program = f.app->program_path();
  for (const char* path : {"/a.NUT", "/b.NUT", "/c.NUT"}) {
    ASSERT_TRUE(AddToRecentFileList(program, path));
  }
  ASSERT_TRUE(RemoveFromRecentFileList(program, "/b.NUT"));
  EXPECT_EQ(ReadRecentFileList(program), (std::vector<std::string>{"/c.NUT", "/a.NUT"}));
  // The list is renumbered without a gap, so the key "File3" has to disappear from the file as
  // well.
  EXPECT_EQ(platform::ReadProfileKeyNames(f.ini(), "Recent File List"),
            (std::vector<std::string>{"File1", "File2"}));
  // Taking off a path that is not listed counts as success and leaves both entries alone.
  ASSERT_TRUE(RemoveFromRecentFileList(program, "/not-listed.NUT"));
  EXPECT_EQ(ReadRecentFileList(program).size(), 2u);
}

// The limit counts bytes, including the three dots. With 30, "/home/ann/projects" (18), the dots
// (3) and "/News.NUT" (9) fit exactly. A file name too long by itself is cut inside the name. With
// 21, the accented case yields 20 bytes, because the one byte left over would hold half a
// character.
TEST(RecentFileListTest, LongPathsAreCutInTheMiddle) {
  struct Case {
    const char* path;
    size_t max;
    const char* shown;
  } cases[] = {
      {"/home/ann/News.NUT", 40, "/home/ann/News.NUT"},
      {"/home/ann/projects/research/2026/web/News.NUT", 30, "/home/ann/projects.../News.NUT"},
      {"/a/VeryLongDocumentNameThatFillsTheMenu.NUT", 20, "/a/VeryL...eMenu.NUT"},
      // A cut never splits a character: "\xc3\xa9" is one.
      {"/home/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9/x/News.NUT", 21, "/home/\xc3\xa9.../News.NUT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortenPathForMenu(c.path, c.max), c.shown) << c.path;
    EXPECT_LE(ShortenPathForMenu(c.path, c.max).size(), c.max) << c.path;
  }
}

}  // namespace
}  // namespace vabix

namespace vabix {
namespace {

TEST(ProgramPathTest, TheEnvironmentOverridesTheExecutable) {
  ::setenv("VABIX_PROGRAM_PATH", "/opt/test/vabix", 1);
  EXPECT_EQ(ProgramPathFromEnvironment(), "/opt/test/vabix");
  ::setenv("VABIX_PROGRAM_PATH", "", 1);
  // An empty variable counts as unset and falls back to the executable's own path.
  EXPECT_EQ(ProgramPathFromEnvironment(), platform::ExecutablePath());
  ::unsetenv("VABIX_PROGRAM_PATH");
  EXPECT_EQ(ProgramPathFromEnvironment(), platform::ExecutablePath());
  // Without this check the comparison above would also pass if both sides were empty.
  EXPECT_FALSE(ProgramPathFromEnvironment().empty());
}

}  // namespace
}  // namespace vabix
