/*
 * Checks how subjects are named, created, loaded and edited, on real .SSS files in the data folder
 * of a freshly opened document. SetUp opens the document first, because the code under test
 * reaches its panes, hooks and data folder through the application. A test then either creates a
 * subject by title or loads one from literal file contents, drives it through the Searches pane
 * and queued answers, and compares the objects, the pane lines and the file. Loading fills only
 * the Subjects pane, so tests that select searches call RefillSearchesPane before they touch a
 * row.
 */
#include "core/document/subject.h"

#include <gtest/gtest.h>

#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/app_fixture.h"

namespace vabix {
namespace {

class SubjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = f.MakeDocument("D", "D");
    dir_ = f.folder.File("D.DIR");
    ASSERT_EQ(f.app->doc().OnOpenDocument(path_), 1);
  }
  CIsDoc& doc() { return f.app->doc(); }
  // A subject loaded from a file with these contents.
  CSubject& Load(const std::string& file, const std::string& contents) {
    // The document takes ownership, so the returned reference stays good after the temporary
    // pointer is gone. The subject's constructor has already listed and selected its title by the
    // time it is appended.
    return doc().AppendSubject(
        std::make_unique<CSubject>(*f.app, f.WriteSubject("D", file, contents)));
  }

  test::AppFixture f;
  std::string path_, dir_;
};

// Dropped characters don't count towards the seven: "AC/DC\tlive\x01!" skips the slash and the tab
// and stops at "ACDCliv". A title with nothing left gives just the candidate character, "1.SSS".
// One literal is split after \x01 because the escape would otherwise take the following "b" as
// another hex digit.
TEST_F(SubjectTest, FileNamesFromTitles) {
  struct Case {
    const char* title;
    const char* file;
  } cases[] = {
      {"My News", "MyNews1.SSS"},
      {"Astronomy Today", "Astrono1.SSS"},
      {"   ", "1.SSS"},
      {"", "1.SSS"},
      {"a*b<c?d e", "abcde1.SSS"},
      {"AC/DC\tlive\x01!", "ACDCliv1.SSS"},
      {"a\x01"
       "b\nc",
       "abc1.SSS"},
      {"x\x7fy", "xy1.SSS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeSubjectFileName(c.title, dir_), dir_ + "/" + c.file) << c.title;
  }
  // A folder that already ends in a slash must not get a second one.
  EXPECT_EQ(MakeSubjectFileName("My News", dir_ + "/"), dir_ + "/MyNews1.SSS");
}

// CreateSubject writes its file at once, which is what makes the next call with the same title
// move on to the next candidate character.
TEST_F(SubjectTest, ThirtyThreeCandidatesThenOverflow) {
  const std::string order = "12345678ABCDEFGHIJKLMNOPQRSTUVWXY";
  for (char c : order) {
    CSubject* subject = CreateSubject(doc(), "My News");
    ASSERT_NE(subject, nullptr) << c;
    EXPECT_EQ(subject->file_path(), dir_ + "/MyNews" + c + ".SSS");
    EXPECT_EQ(platform::ReadProfileString(subject->file_path(), "Header", "Title", "", 80),
              "My News");
  }
  // The refusal comes before any write or append, so the folder, the document's list and the pane
  // must all stay at 33 subjects.
  const auto before = test::Snapshot(dir_);
  EXPECT_EQ(CreateSubject(doc(), " My *News "), nullptr);  // the same characters kept
  EXPECT_EQ(f.ui.CountBoxes("Overflow", "Couldn't add subject.  Too many with similar name"), 1);
  EXPECT_EQ(test::Snapshot(dir_), before);
  EXPECT_EQ(doc().subjects().size(), 33u);
  EXPECT_EQ(f.app->subjects_pane().size(), 33u);
  // "My Newt" keeps "MyNewt", a different prefix, so its own 33 names are still free.
  EXPECT_NE(CreateSubject(doc(), "My Newt"), nullptr);
}

// With Zed loaded first, the selection has to move to the new subject. The title is cut to 79
// characters before it is written, so the file and the object agree.
TEST_F(SubjectTest, CreateSubjectListsAndSelectsIt) {
  Load("Zed1.SSS", "[Header]\nTitle=Zed\n");
  CSubject* subject = CreateSubject(doc(), std::string(100, 'T'));
  ASSERT_NE(subject, nullptr);
  EXPECT_EQ(subject->title(), std::string(79, 'T'));
  EXPECT_EQ(subject->search_counter(), 1);
  EXPECT_TRUE(subject->searches().empty());
  EXPECT_EQ(doc().subjects().back().get(), subject);
  EXPECT_EQ(doc().SelectedSubject(), subject);
}

// The sections stand out of order in the file, yet the searches come out as 1, 2, 7, 299. Skipped
// are [3] without a title, [4] with an empty one, [300] and [0] outside the range, and [007],
// whose name differs from "7".
TEST_F(SubjectTest, LoadingReadsSectionsOneTo299) {
  CSubject& s = Load("Mix1.SSS",
                     "[Header]\nTitle=Mix\n[7]\nTitle=seventh\n[1]\nTitle=first\n"
                     "[2]\nTitle=second\n[3]\nServer=x\n[4]\nTitle=\n[300]\nTitle=never\n"
                     "[007]\nTitle=padded\n[0]\nTitle=zero\n[299]\nTitle=last\n");
  EXPECT_EQ(s.title(), "Mix");
  ASSERT_EQ(s.searches().size(), 4u);
  EXPECT_EQ(s.searches()[0]->number(), 1);
  EXPECT_EQ(s.searches()[0]->title(), "first");
  EXPECT_EQ(s.searches()[1]->number(), 2);
  EXPECT_EQ(s.searches()[2]->number(), 7);
  EXPECT_EQ(s.searches()[2]->title(), "seventh");
  EXPECT_EQ(s.searches()[3]->number(), 299);
  EXPECT_EQ(s.search_counter(), 299);
  EXPECT_EQ(&s.searches()[0]->subject(), &s);
  // Loading leaves the Searches pane alone, so no row has been recorded yet.
  EXPECT_EQ(s.searches()[0]->list_position(), -1);

  CSubject& t =
      Load("Three1.SSS", "[Header]\nTitle=Three\n[1]\nTitle=a\n[2]\nTitle=b\n[7]\nTitle=c\n");
  EXPECT_EQ(t.searches().size(), 3u);
  EXPECT_EQ(t.search_counter(), 7);
  // The gap from 3 to 6 is not reused: the counter stands at 7, the highest section loaded, and
  // the new search takes 8.
  CSearch* added = t.FindOrAddSearch("Manual", "'Added Manually'");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->number(), 8);
}

