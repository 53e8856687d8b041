#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/search.h"
#include "core/ui/ui.h"

// A subject: one single-search file (.SSS) in the document's data folder,
// with the subject's title in [Header] Title and one numbered section per
// search. The subject owns its searches.
namespace vabix {

class AppContext;
class CIsDoc;

class CSubject {
 public:
  static constexpr size_t kMaxTitle = 79;
  static constexpr size_t kMaxPath = 512;
  static constexpr int kMaxSearchNumber = 299;

  // Loads the subject from `file_path`: the title ([Header] Title, default
  // "None"), added to the Subjects pane and selected there, then every
  // section 1 to 299 that has a non-empty Title, the counter ending at the
  // highest of them (1 when there is none). An empty path shows "Missing
  // Single Search File" ("Error") and leaves the subject without a file.
  // `app` outlives the subject.
  CSubject(AppContext& app, std::string file_path);
  ~CSubject();
  CSubject(const CSubject&) = delete;
  CSubject& operator=(const CSubject&) = delete;

  const std::string& title() const { return title_; }
  const std::string& file_path() const { return file_path_; }
  int search_counter() const { return search_counter_; }
  const std::vector<std::unique_ptr<CSearch>>& searches() const { return searches_; }
  AppContext& app() { return app_; }

  // The first search whose title equals `title` exactly; nullptr otherwise.
  CSearch* FindSearch(std::string_view title);
  // The search at the current line of the Searches pane: its number equals
  // the line's companion and its title the line's text. nullptr when there
  // is no current line or no match.
  CSearch* SelectedSearch();
  // Adds 1 to the counter and returns it.
  int TakeNextSearchNumber();
  // Makes the search of an existing section and appends it.
  CSearch& AddSearchFromSection(int number);
  // The search titled `title`, or a new one in section TakeNextSearchNumber()
  // (Title = title, Server deleted, Source = source); a new search also
  // refills the Searches pane. nullptr, after "Too many searches.  Windows
  // limits exceeded." ("Limit Exceeded"), when the file cannot be written or
  // the new number would pass 299.
  CSearch* FindOrAddSearch(std::string_view title, std::string_view source);

  // Empties the Searches pane and lists this subject's searches in it, each
  // title with its number as companion 0.
  void RefillSearchesPane();
  // Reads the title of `search` from the file again and, when it changed,
  // moves the search's line of the Searches pane to its new title's place,
  // selected and current as it was. REQUIRES: it belongs to this subject.
  void RetitleSearch(CSearch& search);

  // Deletes one search's results (unless another search still holds its
  // title, CIsDoc::OtherSearchTitled) and section and its line in the
  // Searches pane; with `confirm` it first asks "Are you sure you want to delete %s?"
  // ("Warning", Yes/No). Returns kNo when the user declined (nothing
  // changes), kYes otherwise. The search stays in the list: the caller
  // removes it (RemoveSearch) or destroys the whole subject.
  MsgAnswer DeleteSearch(CSearch& search, bool confirm);
  // Removes and destroys `search`. REQUIRES: it belongs to this subject.
  void RemoveSearch(CSearch& search);
  // Delete on the Searches pane: the selected lines from the last to the
  // first, each asked about; the caller reselects the subject afterwards.
  void DeleteSelectedSearches();

  // Runs the searches in list order with `run_search` (RunSearch), all of
  // them or only those whose line is selected in the Searches pane,
  // stopping as soon as a stop is requested. Searches added meanwhile (by a
  // command run while messages are pumped) run too when all are asked for.
  void RunSearches(bool all, const std::function<int(CSearch&)>& run_search);
  // Whether the search's line in the Searches pane is selected.
  bool IsSearchSelected(const CSearch& search);

 private:
  void Load();

  AppContext& app_;
  std::string title_;
  std::string file_path_;
  int search_counter_ = 1;
  std::vector<std::unique_ptr<CSearch>> searches_;
};

// The file for a new subject titled `title` in `data_dir`: up to seven
// characters of the title (blank, "*", "<", "?", "/" and control
// characters dropped), one of "1".."8","A".."Y" (the first whose file does
// not exist yet) and ".SSS". Nothing when all 33 exist.
std::optional<std::string> MakeSubjectFileName(std::string_view title, std::string_view data_dir);

// Makes a new subject file ([Header] Title) in the document's data folder,
// loads it and appends it to the document's subjects. Shows "Couldn't add
// subject.  Too many with similar name" ("Overflow") and returns nullptr
// when no file name is free. REQUIRES: the document is loaded.
CSubject* CreateSubject(CIsDoc& doc, std::string_view title);

}  // namespace vabix
