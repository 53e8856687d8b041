#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app/panes.h"
#include "core/env/app_context.h"

namespace vabix {

class CIsDoc;
class SearchRunner;

// The one application object. It owns the one document, the three panes'
// contents, the check marks and the run-wide switches, and reaches the
// screen only through the Ui it is given. Everything else in the core is
// handed the AppContext it is (or the narrower piece it needs) rather than
// reaching for a global.
class CAgentApp : public AppContext {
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
  ~CAgentApp() override;
  CAgentApp(const CAgentApp&) = delete;
  CAgentApp& operator=(const CAgentApp&) = delete;

  // Start-up: an empty document, the command line (`args` are the tokens
  // after the program's own name, as the shell split them), the named
  // document, the first-start offer and, with /U, the unattended run.
  // Returns true to go on running (the GUI's event loop), false to end.
  bool InitInstance(const std::vector<std::string>& args);

  // About (57664): the program's name and version through Ui::ShowAbout.
  void OnAppAbout();

  CIsDoc& doc() override { return *doc_; }
  const CIsDoc& doc() const override { return *doc_; }
  SearchState search_state() const override;
  std::string log_file_path() const override;

  // The Search menu's runs and their hooks.
  SearchRunner& search_runner() { return *search_runner_; }

  // The document name the command line gave, after completion ("" when none).
  const std::string& command_line_name() const { return command_line_name_; }

  Hooks& hooks() { return hooks_; }

  // Commands under way, nested ones included (DispatchCommand counts them).
  int commands_running() const { return commands_running_; }
  void set_commands_running(int count) { commands_running_ = count; }

  // The unattended run did not start: another copy of the program was still
  // searching the document when [Options] LockWaitSeconds ran out, or still
  // held its results table afterwards (a scheduled run ends with exit code
  // 3).
  bool unattended_run_gave_up() const { return unattended_run_gave_up_; }
  // The unattended run did not start because the document's results table
  // could not be opened (damaged, or missing and not creatable; the open
  // said so): it would have fetched every page and kept nothing (a
  // scheduled run ends with exit code 4).
  bool unattended_run_had_no_table() const { return unattended_run_had_no_table_; }
  // (A run that searched but lost results or left a step undone:
  // AppContext::unattended_run_failed, exit code 5.)

 private:
  // The first-start offer and the Install key, then the walk-through.
  void FirstStart();
  // Where the unattended run begins; reached only with /U and a loaded
  // document.
  void StartUnattendedRun();
  // The unattended run once no other copy searches the document: it waits
  // for the run lock, opens the results table again when another copy held
  // it at open, and runs with the lock held. It starts nothing without a
  // results table. The wait and the delay are part of the run: the run
  // state is Searching through them, so the window refuses what it refuses
  // during a search (closing, another document, a second run), and Stop
  // Search ends them without a search.
  void RunUnattendedWhenFree();
  // The run state back to Idle after a wait that ends without a search.
  void EndUnattendedWait();
  // The end of an unattended run that did not search: with /E the program
  // closes all the same.
  void EndUnattendedRunUnstarted();

  std::unique_ptr<CIsDoc> doc_;
  std::unique_ptr<SearchRunner> search_runner_;
  std::string command_line_name_;
  Hooks hooks_;
  bool unattended_run_gave_up_ = false;
  bool unattended_run_had_no_table_ = false;
  int commands_running_ = 0;
};

// The program's name as the About box and the welcome offer show it.
inline constexpr const char kProgramName[] = "Vabix";
// "0.1.0": the version the build was made with.
const char* ProgramVersion();

}  // namespace vabix
