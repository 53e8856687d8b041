#pragma once

#include <string>
#include <string_view>
#include <vector>

// The dialogs of the search engines and of the walk-through wizard, as the
// window sees them. The core implements each model (core/plugins): it
// decides what every control shows, what is enabled and what every button
// does; the window only shows the model, passes on what the user types and
// clicks, and reads the model back. Controls are named by their numbers.
namespace vabix {

// SELSRCH, "Select A Search": the installed engines, one chosen to make a
// search with.
class SelectSearchModel {
 public:
  virtual ~SelectSearchModel() = default;

  // "Add Search for %s" with the subject's title.
  virtual std::string caption() const = 0;
  // Once, when the dialog opens: lists the engines (a broken one is
  // reported and left out), selects the first and shows its description.
  virtual void Open() = 0;
  // 1000, the engines' names, and the hidden 1001, their libraries' paths:
  // the entries at one position belong together.
  virtual const std::vector<std::string>& names() const = 0;
  virtual const std::vector<std::string>& paths() const = 0;
  // The selected row of 1000; -1 for none.
  virtual int selected() const = 0;
  // The user selected `row` of 1000 (-1 for none): 1002 shows its
  // description.
  virtual void Select(int row) = 0;
  // 1002, read-only.
  virtual const std::string& description() const = 0;
  // "Create Search..." (1), also a double-click in 1000: the selected
  // engine's own dialog, owned by `owner` (the window showing this model,
  // handed to the engine as its window). The dialog stays open for further
  // searches; "Close" (2) ends it.
  virtual void CreateSearch(void* owner) = 0;
};

// The buttons of the wizard's steps and the numbers they close a step with.
namespace wizard {
inline constexpr int kCancel = 2;
inline constexpr int kCreateMore = 3;  // "&Create More Searches - Different Keywords"
inline constexpr int kNext = 4;        // "&Next >"
inline constexpr int kHelp = 5;        // "&Help": shows a help topic, the step stays open
inline constexpr int kFinish = 1058;   // "&Finish"
inline constexpr int kStop = 1060;     // "S&top"
}  // namespace wizard

// One step of the walk-through wizard: WYZ_SUBJECT, WYZ_KEYWORDS or
// WYZ_SEARCHNOW.
class WizardStepModel {
 public:
  enum class Kind { kSubject, kKeywords, kSearchNow };
  virtual ~WizardStepModel() = default;

  virtual Kind kind() const = 0;
  // "WYZ_SUBJECT", ...: the form's name.
  virtual std::string_view resource_name() const = 0;
  // Read when the step opens; it names the step's number in walk-through
  // mode.
  virtual std::string caption() const = 0;
  // The button Enter presses, and what a step answers when nobody is there.
  virtual int default_button() const = 0;

  // The text of an edit or label control.
  virtual std::string Text(int control) const = 0;
  // The user changed the text of an edit.
  virtual void SetText(int control, std::string_view text) = 0;
  // Check boxes and radio buttons.
  virtual bool IsChecked(int control) const = 0;
  // The user clicked a check box or radio button, which is now `checked`.
  virtual void SetChecked(int control, bool checked) = 0;
  // Whether a control is enabled now; the window asks again after every
  // change.
  virtual bool IsEnabled(int control) const = 0;
  // The user pressed `button` (Escape is Cancel, 2): the number the step
  // closes with, or 0 when it stays open (Help, or a disabled button).
  virtual int Press(int button) = 0;
};

// What a step answers when nobody can press a button: its default button
// when that is enabled, Cancel otherwise.
inline int AnswerWithDefault(WizardStepModel& step) {
  const int button = step.default_button();
  const int result = step.IsEnabled(button) ? step.Press(button) : 0;
  return result != 0 ? result : step.Press(wizard::kCancel);
}

// The label of a wizard button without its "&" ("Next >"); "" for another
// number.
std::string_view WizardButtonText(int button);

// WALKME, "Walk Me Through - Steps": the texts the dialog shows, in order.
inline constexpr std::string_view kWalkThroughCaption = "Walk Me Through - Steps";
inline constexpr std::string_view kWalkThroughTexts[] = {
    "Walk Me Through will take you through the following steps.  These are the same simple "
    "steps you will take to create a new search file.",
    "1. Create a new Vabix data file",
    "2. Enter the name of the Subject (just a title)",
    "3. Enter the keywords to search for (Vabix will build a search for each of the search "
    "engines)",
    "4. Make sure you are connected to the Internet through your modem or your LAN and let it "
    "Search.",
};

}  // namespace vabix
