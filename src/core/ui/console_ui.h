#pragma once

#include <ostream>

#include "core/ui/ui.h"

// The Ui of `--headless` runs: nobody is there to answer, so every message
// box is written as "caption: text" to the error stream and answered with
// its default button; file dialogs are cancelled, wizard steps answered
// with their default buttons, and engines open no dialogs. The status texts
// are not shown: they only describe progress a window would show; the
// progress lines of long waits are.
namespace vabix {

class ConsoleUi : public Ui {
 public:
  // `err` (standard error in the program) must outlive the Ui; `out` takes
  // the About text.
  explicit ConsoleUi(std::ostream& err, std::ostream& out);

  MsgAnswer ShowMessageBox(const MessageBoxRequest& request) override;
  void SetStatusText(std::string_view) override {}
  void SetIncludePane(std::string_view) override {}
  void SetExcludePane(std::string_view) override {}
  void SetCountPane(std::string_view) override {}
  // Written to the error stream as a line of its own.
  void ShowProgress(std::string_view text) override;
  void PumpMessages() override {}
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  void SetClipboardText(std::string_view) override {}
  void ShowHelpTopic(int) override {}
  void SetTitle(std::string_view) override {}
  void ShowAbout(std::string_view name, std::string_view version) override;
  // A wizard step is answered with its default button and written as
  // "caption: button".
  int RunWizardStep(WizardStepModel& step) override;
  // Written as "Walk Me Through - Steps: " and the texts, one per line.
  void ShowWalkThroughSteps() override;
  // No engine dialog is opened.
  bool CanShowPluginDialogs() const override { return false; }

 private:
  std::ostream& err_;
  std::ostream& out_;
};

}  // namespace vabix
