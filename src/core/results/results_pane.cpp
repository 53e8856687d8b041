#include "core/results/results_pane.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

#include "base/strings.h"
#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "core/env/app_context.h"
#include "core/env/app_log.h"
#include "core/env/command_ids.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/results/view_options.h"

namespace vabix {
namespace {

// A pump costs a microsecond or two; after every row of a large subject
// that is a good part of the load. Waiting input is run at the first row and
// then whenever this much time has passed, which keeps the window alive and
// lets a new request end the load within a few milliseconds.
constexpr auto kPumpInterval = std::chrono::milliseconds(5);

class Pumper {
 public:
  explicit Pumper(Ui& ui) : ui_(ui) {}
  void MaybePump() {
    const auto now = std::chrono::steady_clock::now();
    if (pumped_ && now - last_ < kPumpInterval) return;
    pumped_ = true;
    last_ = now;
    ui_.PumpMessages();
  }

 private:
  Ui& ui_;
  bool pumped_ = false;
  std::chrono::steady_clock::time_point last_;
};

// One pass of the load. Returns the rows added.
int FillOnce(AppContext& app, ResultRowSource& rows, Pumper& pumper) {
  ListPane& pane = app.results_pane();
  const ListPane& subjects = app.subjects_pane();
  if (subjects.SelectedCount() == 0) return 0;
  Ui& ui = app.ui();
  ui.SetWaitCursor(true);
  const std::string subject = subjects.Text(subjects.SelectedRows().front());
  // The rows hold the titles as their columns keep them (cut, trailing
  // blanks gone), and are compared with that.
  const std::string_view stored_subject = AsStored(subject, kSubjectWidth);
  // The texts, not the positions: a nested command may change the Searches
  // pane while this pass pumps.
  std::set<std::string, std::less<>> searches;
  for (size_t row : app.searches_pane().SelectedRows()) {
    searches.emplace(AsStored(app.searches_pane().Text(row), kSearchWidth));
  }
  const CheckMarks& marks = app.check_marks();
  const bool by_date = marks.IsChecked(cmd::kSortByDate);
  int added = 0;
  if (!searches.empty() && rows.SeekSubject(subject, by_date)) {
    const int& loading_count = app.pane_state().loading_count;
    ResultRowFields row;
    while (loading_count <= 1) {
      rows.Read(&row);
      if (row.subject != stored_subject) break;
      if (!row.deleted && searches.count(row.search) != 0) {
        pumper.MaybePump();
        const ViewRow view{row.stat, row.type, row.viewed, row.title, row.url};
        if (PassesView(app, view, true)) {
          // Read the display mode per row: the pass started under one mode
          // ends at its next row when the mode changed.
          const bool show_urls = marks.IsChecked(cmd::kShowUrls);
          std::string shown = show_urls ? row.url : row.title;
          std::string other = show_urls ? row.title : row.url;
          if (by_date) {
            pane.AddAtEnd(std::move(shown), std::to_string(row.recno), std::move(other));
          } else {
            pane.AddSorted(std::move(shown), std::to_string(row.recno), std::move(other));
          }
          ++added;
        }
      }
      if (!rows.Skip()) break;
    }
  }
  ui.SetWaitCursor(false);
  return added;
}

}  // namespace

int LoadResultsPane(AppContext& app, ResultRowSource* rows) {
  CIsDoc& doc = app.doc();
  if (!doc.loaded() || rows == nullptr) return 0;
  int& loading_count = app.pane_state().loading_count;
  ++loading_count;
  if (doc.results_loading()) return 0;  // the running load sees the count and starts over

  Pumper pumper(app.ui());
  int added = 0;
  for (;;) {
    doc.set_results_loading(true);
    app.ui().SetCountPane("LDNG");
    app.results_pane().Clear();
    ForgetShownResult(app);
    // What this pass reads is what this copy has seen of the table: a change
    // by another copy from now on shows in ChangedElsewhere.
    if (CResultTable* table = DocumentResultTable(app)) table->NoteTableRead();
    added = FillOnce(app, *rows, pumper);
    --loading_count;
    doc.set_results_loading(false);
    // Each request that came during this pass costs one more pass; all but
    // the last of them end at once, and the last fills the pane.
    if (loading_count == 0) break;
  }
  return added;
}

int LoadResultsPane(AppContext& app) {
  std::unique_ptr<ResultRowSource> rows = OpenResultRows(app);
  return LoadResultsPane(app, rows.get());
}

void ShowResultsCount(AppContext& app) {
  app.ui().SetCountPane(std::to_string(app.results_pane().size()));
}

void ReloadResultsPane(AppContext& app) {
  std::unique_ptr<ResultRowSource> rows = OpenResultRows(app);
  ReloadResultsPane(app, rows.get());
}

void ReloadResultsPane(AppContext& app, ResultRowSource* rows) {
  LoadResultsPane(app, rows);
  // A nested request returns while the outer load still runs; the outer one
  // shows the count when it ends.
  if (!app.doc().results_loading()) ShowResultsCount(app);
}

namespace {

// The walk over the results table, with its own cursor. Each pass of a load
// takes a fresh one: a pack or reopen run nested during the previous pass
// leaves the old cursor invalid, and the table it walked renumbered.
//
// A view without Old rows (the usual one) shows a small part of a large
// subject, since most of its rows are Old. Then the seek first marks the
// record numbers of every row with a shown status, from STAT_TAG's entries
// alone, and the walk in the tag's order reads only the marked rows,
// passing over the others' entries without reading their records. The
// loader ends at the first row of another subject it reads; so that the
// walk does not go on through the other subjects' entries, every 64th
// entry passed over is read too, and one of another subject ends the walk
// there.
class TableRows final : public ResultRowSource {
 public:
  explicit TableRows(AppContext& app) : app_(app) {}

