/*
 * Drives CIsDoc and CompleteDocumentName through their public methods on files written into the
 * fixture's folder. File names, answers and hooks have to be in place before the call that uses
 * them, since a dialog or question is answered during that call. The effects are then read back
 * from the panes, the check marks, the recorded message boxes and titles, the recent-file list and
 * the disk. Where a call must leave the disk alone, a snapshot of the folder taken before it is
 * compared with one taken after.
 */
#include "core/document/is_doc.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/app/agent_app.h"
#include "core/env/recent_files.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/app_fixture.h"
#include "support/recording_script.h"

namespace vabix {
namespace {

// Compared as a whole by CountBoxes, so the two spaces between the sentences matter.
constexpr char kTurnedOff[] =
    "You have turned off viewing of all results.  Show this message in the future?";

// GoogleTest builds a new fixture for each test, so no document, pane line or queued answer
// carries over. The opener is declared after f because its initialiser reads f.folder, and members
// are built in order of declaration.
class IsDocTest : public ::testing::Test {
 protected:
  CIsDoc& doc() { return f.app->doc(); }
  test::AppFixture f;
  // A new document's first search ends with "View the file?".
  test::RecordingOpener opener{f.folder.path()};
};

// The rule counts characters from the end and knows nothing of folders. "/d/nab" stays as it is
// because its third character from the end is "n", and "/d/a.b/c" because its fourth is the "." of
// a folder name. "AB" and "" are too short for either test and get the whole ".NUT".
TEST(CompleteDocumentNameTest, Cases) {
  struct Case {
    const char* name;
    const char* completed;
  } cases[] = {
      {"NEWS", "NEWS.NUT"},
      {"NEWS.", "NEWS.NUT"},
      {"NEWS.TXT", "NEWS.TXT"},
      {"AB", "AB.NUT"},
      {"/d/a.nut", "/d/a.nut"},
      {"/d/NEWS.Nut", "/d/NEWS.Nut"},
      {"/d/x.DAT", "/d/x.DAT"},
      {"/d/PLAN", "/d/PLAN.NUT"},
      {"/d/nab", "/d/nab"},
      {"/d/a.b/c", "/d/a.b/c"},
      {"", ".NUT"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompleteDocumentName(c.name), c.completed) << c.name;
}

// The plain successful open: a document without subjects is still loaded, enters the recent-file
// list and raises no message box.
TEST_F(IsDocTest, OpensADocumentWithAnEmptyDataFolder) {
  const std::string path = f.MakeDocument("News", "Daily News");
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_TRUE(doc().loaded());
  EXPECT_EQ(doc().title(), "Daily News");
  EXPECT_EQ(doc().version(), "1.1");
  EXPECT_EQ(doc().data_dir(), f.folder.File("News.DIR"));
  EXPECT_EQ(doc().path_name(), path);
  EXPECT_EQ(f.ui.titles().back(), "Daily News");
  EXPECT_TRUE(f.app->subjects_pane().empty());
  EXPECT_TRUE(doc().subjects().empty());
  EXPECT_EQ(doc().GetLogFilePath(), f.folder.File("News.DIR/News.LOG"));
  EXPECT_EQ(ReadRecentFileList(f.app->program_path()), (std::vector<std::string>{path}));
  EXPECT_TRUE(f.ui.boxes().empty());
}

// Both spellings lead to NEWS.NUT: "NEWS" gains ".NUT" and "NEWS." gains "NUT". The recent-file
// list holds completed names, so the second open adds no second entry.
TEST_F(IsDocTest, TheNameIsCompletedOnce) {
  f.MakeDocument("NEWS", "N");
  ASSERT_EQ(doc().OnOpenDocument(f.folder.File("NEWS")), 1);
  EXPECT_EQ(doc().path_name(), f.folder.File("NEWS.NUT"));
  ASSERT_EQ(doc().OnOpenDocument(f.folder.File("NEWS.")), 1);
  EXPECT_EQ(doc().path_name(), f.folder.File("NEWS.NUT"));
  EXPECT_EQ(ReadRecentFileList(f.app->program_path()),
            (std::vector<std::string>{f.folder.File("NEWS.NUT")}));
}

// Title and Version may be missing and fall back to "None" and "1.1". Dir has no such fallback: a
// document without it is refused, as the next test shows.
TEST_F(IsDocTest, MissingTitleShowsNone) {
  f.folder.MakeFolder("T.DIR");
  const std::string path = f.folder.Write("T.NUT", "[VABIX]\nDir=" + f.folder.File("T.DIR") + "\n");
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_EQ(doc().title(), "None");
  EXPECT_EQ(doc().version(), "1.1");
}

// Two kinds of refusal: without a usable Dir the message ends with the document's name, while a
// Dir that cannot be read as a folder is named as well. The binary contents carry an explicit
// length of 12 because they hold a zero byte, at which a plain C string would end.
TEST_F(IsDocTest, BadDocumentsAreReportedAndChangeNothing) {
  f.folder.MakeFolder("Plain.DIR");
  // 601 characters, of which the document keeps kDirSize - 1 = 511, so the message is expected to
  // show the cut path.
  const std::string long_dir = "/" + std::string(600, 'd');
  struct Case {
    const char* name;
    std::string file;
    std::string contents;
    std::string message;  // after "Couldn't open file\n" and the name
  } cases[] = {
      {"Dir is None", "None.NUT", "[VABIX]\nTitle=x\nDir=None\n", ""},
      {"no Dir key", "NoDir.NUT", "[VABIX]\nTitle=x\n", ""},
      {"not a document", "Bin.NUT",
       std::string("\x7f"
                   "ELF\0\x01\x02[junk",
                   12),
       ""},
      {"a text that is no settings file", "Text.NUT", "Dear reader,\nthis is a letter.\n", ""},
      {"missing data folder", "Gone.NUT", "[VABIX]\nDir=" + f.folder.File("Gone.DIR") + "\n",
       "\nIts data directory cannot be read:\n" + f.folder.File("Gone.DIR")},
      {"data folder is a file", "File.NUT", "[VABIX]\nDir=" + f.folder.File("Text.NUT") + "\n",
       "\nIts data directory cannot be read:\n" + f.folder.File("Text.NUT")},
      {"over-long Dir", "Long.NUT", "[VABIX]\nDir=" + long_dir + "\n",
       "\nIts data directory cannot be read:\n" + long_dir.substr(0, 511)},
  };
  // All files are written before the first open: File.NUT names Text.NUT as its data folder, and
  // no later write may fall between a case's two snapshots.
  for (const Case& c : cases) f.folder.Write(c.file, c.contents);
  for (const Case& c : cases) {
    const auto before = test::Snapshot(f.folder.path());
    f.ui.ClearBoxes();
    const std::string path = f.folder.File(c.file);
    EXPECT_EQ(doc().OnOpenDocument(path), 0) << c.name;
    EXPECT_FALSE(doc().loaded()) << c.name;
    // ASSERT rather than EXPECT, because the next lines index the first box. The boxes were
    // cleared for this case, so exactly one message per refusal is proved.
    ASSERT_EQ(f.ui.boxes().size(), 1u) << c.name;
    EXPECT_EQ(f.ui.boxes()[0].caption, "Notice") << c.name;
    EXPECT_EQ(f.ui.boxes()[0].text, "Couldn't open file\n" + path + c.message) << c.name;
    EXPECT_EQ(test::Snapshot(f.folder.path()), before) << c.name;
  }
}

// A failed open does not bring back the document that was open before. The path, the log path, the
// window title, the count pane and the status text must all be reset, or they would still speak of
// News.
TEST_F(IsDocTest, AFailedOpenLeavesNoTraceOfTheClosedDocument) {
  const std::string good = f.MakeDocument("News", "Daily News");
  ASSERT_EQ(doc().OnOpenDocument(good), 1);
  f.folder.Write("None.NUT", "[VABIX]\nDir=None\n");
  EXPECT_EQ(doc().OnOpenDocument(f.folder.File("None.NUT")), 0);
  EXPECT_FALSE(doc().loaded());
  EXPECT_EQ(doc().path_name(), "");
  EXPECT_EQ(doc().GetLogFilePath(), "");
  EXPECT_EQ(f.ui.titles().back(), "Untitled");
  EXPECT_EQ(f.ui.count_pane(), "");
  EXPECT_EQ(f.ui.status_texts().back(), "");
}

// Only OpenRecentFile takes a name off the list. The list is newest first, so Gone stands before
// Kept until its open fails, and opening Kept again must not list it twice.
TEST_F(IsDocTest, ARecentEntryThatNoLongerOpensIsTakenOffTheList) {
  const std::string kept = f.MakeDocument("Kept", "K");
  const std::string gone = f.MakeDocument("Gone", "G");
  ASSERT_EQ(doc().OnOpenDocument(kept), 1);
  ASSERT_EQ(doc().OnOpenDocument(gone), 1);
  // Only the .NUT file goes; its data folder stays.
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  EXPECT_EQ(doc().OpenRecentFile(gone), 0);
  EXPECT_EQ(ReadRecentFileList(f.app->program_path()), (std::vector<std::string>{kept}));
  EXPECT_EQ(doc().OpenRecentFile(kept), 1);
  EXPECT_EQ(ReadRecentFileList(f.app->program_path()), (std::vector<std::string>{kept}));
}

// "." and ".." steps are resolved before the path is kept, so three spellings of one file give one
// path and one entry in the list. The second spelling also lacks its extension, which shows that
// completion and resolving work together.
TEST_F(IsDocTest, ADocumentNamedWithDotsIsListedOnceByItsFullPath) {
  const std::string path = f.MakeDocument("News", "Daily News");
  const std::string dotted[] = {f.folder.File("News.DIR/../News.NUT"), f.folder.path() + "/./News",
                                path};
  for (const std::string& name : dotted) {
    ASSERT_EQ(doc().OnOpenDocument(name), 1) << name;
    EXPECT_EQ(doc().path_name(), path) << name;
  }
  EXPECT_EQ(ReadRecentFileList(f.app->program_path()), (std::vector<std::string>{path}));
}

// The message repeats "None" without the ".NUT" that completion adds, so users see the name they
// gave.
TEST_F(IsDocTest, TheMessageNamesTheFileAsGiven) {
  f.folder.Write("None.NUT", "[VABIX]\nDir=None\n");
  const std::string given = f.folder.File("None");
  EXPECT_EQ(doc().OnOpenDocument(given), 0);
  EXPECT_EQ(f.ui.CountBoxes("Notice", "Couldn't open file\n" + given), 1);
}

// Mode 0 takes away all access to the data folder, but the superuser passes such checks, so the
// test has meaning only for an ordinary user.
TEST_F(IsDocTest, AnUnreadableDataFolderIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string path = f.MakeDocument("Locked", "L");
  ASSERT_EQ(::chmod(f.folder.File("Locked.DIR").c_str(), 0), 0);
  EXPECT_EQ(doc().OnOpenDocument(path), 0);
  EXPECT_FALSE(doc().loaded());
}

// The same for the superuser, whom permissions do not bind: the open runs
// in a child process that has become an ordinary user.
TEST_F(IsDocTest, AnUnreadableDataFolderIsRefusedForAnOrdinaryUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test above covers an ordinary user";
  const std::string path = f.MakeDocument("Locked", "L");
  const std::string dir = f.folder.File("Locked.DIR");
  // The child must still reach the folder and read the document. Only the data folder stays closed
  // to it with 0700, so a refusal can come from nothing else.
  ASSERT_EQ(::chmod(f.folder.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  const auto before = test::Snapshot(f.folder.path());
  // Giving up superuser rights cannot be undone, so it happens in a child process and the test
  // program keeps its own rights.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The order matters: the groups and the group id have to change while the process is still the
    // superuser, because after setuid it may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    // A failed expectation in the child would not reach the parent's test result, so the outcome
    // travels as the exit code: 0 refused as expected, 1 anything else, 2 no change of user. _exit
    // ends the child at once, without going back into the test framework.
    const bool refused =
        doc().OnOpenDocument(path) == 0 && !doc().loaded() && f.ui.boxes().size() == 1 &&
        f.ui.CountBoxes("Notice", "Couldn't open file\n" + path +
                                      "\nIts data directory cannot be read:\n" + dir) == 1;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code has a meaning only when the child ended by exiting and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become an ordinary user here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the document opened, or the message differs";
  EXPECT_EQ(test::Snapshot(f.folder.path()), before);
}

// The first open finds no View keys and shows the defaults, the second finds each key set to the
// opposite. Both go through the same CheckMarks object, so the reference stays good across the two
// opens.
TEST_F(IsDocTest, ViewOptionsBecomeCheckMarks) {
  const std::string path = f.MakeDocument("V", "V");
  // Defaults first.
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  const CheckMarks& marks = f.app->check_marks();
  struct Mark {
    int id;
    bool on;
  };
  for (Mark m : {Mark{4501, true}, Mark{4502, true}, Mark{4503, false}, Mark{32775, false},
                 Mark{32776, false}, Mark{32786, true}, Mark{32777, false}, Mark{32778, false},
                 Mark{32779, false}, Mark{32780, false}, Mark{32788, true}, Mark{32787, false},
                 Mark{4517, false}, Mark{4518, false}, Mark{32792, false}, Mark{4519, false},
                 Mark{32791, true}}) {
    EXPECT_EQ(marks.IsChecked(m.id), m.on) << m.id;
  }
  // Every key flipped.
  const char* keys[] = {"New",         "Modified",    "Old",         "Rejects",
                        "ExDupTitles", "ExDupURLs",   "ExMonitored", "ExNonMonitored",
                        "ExViewed",    "ExNonViewed", "Alpha",       "ByDate",
                        "ErrLog",      "DetailLog",   "KS",          "ViewURLs"};
  // keys, flipped and ids run in parallel: entry i of each belongs to the same option. For i = 5,
  // ExDupURLs is written as "0" and mark 32786, on by default, must be off. A new option needs an
  // entry at the same place in all three.
  const bool flipped[] = {false, false, true,  true, true, false, true, true,
                          true,  true,  false, true, true, true,  true, true};
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_TRUE(platform::WriteProfileString(path, "View", keys[i], flipped[i] ? "1" : "0").ok());
  }
  // Vertical is kept in the program's settings file and not in the document, so it stands outside
  // the loop. Its mark is 32791.
  EXPECT_TRUE(platform::WriteProfileString(f.ini(), "View", "Vertical", "0").ok());
  int letters = 0;
  // Set after the first open, so the count of 1 below belongs to the second open alone.
  doc().hooks().show_view_letters = [&] { ++letters; };
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  const int ids[] = {4501,  4502,  4503,  32775, 32776, 32786, 32777, 32778,
                     32779, 32780, 32788, 32787, 4517,  4518,  32792, 4519};
  for (size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_EQ(marks.IsChecked(ids[i]), flipped[i]) << keys[i];
  }
  EXPECT_FALSE(marks.IsChecked(32791));
  EXPECT_EQ(letters, 1);
}

// The question comes when New, Modified, Old and Rejects are all off and VM in the program's
// settings is not 0. Yes leaves VM alone, so the next open asks again; No writes "0", and the
// question stays away from then on.
TEST_F(IsDocTest, TurnedOffViewingIsAskedUntilTheAnswerIsNo) {
  const std::string path = f.MakeDocument("Off", "Off");
  for (const char* key : {"New", "Modified", "Old", "Rejects"}) {
    EXPECT_TRUE(platform::WriteProfileString(path, "View", key, "0").ok());
  }
  f.ui.QueueAnswer(MsgAnswer::kYes);
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_EQ(f.ui.CountBoxes("Warning", kTurnedOff), 1);
  EXPECT_EQ(f.ui.boxes().back().buttons, MsgButtons::kYesNo);
  // The default of 1 lets a missing VM key pass as well as a stored 1.
  EXPECT_EQ(platform::ReadProfileInt(f.ini(), "View", "VM", 1), 1);

  f.ui.QueueAnswer(MsgAnswer::kNo);
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_EQ(f.ui.CountBoxes("Warning", kTurnedOff), 2);
  // Read as text with an empty default, so a key that was never written cannot pass for "0".
  EXPECT_EQ(platform::ReadProfileString(f.ini(), "View", "VM", "", 10), "0");

  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_EQ(f.ui.CountBoxes("Warning", kTurnedOff), 2);

  // One status on: never asked.
  EXPECT_TRUE(platform::WriteProfileString(f.ini(), "View", "VM", "1").ok());
  // VM is back at 1, so only the status that is on keeps the question away here.
  EXPECT_TRUE(platform::WriteProfileString(path, "View", "Old", "1").ok());
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_EQ(f.ui.CountBoxes("Warning", kTurnedOff), 2);
}

// The file names and titles are chosen to show the order: "lower" comes before "Zebra" only when
// case is ignored. notes.txt is left out for its extension, while lower1.sss counts despite its
// small letters.
TEST_F(IsDocTest, SubjectsAreLoadedAndTheFirstIsSelected) {
  const std::string path = f.MakeDocument("S", "S");
  f.WriteSubject("S", "Zebra1.SSS", "[Header]\nTitle=Zebra\n[1]\nTitle=Z one\n");
  f.WriteSubject("S", "Apple1.SSS",
                 "[Header]\nTitle=Apple\n[3]\nTitle=WebCrawler\n[5]\nTitle=Other\n");
  f.WriteSubject("S", "notes.txt", "[Header]\nTitle=Not a subject\n");
  f.WriteSubject("S", "lower1.sss", "[Header]\nTitle=lower\n");
  int loads = 0;
  // The check runs inside the hook, in the middle of the open, because afterwards the order of
  // filling the Searches pane and loading the results could no longer be seen.
  doc().hooks().load_results_pane = [&] {
    ++loads;
    // The Searches pane is filled and selected before the results load.
    EXPECT_EQ(f.app->searches_pane().SelectedCount(), 2u);
  };
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_EQ(doc().subjects().size(), 3u);
  const ListPane& subjects = f.app->subjects_pane();
  ASSERT_EQ(subjects.size(), 3u);
  EXPECT_EQ(subjects.Text(0), "Apple");
  EXPECT_EQ(subjects.Text(1), "lower");
  EXPECT_TRUE(subjects.IsSelected(0));
  EXPECT_EQ(subjects.SelectedCount(), 1u);
  ASSERT_NE(doc().SelectedSubject(), nullptr);
  EXPECT_EQ(doc().SelectedSubject()->title(), "Apple");
  const ListPane& searches = f.app->searches_pane();
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches.Text(0), "Other");
  // The companion value is the number of the search's section, here [5], so a line sorted by title
  // still leads back to its search.
  EXPECT_EQ(searches.Companion(0, 0), "5");
  EXPECT_EQ(searches.Text(1), "WebCrawler");
  EXPECT_EQ(searches.Companion(1, 0), "3");
  EXPECT_EQ(loads, 1);
  // Selecting a subject lets waiting input run, which the recording UI counts.
  EXPECT_GE(f.ui.pump_count(), 1);
}

// One bad subject file is reported and skipped without stopping the open, and the file itself
// stays untouched on disk.
TEST_F(IsDocTest, ASubjectFileThatIsNoSettingsFileIsLeftOut) {
  const std::string path = f.MakeDocument("B", "B");
  const std::string bad = f.WriteSubject("B", "Bad1.SSS", "this is\nno settings file\n");
  f.WriteSubject("B", "Good1.SSS", "[Header]\nTitle=Good\n");
  const auto before = test::Snapshot(f.folder.File("B.DIR"));
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_EQ(f.ui.CountBoxes("Notice", "Not a single search file, left out:\n" + bad), 1);
  ASSERT_EQ(doc().subjects().size(), 1u);
  EXPECT_EQ(doc().subjects()[0]->title(), "Good");
  // The results table the open makes is all that is added.
  auto after = test::Snapshot(f.folder.File("B.DIR"));
  // erase returns how many entries it removed, so a sum of 2 proves that both table files were
  // made and also takes them out of the comparison that follows.
  EXPECT_EQ(after.erase("B.DBF") + after.erase("B.CDX"), 2u);
  EXPECT_EQ(after, before);
}

// Each value keeps one character less than its buffer size: Version 40 to 19, Title 200 to 79, and
// the subject and search titles 100 and 90 to 79. The cut is made in memory only; the subject file
// keeps its full text.
TEST_F(IsDocTest, OverLongValuesAreCut) {
  f.folder.MakeFolder("L.DIR");
  const std::string path = f.folder.Write("L.NUT", "[VABIX]\nVersion=" + std::string(40, 'v') +
                                                       "\nTitle=" + std::string(200, 't') +
                                                       "\nDir=" + f.folder.File("L.DIR") + "\n");
  const std::string subject = f.WriteSubject(
      "L", "Long1.SSS",
      "[Header]\nTitle=" + std::string(100, 's') + "\n[1]\nTitle=" + std::string(90, 'q') + "\n");
  const auto before = test::Snapshot(f.folder.File("L.DIR"));
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_EQ(doc().version(), std::string(19, 'v'));
  EXPECT_EQ(doc().title(), std::string(79, 't'));
  ASSERT_EQ(doc().subjects().size(), 1u);
  EXPECT_EQ(doc().subjects()[0]->title(), std::string(79, 's'));
  EXPECT_EQ(doc().subjects()[0]->searches()[0]->title(), std::string(79, 'q'));
  // The results table the open makes is all that is added.
  auto after = test::Snapshot(f.folder.File("L.DIR"));
  EXPECT_EQ(after.erase("L.DBF") + after.erase("L.CDX"), 2u);
  EXPECT_EQ(after, before);
}

TEST_F(IsDocTest, OpeningAnotherDocumentReleasesTheFirst) {
  const std::string a = f.MakeDocument("A", "A");
  const std::string b = f.MakeDocument("B", "B");
  f.WriteSubject("A", "One1.SSS", "[Header]\nTitle=One\n[1]\nTitle=s\n");
  ASSERT_EQ(doc().OnOpenDocument(a), 1);
  // Put in by hand, so that the empty pane below shows it was cleared and not merely never filled.
  f.app->results_pane().AddSorted("a result");
  ASSERT_EQ(doc().OnOpenDocument(b), 1);
  EXPECT_TRUE(doc().subjects().empty());
  EXPECT_TRUE(f.app->subjects_pane().empty());
  EXPECT_TRUE(f.app->searches_pane().empty());
  EXPECT_TRUE(f.app->results_pane().empty());
  EXPECT_EQ(ReadRecentFileList(f.app->program_path()), (std::vector<std::string>{b, a}));

  // A failed open leaves nothing loaded.
  EXPECT_EQ(doc().OnOpenDocument(f.folder.File("missing.NUT")), 0);
  EXPECT_FALSE(doc().loaded());
  // A name that fails to open is not added, and the entries already there keep their order.
  EXPECT_EQ(ReadRecentFileList(f.app->program_path()), (std::vector<std::string>{b, a}));
}

// Unlike a failed open, a refusal while results load keeps the open document as it is. The four
// calls give one warning each.
TEST_F(IsDocTest, NothingOpensWhileResultsLoad) {
  const std::string a = f.MakeDocument("A", "A");
  const std::string b = f.MakeDocument("B", "B");
  f.WriteSubject("A", "One1.SSS", "[Header]\nTitle=One\n");
  ASSERT_EQ(doc().OnOpenDocument(a), 1);
  // Stands in for the pane's loader, which sets this flag while it fills the pane.
  doc().set_results_loading(true);
  f.ui.QueueFile(b);
  f.ui.QueueFile(f.folder.File("C.NUT"));

  EXPECT_EQ(doc().OnOpenDocument(b), 0);
  doc().OnFileOpen();
  doc().OnFileNew();
  EXPECT_EQ(doc().OnNewDocument(), 0);
  EXPECT_EQ(f.ui.CountBoxes("Warning", "Wait until loading is complete."), 4);
  // The refusal comes before the file dialog, so both queued names are still waiting.
  EXPECT_TRUE(f.ui.file_dialogs().empty());
  EXPECT_TRUE(doc().loaded());
  EXPECT_EQ(doc().path_name(), a);
  EXPECT_EQ(f.app->subjects_pane().size(), 1u);
  EXPECT_FALSE(platform::FileExists(f.folder.File("C.DIR")));

  doc().set_results_loading(false);
  // The first queued name, b, is used only now, by the first dialog that appears.
  doc().OnFileOpen();
  ASSERT_EQ(f.ui.file_dialogs().size(), 1u);
  const FileDialogRequest& dialog = f.ui.file_dialogs()[0];
  EXPECT_EQ(dialog.kind, FileDialogRequest::Kind::kOpen);
  EXPECT_EQ(dialog.filter, "Vabix (*.NUT)|*.NUT||");
  EXPECT_EQ(doc().path_name(), b);
}

// The data folder and the title both come from the chosen file name: "Space Weather.NUT" gives
// "Space Weather.DIR" and the title "Space Weather", which is also proposed for the first subject.
TEST_F(IsDocTest, NewMakesTheDataFolderAndTheKeys) {
  const std::string path = f.folder.File("Space Weather.NUT");
  f.ui.QueueFile(path);
  std::string proposed;
  doc().hooks().start_guided_subject = [&](const std::string& title) { proposed = title; };
  doc().OnFileNew();

  ASSERT_EQ(f.ui.file_dialogs().size(), 1u);
  const FileDialogRequest& dialog = f.ui.file_dialogs()[0];
  EXPECT_EQ(dialog.kind, FileDialogRequest::Kind::kSave);
  EXPECT_EQ(dialog.title, "New");
  // This filter has a space before the bar that the one of the Open dialog lacks.
  EXPECT_EQ(dialog.filter, "Vabix (*.NUT) |*.NUT||");
  EXPECT_EQ(dialog.default_extension, "NUT");
  EXPECT_TRUE(dialog.confirm_overwrite);

  const std::string dir = f.folder.File("Space Weather.DIR");
  EXPECT_TRUE(platform::IsDirectory(dir));
  // The keys are read from disk with empty defaults, so a key that was not written would fail the
  // comparison.
  EXPECT_EQ(platform::ReadProfileString(path, "VABIX", "Version", "", 20), "1.1");
  EXPECT_EQ(platform::ReadProfileString(path, "VABIX", "Title", "", 80), "Space Weather");
  EXPECT_EQ(platform::ReadProfileString(path, "VABIX", "Dir", "", 512), dir);
  EXPECT_TRUE(doc().loaded());
  EXPECT_EQ(doc().title(), "Space Weather");
  EXPECT_EQ(proposed, "Space Weather");
}

// No file name is queued, so the dialog ends without a choice and New must stop before it creates
// anything.
TEST_F(IsDocTest, NewInWalkThroughModeAndCancelled) {
  f.app->set_walk_through_mode(1);
  const auto before = test::Snapshot(f.folder.path());
  doc().OnFileNew();
  ASSERT_EQ(f.ui.file_dialogs().size(), 1u);
  EXPECT_EQ(f.ui.file_dialogs()[0].title, "New - Step One");
  EXPECT_EQ(test::Snapshot(f.folder.path()), before);
  EXPECT_FALSE(doc().loaded());
}

// The existing Old.DIR stops New before any key is written, so the old document and its subject
// survive even when the dialog's overwrite question was passed. The message box carries the
// folder's path as its caption.
TEST_F(IsDocTest, NewOverAnExistingDocumentKeepsIt) {
  const std::string path = f.MakeDocument("Old", "Old title");
  f.WriteSubject("Old", "Keep1.SSS", "[Header]\nTitle=Keep\n");
  const auto before = test::Snapshot(f.folder.path());
  f.ui.QueueFile(path);
  doc().OnFileNew();
  ASSERT_EQ(f.ui.boxes().size(), 1u);
  EXPECT_EQ(f.ui.boxes()[0].caption, f.folder.File("Old.DIR"));
  EXPECT_EQ(f.ui.boxes()[0].text, "Couldn't create directory\nNew File cancelled!");
  EXPECT_EQ(test::Snapshot(f.folder.path()), before);
  EXPECT_FALSE(doc().loaded());
}

TEST_F(IsDocTest, NewThatCannotMakeTheDocumentChangesNothing) {
  // A data folder path longer than the 511 characters Dir can hold.
  const std::string deep = f.folder.MakeFolder(std::string(200, 'a') + "/" + std::string(200, 'b'));
  // The two folder names and the file name alone make 200 + 1 + 200 + 1 + 154 = 556 characters,
  // over the 511 limit, while each single name stays short enough for the file system.
  const std::string long_doc = deep + "/" + std::string(150, 'c') + ".NUT";
  const std::string long_dir = deep + "/" + std::string(150, 'c') + ".DIR";
  // A folder where the document file should go.
  const std::string folder_doc = f.folder.MakeFolder("Folder.NUT");
  struct Case {
    const char* name;
    std::string chosen;
    std::string caption;
    std::string text;
  } cases[] = {
      {"over-long data folder", long_doc, long_dir,
       "Couldn't create directory\nNew File cancelled!"},
      {"document file is a folder", folder_doc, "Notice",
       "Couldn't write file\n" + folder_doc + "\nNew File cancelled!"},
  };
  for (const Case& c : cases) {
    // Taken per case, so a Folder.DIR left behind after the document file could not be written
    // would show up as a difference.
    const auto before = test::Snapshot(f.folder.path());
    f.ui.ClearBoxes();
    f.ui.QueueFile(c.chosen);
    doc().OnFileNew();
    ASSERT_EQ(f.ui.boxes().size(), 1u) << c.name;
    EXPECT_EQ(f.ui.boxes()[0].caption, c.caption) << c.name;
    EXPECT_EQ(f.ui.boxes()[0].text, c.text) << c.name;
    EXPECT_FALSE(doc().loaded()) << c.name;
    EXPECT_EQ(test::Snapshot(f.folder.path()), before) << c.name;
  }
}

// The data folder is named from the completed name, and no file called just "Plain" may be left
// over.
TEST_F(IsDocTest, NewAddsTheExtensionToANameWithoutOne) {
  f.ui.QueueFile(f.folder.File("Plain"));
  doc().OnFileNew();
  ASSERT_TRUE(doc().loaded());
  EXPECT_EQ(doc().path_name(), f.folder.File("Plain.NUT"));
  EXPECT_EQ(doc().data_dir(), f.folder.File("Plain.DIR"));
  EXPECT_FALSE(platform::FileExists(f.folder.File("Plain")));
}

// Only the title has the 79-character limit; the data folder keeps all 100 characters of the name.
TEST_F(IsDocTest, NewLongNameCutsTheTitle) {
  const std::string base(100, 'n');
  f.ui.QueueFile(f.folder.File(base + ".NUT"));
  doc().OnFileNew();
  ASSERT_TRUE(doc().loaded());
  EXPECT_EQ(doc().title(), base.substr(0, 79));
  EXPECT_EQ(doc().data_dir(), f.folder.File(base + ".DIR"));
}

// "bir" finds "Birds" by its beginning, without regard to case. The hook is set after the open, so
// the single load counted comes from this selection. A title without a match leaves the earlier
// selection standing.
TEST_F(IsDocTest, SelectingASubjectByTitle) {
  const std::string path = f.MakeDocument("S", "S");
  f.WriteSubject("S", "Astro1.SSS", "[Header]\nTitle=Astronomy\n[1]\nTitle=a1\n");
  f.WriteSubject("S", "Birds1.SSS", "[Header]\nTitle=Birds\n[1]\nTitle=b1\n[2]\nTitle=b2\n");
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  int loads = 0;
  doc().hooks().load_results_pane = [&] { ++loads; };
  EXPECT_TRUE(doc().SelectSubjectByTitle("bir"));
  EXPECT_EQ(doc().SelectedSubject()->title(), "Birds");
  EXPECT_EQ(f.app->searches_pane().size(), 2u);
  EXPECT_EQ(f.app->searches_pane().SelectedCount(), 2u);
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(doc().SelectSubjectByTitle("Cats"));
  EXPECT_EQ(doc().SelectedSubject()->title(), "Birds");
}

// With /E on the command line the document is opened as usual, but RefillResultsPane skips the
// hook.
TEST_F(IsDocTest, ResultsAreNotRefilledWhenTheProgramExitsWhenDone) {
  f.MarkInstalled();
  const std::string path = f.MakeDocument("S", "S");
  int loads = 0;
  doc().hooks().load_results_pane = [&] { ++loads; };
  ASSERT_TRUE(f.app->InitInstance({path, "/E"}));
  EXPECT_TRUE(doc().loaded());
  EXPECT_EQ(loads, 0);
}

// "News Today" begins with "News", so a delete that matched lines by their beginning could take
// the wrong one. The subject kept at the end shows that the whole title decides.
TEST_F(IsDocTest, DeletingASubject) {
  const std::string path = f.MakeDocument("S", "S");
  const std::string file =
      f.WriteSubject("S", "News1.SSS", "[Header]\nTitle=News\n[1]\nTitle=a\n[2]\nTitle=b\n");
  f.WriteSubject("S", "NewsT1.SSS", "[Header]\nTitle=News Today\n");
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  std::vector<std::string> deleted;
  doc().hooks().delete_results = [&](const std::string& subject, const std::string& search) {
    deleted.push_back(subject + "/" + search);
  };
  CSubject* news = doc().SelectedSubject();
  ASSERT_NE(news, nullptr);
  ASSERT_EQ(news->title(), "News");

  f.ui.QueueAnswer(MsgAnswer::kNo);
  EXPECT_FALSE(doc().DeleteSubject(*news));
  EXPECT_TRUE(platform::FileExists(file));
  EXPECT_EQ(doc().subjects().size(), 2u);

  // After this delete the subject no longer exists and news must not be used, so the checks below
  // go through the document's list.
  f.ui.QueueAnswer(MsgAnswer::kYes);
  EXPECT_TRUE(doc().DeleteSubject(*news));
  EXPECT_EQ(f.ui.CountBoxes("Warning", "Are you sure you want to delete News?"), 2);
  EXPECT_EQ(f.ui.boxes().size(), 2u);  // the searches go without asking
  // The list covers both tries, so it also shows that answering No deleted no results.
  EXPECT_EQ(deleted, (std::vector<std::string>{"News/a", "News/b"}));
  EXPECT_FALSE(platform::FileExists(file));
  ASSERT_EQ(doc().subjects().size(), 1u);
  EXPECT_EQ(doc().subjects()[0]->title(), "News Today");
  ASSERT_EQ(f.app->subjects_pane().size(), 1u);
  EXPECT_EQ(f.app->subjects_pane().Text(0), "News Today");
}

}  // namespace
}  // namespace vabix

namespace vabix {
namespace {

// Subjects are found by title, so with two equal lines in the pane the first loaded one is meant.
// The expected search title is taken from that subject and not written out, so the test does not
// depend on which file was loaded first.
TEST_F(IsDocTest, TwoSubjectsWithOneTitleActOnTheFirst) {
  const std::string path = f.MakeDocument("S", "S");
  f.WriteSubject("S", "Twin1.SSS", "[Header]\nTitle=Twin\n[1]\nTitle=first\n");
  f.WriteSubject("S", "Twin2.SSS", "[Header]\nTitle=Twin\n[1]\nTitle=second\n");
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  ASSERT_EQ(f.app->subjects_pane().size(), 2u);
  CSubject* selected = doc().SelectedSubject();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected, doc().subjects()[0].get());
  // The Searches pane shows the searches of the subject commands act on.
  ASSERT_EQ(f.app->searches_pane().size(), 1u);
  EXPECT_EQ(f.app->searches_pane().Text(0), selected->searches()[0]->title());
}

// A "." fourth from the end keeps "NEWS.TXT" as it is; what makes a document is its Dir key. The
// small letters in [vabix] show that section names match without regard to case.
TEST_F(IsDocTest, AnotherExtensionOpensWhenTheFileHasADir) {
  f.folder.MakeFolder("NEWS.DIR");
  const std::string path =
      f.folder.Write("NEWS.TXT", "[vabix]\nTitle=Text\nDir=" + f.folder.File("NEWS.DIR") + "\n");
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_EQ(doc().path_name(), path);
  EXPECT_EQ(doc().title(), "Text");
}

}  // namespace
}  // namespace vabix
