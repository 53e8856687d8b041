/*
 * Runs the wizard that turns a subject and keywords into searches and can start them. Each step
 * copies what it needs from the shared WizardState, edits its own copy and writes back only when a
 * closing button is accepted, so Cancel leaves the state untouched. RunStep shows a step or, once
 * the finish flag is set, presses Finish on it unseen. Both entry points set the subject first and
 * then meet in RunWizardFromKeywords, which creates the searches before it asks whether to start
 * them.
 */
#include "core/plugins/wizard.h"

#include "base/strings.h"
#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "core/env/app_context.h"
#include "core/env/command_ids.h"
#include "core/plugins/search_creation.h"

namespace vabix {
namespace {

// The number word appears only in walk-through mode, as in "Enter Subject - Step Two". The last
// value is the help topic that PressOther opens.
const WizardStep::Form kSubjectForm = {
    WizardStepModel::Kind::kSubject, "WYZ_SUBJECT", "Enter Subject", "Two", wizard::kNext, 80};
const WizardStep::Form kKeywordsForm = {
    WizardStepModel::Kind::kKeywords, "WYZ_KEYWORDS", "Enter Keywords", "Three", wizard::kNext, 95};
const WizardStep::Form kSearchNowForm = {
    WizardStepModel::Kind::kSearchNow, "WYZ_SEARCHNOW", "Search Now", "Four", wizard::kFinish, 96};

}  // namespace

// The application and the state are held by reference and must outlive the step; the form is
// copied.
WizardStep::WizardStep(AppContext& app, WizardState& state, const Form& form)
    : state_(state), app_(app), form_(form), caption_(form.caption) {
  // The step's caption is numbered in walk-through mode.
  if (app.walk_through_mode() == 1) caption_ += " - Step " + std::string(form.number);
}

int WizardStep::PressOther(int button) {
  switch (button) {
    case wizard::kHelp:
      app_.ui().ShowHelpTopic(form_.help_topic);
      return 0;
    case wizard::kCancel:
      return wizard::kCancel;
    default:
      return 0;
  }
}

SubjectStep::SubjectStep(AppContext& app, WizardState& state)
    : WizardStep(app, state, kSubjectForm), edit_(state.subject_name) {}

std::string SubjectStep::Text(int control) const {
  return control == wizard::kSubjectEdit ? edit_ : std::string();
}

void SubjectStep::SetText(int control, std::string_view text) {
  if (control == wizard::kSubjectEdit) edit_ = text;
}

// Only an empty text disables the buttons; a single blank counts as text.
bool SubjectStep::IsEnabled(int control) const {
  if (control == wizard::kFinish || control == wizard::kNext) return !edit_.empty();
  return true;
}

int SubjectStep::Press(int button) {
  switch (button) {
    case wizard::kFinish:
    case wizard::kNext:
    case wizard::kStop:
      // Finish on an empty subject is only reached by itself; it is taken
      // as it stands, like Next.
      if (button != wizard::kStop && !IsEnabled(button) && state_.finish == 0) return 0;
      // Stop stores the name too, although RunWizardForNewSubject then returns without creating a
      // subject.
      state_.subject_name = CutTo(edit_, WizardState::kMaxSubjectName);
      if (button == wizard::kFinish) {
        // Finish is turned into Next because RunWizardForNewSubject goes on only for Next. The
        // flag carries the user's choice, and RunStep then presses Finish on the later steps.
        // Finish on "Cats" thus creates the subject, takes "Cats" as the keywords too and shows no
        // further step.
        state_.finish = 1;
        return wizard::kNext;
      }
      return button;
    default:
      return PressOther(button);
  }
}

// The suggestion comes from the subject's name, not from earlier keywords, so after Create More
// the edit starts from that name again. The AND switch does carry over through the state.
KeywordsStep::KeywordsStep(AppContext& app, WizardState& state)
    : WizardStep(app, state, kKeywordsForm),
      edit_(CutTo(state.subject_name, WizardState::kMaxKeywords)),
      and_words_(state.and_words != 0) {}

std::string KeywordsStep::Text(int control) const {
  if (control == wizard::kKeywordsEdit) return edit_;
  if (control == wizard::kSubjectLabel) return state_.subject_name;
  return {};
}

void KeywordsStep::SetText(int control, std::string_view text) {
  if (control == wizard::kKeywordsEdit) edit_ = text;
}

bool KeywordsStep::IsChecked(int control) const {
  return control == wizard::kAndCheck && and_words_;
}

void KeywordsStep::SetChecked(int control, bool checked) {
  if (control == wizard::kAndCheck) and_words_ = checked;
}

bool KeywordsStep::IsEnabled(int control) const {
  if (control == wizard::kFinish || control == wizard::kNext || control == wizard::kCreateMore) {
    return !edit_.empty();
  }
  return true;
}

int KeywordsStep::Press(int button) {
  switch (button) {
    case wizard::kCreateMore:
    case wizard::kNext:
    case wizard::kStop:
    case wizard::kFinish:
      // A disabled button is ignored while the user is in control. Once the finish flag is set the
      // press goes through even with an empty edit, since no one is there to fill it in.
      if (button != wizard::kStop && !IsEnabled(button) && state_.finish == 0) return 0;
      state_.keywords = CutTo(edit_, WizardState::kMaxKeywords);
      state_.and_words = and_words_ ? 1 : 0;
      if (button == wizard::kFinish) state_.finish = 1;
      // Finish goes back unchanged here, unlike in SubjectStep, because RunWizardFromKeywords
      // accepts it as it is.
      return button;
    default:
      return PressOther(button);
  }
}

SearchNowStep::SearchNowStep(AppContext& app, WizardState& state)
    : WizardStep(app, state, kSearchNowForm),
      start_now_(state.start_search_now != 0),
      this_subject_(state.this_subject_only != 0),
      all_subjects_(state.all_subjects != 0) {}

bool SearchNowStep::IsChecked(int control) const {
  switch (control) {
    case wizard::kStartNowCheck:
      return start_now_;
    case wizard::kThisSubjectRadio:
      return this_subject_;
    case wizard::kAllSubjectsRadio:
      return all_subjects_;
    default:
      return false;
  }
}

void SearchNowStep::SetChecked(int control, bool checked) {
  switch (control) {
    case wizard::kStartNowCheck:
      start_now_ = checked;
      break;
    // The two radio buttons are one group: checking one clears the other.
    case wizard::kThisSubjectRadio:
      // The radio buttons follow the start box: while it is unchecked they ignore changes but keep
      // their last choice.
      if (!IsEnabled(control)) break;
      this_subject_ = checked;
      // Only checking clears the other button. Unchecking one does not select the other, so both
      // can be off.
      if (checked) all_subjects_ = false;
      break;
    case wizard::kAllSubjectsRadio:
      if (!IsEnabled(control)) break;
      all_subjects_ = checked;
      if (checked) this_subject_ = false;
      break;
    default:
      break;
  }
}

bool SearchNowStep::IsEnabled(int control) const {
  if (control == wizard::kThisSubjectRadio || control == wizard::kAllSubjectsRadio) {
    return start_now_;
  }
  return true;
}

// Finish alone stores the choices and closes the step with its own number; Next and Stop fall
// through to PressOther and do nothing.
int SearchNowStep::Press(int button) {
  switch (button) {
    case wizard::kFinish:
      state_.start_search_now = start_now_ ? 1 : 0;
      state_.this_subject_only = this_subject_ ? 1 : 0;
      state_.all_subjects = all_subjects_ ? 1 : 0;
      return wizard::kFinish;
    default:
      return PressOther(button);
  }
}

int RunStep(AppContext& app, WizardState& state, WizardStepModel& step) {
  if (state.finish != 0) return step.Press(wizard::kFinish);
  const int result = app.ui().RunWizardStep(step);
  // A negative result means the step could not be shown. Turning it into Cancel makes the keywords
  // loop return without creating searches.
  if (result >= 0) return result;
  MessageBoxRequest box;
  box.caption = " Cannot Create Dialog Box";
  box.text = std::string(step.resource_name());
  box.modality = MsgModality::kSystem;
  app.ui().ShowMessageBox(box);
  return wizard::kCancel;
}

int RunWizardForNewSubject(AppContext& app, std::string_view proposed_subject,
                           const RunCommandHook& run_command) {
  WizardState state;
  state.subject_name = CutTo(proposed_subject, WizardState::kMaxSubjectName);
  SubjectStep step(app, state);
  const int result = RunStep(app, state, step);
  if (result != wizard::kNext) return result;
  // Uses the name the step stored, already cut to its limit. The subject exists from here on, and
  // cancelling a later step does not remove it in this function.
  state.subject = CreateSubject(app.doc(), state.subject_name);
  if (state.subject == nullptr) return result;
  return RunWizardFromKeywords(app, state, run_command);
}

int RunWizardForSelectedSubject(AppContext& app, const RunCommandHook& run_command) {
  CSubject* subject = app.doc().SelectedSubject();
  if (subject == nullptr) return wizard::kCancel;
  WizardState state;
  state.subject = subject;
  state.subject_name = CutTo(subject->title(), WizardState::kMaxSubjectName);
  return RunWizardFromKeywords(app, state, run_command);
}

int RunWizardFromKeywords(AppContext& app, WizardState& state, const RunCommandHook& run_command) {
  int result = wizard::kCancel;
  // Each round builds a new step. Create More with "cats" and then Next with "dogs" creates
  // searches twice before the search-now step appears once.
  for (;;) {
    KeywordsStep step(app, state);
    result = RunStep(app, state, step);
    // Stop and Cancel leave here before this round creates anything; searches from earlier rounds
    // stay.
    if (result != wizard::kCreateMore && result != wizard::kNext && result != wizard::kFinish) {
      return result;
    }
    CreateGeneralSearches(app, state);
    // The command for the selected subject may be sent below, so the wizard's subject has to be
    // the selected one by then.
    app.doc().SelectSubjectByTitle(state.subject_name);
    if (result != wizard::kCreateMore) break;
  }
  SearchNowStep step(app, state);
  result = RunStep(app, state, step);
  // An empty hook starts nothing. With neither radio button set, the search covers all subjects.
  if (state.start_search_now != 0 && run_command) {
    run_command(state.this_subject_only != 0 ? cmd::kSearchSelectedSubject
                                             : cmd::kSearchAllSubjects);
  }
  return result;
}

void StartWalkThrough(AppContext& app) {
  app.ui().ShowWalkThroughSteps();
  // The wizard is not run directly; it is reached through the posted New command.
  app.ui().PostCommand(cmd::kNew);
}

}  // namespace vabix