  bool SeekSubject(std::string_view subject, bool by_date) override {
    cursor_.reset();
    shown_.clear();
    CResultTable* table = DocumentResultTable(app_);
    if (table == nullptr) return false;
    cursor_.emplace(table->NewCursor());
    subject_ = AsStored(subject, kSubjectWidth);
    only_shown_ = !app_.check_marks().IsChecked(cmd::kIncludeOld);
    if (only_shown_ && !MarkShownStatuses()) return false;
    cursor_->SelectTag(by_date ? ResultTag::kDate : ResultTag::kTitl);
    // The key begins with SUBJECT as stored, blank-padded: sought unpadded,
    // a subject that continues with a byte below the blank ("News\tWire"
    // beside "News") sorts first, and the walk would end on it at once.
    std::string key(subject.substr(0, std::min(subject.size(), kSubjectWidth)));
    key.resize(kSubjectWidth, ' ');
    if (cursor_->Seek(key) != SeekOutcome::kFound || !cursor_->on_row()) return false;
    return !only_shown_ || ToRowToRead(true);
  }
  void Read(ResultRowFields* row) override {
    const ResultCursor& cursor = *cursor_;
    row->recno = static_cast<uint32_t>(cursor.RecordNumber());
    row->deleted = cursor.IsDeleted();
    row->subject = cursor.FieldText(ResultField::kSubject);
    row->search = cursor.FieldText(ResultField::kSearch);
    row->title = TrimmedCopy(cursor.FieldText(ResultField::kTitle));
    row->url = TrimmedCopy(cursor.FieldText(ResultField::kUrl));
    row->type = cursor.FieldLetter(ResultField::kType);
    row->stat = cursor.FieldLetter(ResultField::kStat);
    row->viewed = cursor.FieldLetter(ResultField::kViewed);
  }
  // A table closed or packed while the load pumped ends the walk.
  bool Skip() override {
    if (!cursor_ || !cursor_->valid()) return false;
    if (!cursor_->Skip()) return false;
    return !only_shown_ || ToRowToRead(false);
  }

 private:
  static constexpr int kLookEvery = 64;

