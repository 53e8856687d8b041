/*
 * Drives the wizard with scripted steps and checks what it leaves behind. A test queues one
 * handler per expected step in ui.steps, in the order the steps appear, before it starts the
 * wizard; each handler works the step's controls and returns the button that closes it. The
 * outcome is then read from the captions and help topics the test UI recorded, the search titles
 * in the document, and the command ids handed to the callback. The tests share a fixture whose
 * open document starts with one subject, "Pets".
 */
#include "core/plugins/wizard.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/app/commands.h"
#include "core/app/panes.h"
#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "core/search/search_runner.h"
#include "core/ui/console_ui.h"
#include "platform/profile.h"
#include "support/app_fixture.h"
#include "support/plugin_fixture.h"

namespace vabix {
namespace {

using Step = std::function<int(WizardStepModel&)>;

// A step handler that checks the step's kind, then types, clicks and
// presses as a user would.
Step Expect(WizardStepModel::Kind kind, std::function<int(WizardStepModel&)> act) {
  // Both values are captured by copy because the handler runs later, when the wizard shows the
  // step. A wrong kind fails the expectation but still runs the actions, so the wizard gets an
  // answer and the run can end.
  return [kind, act](WizardStepModel& step) {
    EXPECT_EQ(step.kind(), kind) << step.caption();
    return act(step);
  };
}
int Press(WizardStepModel& step, int button) {
  // A non-fatal expectation, since gtest's fatal ones cannot be used in a function that returns a
  // value. To press a button that should be disabled, a test calls step.Press directly.
  EXPECT_TRUE(step.IsEnabled(button)) << button;
  return step.Press(button);
}

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.Install("WRITES");
    f.OpenDocumentWithSubject();
  }
  // The subject titled `title`, or nullptr.
  CSubject* Subject(const std::string& title) { return test::FindSubject(f.app->doc(), title); }
  std::vector<std::string> Titles(const std::string& subject) {
    return test::SearchTitles(f.app->doc(), subject);
  }
  // The callback only records the ids, so a test sees which search command the wizard chose
  // without any search being run.
  int NewSubject(std::string_view proposed) {
    return RunWizardForNewSubject(app, proposed, [this](int id) { commands.push_back(id); });
  }

  test::PluginFixture f;
  // These references are bound through f, so f has to stay declared before them: members are
  // initialized in declaration order.
  test::PluginUi& ui = f.ui;
  AppContext& app = *f.app;
  // Ids add up over all wizard runs of a test; one that checks run by run has to clear the list in
  // between.
  std::vector<int> commands;
};

using K = WizardStepModel::Kind;

// Each step is seeded from the one before it: the proposed title fills the subject edit, and the
// accepted subject becomes the suggested keywords.
TEST_F(WizardTest, NextThroughEveryStepMakesTheSubjectItsSearchesAndSearches) {
  ui.steps.push_back(Expect(K::kSubject, [](WizardStepModel& step) {
    EXPECT_EQ(step.resource_name(), "WYZ_SUBJECT");
    EXPECT_EQ(step.Text(wizard::kSubjectEdit), "Jazz");
    EXPECT_EQ(step.default_button(), wizard::kNext);
    return Press(step, wizard::kNext);
  }));
  // The suggestion is replaced so that the search's title can tell typed keywords from suggested
  // ones.
  ui.steps.push_back(Expect(K::kKeywords, [](WizardStepModel& step) {
    EXPECT_EQ(step.Text(wizard::kSubjectLabel), "Jazz");
    EXPECT_EQ(step.Text(wizard::kKeywordsEdit), "Jazz");
    EXPECT_TRUE(step.IsChecked(wizard::kAndCheck));
    step.SetText(wizard::kKeywordsEdit, "cool jazz");
    return Press(step, wizard::kNext);
  }));
  ui.steps.push_back(Expect(K::kSearchNow, [](WizardStepModel& step) {
    EXPECT_TRUE(step.IsChecked(wizard::kStartNowCheck));
    EXPECT_TRUE(step.IsChecked(wizard::kThisSubjectRadio));
    EXPECT_FALSE(step.IsChecked(wizard::kAllSubjectsRadio));
    return Press(step, wizard::kFinish);
  }));
  EXPECT_EQ(NewSubject("Jazz"), wizard::kFinish);
  EXPECT_EQ(ui.step_captions,
            (std::vector<std::string>{"Enter Subject", "Enter Keywords", "Search Now"}));
  // The title ends with the first three characters of the keywords: "cool jazz" gives
  // "Writes-coo", where the untouched suggestion would give "Writes-Jaz".
  EXPECT_EQ(Titles("Jazz"), std::vector<std::string>{"Writes-coo"});
  // The new subject is the selected one, its searches listed.
  EXPECT_EQ(f.app->doc().SelectedSubject(), Subject("Jazz"));
  EXPECT_EQ(app.searches_pane().size(), 1u);
  // 4001 searches the one subject; 4006, expected further down, goes with the all-subjects radio.
  EXPECT_EQ(commands, std::vector<int>{4001});
  EXPECT_TRUE(ui.boxes().empty());
}

