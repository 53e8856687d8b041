/*
 * Drives the dialogs of the search engine plugins and of the subject wizard with key presses and
 * clicks, then checks what they left behind. A modal call blocks until its window closes, so a
 * test first creates a ModalScript, whose handler gets the modal windows as they come up, and then
 * makes the call. CrawlengDialogTest calls the dialog function exported by a loaded engine
 * directly, while PluginWindowTest copies engines into the fixture's folder and goes through the
 * commands of the main window. The results are read back from the profile files, the document and
 * the window's lists.
 */
#include "core/ui/plugin_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app/commands.h"
#include "core/app/panes.h"
#include "core/app/plugin_commands.h"
#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "modal_script.h"
#include "platform/dynlib.h"
#include "platform/profile.h"
#include "plugin_api/search_plugin.h"
#include "support/app_fixture.h"
#include "support/plugin_fixture.h"
#include "window_fixture.h"

// The engines' and the wizard's dialogs on the screen, found by their
// control numbers and driven as a user drives them.
namespace vabix {
namespace {

using test::Eventually;
using test::ModalScript;
using test::WindowFixture;

// Looks the widget up by type and by an objectName equal to the decimal id, so a control of
// another type counts as not found. The check is an EXPECT because ASSERT macros need a function
// returning void. After a failure the null pointer therefore still reaches the caller.
template <typename T>
T* Control(QWidget* dialog, int id) {
  T* control = dialog->findChild<T*>(QString::number(id));
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// Check boxes and radio buttons are clicked with click(): a press in the
// middle of a wide one may miss its text.

// Clicks `button` once the current handler has returned, for buttons that
// open a further modal window.
void ClickLater(QAbstractButton* button) {
  // A queued call is posted to the event loop and runs when control gets back there. A direct
  // click would open the next window inside the handler, which could not return until that window
  // had closed.
  QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

// Enters text as key presses, so the dialog reacts as it does to typing, for example by enabling
// or disabling OK.
void Type(QWidget* dialog, int edit, const QString& text) {
  QLineEdit* line = Control<QLineEdit>(dialog, edit);
  // With the old text selected, the first key replaces it instead of adding to it.
  line->selectAll();
  if (text.isEmpty()) {
    // Typing an empty string sends no key at all and would leave the old text, so the selection is
    // deleted with Backspace instead.
    QTest::keyClick(line, Qt::Key_Backspace);
  } else {
    QTest::keyClicks(line, text);
  }
}

// Reads one value back from a profile file. The fallback text makes a key that is absent look
// different from one that is present but empty.
std::string Key(const std::string& file, const std::string& section, const char* key) {
  return platform::ReadProfileString(file, section, key, "<missing>", 4096);
}

// Calls the search dialog of the CRAWLENG engine without a main window. The dialog works on
// section "3" of PETS1.SSS in a temporary folder, a file that does not exist until a test or the
// dialog writes it.
class CrawlengDialogTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests can call dialog_
  // without checking it for null.
  void SetUp() override {
    ASSERT_TRUE(engine_.Open(test::BuiltEngine("CRAWLENG")).ok());
    ASSERT_TRUE(engine_.LookupFunction("DOSEARCHDIALOG", &dialog_).ok());
    owner_.show();
  }
  // Opens the dialog and returns its result: 1 after OK, 2 after Cancel or Escape. The script must
  // exist before the call, which comes back only when the handler has closed the dialog.
  int Run(const ModalScript::Handler& handler) {
    ModalScript script(handler);
    return dialog_(static_cast<QWidget*>(&owner_), file_.c_str(), "3");
  }

  // Declared first and so destroyed last: dialog_ points to code inside this library.
  platform::DynamicLibrary engine_;
  DOSEARCHDIALOG_FN dialog_ = nullptr;
  QWidget owner_;
  test::TempFolder folder_;
  // The initializer uses folder_, so this member has to stay below it.
  std::string file_ = folder_.File("PETS1.SSS");
};

// Starts from no stored search, so the dialog shows its defaults: no title, 500 hits and box 109
// checked. The user's changes are then traced into the file. The entry at index 1 becomes
// maxHits=25, and the click on 109 turns its default into And=0.
TEST_F(CrawlengDialogTest, ANewSearchNeedsATitleAndOkWritesEveryKey) {
  const int result = Run([](QWidget* modal) {
    EXPECT_EQ(modal->objectName(), QStringLiteral("SEARCH"));
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("WebCrawler Search"));
    QPushButton* ok = Control<QPushButton>(modal, 1);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(ok->isDefault());
    QComboBox* hits = Control<QComboBox>(modal, 108);
    EXPECT_EQ(hits->count(), 4);
    EXPECT_EQ(hits->itemText(0), QStringLiteral("10"));
    EXPECT_EQ(hits->currentText(), QStringLiteral("500"));
    EXPECT_TRUE(Control<QCheckBox>(modal, 109)->isChecked());
    // A single character is enough to enable OK, and clearing the field disables it again, so the
    // state follows the text and is not set just once.
    Type(modal, 100, QStringLiteral("C"));
    EXPECT_TRUE(ok->isEnabled());
    Type(modal, 100, QString());
    EXPECT_FALSE(ok->isEnabled());
    Type(modal, 100, QStringLiteral("Cats"));
    Type(modal, 101, QStringLiteral("cat & dog"));
    hits->setCurrentIndex(1);
    QTest::mouseClick(Control<QCheckBox>(modal, 109), Qt::LeftButton);
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  EXPECT_EQ(result, 1);
  // Vectors compare element by element, so this checks the order of the keys as well as their
  // names.
  EXPECT_EQ(platform::ReadProfileKeyNames(file_, "3"),
            (std::vector<std::string>{"Title", "Keywords", "Scheme", "Type", "Server", "URL",
                                      "POST", "maxHits", "And", "E0"}));
  EXPECT_EQ(Key(file_, "3", "Title"), "Cats");
  // Blanks of the keywords become plus signs in the stored request, and the chosen number of hits
  // is appended to it.
  EXPECT_EQ(Key(file_, "3", "POST"), "searchText=cat+&+dog&maxHits=25");
  EXPECT_EQ(Key(file_, "3", "And"), "0");
}

// Opens a stored search and leaves it in two ways, each after changing the title. The second turn
// finds "Dogs" again, which shows that the first one wrote nothing.
TEST_F(CrawlengDialogTest, AnExistingSearchIsShownAndCancelLeavesItAlone) {
  folder_.Write("PETS1.SSS",
                "[3]\r\nTitle=Dogs\r\nKeywords=dog\r\nmaxHits=75\r\nAnd=0\r\nDLL=/x/C.S32\r\n");
  // The whole file is kept for comparison, so a key rewritten with the same value but different
  // spacing or order would be noticed too.
  const std::string before = test::ReadFile(file_);
  for (const char* button : {"cancel", "escape"}) {
    const int result = Run([button](QWidget* modal) {
      EXPECT_EQ(Control<QLineEdit>(modal, 100)->text(), QStringLiteral("Dogs"));
      EXPECT_EQ(Control<QLineEdit>(modal, 101)->text(), QStringLiteral("dog"));
      // No entry begins with "75".
      EXPECT_EQ(Control<QComboBox>(modal, 108)->currentIndex(), -1);
      EXPECT_FALSE(Control<QCheckBox>(modal, 109)->isChecked());
      EXPECT_TRUE(Control<QPushButton>(modal, 1)->isEnabled());
      Type(modal, 100, QStringLiteral("Changed"));
      if (std::string(button) == "cancel") {
        QTest::mouseClick(Control<QPushButton>(modal, 2), Qt::LeftButton);
      } else {
        QTest::keyClick(modal, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(result, 2) << button;
    EXPECT_EQ(test::ReadFile(file_), before) << button;
  }
  // OK without a chosen entry keeps the stored hits.
  EXPECT_EQ(Run([](QWidget* modal) { Control<QPushButton>(modal, 1)->click(); }), 1);
  EXPECT_EQ(Key(file_, "3", "POST"), "searchText=dog&maxHits=75");
  // DLL is not among the keys the dialog writes for a new search. It tells which engine the search
  // belongs to, so it has to survive the rewrite of the section.
  EXPECT_EQ(Key(file_, "3", "DLL"), "/x/C.S32");
}

// Runs the plugin commands in a complete window with the News document open. Engines are installed
// per test, so a test sees just the ones it copied.
class PluginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.OpenNewsDocument();
    // The searches the wizard starts are recorded, not run.
    InstallPluginCommands(f.app(), [this](int id) { searched.push_back(id); });
  }
  // Copies a built engine into the fixture's folder and returns the path, which the tests compare
  // with the DLL key. copy_file throws when the target exists, so an engine can be installed once
  // per test.
  std::string Install(const std::string& name) {
    const std::string target = f.folder().File(name + ".S32");
    std::filesystem::copy_file(test::BuiltEngine(name), target);
    return target;
  }
  CSubject* Subject(const std::string& title) { return test::FindSubject(f.app().doc(), title); }
  std::vector<std::string> Titles(const std::string& subject) {
    return test::SearchTitles(f.app().doc(), subject);
  }
  // Selects in the document first and then refreshes the window, which does not take part in the
  // selection itself. An unknown title fails the test here, but the ASSERT leaves only this
  // helper.
  void SelectSubject(const std::string& title) {
    ASSERT_TRUE(f.app().doc().SelectSubjectByTitle(title));
    f.frame().RefreshFromCore();
  }

  WindowFixture f;
  // Ids of the search commands the wizard asked for, in order. An empty list means that no search
  // was to be started.
  std::vector<int> searched;
};

// Goes twice through Select A Search within one command: the first time it picks WebCrawler, whose
// own dialog then comes up, and the second time it makes a search with Writes and closes the list.
TEST_F(PluginWindowTest, SelectASearchListsTheEnginesAndCreatesSearchesUntilClosed) {
  Install("CRAWLENG");
  Install("WRITES");
  Install("EXAMPLE");
  // This file has the extension of an engine but cannot be loaded. It should cost one message box
  // and get no line in the list, hence three names and one box below.
  f.folder().Write("BROKEN.S32", "not a library\n");
  SelectSubject("Gardening");
  std::vector<std::string> boxes;
  int shown = 0;
  ModalScript script([&](QWidget* modal) {
    // Message boxes are sorted out first, because they have none of the numbered controls the rest
    // of the handler looks for.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes.push_back(box->windowTitle().toStdString());
      box->defaultButton()->click();
      return;
    }
    if (modal->objectName() == QStringLiteral("SEARCH")) {
      // CRAWLENG's own dialog, over Select A Search.
      EXPECT_EQ(modal->parentWidget()->objectName(), QStringLiteral("SELSRCH"));
      Type(modal, 100, QStringLiteral("Roses"));
      Type(modal, 101, QStringLiteral("red roses"));
      Control<QPushButton>(modal, 1)->click();
      return;
    }
    ASSERT_EQ(modal->objectName(), QStringLiteral("SELSRCH"));
    QListWidget* names = Control<QListWidget>(modal, 1000);
    QListWidget* paths = Control<QListWidget>(modal, 1001);
    // Finds rows by name, so the test does not depend on the order in which the engines were found
    // in the folder.
    auto row_of = [names](const char* name) {
      return names->row(names->findItems(QString::fromLatin1(name), Qt::MatchExactly).value(0));
    };
    // The handler gets Select A Search anew after CRAWLENG's dialog has closed. The counter tells
    // the two visits apart, and its final value of 2 shows that the list did come back.
    if (shown++ == 0) {
      EXPECT_EQ(modal->windowTitle(), QStringLiteral("Add Search for Gardening"));
      EXPECT_EQ(names->count(), 3);
      // The hidden list of paths has as many lines as the list of names, one path for each engine.
      EXPECT_EQ(paths->count(), 3);
      EXPECT_FALSE(paths->isVisible());
      EXPECT_EQ(names->currentRow(), 0);
      EXPECT_TRUE(Control<QPlainTextEdit>(modal, 1002)->isReadOnly());
      EXPECT_EQ(Control<QPushButton>(modal, 1)->text(), QStringLiteral("Create Search..."));
      // Two engines are selected in turn to show that the description in 1002 follows the current
      // line.
      names->setCurrentRow(row_of("Example"));
      EXPECT_EQ(Control<QPlainTextEdit>(modal, 1002)->toPlainText(),
                QStringLiteral("Searches the pages of search.example.org by their words."));
      names->setCurrentRow(row_of("WebCrawler"));
      EXPECT_TRUE(Control<QPlainTextEdit>(modal, 1002)
                      ->toPlainText()
                      .startsWith(QStringLiteral("This engine allows searches")));
      // The click opens CRAWLENG's dialog, which needs a handler call of its own, so it has to
      // wait until this call has returned.
      ClickLater(Control<QPushButton>(modal, 1));
      return;
    }
    // Back from CRAWLENG's dialog: a double-click makes a search too.
    QListWidgetItem* writes = names->item(row_of("Writes"));
    names->setCurrentItem(writes);
    // The signal is emitted directly, so no point on the screen has to be worked out for the line.
    emit names->itemDoubleClicked(writes);
    QTest::mouseClick(Control<QPushButton>(modal, 2), Qt::LeftButton);
  });
  DispatchCommand(f.app(), cmd::kAddOneSearch);
  EXPECT_EQ(shown, 2);
  ASSERT_EQ(boxes.size(), 1u);
  // Compares the beginning only, since rfind with position 0 can match nowhere else. What follows
  // the prefix is left open.
  EXPECT_EQ(boxes[0].rfind("hInst is 0.  GLE=", 0), 0u) << boxes[0];
  // Gardening starts with two searches, so the new ones get the sections 3 and 4. "Roses" is the
  // title typed into CRAWLENG's dialog, and "Dialog 4" is the search made by the double-click.
  EXPECT_EQ(Titles("Gardening"),
            (std::vector<std::string>{"WebCrawler", "Manual", "Roses", "Dialog 4"}));
  // The engine's full path is stored with the search. The next test relies on this key to get from
  // a search back to its dialog.
  EXPECT_EQ(Key(Subject("Gardening")->file_path(), "3", "DLL"), f.folder().File("CRAWLENG.S32"));
  // The Searches pane shows them.
  EXPECT_TRUE(Eventually([&] { return f.pane(1)->list()->model()->rowCount() == 4; }));
}

// Gives an existing search an engine by writing the DLL key, then edits it from the Searches pane.
// The new title has to reach both the file and the list in the window.
TEST_F(PluginWindowTest, EditOnASearchOpensItsEnginesDialogOverTheMainWindow) {
  const std::string engine = Install("CRAWLENG");
  SelectSubject("Gardening");
  CSubject* gardening = Subject("Gardening");
  // Written straight to the subject's file, behind the document's back. The dialog still shows
  // "tulips", so it takes its values from the file.
  ASSERT_TRUE(platform::WriteProfileString(gardening->file_path(), "1", "Keywords", "tulips").ok());
  ASSERT_TRUE(platform::WriteProfileString(gardening->file_path(), "1", "DLL", engine).ok());
  std::vector<std::string> seen;
  ModalScript script([&](QWidget* modal) {
    seen.push_back(modal->objectName().toStdString());
    EXPECT_EQ(modal->parentWidget(), &f.frame());
    EXPECT_EQ(Control<QLineEdit>(modal, 100)->text(), QStringLiteral("WebCrawler"));
    EXPECT_EQ(Control<QLineEdit>(modal, 101)->text(), QStringLiteral("tulips"));
    Type(modal, 100, QStringLiteral("Bulbs"));
    Control<QPushButton>(modal, 1)->click();
  });
  ListPane& searches = f.app().searches_pane();
  // The search is made the current line and its pane the active one before Edit is sent, so that
  // the command has a search to work on.
  searches.SetCurrent(searches.FindExact("WebCrawler"));
  SetActivePane(f.app(), PaneId::kSearches);
  DispatchCommand(f.app(), cmd::kEdit);
  EXPECT_EQ(seen, std::vector<std::string>{"SEARCH"});
  EXPECT_EQ(Key(gardening->file_path(), "1", "Server"), "www.webcrawler.com");
  // Saving in the dialog must not lose the link to the engine, or the search could not be edited
  // this way again.
  EXPECT_EQ(Key(gardening->file_path(), "1", "DLL"), engine);
  // The Searches pane shows the title given in the dialog at once.
  const QAbstractItemModel* shown = f.pane(1)->list()->model();
  std::vector<std::string> titles;
  for (int row = 0; row < shown->rowCount(); ++row) {
    titles.push_back(shown->index(row, 0).data().toString().toStdString());
  }
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Bulbs"), titles.end());
  EXPECT_EQ(std::find(titles.begin(), titles.end(), "WebCrawler"), titles.end());
}

// One step as the test expects it and what the user does in it.
struct StepScript {
  // The objectName of the expected form.
  const char* form;
  // The expected window title. In walk-through mode it ends in the number of the step, as in
  // "Enter Keywords - Step Three".
  const char* caption;
  // What the user does in the form. It has to end with something that leaves the step, since the
  // wizard waits in it until then.
  std::function<void(QWidget*)> act;
};

// Answers the wizard's forms in order; anything else fails the test.
ModalScript::Handler WalkSteps(std::vector<StepScript>& steps, size_t* done) {
  // The handler refers to the caller's list and counter, so both must outlive the ModalScript that
  // holds it.
  return [&steps, done](QWidget* modal) {
    // Stops before reading past the end when more forms come up than expected. The ASSERT ends
    // just this handler call.
    ASSERT_LT(*done, steps.size()) << modal->objectName().toStdString();
    // The counter moves on before act runs, so a form that comes up while act is still busy gets
    // the next step and not this one again. Afterwards it tells how many forms were answered, and
    // the tests compare it with the number of steps.
    const StepScript& step = steps[(*done)++];
    EXPECT_EQ(modal->objectName().toStdString(), step.form);
    EXPECT_EQ(modal->windowTitle().toStdString(), step.caption);
    step.act(modal);
  };
}

// Clicks a button of the form. A disabled button ignores the mouse and the form would simply stay
// open, so the state is checked first to name the cause.
void Click(QWidget* modal, int id) {
  QPushButton* button = Control<QPushButton>(modal, id);
  EXPECT_TRUE(button->isEnabled()) << id;
  QTest::mouseClick(button, Qt::LeftButton);
}

// Makes a new subject and goes through the keywords step twice. Button 3 makes a search from
// "bebop" and shows the step again; button 1060 then ends the wizard without making one from
// "swing". The search-now step is not reached, so no search is started.
TEST_F(PluginWindowTest, AddSubjectWalksEveryButtonOfTheSubjectAndKeywordsSteps) {
  Install("WRITES");
  std::vector<StepScript> steps = {
      {"WYZ_SUBJECT", "Enter Subject",
       [](QWidget* m) {
         EXPECT_EQ(Control<QLineEdit>(m, 1005)->text(), QString());
         // Without a subject there is nothing to go on with, so both Next (4) and Finish (1058)
         // wait for text.
         EXPECT_FALSE(Control<QPushButton>(m, 4)->isEnabled());
         EXPECT_FALSE(Control<QPushButton>(m, 1058)->isEnabled());
         EXPECT_TRUE(Control<QPushButton>(m, 4)->isDefault());
         Click(m, 5);  // Help: the step stays
         Type(m, 1005, QStringLiteral("Jazz"));
         EXPECT_TRUE(Control<QPushButton>(m, 1058)->isEnabled());
         Click(m, 4);
       }},
      {"WYZ_KEYWORDS", "Enter Keywords",
       [](QWidget* m) {
         EXPECT_EQ(Control<QLabel>(m, 1004)->text(), QStringLiteral("Jazz"));
         // The subject is offered as the first keywords. The label above keeps showing the subject
         // when the keywords are changed, as checked again further down.
         EXPECT_EQ(Control<QLineEdit>(m, 1002)->text(), QStringLiteral("Jazz"));
         EXPECT_TRUE(Control<QCheckBox>(m, 1003)->isChecked());
         Type(m, 1002, QString());
         // All three buttons that would make a search need keywords, so they go off and on
         // together.
         for (int id : {3, 4, 1058}) EXPECT_FALSE(Control<QPushButton>(m, id)->isEnabled()) << id;
         Type(m, 1002, QStringLiteral("bebop"));
         for (int id : {3, 4, 1058}) EXPECT_TRUE(Control<QPushButton>(m, id)->isEnabled()) << id;
         EXPECT_EQ(Control<QLabel>(m, 1004)->text(), QStringLiteral("Jazz"));
         Click(m, 5);
         Control<QCheckBox>(m, 1003)->click();
         Click(m, 3);
       }},
      {"WYZ_KEYWORDS", "Enter Keywords",
       [](QWidget* m) {
         // The AND switch stays as the last turn left it.
         EXPECT_FALSE(Control<QCheckBox>(m, 1003)->isChecked());
         Type(m, 1002, QStringLiteral("swing"));
         Click(m, 1060);
       }},
  };
  size_t done = 0;
  ModalScript script(WalkSteps(steps, &done));
  DispatchCommand(f.app(), cmd::kAddSubject);
  EXPECT_EQ(done, steps.size());
  // The title is made of the engine's name and the first three letters of the keywords: "bebop"
  // gives "Writes-beb". There is no "Writes-swi", because 1060 makes no search.
  EXPECT_EQ(Titles("Jazz"), std::vector<std::string>{"Writes-beb"});
  EXPECT_TRUE(searched.empty());
  // One page for each of the two Help clicks: topic 80 from the subject step, then topic 95 from
  // the keywords step.
  EXPECT_EQ(f.opened_urls().size(), 2u);
  EXPECT_EQ(f.opened_urls()[0].fragment(), QStringLiteral("topic-80"));
  EXPECT_EQ(f.opened_urls()[1].fragment(), QStringLiteral("topic-95"));
}

// Runs the wizard five times on an existing subject, so it begins with the keywords. The eight
// forms below are the turns one after another: search all subjects, Escape, search switched off,
// Finish at the keywords and Cancel.
TEST_F(PluginWindowTest, AddMoreSearchesInWalkThroughModeAndEveryChoiceOfSearchNow) {
  Install("WRITES");
  f.app().set_walk_through_mode(1);
  SelectSubject("Astronomy");
  std::vector<StepScript> steps = {
      {"WYZ_KEYWORDS", "Enter Keywords - Step Three",
       [](QWidget* m) {
         EXPECT_EQ(Control<QLineEdit>(m, 1002)->text(), QStringLiteral("Astronomy"));
         Click(m, 4);
       }},
      {"WYZ_SEARCHNOW", "Search Now - Step Four",
       [](QWidget* m) {
         QCheckBox* now = Control<QCheckBox>(m, 1000);
         QRadioButton* this_only = Control<QRadioButton>(m, 1001);
         QRadioButton* all = Control<QRadioButton>(m, 1002);
         EXPECT_TRUE(now->isChecked());
         EXPECT_TRUE(this_only->isChecked());
         EXPECT_TRUE(Control<QPushButton>(m, 1058)->isDefault());
         // Switching the search off disables both radio buttons, and switching it on again enables
         // them. After the two clicks the box is checked as at the start.
         now->click();
         EXPECT_FALSE(this_only->isEnabled());
         EXPECT_FALSE(all->isEnabled());
         now->click();
         EXPECT_TRUE(all->isEnabled());
         all->click();
         EXPECT_FALSE(this_only->isChecked());
         Click(m, 5);
         Click(m, 1058);
       }},
      // Again, closed with Escape: the flags stay at their start values.
      {"WYZ_KEYWORDS", "Enter Keywords - Step Three", [](QWidget* m) { Click(m, 4); }},
      {"WYZ_SEARCHNOW", "Search Now - Step Four",
       [](QWidget* m) {
         // Picks "all subjects" before Escape, so the turn would record the wrong command if the
         // choice were taken over.
         Control<QRadioButton>(m, 1002)->click();
         QTest::keyClick(m, Qt::Key_Escape);
       }},
      // And with the search switched off.
      {"WYZ_KEYWORDS", "Enter Keywords - Step Three", [](QWidget* m) { Click(m, 4); }},
      {"WYZ_SEARCHNOW", "Search Now - Step Four",
       [](QWidget* m) {
         Control<QCheckBox>(m, 1000)->click();
         Click(m, 1058);
       }},
      // Finish at the keywords step passes the search-now step by itself.
      {"WYZ_KEYWORDS", "Enter Keywords - Step Three", [](QWidget* m) { Click(m, 1058); }},
      // Cancel at the keywords step ends the wizard.
      {"WYZ_KEYWORDS", "Enter Keywords - Step Three", [](QWidget* m) { Click(m, 2); }},
  };
  size_t done = 0;
  ModalScript script(WalkSteps(steps, &done));
  // The command returns when its wizard has closed, so the turns use up the steps strictly in
  // order.
  for (int turn = 0; turn < 5; ++turn) DispatchCommand(f.app(), cmd::kAddMoreSearches);
  EXPECT_EQ(done, steps.size());
  // Turn 1 asks for all subjects. Turn 2 was closed with Escape and turn 4 passed the step, so
  // both use the start values and search the selected subject. Turns 3 and 5 record nothing, which
  // leaves three entries for five turns.
  EXPECT_EQ(searched, (std::vector<int>{cmd::kSearchAllSubjects, cmd::kSearchSelectedSubject,
                                        cmd::kSearchSelectedSubject}));
  // Turns 1 to 4 each add a search, even where none is run afterwards; the cancelled turn 5 adds
  // none. Equal titles are allowed, so the same name appears four times after the subject's own
  // "Stars".
  EXPECT_EQ(Titles("Astronomy"), (std::vector<std::string>{"Stars", "Writes-Ast", "Writes-Ast",
                                                           "Writes-Ast", "Writes-Ast"}));
}

// Follows the walk-through from its page of steps over the file dialog for a new document to the
// wizard. The file name "Jazz" becomes the document's title and is then offered as the subject.
TEST_F(PluginWindowTest, TheWalkThroughShowsItsStepsThenNewStartsTheWizard) {
  Install("WRITES");
  f.app().set_walk_through_mode(1);
  std::vector<std::string> seen;
  ModalScript script([&](QWidget* modal) {
    seen.push_back(modal->windowTitle().toStdString());
    if (modal->objectName() == QStringLiteral("WALKME")) {
      const QString text = modal->findChild<QLabel*>(QStringLiteral("texts"))->text();
      EXPECT_TRUE(text.contains(QStringLiteral("4. Make sure you are connected")));
      Control<QPushButton>(modal, 1)->click();
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      files->selectFile(QString::fromStdString(f.folder().File("Jazz")));
      // QFileDialog declares accept() as protected, but it is public in QDialog. The call through
      // the base class is virtual and still runs the file dialog's own version.
      static_cast<QDialog*>(files)->accept();
    } else if (modal->objectName() == QStringLiteral("WYZ_SUBJECT")) {
      EXPECT_EQ(Control<QLineEdit>(modal, 1005)->text(), QStringLiteral("Jazz"));
      // Finish passes the later steps by themselves.
      Click(modal, 1058);
    } else {
      // An unexpected window is reported by name, so a changed order of steps shows what came up
      // instead.
      ADD_FAILURE() << modal->objectName().toStdString();
    }
  });
  f.app().hooks().start_walk_through();
  // Waits for the recorded command, the last effect of the wizard looked at here, before checking
  // the document and its search.
  ASSERT_TRUE(Eventually([&] { return !searched.empty(); }, 10000));
  EXPECT_EQ(seen, (std::vector<std::string>{"Walk Me Through - Steps", "New - Step One",
                                            "Enter Subject - Step Two"}));
  EXPECT_EQ(f.app().doc().title(), "Jazz");
  // Finish at the subject step leaves the keywords at their default, the subject itself, so the
  // title ends in the first letters of "Jazz".
  EXPECT_EQ(Titles("Jazz"), std::vector<std::string>{"Writes-Jaz"});
  EXPECT_EQ(searched, std::vector<int>{cmd::kSearchSelectedSubject});
}

}  // namespace
}  // namespace vabix