  // Marks the rows whose status the view includes (only N, M, O and R can
  // pass it); false when there is none. The entries of one status stand
  // together in STAT_TAG and end where the next letter's begin, so no
  // record is read.
  bool MarkShownStatuses() {
    const CheckMarks& marks = app_.check_marks();
    const std::pair<int, char> statuses[] = {
        {cmd::kIncludeNew, 'N'}, {cmd::kIncludeModified, 'M'}, {cmd::kIncludeRejects, 'R'}};
    ResultCursor& cursor = *cursor_;
    cursor.SelectTag(ResultTag::kStat);
    bool any = false;
    for (const auto& [command, letter] : statuses) {
      if (!marks.IsChecked(command)) continue;
      const char next = static_cast<char>(letter + 1);
      const int64_t end =
          cursor.Seek(std::string_view(&next, 1)) == SeekOutcome::kEnd ? 0 : cursor.RecordNumber();
      if (cursor.Seek(std::string_view(&letter, 1)) != SeekOutcome::kFound) continue;
      do {
        const int64_t recno = cursor.RecordNumber();
        if (recno == end) break;
        if (static_cast<size_t>(recno) >= shown_.size()) shown_.resize(recno + 1);
        shown_[static_cast<size_t>(recno)] = true;
        any = true;
      } while (cursor.Skip());
    }
    return any;
  }
  // Stays on the entry, or moves on, to the next one the loader reads: a
  // marked row, or the row of another subject that ends the load (the
  // seek's entry and every 64th entry passed over are looked at).
  bool ToRowToRead(bool at_seek) {
    int passed = 0;
    for (;;) {
      const auto recno = static_cast<size_t>(cursor_->RecordNumber());
      if (recno < shown_.size() && shown_[recno]) return true;
      if ((at_seek || ++passed % kLookEvery == 0) &&
          !cursor_->FieldEquals(subject_, ResultField::kSubject)) {
        return true;
      }
      at_seek = false;
      if (!cursor_->Skip()) return false;
    }
  }

