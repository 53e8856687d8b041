#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace vabix {

namespace xbase {
class Table;
class Cursor;
struct FieldDesc;
struct TagDesc;
}  // namespace xbase
namespace platform {
class Env;
}  // namespace platform

class Ui;
class CResultTable;

// The twelve columns of the results table, numbered by their 1-based
// position in the schema (SetResultField addresses a column this way).
enum class ResultField : int {
  kDateTime = 1,
  kModified = 2,
  kTagged = 3,
  kSubject = 4,
  kSearch = 5,
  kTitle = 6,
  kUrl = 7,
  kType = 8,
  kGather = 9,
  kStat = 10,
  kViewed = 11,
  kCrc = 12,
};
inline constexpr int kResultFieldCount = 12;

// The seven tags of the production index, in the order their handles are
// kept.
enum class ResultTag : int { kAll = 0, kTitl, kUrl, kDate, kType, kStat, kVwd };
inline constexpr int kResultTagCount = 7;

struct ResultColumnSpec {
  const char* name;
  char type;  // 'N' or 'C'
  int width;
};
struct ResultTagSpec {
  const char* name;
  const char* expression;
};
extern const std::array<ResultColumnSpec, kResultFieldCount> kResultColumns;
extern const std::array<ResultTagSpec, kResultTagCount> kResultTags;
// The same as the engine describes a table: the twelve columns and the
// seven tags, in order.
std::vector<xbase::FieldDesc> ResultTableFields();
std::vector<xbase::TagDesc> ResultTableTags();

inline constexpr size_t kSubjectWidth = 80;
inline constexpr size_t kSearchWidth = 80;
inline constexpr size_t kTitleWidth = 80;
inline constexpr size_t kUrlWidth = 240;
// ALL_TAG's key: subject, search and title, each blank-padded to 80.
inline constexpr size_t kAllTagKeyLength = 240;

// A text as a column of `width` keeps it: cut to the width, trailing blanks
// gone (the stored padding makes them indistinguishable). A row's column
// is compared with this, never with the text itself: a subject longer than
// the column, or one that ends in a blank, is stored otherwise.
inline std::string_view AsStored(std::string_view text, size_t width) {
  if (text.size() > width) text = text.substr(0, width);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}
// The bound on the memory the table's decoded index nodes and leaf maps
// take: within it, the seven tags of a table of 200,000 results stay decoded
// between flushes, so appends and lookups rarely read or write an index page.
inline constexpr size_t kResultNodeCacheBytes = size_t{128} << 20;

// How the table is shared with other copies of the program on the same
// document (a window and a scheduled run). By default each change, or
// batch of changes (ResultBatch), takes the table's lock for its length.
struct ResultTableSharing {
  // Holds the lock from open to close: other copies cannot use the table.
  bool exclusive = false;
  // How long a change waits for another copy's lock before it is refused.
  uint32_t lock_wait_ms = 4000;
  // The files are reached through this (tests pass one that fails on
  // purpose); nullptr: the real file system.
  platform::Env* env = nullptr;
};

// The table's path without extension: `data_dir`, "/", and the document's
// file name without its extension, with every blank removed and cut to 8
// characters ("My Web Search.NUT" -> "MyWebSea").
std::string ResultTableName(std::string_view data_dir, std::string_view document_path);

// Creates an empty results table at `dbf_path` (a .DBF with the twelve
// columns and its .CDX with the seven tags) and opens it into `table`.
// Fails, writing nothing, when the file exists.
Status CreateResultTableFiles(const std::string& dbf_path, std::unique_ptr<xbase::Table>* table,
                              const ResultTableSharing& sharing = ResultTableSharing());

// Where a seek lands: on a row whose key begins with the sought key, on the
// first row after it, or past the last row.
enum class SeekOutcome { kFound, kAfter, kEnd };

