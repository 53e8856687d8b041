#include "core/app/agent_app.h"

#include <string>

#include "core/app/command_line.h"
#include "core/app/plugin_commands.h"
#include "core/document/is_doc.h"
#include "core/env/command_ids.h"
#include "core/env/settings.h"
#include "core/output/after_write.h"
#include "core/output/output_commands.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/results/results_pane.h"
#include "core/results/view_options.h"
#include "core/search/run_lock.h"
#include "core/search/search_runner.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace vabix {

CAgentApp::CAgentApp(Ui& ui, std::string program_path)
    : AppContext(ui, std::move(program_path)),
      doc_(std::make_unique<CIsDoc>(*this)),
      search_runner_(std::make_unique<SearchRunner>(*this)) {
  // The document reaches its results table, the Results pane and the letter
  // panes only through these; tests replace them to watch the calls.
  CIsDoc::Hooks& hooks = doc_->hooks();
  hooks.open_results = [this] { return OpenDocumentResultTable(*this); };
  hooks.delete_results = [this](const std::string& subject, const std::string& search) {
    CResultTable* table = doc_->results_table();
    if (table == nullptr) return;
    DeleteResults(*table, this->ui(), results_pane(), false, subject, search, std::nullopt);
  };
  hooks.load_results_pane = [this] { ReloadResultsPane(*this); };
  hooks.show_view_letters = [this] { ShowViewLetters(*this); };
  InstallPluginCommands(*this);
  InstallOutputCommands(*this);
  // Every search ends with the after-write sequence; /U runs all subjects.
  search_runner_->hooks().after_write = [this](int selected_only, int after_search) {
    AfterWrite(*this, selected_only != 0, after_search != 0);
  };
  hooks_.unattended_run = [this] { RunUnattendedWhenFree(); };
}

CAgentApp::~CAgentApp() {
  // The document releases its subjects while the panes still exist. A run
  // lock still held (an unattended run with /E keeps it to the end) goes
  // with the runner, after the results table is closed.
  doc_->DeleteContents();
  search_runner_.reset();
  doc_.reset();
}

SearchState CAgentApp::search_state() const { return doc_->search_state(); }

std::string CAgentApp::log_file_path() const { return doc_->GetLogFilePath(); }

bool CAgentApp::InitInstance(const std::vector<std::string>& args) {
  // The empty document the window starts with.
  doc_->OnNewDocument();
  ui().SetTitle("Untitled");

  bool has_tokens = false;
  for (const std::string& arg : args) {
    if (!arg.empty() && arg.rfind("--", 0) != 0) has_tokens = true;
  }
  if (has_tokens) {
    const CommandLine line = ParseCommandLine(args, platform::CurrentDirectory());
    command_line_name_ = line.document_name;
    unattended_ = line.unattended ? 1 : 0;
    exit_when_done_ = line.exit_when_done ? 1 : 0;
    if (!command_line_name_.empty()) doc_->OnOpenDocument(command_line_name_);
  }

  FirstStart();

  if (unattended_ == 0) return true;
  if (doc_->loaded()) {
    StartUnattendedRun();
  } else {
    MessageBoxRequest note;
    note.caption = "Note";
    note.text = "You must include a valid file with the /U option";
    note.modality = MsgModality::kApplication;
    ui().ShowMessageBox(note);
    // Asked to end when done, it does not stay for somebody who is not
    // there (a scheduled run of a window ends with exit code 2).
    EndUnattendedRunUnstarted();
  }
  return true;
}

void CAgentApp::FirstStart() {
  const std::string module = platform::ModuleNameFor(program_path());
  if (ReadProgramInt(program_path(), module, "Install", 0) == 0) {
    MessageBoxRequest offer;
    offer.caption = kProgramName;
    offer.text =
        "We highly recommend that you use the Walk Through if this is the first time you have "
        "used the program.  The Walk Through will help you create a search for the first time.";
    offer.buttons = MsgButtons::kYesNo;
    offer.modality = MsgModality::kApplication;
    offer.default_button = 0;
    offer.button_labels = {"&Walk Me Through", "&Don't Walk Me Through"};
    if (ui().ShowMessageBox(offer) == MsgAnswer::kYes) set_walk_through_mode(1);
    if (!WriteProgramString(program_path(), module, "Install",
                            std::to_string(CurrentTime(*this)))) {
      ShowSettingsNotSaved(*this);
    }
  }
  if (unattended_ == 0 && walk_through_mode() == 1 && hooks_.start_walk_through) {
    hooks_.start_walk_through();
  }
}