// The wizard for a selected subject has no subject step, so the keywords step is the first one
// queued.
TEST_F(WizardTest, TheKeywordsButtonsFollowTheEditAndTheSubjectStays) {
  ui.steps.push_back(Expect(K::kKeywords, [](WizardStepModel& step) {
    const int buttons[] = {wizard::kFinish, wizard::kNext, wizard::kCreateMore};
    step.SetText(wizard::kKeywordsEdit, "");
    for (int b : buttons) EXPECT_FALSE(step.IsEnabled(b)) << b;
    EXPECT_TRUE(step.IsEnabled(wizard::kStop));
    EXPECT_TRUE(step.IsEnabled(wizard::kCancel));
    // Pressing a disabled button returns 0, the same answer as Help: the step stays open and the
    // handler can go on.
    EXPECT_EQ(step.Press(wizard::kNext), 0);
    // One character is enough to enable the three buttons again; the subject label does not follow
    // the edit.
    step.SetText(wizard::kKeywordsEdit, "x");
    for (int b : buttons) EXPECT_TRUE(step.IsEnabled(b)) << b;
    EXPECT_EQ(step.Text(wizard::kSubjectLabel), "Pets");
    // Help shows its topic and the step stays open.
    EXPECT_EQ(step.Press(wizard::kHelp), 0);
    step.SetChecked(wizard::kAndCheck, false);
    return Press(step, wizard::kStop);
  }));
  EXPECT_EQ(RunWizardForSelectedSubject(app, [this](int id) { commands.push_back(id); }),
            wizard::kStop);
  // Stop: no searches in that turn and no search-now step.
  EXPECT_EQ(ui.step_captions, std::vector<std::string>{"Enter Keywords"});
  EXPECT_TRUE(Titles("Pets").empty());
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(ui.help_topics(), std::vector<int>{95});
}

// Create More stores the current set and opens the keywords step again, so three turns need three
// keywords handlers before the one for the search-now step.
TEST_F(WizardTest, CreateMoreTwiceThenNextMakesThreeSetsForTheSubject) {
  const char* words[] = {"aaaa", "bbbb", "cccc"};
  for (int turn = 0; turn < 3; ++turn) {
    // The turn is captured by value because the loop variable has moved on when the handler runs;
    // words outlives the wizard run, so a reference is enough.
    ui.steps.push_back(Expect(K::kKeywords, [turn, &words](WizardStepModel& step) {
      // Each turn suggests the subject again.
      EXPECT_EQ(step.Text(wizard::kKeywordsEdit), "Pets");
      step.SetText(wizard::kKeywordsEdit, words[turn]);
      return Press(step, turn < 2 ? wizard::kCreateMore : wizard::kNext);
    }));
  }
  // Cancel is also what the wizard returns here, yet the three sets stay and 4001 is sent, because
  // the state starts with start_search_now and this_subject_only at 1.
  ui.steps.push_back(Expect(K::kSearchNow, [](WizardStepModel& step) {
    // Escape keeps the flags: the subject is searched.
    return Press(step, wizard::kCancel);
  }));
  EXPECT_EQ(RunWizardForSelectedSubject(app, [this](int id) { commands.push_back(id); }),
            wizard::kCancel);
  EXPECT_EQ(Titles("Pets"), (std::vector<std::string>{"Writes-aaa", "Writes-bbb", "Writes-ccc"}));
  EXPECT_EQ(commands, std::vector<int>{4001});
  // Three keywords steps and one search-now step.
  EXPECT_EQ(ui.step_captions.size(), 4u);
}