// One walk's own position in the results table, with the columns addressed
// by ResultField. Walks never share a position: an operation that runs
// nested inside another (through pumped messages) opens its own cursor and
// cannot move the outer one.
//
// A cursor may outlive the table's open state: closing the table, packing it
// or opening another one makes it invalid, and a walk that pumps messages
// goes on afterwards only while valid() holds. The files stay open until the
// last cursor is gone.
//
// Assignments go to the file at once (the row and every tag whose key
// changes); between AppendStart and Append they fill the new row instead.
class ResultCursor {
 public:
  ~ResultCursor();
  ResultCursor(ResultCursor&&) noexcept;
  ResultCursor& operator=(ResultCursor&&) noexcept;

  void SelectTag(ResultTag tag);
  void SelectRecordOrder();

  // Seeks `key` (its length is the key length) in the selected tag.
  SeekOutcome Seek(std::string_view key);
  // Each returns true when the cursor stands on a row afterwards.
  bool Top();
  bool Go(int64_t record_number);
  bool Skip();

  // False once the table was closed, reopened or packed (here or by
  // another copy of the program) since the cursor was made; then nothing
  // but destruction may be done with it.
  bool valid() const;
  bool on_row() const;
  // 0 when not on a row.
  int64_t RecordNumber() const;
  bool IsDeleted() const;

  // A character column's text without trailing blanks (leading blanks
  // stay).
  std::string FieldText(ResultField field) const;
  // The column's stored bytes, blank-padded; valid until the next call.
  std::string_view FieldRaw(ResultField field) const;
  // True when `text` equals FieldText(field) exactly (case-sensitive).
  bool FieldEquals(std::string_view text, ResultField field) const;
  // A numeric column read as a number (0 when blank).
  int64_t FieldNumber(ResultField field) const;
  // The first character of a column (a blank for an empty one).
  char FieldLetter(ResultField field) const;

  // A text is blank-padded, or cut, to the column's width; a number is
  // written right-aligned. After a failed write on the table (see
  // CResultTable::write_failure) every write returns that failure and
  // stores nothing.
  Status AssignText(ResultField field, std::string_view text);
  Status AssignNumber(ResultField field, int64_t value);
  Status MarkDeleted();

  // A blank new row that assignments fill; Append stores it with every tag
  // and stands on it.
  void AppendStart();
  Status Append();

  // Rows in the table, deleted ones included.
  int64_t TableRecordCount() const;
  // The error of the last move, seek or write.
  const Status& status() const;
  // Tells the table's reporter of a failure met while reading (another copy
  // held the table beyond the wait), as a refused write is; returns it.
  Status Report(const Status& failure);
  // The engine's cursor, for what the columns above do not cover.
  xbase::Cursor& engine() { return *cursor_; }

 private:
  friend class CResultTable;
  friend class ResultBatch;
  struct Shared;
  ResultCursor(std::shared_ptr<Shared> shared, std::unique_ptr<xbase::Cursor> cursor);
  int Index(ResultField field) const;

  // Declared first so that the engine's cursor goes before its table.
  std::shared_ptr<Shared> shared_;
  uint64_t generation_ = 0;
  // The table's replacements when the cursor was made: another copy's pack
  // renumbers the rows, which makes the cursor invalid too.
  uint64_t replacements_ = 0;
  // The selected tag could not be selected: seeks find nothing.
  bool order_missing_ = false;
  std::unique_ptr<xbase::Cursor> cursor_;
};

// Told once of the first write to the table that fails, with a status
// whose message names the .DBF and the system's reason; and of a change
// refused because another copy of the program held the table beyond the
// wait (Busy, once until a change is stored again).
using WriteFailureReporter = std::function<void(const Status&)>;

// The results table of one open document: the .DBF in the data folder with
// its production .CDX and seven tags. Owned by the document from open to
// close. When the table could not be opened or created it has no handle
// (is_open() is false) and every operation on it does nothing.
class CResultTable {
 public:
  CResultTable();
  ~CResultTable();
  CResultTable(const CResultTable&) = delete;
  CResultTable& operator=(const CResultTable&) = delete;