  AppContext& app_;
  std::optional<ResultCursor> cursor_;
  std::string subject_;
  bool only_shown_ = false;
  std::vector<bool> shown_;
};

struct Setter {
  int command_id;
  ResultField column;
  char letter;
};
constexpr Setter kSetters[] = {
    {cmd::kSetMonitored, ResultField::kType, 'D'}, {cmd::kSetNonMonitored, ResultField::kType, 'N'},
    {cmd::kSetNew, ResultField::kStat, 'N'},       {cmd::kSetOld, ResultField::kStat, 'O'},
    {cmd::kSetModified, ResultField::kStat, 'M'},  {cmd::kSetRejected, ResultField::kStat, 'R'},
    {cmd::kSetViewed, ResultField::kViewed, 'Y'},  {cmd::kSetNonViewed, ResultField::kViewed, 'N'},
};

// The text the pane does not show: the title when it shows URLs.
const std::string& RowTitle(AppContext& app, size_t row) {
  const ListPane& pane = app.results_pane();
  return app.check_marks().IsChecked(cmd::kShowUrls) ? pane.Companion(row, 1) : pane.Text(row);
}

}  // namespace

int64_t RowRecordNumber(const ListPane& pane, size_t row) {
  const std::string& text = pane.Companion(row, 0);
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::unique_ptr<ResultRowSource> OpenResultRows(AppContext& app) {
  if (DocumentResultTable(app) == nullptr) return nullptr;
  return std::make_unique<TableRows>(app);
}

ResultTableHandle OpenDocumentResultTable(AppContext& app, const ResultTableSharing& sharing) {
  ResultTableHandle table(new CResultTable, [](CResultTable* t) { delete t; });
  table->set_sharing(sharing);
  table->set_write_failure_reporter([&app](const Status& failure) {
    const std::string text = "Results not stored: " + failure.message();
    WriteLog(app, text, LogKind::kError);
    app.ui().ShowMessage("Error", text);
    // A scheduled run must not end as if everything it found were kept.
    app.NoteUnattendedFailure();
  });
  const CIsDoc& doc = app.doc();
  table->OpenResultTable(app.ui(), doc.data_dir(), doc.path_name());
  return table;
}

CResultTable* DocumentResultTable(AppContext& app) {
  CIsDoc& doc = app.doc();
  if (!doc.loaded()) return nullptr;
  CResultTable* table = doc.results_table();
  return table != nullptr && table->is_open() ? table : nullptr;
}

bool RowPassesView(AppContext& app, const ResultCursor& cursor) {
  return PassesViewLetters(app.check_marks(), cursor.FieldLetter(ResultField::kStat),
                           cursor.FieldLetter(ResultField::kType),
                           cursor.FieldLetter(ResultField::kViewed));
}

bool SetterFor(int command_id, int* column, char* letter) {
  for (const Setter& s : kSetters) {
    if (s.command_id != command_id) continue;
    *column = static_cast<int>(s.column);
    *letter = s.letter;
    return true;
  }
  return false;
}

void SetSelectedResults(AppContext& app, int command_id) {
  int column = 0;
  char letter = 0;
  CResultTable* table = DocumentResultTable(app);
  if (table == nullptr || !SetterFor(command_id, &column, &letter)) return;
  ListPane& pane = app.results_pane();
  const std::vector<size_t> rows = pane.SelectedRows();
  if (rows.empty()) return;
  const RowTest passes = [&app](const ResultCursor& c) { return RowPassesView(app, c); };
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const int64_t recno = RowRecordNumber(pane, *it);
    const int shown = SetResultField(*table, recno, column, letter, passes);
    // A failed write has been reported by the table, which stores nothing
    // more: the rows still to come are left as they are.
    if (shown < 0) return;
    if (shown == 0) {
      pane.RemoveAt(*it);
      ShowResultsCount(app);
    }
  }
}

void DeleteSelectedResults(AppContext& app) {
  CResultTable* table = DocumentResultTable(app);
  if (table == nullptr) return;
  CIsDoc& doc = app.doc();
  std::optional<std::string> subject;
  if (const CSubject* selected = doc.SelectedSubject()) subject = selected->title();
  // The texts are taken first: each deletion removes pane rows, which
  // would move the positions of the rows still to come.
  std::vector<std::string> searches;
  for (size_t row : app.searches_pane().SelectedRows()) {
    searches.push_back(app.searches_pane().Text(row));
  }
  std::vector<std::string> titles;
  for (size_t row : app.results_pane().SelectedRows()) titles.push_back(RowTitle(app, row));
  if (searches.empty() || titles.empty()) return;
  for (auto search = searches.rbegin(); search != searches.rend(); ++search) {
    for (auto title = titles.rbegin(); title != titles.rend(); ++title) {
      std::optional<std::string_view> subject_view;
      if (subject) subject_view = *subject;
      DeleteResults(*table, app.ui(), app.results_pane(), true, subject_view, *search, *title);
    }
  }
  doc.RefillResultsPane();
}

void ShowCurrentResultInStatus(AppContext& app) {
  CResultTable* table = DocumentResultTable(app);
  const ListPane& pane = app.results_pane();
  const size_t row = pane.current();
  if (table == nullptr || row == ListPane::kNone) {
    ForgetShownResult(app);
    return;
  }
  CResult result(app.clock());
  const int64_t recno = RowRecordNumber(pane, row);
  LoadResult(*table, result, recno);
  const bool show_urls = app.check_marks().IsChecked(cmd::kShowUrls);
  app.ui().SetStatusText(show_urls ? result.title() : result.url());
  app.pane_state().shown_result_record = recno;
}

void ForgetShownResult(AppContext& app) {
  int64_t& shown = app.pane_state().shown_result_record;
  if (shown == 0) return;
  shown = 0;
  app.ui().SetStatusText("");
}

bool IsResultsLoading(AppContext& app) { return app.doc().results_loading(); }

}  // namespace vabix
