/*
 * Runs engine listing, the engine dialogs, general searches and Edit against engine libraries
 * installed in a test folder. A typical test installs engines, opens a subject document, makes one
 * call and then checks what was stored in the subject's file, which boxes were shown and, where it
 * matters, the trace an engine left. Engines are visited in the folder's own order, so
 * expectations that span several engines are built by walking that order instead of being written
 * as fixed lists.
 */
#include "core/plugins/engines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "core/plugins/search_creation.h"
#include "core/plugins/select_search.h"
#include "core/plugins/wizard_state.h"
#include "platform/profile.h"
#include "plugin_api/search_plugin.h"
#include "support/plugin_fixture.h"

namespace vabix {
namespace {

using platform::ReadProfileString;

// Reads the file itself, not the loaded search, so a check sees what was stored. A missing key and
// an empty value both give "".
std::string Key(const std::string& file, int section, const char* key) {
  return ReadProfileString(file, std::to_string(section), key, "", 512);
}

// Keeps the list's order and repeats, so comparing the result also catches a search added twice or
// in the wrong place.
std::vector<int> Numbers(const CSubject& subject) {
  std::vector<int> numbers;
  for (const auto& search : subject.searches()) numbers.push_back(search->number());
  return numbers;
}

class EnginesTest : public ::testing::Test {
 protected:
  // Must stay the first member: the two references below are bound through it, and members are
  // initialised in the order they are declared. GoogleTest builds a new object for each test, so
  // boxes and search numbers do not carry over.
  test::PluginFixture f;
  test::PluginUi& ui = f.ui;
  AppContext& app = *f.app;
};

TEST_F(EnginesTest, EnginesAreListedInFolderOrderAndBrokenOnesReportedAndSkipped) {
  f.Install("CRAWLENG");
  f.Install("EXAMPLE");
  f.Install("NOGENERAL");
  f.Install("NONAME");
  f.Install("EMPTYNAME");
  f.folder.Write("BROKEN.S32", "not a library\n");
  f.folder.Write("readme.txt", "not an engine\n");
  // Engines are listed by the name they report, not by file name: CRAWLENG.S32 appears as
  // "WebCrawler". NOGENERAL is listed too, since listing does not depend on doing general
  // searches.
  const std::map<std::string, std::string> listed_as = {
      {"CRAWLENG.S32", "WebCrawler"}, {"EXAMPLE.S32", "Example"}, {"NOGENERAL.S32", "NoGeneral"}};

  std::vector<std::string> names, paths;
  ListSearchEngines(ui, GetProgramDir(app.program_path()), &names, &paths);

  std::vector<std::string> expected_names, expected_paths, expected_boxes;
  // One pass builds all three lists, because the position of a box depends on where its engine
  // falls in the folder. The last branch takes whatever is left as BROKEN.S32, so this relies on
  // FolderOrder leaving out readme.txt.
  for (const std::string& file : f.FolderOrder()) {
    const std::string path = f.folder.File(file);
    if (auto it = listed_as.find(file); it != listed_as.end()) {
      expected_names.push_back(it->second);
      expected_paths.push_back(path);
    } else if (file == "NONAME.S32") {
      expected_boxes.push_back("Error: The GETSEARCHNAME failed.");
    } else if (file == "EMPTYNAME.S32") {
      expected_boxes.push_back("Error: GETSEARCHNAME does not respond");
    } else {
      expected_boxes.push_back("BROKEN");
    }
  }
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(paths, expected_paths);
  std::vector<std::string> boxes = ui.BoxLines();
  // An ASSERT, because the loop below indexes expected_boxes with positions from boxes and must
  // not run with different sizes.
  ASSERT_EQ(boxes.size(), expected_boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    // "BROKEN" is only a marker. The real box holds an errno and the loader's own wording, so its
    // parts are checked separately.
    if (expected_boxes[i] != "BROKEN") {
      EXPECT_EQ(boxes[i], expected_boxes[i]);
      continue;
    }
    // The load result and errno in the caption, the path and the loader's
    // reason in the text.
    const MessageBoxRequest& box = ui.boxes()[i];
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(box.caption.rfind("hInst is 0.  GLE=", 0), 0u) << box.caption;
    EXPECT_EQ(box.text.rfind(f.folder.File("BROKEN.S32") + "\n", 0), 0u) << box.text;
    // The 1 is for the line break: a longer text means a reason really follows the path.
    EXPECT_GT(box.text.size(), f.folder.File("BROKEN.S32").size() + 1);
  }
}

TEST_F(EnginesTest, DescriptionsAndAFolderWithoutEngines) {
  f.Install("CRAWLENG");
  struct Case {
    const char* engine;
    const char* description;
  } cases[] = {
      {"NONAME", "No Description Available"},
      {"CANCELS", "Description not loaded"},
      {"NOGENERAL", "Empty Description"},
      {"EXAMPLE", "Searches the pages of search.example.org by their words."},
  };
  // True is expected for all four engines, even those that get a fallback text: the result tells
  // whether the library loaded, not whether it had a description.
  for (const Case& c : cases) {
    // The starting value shows whether the call wrote to the string; the failed load below has to
    // leave "old" in place.
    std::string description = "old";
    EXPECT_TRUE(ShowEngineDescription(ui, f.Install(c.engine), &description));
    EXPECT_EQ(description, c.description) << c.engine;
  }
  std::string description = "old";
  EXPECT_FALSE(ShowEngineDescription(ui, f.folder.File("MISSING.S32"), &description));
  EXPECT_EQ(description, "old");
  // Counts the boxes of the whole test so far, so it also shows that the four engines above were
  // described without a box.
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].caption, "hInst is 0");