// Only one handler is queued and only one caption is recorded: after Finish the keywords and
// search-now steps are not shown to the user, but their work is still done with the default
// values.
TEST_F(WizardTest, FinishAtTheSubjectStepPassesTheLaterStepsByThemselves) {
  ui.steps.push_back(Expect(K::kSubject, [](WizardStepModel& step) {
    step.SetText(wizard::kSubjectEdit, "Blues");
    return Press(step, wizard::kFinish);
  }));
  EXPECT_EQ(NewSubject(""), wizard::kFinish);
  EXPECT_EQ(ui.step_captions, std::vector<std::string>{"Enter Subject"});
  // The subject's name is taken as the keywords.
  EXPECT_EQ(Titles("Blues"), std::vector<std::string>{"Writes-Blu"});
  EXPECT_EQ(commands, std::vector<int>{4001});
}

// Every case runs the wizard for "Pets" and differs only in what is done at the search-now step;
// commands holds the ids that case must send.
TEST_F(WizardTest, TheSearchNowChoices) {
  struct Case {
    const char* name;
    std::function<int(WizardStepModel&)> act;
    std::vector<int> commands;
  } cases[] = {
      {"unchecked start disables the radios and searches nothing",
       [](WizardStepModel& step) {
         EXPECT_EQ(step.resource_name(), "WYZ_SEARCHNOW");
         EXPECT_EQ(step.default_button(), wizard::kFinish);
         EXPECT_TRUE(step.IsEnabled(wizard::kStartNowCheck));
         // The radios follow the check box both ways. The last change leaves it unchecked, which
         // is why this case expects no command.
         step.SetChecked(wizard::kStartNowCheck, false);
         EXPECT_FALSE(step.IsEnabled(wizard::kThisSubjectRadio));
         EXPECT_FALSE(step.IsEnabled(wizard::kAllSubjectsRadio));
         step.SetChecked(wizard::kStartNowCheck, true);
         EXPECT_TRUE(step.IsEnabled(wizard::kThisSubjectRadio));
         EXPECT_TRUE(step.IsEnabled(wizard::kAllSubjectsRadio));
         step.SetChecked(wizard::kStartNowCheck, false);
         return Press(step, wizard::kFinish);
       },
       {}},
      {"all subjects",
       [](WizardStepModel& step) {
         // The two radios exclude each other: checking one clears the other.
         step.SetChecked(wizard::kAllSubjectsRadio, true);
         EXPECT_FALSE(step.IsChecked(wizard::kThisSubjectRadio));
         return Press(step, wizard::kFinish);
       },
       {4006}},
      {"cancel stores nothing",
       [](WizardStepModel& step) {
         // Both controls are changed before Cancel. The expected 4001 shows that neither change
         // was taken over: the radio alone would give 4006, and the unchecked box would give no
         // command.
         step.SetChecked(wizard::kAllSubjectsRadio, true);
         step.SetChecked(wizard::kStartNowCheck, false);
         EXPECT_EQ(step.Press(wizard::kHelp), 0);
         return Press(step, wizard::kCancel);
       },
       {4001}},
  };
  for (Case& c : cases) {
    // Without this the last case would see 4006 from the case before it as well as its own 4001.
    commands.clear();
    // Next accepts the suggested keywords; this step is only passed to reach the one under test.
    ui.steps.push_back([](WizardStepModel& step) { return Press(step, wizard::kNext); });
    ui.steps.push_back(Expect(K::kSearchNow, c.act));
    RunWizardForSelectedSubject(app, [this](int id) { commands.push_back(id); });
    EXPECT_EQ(commands, c.commands) << c.name;
  }
  // Help is pressed in the last case only, so its topic appears once for the three runs.
  EXPECT_EQ(ui.help_topics(), std::vector<int>{96});
}