void CAgentApp::StartUnattendedRun() {
  if (hooks_.unattended_run) hooks_.unattended_run();
}

void CAgentApp::RunUnattendedWhenFree() {
  CResultTable* table = doc_->results_table();
  if (table == nullptr || (!table->is_open() && !table->in_use_elsewhere())) {
    // The open has said why; a run now would fetch every page and keep
    // nothing of it.
    unattended_run_had_no_table_ = true;
    EndUnattendedRunUnstarted();
    return;
  }
  doc_->set_search_state(SearchState::kSearching);
  ui().UpdateCommandUi();
  RunLock& lock = search_runner_->run_lock();
  const int seconds = LockWaitSeconds(program_path());
  platform::LockHolder holder;
  const std::string document = doc_->path_name();
  if (!lock.WaitAndTake(seconds, &holder)) {
    const bool stopped = IsStopRequested(*this);
    EndUnattendedWait();
    if (stopped) {
      ui().SetStatusText("Unattended run stopped before its search began");
      EndUnattendedRunUnstarted();
      return;
    }
    // Closed (or replaced) meanwhile: nothing to run.
    if (!doc_->loaded() || doc_->path_name() != document) return;
    unattended_run_gave_up_ = true;
    ui().ShowMessage("Error", document + " is being searched by " + DescribeOtherCopy(holder) +
                                  "; the unattended run gave up after waiting " +
                                  SecondsText(seconds) + " ([Options] LockWaitSeconds).");
    EndUnattendedRunUnstarted();
    return;
  }
  // A table the other copy held when the document opened may be free now.
  if (!table->is_open()) {
    table->OpenResultTable(ui(), doc_->data_dir(), doc_->path_name());
    if (!table->is_open()) {
      // A run now would fetch every page and keep nothing of it.
      lock.Release();
      EndUnattendedWait();
      if (table->in_use_elsewhere()) {
        unattended_run_gave_up_ = true;
        ui().ShowMessage("Error", "The unattended run of " + doc_->path_name() +
                                      " did not start: its results table is in use by another "
                                      "copy of the program.");
      } else {
        // Damaged meanwhile: the open has said so.
        unattended_run_had_no_table_ = true;
      }
      EndUnattendedRunUnstarted();
      return;
    }
    doc_->RefillResultsPane();
  }
  // From here a failure that loses work or leaves a step undone gives the
  // run's exit code; with /E until the program ends, since the close
  // writes the table's last changes out.
  in_unattended_run_ = true;
  run_document_ = doc_->path_name();
  RunUnattended(*this, [this] {
    // The search sets the run state itself from here.
    doc_->set_search_state(SearchState::kIdle);
    search_runner_->SearchAllSubjects();
  });
  if (IsStopRequested(*this)) {
    // Stopped during the delay.
    EndUnattendedWait();
    ui().SetStatusText("Unattended run stopped before its search began");
    EndUnattendedRunUnstarted();
  }
  // With /E the lock is kept until the program ends with the table closed,
  // so a copy waiting for it finds the table free.
  if (exit_when_done_ == 0) {
    lock.Release();
    in_unattended_run_ = false;
  }
}

void CAgentApp::EndUnattendedWait() {
  doc_->set_search_state(SearchState::kIdle);
  ui().UpdateCommandUi();
}

void CAgentApp::EndUnattendedRunUnstarted() {
  if (exit_when_done_ != 0) ui().PostCommand(cmd::kExit);
}

void CAgentApp::OnAppAbout() { ui().ShowAbout(kProgramName, ProgramVersion()); }

}  // namespace vabix