  // No engines: nothing listed, nothing described.
  test::PluginFixture empty;
  // A second fixture is needed because the folder of the first already holds engines.
  CSubject& subject = empty.OpenDocumentWithSubject();
  SelectSearchDialog dialog(*empty.app, subject, 2);
  dialog.Open();
  EXPECT_TRUE(dialog.names().empty());
  EXPECT_EQ(dialog.selected(), -1);
  EXPECT_EQ(dialog.description(), "");
  EXPECT_EQ(dialog.caption(), "Add Search for Pets");
  // With nothing selected (-1) this has to do nothing: no search is added and no box appears.
  dialog.CreateSearch(nullptr);
  EXPECT_TRUE(subject.searches().empty());
  EXPECT_TRUE(empty.ui.boxes().empty());
}

TEST_F(EnginesTest, SelectASearchNumbersItsSearchesAndCancelKeepsTheNumber) {
  const std::string writes = f.Install("WRITES");
  CSubject& subject = f.OpenDocumentWithSubject("[1]\r\nTitle=One\r\n");
  const std::string file = subject.file_path();
  // Plays the user: AddOneSearch runs this while its dialog is open. Pressing Create three times
  // with search 1 present must give 2, 3 and 4.
  ui.select_search = [&](SelectSearchModel& model) {
    ASSERT_EQ(model.names(), std::vector<std::string>{"Writes"});
    EXPECT_EQ(model.selected(), 0);
    EXPECT_EQ(model.description(), "About Writes");
    for (int i = 0; i < 3; ++i) model.CreateSearch(&model);
  };
  AddOneSearch(app);
  EXPECT_EQ(Numbers(subject), (std::vector<int>{1, 2, 3, 4}));
  for (int n : {2, 3, 4}) {
    EXPECT_EQ(Key(file, n, "Title"), "Dialog " + std::to_string(n));
    EXPECT_EQ(Key(file, n, "DLL"), writes);
  }
  EXPECT_EQ(subject.searches().back()->title(), "Dialog 4");
  // The Searches pane lists them all.
  EXPECT_EQ(app.searches_pane().size(), 4u);

  // A cancelled attempt leaves the subject as it was and the number for
  // the next attempt; the next Add One Search skips one number.
  f.Install("CANCELS");
  int cancels = -1, writer = -1;
  // Replaces the first callback. The two engines are found by name, since the folder decides which
  // comes first.
  ui.select_search = [&](SelectSearchModel& model) {
    for (size_t i = 0; i < model.names().size(); ++i) {
      (model.names()[i] == "Cancels" ? cancels : writer) = static_cast<int>(i);
    }
    const std::string before = test::ReadFile(file);
    model.Select(cancels);
    EXPECT_EQ(model.description(), "Description not loaded");
    model.CreateSearch(&model);
    // The whole file is compared, so a cancelled dialog may not leave even a "DLL" key behind.
    EXPECT_EQ(test::ReadFile(file), before);
    model.Select(writer);
    model.CreateSearch(&model);
  };
  AddOneSearch(app);
  // After search 4 the second AddOneSearch passes over 5 and offers 6. The cancelled attempt does
  // not use 6 up, so the writing engine gets it.
  EXPECT_EQ(Numbers(subject), (std::vector<int>{1, 2, 3, 4, 6}));
  // Shows that the engine itself was handed section 6, not only that the list says so.
  EXPECT_NE(f.Trace(file).find("DOSEARCHDIALOG 6\n"), std::string::npos);
  // The streamed part is evaluated only when the check fails, so element 0 is not touched while
  // the list is empty.
  EXPECT_TRUE(ui.boxes().empty()) << ui.BoxLines()[0];
}

