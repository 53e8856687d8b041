#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Filling the Results pane: the rows of the selected subject that belong to
// the selected searches and pass the View options, in title order (sorted
// by the shown text) or in TAGGED order. Each pane row holds the shown text
// (the URL with Show URLs on, else the title), the record number as decimal
// text (companion 0) and the other text (companion 1).
namespace vabix {

class CAgentApp;

// One row of the results table as the loader reads it; texts trimmed.
struct ResultRowFields {
  uint32_t recno = 0;
  bool deleted = false;
  std::string subject;
  std::string search;
  std::string title;
  std::string url;
  char type = 'N';
  char stat = 'N';
  char viewed = 'N';
};

// A walk over the results table in one subject's rows. Each load makes its
// own, so a nested operation never moves its position.
class ResultRowSource {
 public:
  virtual ~ResultRowSource() = default;
  // Selects DATE_TAG (`by_date`) or TITL_TAG and seeks `subject` with its
  // own length as key length. True when an entry begins with it (positioned
  // there); false otherwise.
  virtual bool SeekSubject(std::string_view subject, bool by_date) = 0;
  // REQUIRES: positioned on a row (after a successful seek or skip).
  virtual void Read(ResultRowFields* row) = 0;
  // One row forward; false on anything but success.
  virtual bool Skip() = 0;
};

// The walk over the open document's results table; nullptr when the
// document has none.
std::unique_ptr<ResultRowSource> OpenResultRows(CAgentApp& app);

// Refills the Results pane and returns the number of rows added. Nothing
// (0) without an open document or without `rows`. While it runs it pumps
// messages; a request that arrives meanwhile (a nested call) only counts in
// LoadingCount and returns 0 at once, and the running load then stops at
// its next row and starts over, once however many requests came.
int LoadResultsPane(CAgentApp& app, ResultRowSource* rows);
// The same over OpenResultRows.
int LoadResultsPane(CAgentApp& app);
// The document's reload: LoadResultsPane, then the row count in pane 2002.
// Installed as the document's load_results_pane hook (CIsDoc's
// RefillResultsPane skips it while the program exits when done).
void ReloadResultsPane(CAgentApp& app);
// Pane 2002: the number of rows in the Results pane.
void ShowResultsCount(CAgentApp& app);

// Whether the Results pane is being filled (the document's loading flag).
bool IsResultsLoading(CAgentApp& app);

}  // namespace vabix
