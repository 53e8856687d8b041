#pragma once

#include <string>
#include <string_view>

#include "core/env/pane_state.h"
#include "core/ui/check_marks.h"
#include "core/ui/list_pane.h"
#include "core/ui/ui.h"

namespace vabix::platform {
class Clock;
}

namespace vabix {

class CIsDoc;

// The run state of the active document.
enum class SearchState { kIdle = 1, kSearching = 2, kStopRequested = 3 };

// What every layer of the core may reach of the application: the Ui, the
// program's path, the check marks, the clock, the three panes, the run-wide
// switches and the active document. The application object (CAgentApp, at
// the top of the core) is one; the layers below it are handed an
// AppContext& and never include the application itself. Layers below the
// document see the document only through the queries here; the document and
// the layers above it include core/document/is_doc.h for the whole of it.
class AppContext {
 public:
  // `ui` must outlive the context. `program_path` is the executable's path:
  // the settings file, the plug-ins and the help pages are found beside it.
  AppContext(Ui& ui, std::string program_path);
  virtual ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  Ui& ui() { return ui_; }
  const std::string& program_path() const { return program_path_; }
  CheckMarks& check_marks() { return check_marks_; }
  const CheckMarks& check_marks() const { return check_marks_; }

  ListPane& subjects_pane() { return subjects_pane_; }
  ListPane& searches_pane() { return searches_pane_; }
  ListPane& results_pane() { return results_pane_; }
  ThreePaneState& pane_state() { return pane_state_; }
  const ThreePaneState& pane_state() const { return pane_state_; }

  // The active document; it lives as long as the context.
  virtual CIsDoc& doc() = 0;
  virtual const CIsDoc& doc() const = 0;
  // The active document's run state.
  virtual SearchState search_state() const = 0;
  // The active document's log file; "" when it has none.
  virtual std::string log_file_path() const = 0;

  bool unattended() const { return unattended_ != 0; }
  bool exit_when_done() const { return exit_when_done_ != 0; }

  // A failure that loses part of the unattended run's work or leaves a
  // step of it undone: results the table did not store, an output file not
  // written whole, a program of the unattended preferences that did not
  // start. Each has said what failed where it happened; this only keeps
  // that one did, for the exit code a scheduled run ends with (5). Only
  // failures from the run's start count (with /E until the program ends),
  // and those of the table's last write when the run's document closes
  // (below).
  void NoteUnattendedFailure() {
    if (in_unattended_run_ || closing_run_document_) unattended_run_failed_ = true;
  }
  bool unattended_run_failed() const { return unattended_run_failed_; }
  // The close of document `path`'s results table writes out its last
  // changes; for the document the unattended run searched they hold what
  // the run stored, so a failure there counts for the run also when the
  // run ended before (without /E the window stays open). The document
  // brackets the close with these.
  void BeginClosingDocument(std::string_view path) {
    closing_run_document_ = !run_document_.empty() && path == run_document_;
  }
  void EndClosingDocument() { closing_run_document_ = false; }

  // The process-wide walk-through flag: 0 at start, 1 once the user chose
  // the walk-through; the wizard and New read it.
  int walk_through_mode() const { return walk_through_mode_; }
  void set_walk_through_mode(int mode) { walk_through_mode_ = mode; }

  // The clock behind CurrentTime; the system clock unless a test sets one.
  // `clock` must outlive the context.
  const platform::Clock& clock() const { return *clock_; }
  void set_clock(const platform::Clock& clock) { clock_ = &clock; }

 protected:
  // Set from the command line at start-up.
  int unattended_ = 0;
  int exit_when_done_ = 0;
  // Set by the application while failures count for NoteUnattendedFailure.
  bool in_unattended_run_ = false;
  // The document the unattended run searched, once it began.
  std::string run_document_;

 private:
  Ui& ui_;
  std::string program_path_;
  CheckMarks check_marks_;
  ListPane subjects_pane_{ListPane::SelectionMode::kSingle};
  ListPane searches_pane_{ListPane::SelectionMode::kExtended};
  ListPane results_pane_{ListPane::SelectionMode::kExtended};
  ThreePaneState pane_state_;
  int walk_through_mode_ = 0;
  bool unattended_run_failed_ = false;
  bool closing_run_document_ = false;
  const platform::Clock* clock_;
};

}  // namespace vabix