  // Opens the table of the document at `document_path` in `data_dir`, or
  // creates it with its index when the .DBF is missing. A missing or
  // damaged index is rebuilt. A .DBF that cannot be read as a results table
  // is reported ("Not A Valid Database") and left untouched; the object then
  // stays without a handle.
  void OpenResultTable(Ui& ui, std::string_view data_dir, std::string_view document_path);
  // Writes everything out and releases the files.
  void CloseResultTable();

  bool is_open() const;
  // The last open failed because another copy of the program held the
  // table (no damage): opening it again may succeed once that one is done.
  bool in_use_elsewhere() const { return in_use_elsewhere_; }
  // The first write that failed since the table was opened (ok while none
  // did). From then on the table stores nothing more: every write, append
  // and pack returns the failure, so an operation stops rather than going on
  // as if it had stored. Reading goes on; opening the table again clears it.
  const Status& write_failure() const;
  // Takes effect from the next OpenResultTable.
  void set_write_failure_reporter(WriteFailureReporter reporter) {
    reporter_ = std::move(reporter);
  }
  // Takes effect from the next OpenResultTable.
  void set_sharing(const ResultTableSharing& sharing) { sharing_ = sharing; }
  // ResultTableName's text (without extension).
  const std::string& path() const { return path_; }

  // REQUIRES: is_open().
  ResultCursor NewCursor();
  // The engine's table, for operations beyond the cursor (the writer's
  // temporary index). Null when not open.
  xbase::Table* table();

  // True when another copy of the program changed the table (appended,
  // changed, packed or reindexed) since this copy last read it
  // (NoteTableRead). This copy's own writes count as seen. Told by the
  // index's change counter, which every copy raises at the end of each
  // change, so no change is missed however close in time. False while the
  // table is not open, and with the exclusive mode.
  bool ChangedElsewhere();
  // What is read from the table from now on (the Results pane's load)
  // counts as seen.
  void NoteTableRead();
  // False once the table was packed (by this copy or another) since it was
  // last read (NoteTableRead): record numbers taken from then (the Results
  // pane's rows) name other rows now, until the pane is filled again.
  bool RecordNumbersHold() const;

  int64_t RecordCount() const;
  // Removes deleted rows and rebuilds the index: 0, 20 (unique-key
  // conflict), 50 (lock failure), or another nonzero error number (a write
  // that fails is kept as write_failure). Every cursor made before becomes
  // invalid.
  [[nodiscard]] int Pack();

  // Nonzero while the Results pane is being filled; the frame refuses to
  // close while it is set.
  bool loading() const { return loading_ != 0; }
  void set_loading(bool loading) { loading_ = loading ? 1 : 0; }

  // Column position in the engine's table, resolved by name at open.
  int FieldIndex(ResultField field) const;

 private:
  bool BindColumns();
  // Adds the tags the index lacks; false when one cannot be built.
  bool BindTags();

  friend class ResultBatch;
  std::string path_;
  WriteFailureReporter reporter_;
  ResultTableSharing sharing_;
  std::shared_ptr<ResultCursor::Shared> shared_;
  int32_t loading_ = 0;
  bool in_use_elsewhere_ = false;
};

// One lock for a run of changes (a harvested page's links): the changes
// made through the table while the batch is open take the table's lock
// once, and other copies of the program see all of them at its end. While
// it is open other copies wait. A batch that could not get the lock
// (another copy held it beyond the wait) has a failed status(), which the
// table's reporter was told; then nothing should be stored through it.
// Nothing happens for a table that is not open.
class ResultBatch {
 public:
  explicit ResultBatch(CResultTable& table);
  ~ResultBatch();
  ResultBatch(const ResultBatch&) = delete;
  ResultBatch& operator=(const ResultBatch&) = delete;

  const Status& status() const { return status_; }
  // Ends the batch now; what it changed is written for other copies. Its
  // failure is also reported (and kept) by the table.
  Status End();

 private:
  std::shared_ptr<ResultCursor::Shared> shared_;
  bool open_ = false;
  Status status_;
};

}  // namespace vabix