TEST_F(WizardTest, EndingsWithoutASubject) {
  // Cancel, and Stop, at the subject step make no subject.
  for (int button : {wizard::kCancel, wizard::kStop}) {
    // Help comes first to show that it does not end the step; the button pressed after it decides
    // the result.
    ui.steps.push_back([button](WizardStepModel& step) {
      EXPECT_EQ(step.Press(wizard::kHelp), 0);
      return Press(step, button);
    });
    EXPECT_EQ(NewSubject("Jazz"), button);
  }
  EXPECT_EQ(Subject("Jazz"), nullptr);
  // One topic from each of the two runs above.
  EXPECT_EQ(ui.help_topics(), (std::vector<int>{80, 80}));
  // An empty proposal keeps Next and Finish disabled: nobody can go on.
  EXPECT_EQ(NewSubject(""), wizard::kCancel);
  // The one subject is the fixture's own, so no run so far has added any.
  EXPECT_EQ(f.app->doc().subjects().size(), 1u);
  // A step that cannot be shown ends the wizard as Cancel.
  ui.steps.push_back([](WizardStepModel&) { return -1; });
  // A step result of -1 stands for a dialog that could not be made. The wizard reports the step's
  // resource name in a box and returns Cancel, so the caller needs no separate failure case.
  EXPECT_EQ(NewSubject("Jazz"), wizard::kCancel);
  EXPECT_EQ(ui.BoxLines(), std::vector<std::string>{" Cannot Create Dialog Box: WYZ_SUBJECT"});
  EXPECT_EQ(ui.boxes()[0].modality, MsgModality::kSystem);
  EXPECT_TRUE(commands.empty());
}

// The steps dialog comes before the wizard, so the numbering in the captions begins at Two.
TEST_F(WizardTest, WalkThroughModeNumbersTheStepsAndStartsWithTheStepsDialog) {
  app.set_walk_through_mode(1);
  // This shows the steps dialog and posts a command but does not run the wizard, so no step has to
  // be queued yet; the test starts the wizard itself below.
  StartWalkThrough(app);
  EXPECT_EQ(ui.walk_through_steps_shown, 1);
  EXPECT_EQ(ui.posted_commands, std::vector<int>{57600});
  ui.steps.push_back([](WizardStepModel& step) { return Press(step, wizard::kNext); });
  ui.steps.push_back([](WizardStepModel& step) { return Press(step, wizard::kNext); });
  ui.steps.push_back([](WizardStepModel& step) { return Press(step, wizard::kFinish); });
  NewSubject("Jazz");
  EXPECT_EQ(ui.step_captions,
            (std::vector<std::string>{"Enter Subject - Step Two", "Enter Keywords - Step Three",
                                      "Search Now - Step Four"}));
}

// With no user to ask, each step is answered with its default button, and with Cancel when an
// empty proposal leaves Next disabled.
TEST_F(WizardTest, HeadlessTheConsoleAnswersEveryStepWithItsDefault) {
  std::ostringstream err, out;
  ConsoleUi console(err, out);
  // A document of its own: the fixture's application holds D's results.
  const std::string dir = f.folder.MakeFolder("H.DIR");
  const std::string doc =
      f.folder.Write("H.NUT", "[VABIX]\r\nVersion=1.1\r\nTitle=H\r\nDir=" + dir + "\r\n");
  CAgentApp headless(console, f.folder.File("vabix"));
  ASSERT_EQ(headless.doc().OnOpenDocument(doc), 1);
  std::vector<int> run;
  EXPECT_EQ(RunWizardForNewSubject(headless, "Jazz", [&](int id) { run.push_back(id); }),
            wizard::kFinish);
  // One line per step: its caption, then the label of the button that was pressed.
  EXPECT_EQ(err.str(), "Enter Subject: Next >\nEnter Keywords: Next >\nSearch Now: Finish\n");
  EXPECT_EQ(run, std::vector<int>{4001});
  // The new document had no subjects, so this one is "Jazz".
  EXPECT_EQ(headless.doc().subjects().size(), 1u);
  // Emptied so that the next comparison sees only the second run's output.
  err.str("");
  EXPECT_EQ(RunWizardForNewSubject(headless, "", [&](int id) { run.push_back(id); }),
            wizard::kCancel);
  EXPECT_EQ(err.str(), "Enter Subject: Cancel\n");
  console.ShowWalkThroughSteps();
  EXPECT_NE(err.str().find("Walk Me Through - Steps: Walk Me Through will take you"),
            std::string::npos);
}