// The counter is raised before it is used, so the first search added to an empty subject gets
// section 2, not 1.
TEST_F(SubjectTest, NoNumberedSectionsLeaveTheCounterAtOne) {
  CSubject& s = Load("Empty1.SSS", "[Header]\nTitle=Empty\n");
  EXPECT_EQ(s.search_counter(), 1);
  CSearch* added = s.FindOrAddSearch("Import", "/tmp/page.htm");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->number(), 2);
  EXPECT_EQ(s.TakeNextSearchNumber(), 3);
}

TEST_F(SubjectTest, FindOrAddSearchWritesItsSection) {
  CSubject& s = Load("F1.SSS", "[Header]\nTitle=F\n[1]\nTitle=Manual\n[2]\nTitle=Old\nServer=x\n");
  EXPECT_EQ(s.FindOrAddSearch("Manual", "ignored"), s.searches()[0].get());
  EXPECT_EQ(s.search_counter(), 2);

  // Written after the load, so the counter is still 2 and the new search lands on this section.
  // The old Server key has to go, which the default "gone" coming back proves.
  EXPECT_TRUE(platform::WriteProfileString(s.file_path(), "3", "Server", "stale").ok());
  CSearch* import = s.FindOrAddSearch("Import", "/home/u/page.htm");
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->number(), 3);
  EXPECT_EQ(import->title(), "Import");
  EXPECT_EQ(platform::ReadProfileString(s.file_path(), "3", "Title", "", 80), "Import");
  EXPECT_EQ(platform::ReadProfileString(s.file_path(), "3", "Server", "gone", 80), "gone");
  EXPECT_EQ(platform::ReadProfileString(s.file_path(), "3", "Source", "", 512), "/home/u/page.htm");
  // The Searches pane now lists this subject's searches with their numbers.
  const ListPane& pane = f.app->searches_pane();
  ASSERT_EQ(pane.size(), 3u);
  EXPECT_EQ(pane.Text(0), "Import");
  EXPECT_EQ(pane.Companion(0, 0), "3");
  EXPECT_EQ(import->list_position(), 0);
}

// The limit is on the highest number, not on how many searches there are: one search in section
// 299 already blocks new ones. Titles are looked up before the limit is checked, so existing
// searches can still be reached.
TEST_F(SubjectTest, NoSearchIsAddedPastSection299) {
  CSubject& s = Load("Full1.SSS", "[Header]\nTitle=Full\n[299]\nTitle=last\n");
  const auto before = test::Snapshot(dir_);
  EXPECT_EQ(s.FindOrAddSearch("Import", "/tmp/page.htm"), nullptr);
  EXPECT_EQ(f.ui.CountBoxes("Limit Exceeded", "Too many searches.  Windows limits exceeded."), 1);
  EXPECT_EQ(test::Snapshot(dir_), before);
  EXPECT_EQ(s.searches().size(), 1u);
  EXPECT_EQ(s.search_counter(), 299);
  // An existing search is still found.
  EXPECT_EQ(s.FindOrAddSearch("last", "x"), s.searches()[0].get());
}

