#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ui/check_marks.h"
#include "core/ui/list_pane.h"
#include "core/ui/panes.h"
#include "core/ui/ui.h"

namespace vabix::platform {
class Clock;
}

namespace vabix {

class CIsDoc;
class SearchRunner;

// The one application object. It owns the one document, the three panes'
// contents, the check marks and the run-wide switches, and reaches the
// screen only through the Ui it is given. Everything else in the core is
// handed a CAgentApp& (or the narrower piece it needs) rather than reaching
// for a global.
class CAgentApp {
 public:
  // Work that later features plug into start-up. Unset hooks do nothing.
  struct Hooks {
    // The steps dialog of the walk-through followed by File New (57600);
    // called at start-up when the walk-through mode is on and the run is
    // attended.
    std::function<void()> start_walk_through;
    // The unattended run; called at the end of start-up when /U was given
    // and a document is loaded.
    std::function<void()> unattended_run;
  };

  // `ui` must outlive the application. `program_path` is the executable's
  // path: the settings file, the plug-ins and the help pages are found
  // beside it (tests pass a path in a temporary folder).
  CAgentApp(Ui& ui, std::string program_path);
  ~CAgentApp();
  CAgentApp(const CAgentApp&) = delete;
  CAgentApp& operator=(const CAgentApp&) = delete;

  // Start-up: an empty document, the command line (`args` are the tokens
  // after the program's own name, as the shell split them), the named
  // document, the first-start offer and, with /U, the unattended run.
  // Returns true to go on running (the GUI's event loop), false to end.
  bool InitInstance(const std::vector<std::string>& args);

  // About (57664): the program's name and version through Ui::ShowAbout.
  void OnAppAbout();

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
  const CIsDoc& doc() const { return *doc_; }

  // The Search menu's runs and their hooks.
  SearchRunner& search_runner() { return *search_runner_; }

  bool unattended() const { return unattended_ != 0; }
  bool exit_when_done() const { return exit_when_done_ != 0; }
  // The document name the command line gave, after completion ("" when none).
  const std::string& command_line_name() const { return command_line_name_; }

  // The process-wide walk-through flag: 0 at start, 1 once the user chose
  // the walk-through; the wizard and New read it.
  int walk_through_mode() const { return walk_through_mode_; }
  void set_walk_through_mode(int mode) { walk_through_mode_ = mode; }

  Hooks& hooks() { return hooks_; }

  // The clock behind CurrentTime; the system clock unless a test sets one.
  // `clock` must outlive the application.
  const platform::Clock& clock() const { return *clock_; }
  void set_clock(const platform::Clock& clock) { clock_ = &clock; }

 private:
  // The first-start offer and the Install key, then the walk-through.
  void FirstStart();
  // Where the unattended run begins; reached only with /U and a loaded
  // document.
  void StartUnattendedRun();

  Ui& ui_;
  std::string program_path_;
  CheckMarks check_marks_;
  ListPane subjects_pane_{ListPane::SelectionMode::kSingle};
  ListPane searches_pane_{ListPane::SelectionMode::kExtended};
  ListPane results_pane_{ListPane::SelectionMode::kExtended};
  ThreePaneState pane_state_;
  std::unique_ptr<CIsDoc> doc_;
  std::unique_ptr<SearchRunner> search_runner_;
  int unattended_ = 0;
  int exit_when_done_ = 0;
  std::string command_line_name_;
  int walk_through_mode_ = 0;
  Hooks hooks_;
  const platform::Clock* clock_;
};

// The program's name as the About box and the welcome offer show it.
inline constexpr const char kProgramName[] = "Vabix";
// "0.1.0": the version the build was made with.
const char* ProgramVersion();

}  // namespace vabix