TEST_F(EnginesTest, WithoutADisplayNoEngineDialogOpensAndItCountsAsCancel) {
  const std::string writes = f.Install("WRITES");
  CSubject& subject = f.OpenDocumentWithSubject();
  ui.display = false;
  // The display is checked after the library, its export and the number, so a result of 2 (cancel)
  // also shows that those were accepted.
  EXPECT_EQ(RunSearchDialog(app, nullptr, writes, subject.file_path(), 2), 2);
  // An empty trace proves the engine's dialog was not called, and "DLL" stays missing because it
  // is written only after an OK result.
  EXPECT_EQ(f.Trace(subject.file_path()), "");
  EXPECT_EQ(Key(subject.file_path(), 2, "DLL"), "");
}

TEST_F(EnginesTest, RunSearchDialogFailures) {
  const std::string writes = f.Install("WRITES");
  CSubject& subject = f.OpenDocumentWithSubject();
  const std::string file = subject.file_path();
  // Both cases use a library that loads, since the number is looked at only after loading. 300 is
  // the first number past the limit of 299.
  struct Case {
    const char* name;
    std::string library;
    int number;
    std::string box;
  } cases[] = {
      {"section 0", writes, 0, "Error: Can't add section 0"},
      {"past the search numbers", writes, 300,
       "Limit Exceeded: Too many searches.  Windows limits exceeded."},
  };
  for (const Case& c : cases) {
    // Boxes pile up in the fixture, so each case starts from an empty list.
    ui.ClearBoxes();
    EXPECT_EQ(RunSearchDialog(app, nullptr, c.library, file, c.number), 0) << c.name;
    EXPECT_EQ(ui.BoxLines(), std::vector<std::string>{c.box}) << c.name;
  }
  ui.ClearBoxes();
  EXPECT_EQ(RunSearchDialog(app, nullptr, f.folder.File("GONE.S32"), file, 2), 0);
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].caption, "hInst is 0");
  // Covers all three failures: none of them got as far as calling the engine.
  EXPECT_EQ(f.Trace(file), "");
}