TEST_F(SubjectTest, AnEmptyPathIsReported) {
  CSubject subject(*f.app, "");
  ASSERT_EQ(f.ui.boxes().size(), 1u);
  EXPECT_EQ(f.ui.boxes()[0].caption, "Error");
  EXPECT_EQ(f.ui.boxes()[0].text, "Missing Single Search File");
  EXPECT_EQ(subject.file_path(), "");
  EXPECT_EQ(subject.title(), "None");
  EXPECT_TRUE(subject.searches().empty());
}

// Alpha sorts to row 0 and the two Webs to rows 1 and 2. The expected number is read from the row
// itself, so the test doesn't depend on how equal titles are ordered.
TEST_F(SubjectTest, SelectedSearchNeedsTitleAndNumber) {
  CSubject& s =
      Load("W1.SSS", "[Header]\nTitle=W\n[1]\nTitle=Web\n[2]\nTitle=Web\n[4]\nTitle=Alpha\n");
  s.RefillSearchesPane();
  ListPane& pane = f.app->searches_pane();
  ASSERT_EQ(pane.size(), 3u);
  EXPECT_EQ(s.SelectedSearch(), nullptr);
  pane.SetCurrent(2);
  ASSERT_NE(s.SelectedSearch(), nullptr);
  EXPECT_EQ(s.SelectedSearch()->number(), std::stoi(pane.Companion(2, 0)));
  EXPECT_EQ(s.SelectedSearch()->title(), "Web");
  pane.SetCurrent(0);
  EXPECT_EQ(s.SelectedSearch()->number(), 4);
}

// Rows 0 and 2 are selected and handled from the bottom up, so the first queued answer belongs to
// Gamma. Declining it must leave its section, line and results alone, while Alpha loses all three.
TEST_F(SubjectTest, DeletingSearchesAsksFromTheLastSelected) {
  CSubject& s = Load("Del1.SSS",
                     "[Header]\nTitle=Del\n[1]\nTitle=Alpha\n[2]\nTitle=Beta\n[3]\nTitle=Gamma\n");
  std::vector<std::string> deleted;
  doc().hooks().delete_results = [&](const std::string& subject, const std::string& search) {
    deleted.push_back(subject + "/" + search);
  };
  s.RefillSearchesPane();
  ListPane& pane = f.app->searches_pane();
  pane.SetSelected(0, true);
  pane.SetSelected(2, true);
  f.ui.QueueAnswer(MsgAnswer::kNo);   // Gamma, asked first
  f.ui.QueueAnswer(MsgAnswer::kYes);  // Alpha
  s.DeleteSelectedSearches();
  ASSERT_EQ(f.ui.boxes().size(), 2u);
  EXPECT_EQ(f.ui.boxes()[0].text, "Are you sure you want to delete Gamma?");
  EXPECT_EQ(f.ui.boxes()[1].text, "Are you sure you want to delete Alpha?");
  EXPECT_EQ(f.ui.boxes()[1].caption, "Warning");
  EXPECT_EQ(deleted, (std::vector<std::string>{"Del/Alpha"}));
  ASSERT_EQ(s.searches().size(), 2u);
  EXPECT_EQ(s.searches()[0]->title(), "Beta");
  EXPECT_EQ(platform::ReadProfileSectionNames(s.file_path()),
            (std::vector<std::string>{"Header", "2", "3"}));
  ASSERT_EQ(pane.size(), 2u);
  EXPECT_EQ(pane.Text(0), "Beta");
  EXPECT_EQ(pane.Text(1), "Gamma");
}

// Of two searches with one title, the one whose line is selected goes: its
// section, its line and its object, the other staying whole.
TEST_F(SubjectTest, DeletingTheSelectedOfTwoSearchesWithOneTitle) {
  CSubject& s = Load("Web1.SSS", "[Header]\nTitle=W\n[1]\nTitle=Web\n[2]\nTitle=Web\n");
  s.RefillSearchesPane();
  ListPane& pane = f.app->searches_pane();
  // The row of search 2 is looked up because equal titles may stand in either order. Search 2 is
  // the telling choice: a lookup by title alone would find search 1 first.
  const size_t second = pane.Companion(0, 0) == "2" ? 0 : 1;
  pane.SetSelected(second, true);
  f.ui.QueueAnswer(MsgAnswer::kYes);
  s.DeleteSelectedSearches();
  ASSERT_EQ(s.searches().size(), 1u);
  EXPECT_EQ(s.searches()[0]->number(), 1);
  EXPECT_EQ(platform::ReadProfileSectionNames(s.file_path()),
            (std::vector<std::string>{"Header", "1"}));
  ASSERT_EQ(pane.size(), 1u);
  EXPECT_EQ(pane.Companion(0, 0), "1");
}

}  // namespace
}  // namespace vabix
