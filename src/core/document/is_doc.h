#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/subject.h"
#include "core/env/app_context.h"

// The search document: a .NUT settings file ([VABIX] Version, Title, Dir)
// and its data folder (Dir) with one .SSS file per subject, the results
// table and the log. Every change is written to disk at once, so nothing is
// ever unsaved.
namespace vabix {

class CResultTable;

// The open document's results table as the document holds it. The results
// layer makes it (the open_results hook) and gives it the deleter that
// closes it, so the document never needs the table's type.
using ResultTableHandle = std::unique_ptr<CResultTable, void (*)(CResultTable*)>;

class CIsDoc {
 public:
  static constexpr size_t kVersionSize = 20;  // buffer sizes: read values keep size - 1
  static constexpr size_t kTitleSize = 80;
  static constexpr size_t kDirSize = 512;

  // Work other features plug into the document. Unset hooks do nothing.
  struct Hooks {
    // Opens the results table of the document just loaded (its data folder
    // and path are the document's); the document keeps it until it closes.
    // A handle without a table when unset.
    std::function<ResultTableHandle()> open_results;
    // Fills the Results pane from the selected subject and searches and
    // shows the count (LoadResultsPane). Reached through RefillResultsPane.
    std::function<void()> load_results_pane;
    // Refreshes the include and exclude status panes from the check marks.
    std::function<void()> show_view_letters;
    // Deletes every result of one search of one subject from the results
    // table (subject title, search title).
    std::function<void(const std::string&, const std::string&)> delete_results;
    // The guided creation of a first subject after New, with the proposed
    // subject title.
    std::function<void(const std::string&)> start_guided_subject;
  };

  // `app` owns the document and outlives it.
  explicit CIsDoc(AppContext& app);
  ~CIsDoc();
  CIsDoc(const CIsDoc&) = delete;
  CIsDoc& operator=(const CIsDoc&) = delete;

  // The open routine, for the command line, Open, New and the recent-file
  // list: completes the name, reads [VABIX], restores the view options into
  // the check marks, loads the subjects, selects the first one. Returns 1
  // when the document is loaded, 0 otherwise (reported to the user).
  int OnOpenDocument(const std::string& name);
  // Refuses with "Wait until loading is complete." while results load;
  // otherwise empties the document and clears its path. Returns 1 or 0.
  int OnNewDocument();
  // Releases the subjects and the results table; not loaded afterwards.
  void DeleteContents();

  // New (57600): the file dialog, the data folder, the keys, open, then the
  // guided creation of a first subject.
  void OnFileNew();
  // Open (57601): the file dialog, then the open routine.
  void OnFileOpen();
  // A name from the recent-file list: the open routine; a name that does not
  // open (moved, deleted, no longer a document) is taken off the list.
  int OpenRecentFile(const std::string& path);

  bool loaded() const { return loaded_ != 0; }
  const std::string& version() const { return version_; }
  const std::string& title() const { return title_; }
  const std::string& data_dir() const { return data_dir_; }
  // The completed name of the open document; "" when none.
  const std::string& path_name() const { return path_name_; }
  // Dir + "/" + the document's file name without its extension + ".LOG";
  // "" when the document has no path.
  std::string GetLogFilePath() const;

  // Nothing is ever held unsaved, so the flag stays 0 unless set.
  int IsModified() const { return modified_; }
  void SetModifiedFlag(int modified) { modified_ = modified; }

  SearchState search_state() const { return search_state_; }
  // The run state itself, for loops that test it after every character.
  const SearchState& search_state_ref() const { return search_state_; }
  void set_search_state(SearchState state) { search_state_ = state; }

  // Whether the Results pane is being filled; the pane's loader sets it.
  bool results_loading() const { return results_loading_; }
  void set_results_loading(bool loading) { results_loading_ = loading; }

  // In the order they were loaded or added.
  const std::vector<std::unique_ptr<CSubject>>& subjects() const { return subjects_; }
  // Takes ownership; returns the subject.
  CSubject& AppendSubject(std::unique_ptr<CSubject> subject);

  // Results are stored under their subject's and search's titles, so the
  // rows of `search` are those of every search titled `title` of a subject
  // titled as its own. Whether another search than `search` is one of them.
  bool OtherSearchTitled(const CSearch& search, std::string_view title) const;

  // The first subject whose title equals the selected line of the Subjects
  // pane; nullptr when none is selected.
  CSubject* SelectedSubject();
  // What selecting a subject does: the Searches pane shows the selected
  // subject's searches, all selected; waiting input runs; the Results pane
  // is refilled.
  void OnSubjectSelected();
  // Selects the first line of the Subjects pane that begins with `title`
  // (without regard to case) and does what selecting it does. Returns false
  // when no line matches.
  bool SelectSubjectByTitle(std::string_view title);
  // Delete on the Subjects pane for `subject`: asks "Are you sure you want
  // to delete %s?" ("Warning", Yes/No); on Yes deletes its searches (and
  // their results), its line, its file, and the subject. Returns whether it
  // was deleted.
  bool DeleteSubject(CSubject& subject);

  // While a search run is under way its loops hold the subjects, searches
  // and results table: what would destroy them (Open, New, deleting a
  // subject or searches) is refused with "Still searching.  Please stop
  // search first." ("Warning"). Returns whether it refused.
  bool RefusedWhileSearching();

  // Refills the Results pane unless the program exits when done.
  void RefillResultsPane();

  AppContext& app() { return app_; }
  Hooks& hooks() { return hooks_; }

  // The open document's results table, which may lack a handle when its
  // files could not be opened; nullptr while no document is loaded.
  CResultTable* results_table() { return results_table_.get(); }

 private:
  // Reads the View keys into the check marks and asks the "turned off
  // viewing" question.
  void LoadViewOptions();
  // The results table of the open document, through the open_results hook.
  void OpenResults();
  void CloseResults();

  AppContext& app_;
  std::string version_;
  std::string title_;
  std::string data_dir_;
  std::string path_name_;
  int loaded_ = 0;
  int modified_ = 0;
  SearchState search_state_ = SearchState::kIdle;
  bool results_loading_ = false;
  std::vector<std::unique_ptr<CSubject>> subjects_;
  ResultTableHandle results_table_{nullptr, nullptr};
  Hooks hooks_;
};

// Name completion of the open routine: unchanged when the fourth character
// from the end is "." or the third from the end is "N" or "n"; otherwise
// "NUT" is appended after a final "." and ".NUT" after anything else.
std::string CompleteDocumentName(std::string_view name);

}  // namespace vabix
