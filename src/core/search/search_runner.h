#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/search/harvest.h"
#include "core/search/run_lock.h"

// A search run: the Search menu's commands, the run state they set, and
// RunSearch, which performs one search from its definition to the stored
// links. Everything runs on the one thread; the loops pump messages, so
// Stop (and any command its rule allows) runs nested inside a run, and the
// run state is what they all test.
namespace vabix {

class AppContext;
class CSearch;
class CSubject;
class PageFetcher;

class SearchRunner {
 public:
  struct Hooks {
    // The after-search sequence, AfterWrite(selected only, after search);
    // finish calls it with (0, 1). Unset: nothing is written.
    std::function<void(int, int)> after_write;
  };

  // `app` must outlive the runner. Fetches go through the program's HTTP
  // client until set_fetcher replaces it.
  explicit SearchRunner(AppContext& app);
  ~SearchRunner();
  SearchRunner(const SearchRunner&) = delete;
  SearchRunner& operator=(const SearchRunner&) = delete;

  Hooks& hooks() { return hooks_; }
  PageFetcher& fetcher() { return *fetcher_; }
  void set_fetcher(std::unique_ptr<PageFetcher> fetcher);
  HarvestOptions& harvest_options() { return harvest_options_; }

  // Runs one search: 0 when it ran or was skipped (also after network
  // failures past the connection), -1 for a Server that vanished after the
  // first look, -2 without Type, -3 without URL or with a POST without form
  // data, -5 when the connection failed. With Keep Source on the answer
  // stays in MakeSourceFileName's file; otherwise it goes to the temporary
  // page file, deleted afterwards.
  int RunSearch(CSearch& search);

  // The commands of the Search menu. Each runs to its end (finish) before
  // it returns; their enabling rules keep a second run from starting. Each
  // holds the document's run lock for the whole run; while another copy of
  // the program holds it, the command says so and runs nothing.
  void SearchSelectedSubject();   // 4001
  void SearchAllSubjects();       // 4006
  void SearchSelectedSearches();  // 4007
  void SearchAllMonitored();      // 4008
  void StopSearch();              // 32790

  // The lock every run of this runner holds. A caller that takes it around
  // a run (the unattended run waits for it) keeps it across the run's own
  // take.
  RunLock& run_lock() { return run_lock_; }

 private:
  // Takes the run lock, or says that another copy is searching the
  // document; false when the run must not start.
  bool TakeRunLock();
  void EnterSearching();
  void Finish();
  void ResetStatusOf(const std::string* subject, char from, char to);
  void Monitor(const std::string& subject);

  AppContext& app_;
  Hooks hooks_;
  std::unique_ptr<PageFetcher> fetcher_;
  HarvestOptions harvest_options_;
  RunLock run_lock_;
};

// The kept answer page of `search`: its subject's file path with everything
// from the last "." of the file name replaced by "." and the search number
// in three digits (search 12 of NEWS1.SSS: NEWS1.012).
std::string MakeSourceFileName(const CSearch& search);

}  // namespace vabix