// Works through DispatchCommand, as the window does, and in one document, so the later parts build
// on the searches the earlier ones added.
TEST_F(WizardTest, TheWindowsCommandsStartTheWizardAndTheEngines) {
  CAgentApp& window = *f.app;
  // Each command, with the step kinds it shows and their texts.
  struct Case {
    const char* name;
    std::function<void()> command;
    std::vector<std::string> step_texts;  // the first step's subject or keywords edit
  } cases[] = {
      {"Add Subject", [&] { DispatchCommand(window, cmd::kAddSubject); }, {""}},
      {"Insert on the Subjects pane",
       [&] {
         // Insert depends on the active pane: here it adds a subject, and on the Searches pane
         // further down it adds one search. The pane has to be set before the command.
         SetActivePane(window, PaneId::kSubjects);
         DispatchCommand(window, cmd::kInsert);
       },
       {""}},
      {"Add More Searches", [&] { DispatchCommand(window, cmd::kAddMoreSearches); }, {"Pets"}},
  };
  for (Case& c : cases) {
    std::vector<std::string> seen;
    ui.steps.push_back([&seen](WizardStepModel& step) {
      seen.push_back(
          step.Text(step.kind() == K::kSubject ? wizard::kSubjectEdit : wizard::kKeywordsEdit));
      // Cancelling the first step leaves the document as it was, so "Pets" is still the selected
      // subject for the next case.
      return step.Press(wizard::kCancel);
    });
    c.command();
    EXPECT_EQ(seen, c.step_texts) << c.name;
    // A handler still queued means the command showed no step, and it would otherwise answer the
    // next case's wizard.
    EXPECT_TRUE(ui.steps.empty()) << c.name;
  }

  // Add One Search, and Insert on the Searches pane, open Select A Search.
  int opened = 0;
  ui.select_search = [&](SelectSearchModel& model) {
    ++opened;
    EXPECT_EQ(model.caption(), "Add Search for Pets");
    model.CreateSearch(&model);
  };
  DispatchCommand(window, cmd::kAddOneSearch);
  SetActivePane(window, PaneId::kSearches);
  DispatchCommand(window, cmd::kInsert);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(Titles("Pets"), (std::vector<std::string>{"Dialog 2", "Dialog 4"}));

  // Edit on the Searches pane runs the engine of the search at the current
  // line.
  CSubject* pets = Subject("Pets");
  // Refilled so that the pane's rows match the two searches just added; row 1, counted from zero,
  // is then "Dialog 4".
  pets->RefillSearchesPane();
  window.searches_pane().SetSelected(1, true);
  window.searches_pane().SetCurrent(1);
  DispatchCommand(window, cmd::kEdit);
  // The first two lines come from adding the searches, the third from Edit, whose number 4 matches
  // the search on row 1.
  EXPECT_EQ(test::PluginFixture::Trace(pets->file_path()),
            "DOSEARCHDIALOG 2\nDOSEARCHDIALOG 4\nDOSEARCHDIALOG 4\n");

  // New proposes the new document's title; its search-now step runs the
  // search through the dispatch.
  int runs = 0;
  window.search_runner().hooks().after_write = [&runs](int, int) { ++runs; };
  // The file name has to be waiting before New is dispatched; its stem "Jazz" becomes the
  // document's title and so the proposed subject.
  ui.QueueFile(f.folder.File("Jazz.NUT"));
  std::vector<std::string> proposed;
  // Only the subject step is scripted. The two later steps still go through, as the search
  // "Writes-Jaz" and the single run below show.
  ui.steps.push_back([&](WizardStepModel& step) {
    proposed.push_back(step.Text(wizard::kSubjectEdit));
    return step.Press(wizard::kNext);
  });
  DispatchCommand(window, cmd::kNew);
  EXPECT_EQ(proposed, std::vector<std::string>{"Jazz"});
  EXPECT_EQ(window.doc().title(), "Jazz");
  EXPECT_EQ(Titles("Jazz"), std::vector<std::string>{"Writes-Jaz"});
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace vabix
