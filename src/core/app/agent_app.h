#pragma once

#include <memory>
#include <string>

#include "core/ui/check_marks.h"
#include "core/ui/list_pane.h"
#include "core/ui/panes.h"
#include "core/ui/ui.h"

namespace vabix {

class CIsDoc;

// The one application object. It owns the one document, the three panes'
// contents, the check marks and the run-wide switches, and reaches the
// screen only through the Ui it is given. Everything else in the core is
// handed a CAgentApp& (or the narrower piece it needs) rather than reaching
// for a global.
class CAgentApp {
 public:
  // `ui` must outlive the application. `program_path` is the executable's
  // path: the settings file, the plug-ins and the help pages are found
  // beside it (tests pass a path in a temporary folder).
  CAgentApp(Ui& ui, std::string program_path);
  ~CAgentApp();
  CAgentApp(const CAgentApp&) = delete;
  CAgentApp& operator=(const CAgentApp&) = delete;

  Ui& ui() { return ui_; }
  const std::string& program_path() const { return program_path_; }
  CheckMarks& check_marks() { return check_marks_; }
  const CheckMarks& check_marks() const { return check_marks_; }

  ListPane& subjects_pane() { return subjects_pane_; }
  ListPane& searches_pane() { return searches_pane_; }
  ListPane& results_pane() { return results_pane_; }
  ThreePaneState& pane_state() { return pane_state_; }
  const ThreePaneState& pane_state() const { return pane_state_; }

  CIsDoc& doc() { return *doc_; }

  bool unattended() const { return unattended_ != 0; }
  bool exit_when_done() const { return exit_when_done_ != 0; }

 private:
  Ui& ui_;
  std::string program_path_;
  CheckMarks check_marks_;
  ListPane subjects_pane_{ListPane::SelectionMode::kSingle};
  ListPane searches_pane_{ListPane::SelectionMode::kExtended};
  ListPane results_pane_{ListPane::SelectionMode::kExtended};
  ThreePaneState pane_state_;
  std::unique_ptr<CIsDoc> doc_;
  int unattended_ = 0;
  int exit_when_done_ = 0;
};

}  // namespace vabix
