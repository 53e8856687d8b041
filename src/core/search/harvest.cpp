#include "core/search/harvest.h"

#include <optional>

#include "core/document/is_doc.h"
#include "core/document/search.h"
#include "core/env/app_context.h"
#include "core/env/settings.h"
#include "core/plugins/search_definition.h"
#include "core/results/result.h"
#include "core/results/result_table.h"
#include "core/search/link_scanner.h"
#include "core/search/page_links.h"
#include "platform/files.h"

namespace vabix {

namespace {

// Stores each link as a result of the search.
class StoringSink {
 public:
  StoringSink(AppContext& app, CSearch& search, const HarvestOptions& options)
      : app_(app),
        search_(search),
        state_(app.doc().search_state_ref()),
        stopped_before_(state_ == SearchState::kStopRequested),
        interval_(options.pump_interval),
        last_pump_(std::chrono::steady_clock::now()) {}

  // A stop asked for before the harvest began (during the fetch) leaves
  // what arrived to be harvested whole; one asked for during it ends it.
  bool StopRequested() const { return state_ == SearchState::kStopRequested && !stopped_before_; }

  bool Link(const FoundLink& link) {
    status_.assign("Adding - ").append(link.text);
    app_.ui().SetStatusText(status_);
    const bool rejected = IsExcludedLink(search_, link.url, link.title);
    // The table may go while messages are pumped (the document closed), so
    // it is looked up for every link. The links between two pumps are
    // stored under one lock of the table; when another copy of the program
    // holds it beyond the wait, they are not stored and the table has said
    // so.
    if (CResultTable* table = app_.doc().results_table()) {
      if (!batch_) batch_.emplace(*table);
      if (batch_->status().ok()) {
        CResult result(&search_, link.title, link.url, rejected, *table, app_.clock());
      }
    }
    Tick();
    return !rejected;
  }

  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_pump_ < interval_) return;
    // Other copies get the table while messages are pumped. (A failed end
    // was reported by the table, which keeps it.)
    batch_.reset();
    PumpMessages(app_);
    last_pump_ = std::chrono::steady_clock::now();
  }

 private:
  AppContext& app_;
  CSearch& search_;
  const SearchState& state_;
  const bool stopped_before_;
  std::chrono::microseconds interval_;
  std::chrono::steady_clock::time_point last_pump_;
  std::string status_;
  // Declared last: it ends (and writes the page's links for other copies)
  // before anything else of the sink goes.
  std::optional<ResultBatch> batch_;
};

}  // namespace

int HarvestLinks(AppContext& app, CSearch& search, std::string_view page,
                 const HarvestOptions& options) {
  StoringSink sink(app, search, options);
  return ReadPageLinks(page, options.reading, options.page_url, sink);
}

int HarvestFile(AppContext& app, CSearch& search, const std::string& path,
                const HarvestOptions& options) {
  std::string page;
  if (!platform::ReadWholeFile(path, &page).ok()) return -1;
  return HarvestLinks(app, search, page, options);
}

}  // namespace vabix
