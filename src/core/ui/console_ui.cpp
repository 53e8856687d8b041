/*
 * Answers for an absent user: messages, progress and wizard steps go to the error stream, flushed
 * at once, and the calls return default or cancelled answers without waiting.
 */
#include "core/ui/console_ui.h"

#include "core/ui/plugin_dialogs.h"

namespace vabix {

ConsoleUi::ConsoleUi(std::ostream& err, std::ostream& out) : err_(err), out_(out) {}

MsgAnswer ConsoleUi::ShowMessageBox(const MessageBoxRequest& request) {
  err_ << request.caption << ": " << request.text << '\n';
  err_.flush();
  return UnwatchedAnswer(request);
}

void ConsoleUi::ShowProgress(std::string_view text) {
  err_ << text << '\n';
  err_.flush();
}

// An empty optional is the cancelled dialog.
std::optional<std::string> ConsoleUi::ChooseFile(const FileDialogRequest&) { return std::nullopt; }

void ConsoleUi::ShowAbout(std::string_view name, std::string_view version) {
  out_ << name << ' ' << version << '\n';
}

int ConsoleUi::RunWizardStep(WizardStepModel& step) {
  // Taken before the step is answered, so the line names the step that was shown even if answering
  // changes it.
  const std::string caption = step.caption();
  const int answer = AnswerWithDefault(step);
  err_ << caption << ": " << WizardButtonText(answer) << '\n';
  err_.flush();
  return answer;
}

void ConsoleUi::ShowWalkThroughSteps() {
  err_ << kWalkThroughCaption << ": ";
  for (std::string_view text : kWalkThroughTexts) err_ << text << '\n';
  err_.flush();
}

}  // namespace vabix
