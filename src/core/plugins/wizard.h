#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/plugins/wizard_state.h"
#include "core/ui/plugin_dialogs.h"

// The walk-through wizard: a subject and a set of keywords become one
// search per engine in a few steps, and the search can start straight
// away. The steps' rules live here; the window only shows them
// (Ui::RunWizardStep).
namespace vabix {

class AppContext;

// Control numbers of the steps.
namespace wizard {
inline constexpr int kSubjectEdit = 1005;       // WYZ_SUBJECT "&Subject"
inline constexpr int kSubjectLabel = 1004;      // WYZ_KEYWORDS, under "Your subject is:"
inline constexpr int kKeywordsEdit = 1002;      // WYZ_KEYWORDS "&Keywords"
inline constexpr int kAndCheck = 1003;          // WYZ_KEYWORDS "&AND Words Together"
inline constexpr int kStartNowCheck = 1000;     // WYZ_SEARCHNOW "&Start Search Immediately"
inline constexpr int kThisSubjectRadio = 1001;  // "&This Subject Only"
inline constexpr int kAllSubjectsRadio = 1002;  // "&All Subjects"
}  // namespace wizard

// What every step shares: its form, caption, default button and help page,
// the wizard's state it fills in, and Help and Cancel. A step shows no edit
// and no check box unless it says otherwise.
class WizardStep : public WizardStepModel {
 public:
  struct Form {
    Kind kind;
    std::string_view resource_name;  // "WYZ_SUBJECT", ...
    std::string_view caption;        // "Enter Subject", ...
    std::string_view number;         // "Two", ...: named in walk-through mode
    int default_button;
    int help_topic;
  };

  Kind kind() const override { return form_.kind; }
  std::string_view resource_name() const override { return form_.resource_name; }
  std::string caption() const override { return caption_; }
  int default_button() const override { return form_.default_button; }
  std::string Text(int) const override { return {}; }
  void SetText(int, std::string_view) override {}
  bool IsChecked(int) const override { return false; }
  void SetChecked(int, bool) override {}

 protected:
  WizardStep(AppContext& app, WizardState& state, const Form& form);
  // Help shows the step's page and keeps it open (0), Cancel closes it; any
  // other button does nothing (0).
  int PressOther(int button);

  WizardState& state_;

 private:
  AppContext& app_;
  Form form_;
  std::string caption_;
};

// WYZ_SUBJECT, "Enter Subject": the subject's name.
class SubjectStep : public WizardStep {
 public:
  SubjectStep(AppContext& app, WizardState& state);
  std::string Text(int control) const override;
  void SetText(int control, std::string_view text) override;
  bool IsEnabled(int control) const override;
  int Press(int button) override;

 private:
  std::string edit_;
};

// WYZ_KEYWORDS, "Enter Keywords": the keywords (the subject's name is
// suggested) and the AND switch.
class KeywordsStep : public WizardStep {
 public:
  KeywordsStep(AppContext& app, WizardState& state);
  std::string Text(int control) const override;
  void SetText(int control, std::string_view text) override;
  bool IsChecked(int control) const override;
  void SetChecked(int control, bool checked) override;
  bool IsEnabled(int control) const override;
  int Press(int button) override;

 private:
  std::string edit_;
  bool and_words_;
};

// WYZ_SEARCHNOW, "Search Now": whether to search at once, and what.
class SearchNowStep : public WizardStep {
 public:
  SearchNowStep(AppContext& app, WizardState& state);
  bool IsChecked(int control) const override;
  void SetChecked(int control, bool checked) override;
  bool IsEnabled(int control) const override;
  int Press(int button) override;

 private:
  bool start_now_, this_subject_, all_subjects_;
};

// Carries out a command of the main window through its dispatch (4001, 4006).
using RunCommandHook = std::function<void(int command_id)>;

// Runs one step: when the finish flag is already set the step presses
// Finish by itself; otherwise the Ui shows it. A step that cannot be shown
// is reported (its name, " Cannot Create Dialog Box") and counts as Cancel.
int RunStep(AppContext& app, WizardState& state, WizardStepModel& step);

// The wizard for a new subject (New, with the document's title; Add
// Subject and Insert on the Subjects pane, with ""): subject, keywords and
// search-now steps. Returns the number that closed its last step.
int RunWizardForNewSubject(AppContext& app, std::string_view proposed_subject,
                           const RunCommandHook& run_command);
// Add More Searches (4507): keywords and search-now steps for the subject
// selected in the Subjects pane.
int RunWizardForSelectedSubject(AppContext& app, const RunCommandHook& run_command);
// The part after the subject is known.
int RunWizardFromKeywords(AppContext& app, WizardState& state, const RunCommandHook& run_command);

// The walk-through at start-up: "Walk Me Through - Steps", then File New
// (57600) is posted.
void StartWalkThrough(AppContext& app);

}  // namespace vabix