TEST_F(EnginesTest, GeneralSearchesStartAfterTheSubjectsSearchesAndShareTheKeywords) {
  if (!std::filesystem::exists(test::BuiltEngine("CRAWLENG"))) GTEST_SKIP();
  std::string sections;
  // "Keep" is a marker in each of the five old sections, used at the end to show that they were
  // not rewritten.
  for (int n = 1; n <= 5; ++n)
    sections += "[" + std::to_string(n) + "]\r\nTitle=S" + std::to_string(n) +
                "\r\nKeep=" + std::to_string(n) + "\r\n";
  CSubject& subject = f.OpenDocumentWithSubject(sections);
  for (const char* engine : {"CRAWLENG", "WRITES", "NOGENERAL", "NONAME", "EMPTYNAME"}) {
    f.Install(engine);
  }
  f.folder.Write("BROKEN.S32", "not a library\n");

  WizardState state;
  state.subject = &subject;
  state.subject_name = "Pets";
  state.keywords = "cats and dogs";
  state.and_words = 0;
  CreateGeneralSearches(app, state);

  // Each engine that makes a search takes the next number from 6, in the
  // folder's order; WRITES cuts the keywords to "cat" for those after it.
  std::string keywords = "cats and dogs";
  std::vector<std::string> titles, boxes, statuses;
  std::vector<int> numbers = {1, 2, 3, 4, 5};
  // Five searches are loaded and the call first advances the counter, so the first attempt gets 6.
  int number = 6;
  // Replays the run in folder order. An engine that makes no search leaves the number for the next
  // one, but still ends with "Wyz Complete".
  for (const std::string& file : f.FolderOrder()) {
    const std::string path = f.folder.File(file);
    if (file == "NOGENERAL.S32") {
      statuses.push_back("Wyz Complete");
      continue;
    }
    if (file == "BROKEN.S32") {
      boxes.push_back("hInst is 0");
      statuses.push_back("Wyz Complete");
      continue;
    }
    if (file == "CRAWLENG.S32") {
      // The wizard's AND flag reaches the engine.
      EXPECT_EQ(Key(subject.file_path(), number, "And"), "0");
      titles.push_back("WebCrawler-" + keywords);
      statuses.push_back("Creating search for WebCrawler");
    } else if (file == "WRITES.S32") {
      keywords = "cat";
      titles.push_back("Writes-cat");
      statuses.push_back("Creating search for Writes");
    } else if (file == "NONAME.S32") {
      // A failed name lookup only costs the status line and shows a box; the search is still made
      // and takes a number.
      titles.push_back("NoName-" + keywords);
      boxes.push_back("Error");
    } else {
      titles.push_back("-" + keywords);
      boxes.push_back("Error");
    }
    statuses.push_back("Wyz Complete");
    EXPECT_EQ(Key(subject.file_path(), number, "DLL"), path) << file;
    // Four engines make a search, so they get 6 to 9 and number ends at 10.
    numbers.push_back(number++);
  }
  EXPECT_EQ(Numbers(subject), numbers);
  std::vector<std::string> made;
  for (size_t i = 5; i < subject.searches().size(); ++i) {
    made.push_back(subject.searches()[i]->title());
  }
  EXPECT_EQ(made, titles);
  // The shortened keywords come back through the buffer the engines share, wherever WRITES stood
  // in the order.
  EXPECT_EQ(state.keywords, "cat");
  std::vector<std::string> captions;
  for (const MessageBoxRequest& box : ui.boxes()) captions.push_back(box.caption);
  EXPECT_EQ(captions, boxes);
  // The captions above are the same for both name failures, so the texts are counted to tell them
  // apart.
  EXPECT_EQ(ui.CountBoxes("Error", "The GETSEARCHNAME failed."), 1);
  EXPECT_EQ(ui.CountBoxes("Error", "GETSEARCHNAME does not respond"), 1);
  EXPECT_EQ(ui.status_texts(), statuses);
  // Searches 1 to 5 are as they were.
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(Key(subject.file_path(), n, "Keep"), std::to_string(n));
    EXPECT_EQ(Key(subject.file_path(), n, "DLL"), "");
  }
  // The counter stands one past the last search made, ready for the next.
  EXPECT_EQ(subject.search_counter(), number);
}

TEST_F(EnginesTest, AFolderWithoutEnginesMakesNoGeneralSearches) {
  CSubject& subject = f.OpenDocumentWithSubject("[1]\r\nTitle=One\r\n");
  WizardState state;
  state.subject = &subject;
  state.keywords = "cats";
  // With no engine to try, the counter still moves on once, but no section is written and no box
  // is shown.
  CreateGeneralSearches(app, state);
  EXPECT_EQ(Numbers(subject), std::vector<int>{1});
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(EnginesTest, TheDocumentsExampleEngineWritesARunnableDefinition) {
  const std::string example = f.Install("EXAMPLE");
  CSubject& subject = f.OpenDocumentWithSubject("[1]\r\nTitle=One\r\n[2]\r\nTitle=Two\r\n");
  WizardState state;
  state.subject = &subject;
  // The spaces and "&" test the encoding: the URL must carry "red+%26+blue" while the title keeps
  // the words as typed.
  state.keywords = "red & blue";
  CreateGeneralSearches(app, state);
  const std::string& file = subject.file_path();
  EXPECT_EQ(Numbers(subject), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Key(file, 3, "Title"), "Example-red & blue");
  EXPECT_EQ(Key(file, 3, "Server"), "search.example.org");
  EXPECT_EQ(Key(file, 3, "Type"), "GET");
  EXPECT_EQ(Key(file, 3, "URL"), "/find?q=red+%26+blue&all=1");
  EXPECT_EQ(Key(file, 3, "DLL"), example);
  // The engine is handed the whole file, so the older sections and the header are checked for
  // damage.
  EXPECT_EQ(Key(file, 1, "Title"), "One");
  EXPECT_EQ(Key(file, 2, "Title"), "Two");
  EXPECT_EQ(ReadProfileString(file, "Header", "Title", "", 80), "Pets");
}

TEST(EngineForStoredPathTest, TheOldExtensionNamesTodaysFile) {
  struct Case {
    const char* stored;
    const char* engine;
  } cases[] = {
      {"/x/ENGINE.DLL", "/x/ENGINE.S32"},         {"/x/ENGINE.S32", "/x/ENGINE.S32"},
      {"/x/engine.dll", "/x/engine.dll"},         {"/x/A.DLL.OLD", "/x/A.S32"},
      {"/x.DLL/ENGINE.S32", "/x.DLL/ENGINE.S32"}, {"ENGINE.DLL", "ENGINE.S32"},
  };
  // The match is case-sensitive, looks only after the last "/" and cuts at the first hit:
  // "/x/A.DLL.OLD" becomes "/x/A.S32", while the folder "/x.DLL" is left alone.
  for (const Case& c : cases) EXPECT_EQ(EngineForStoredPath(c.stored), c.engine) << c.stored;
}

TEST_F(EnginesTest, EditRunsTheEnginesDialogOrShowsTheSource) {
  f.Install("WRITES", "ENGINE");
  // Only the stored name ends in ".DLL"; the file in the folder is ENGINE.S32, so Edit has to
  // translate the name before loading.
  const std::string old_name = f.folder.File("ENGINE.DLL");
  CSubject& subject = f.OpenDocumentWithSubject(
      "[1]\r\nTitle=Made\r\nDLL=" + old_name +
      "\r\n[2]\r\nTitle=Import\r\nSource=/home/u/links.htm\r\n"
      "[3]\r\nTitle=Manual\r\nSource='Added Manually'\r\n[4]\r\nTitle=Bare\r\n");
  const std::string& file = subject.file_path();
  // Covers each path of EditSearch: an engine, two kinds of source, and search 4, which has
  // neither key and must show nothing.
  for (const auto& search : subject.searches()) EditSearch(app, *search);
  EXPECT_EQ(f.Trace(file), "DOSEARCHDIALOG 1\n");
  EXPECT_EQ(Key(file, 1, "Title"), "Dialog 1");
  // An OK result stores the path that was really loaded, so editing replaces the old name in the
  // file.
  EXPECT_EQ(Key(file, 1, "DLL"), f.folder.File("ENGINE.S32"));
  // The profile reader takes the quotes off a quoted value.
  EXPECT_EQ(ui.BoxLines(), (std::vector<std::string>{"Search: Source: /home/u/links.htm",
                                                     "Search: Source: Added Manually"}));
}

// The title the engine's dialog gave the search shows in the Searches pane at
// once, in its sorted place, the line's selection and current mark kept.
TEST_F(EnginesTest, EditShowsTheTitleTheDialogLeft) {
  f.Install("WRITES", "ENGINE");
  const std::string engine = f.folder.File("ENGINE.S32");
  CSubject& subject = f.OpenDocumentWithSubject("[1]\r\nTitle=Made\r\nDLL=" + engine +
                                                "\r\n[2]\r\nTitle=Bare\r\n[3]\r\nTitle=Egg\r\n");
  ListPane& pane = app.searches_pane();
  // Writes each row as title/number plus its marks, so one comparison covers order, selection and
  // current row.
  const auto lines = [&pane] {
    std::vector<std::string> texts;
    for (size_t row = 0; row < pane.size(); ++row) {
      texts.push_back(pane.Text(row) + "/" + pane.Companion(row, 0) +
                      (pane.IsSelected(row) ? " selected" : "") +
                      (pane.current() == row ? " current" : ""));
    }
    return texts;
  };
  // Clears the selection first, so that "Made" is the only selected row whose mark has to survive.
  pane.SelectAll(false);
  const size_t made = pane.FindExact("Made");
  pane.SetSelected(made, true);
  pane.SetCurrent(made);
  ASSERT_EQ(lines(), (std::vector<std::string>{"Bare/2", "Egg/3", "Made/1 selected current"}));

  CSearch& search = *subject.searches().front();
  EditSearch(app, search);
  EXPECT_EQ(search.title(), "Dialog 1");
  // "Dialog 1" sorts between "Bare" and "Egg", so the row moves from third to second place and
  // must take both marks with it.
  EXPECT_EQ(lines(), (std::vector<std::string>{"Bare/2", "Dialog 1/1 selected current", "Egg/3"}));
  EXPECT_EQ(subject.SelectedSearch(), &search);
  EXPECT_TRUE(subject.IsSearchSelected(search));
  // The old title must no longer find the search, or later lookups would meet a name that the file
  // does not hold.
  EXPECT_EQ(subject.FindSearch("Made"), nullptr);
}

}  // namespace
}  // namespace vabix
