#include "core/results/result_table.h"

#include <cstdio>
#include <vector>

#include "base/strings.h"
#include "core/ui/ui.h"
#include "platform/files.h"
#include "xbase/table.h"

namespace vabix {

const std::array<ResultColumnSpec, kResultFieldCount> kResultColumns = {{
    {"DATETIME", 'N', 10},
    {"MODIFIED", 'N', 10},
    {"TAGGED", 'N', 10},
    {"SUBJECT", 'C', 80},
    {"SEARCH", 'C', 80},
    {"TITLE", 'C', 80},
    {"URL", 'C', 240},
    {"TYPE", 'C', 1},
    {"GATHER", 'C', 1},
    {"STAT", 'C', 1},
    {"VIEWED", 'C', 1},
    {"CRC", 'C', 10},
}};

const std::array<ResultTagSpec, kResultTagCount> kResultTags = {{
    {"ALL_TAG", "SUBJECT + SEARCH + TITLE"},
    {"TITL_TAG", "SUBJECT+TITLE"},
    {"URL_TAG", "SUBJECT+SUBSTR(URL,1,120)"},
    {"DATE_TAG", "SUBJECT+STR(TAGGED,10,0)"},
    {"TYPE_TAG", "TYPE"},
    {"STAT_TAG", "STAT"},
    {"VWD_TAG", "VIEWED"},
}};

std::vector<xbase::FieldDesc> ResultTableFields() {
  std::vector<xbase::FieldDesc> fields;
  for (const ResultColumnSpec& column : kResultColumns) {
    fields.push_back({column.name, column.type, column.width, 0});
  }
  return fields;
}

std::vector<xbase::TagDesc> ResultTableTags() {
  std::vector<xbase::TagDesc> tags;
  for (const ResultTagSpec& tag : kResultTags) {
    xbase::TagDesc desc;
    desc.name = tag.name;
    desc.key_expr = tag.expression;
    tags.push_back(desc);
  }
  return tags;
}

namespace {

constexpr const char* kNotValid = "Not A Valid Database";

// A table that could not be opened: damage is "Not A Valid Database" with
// the file's name; a table another copy of the program holds is no damage
// and is named as what it is. The status bar keeps the reason, since every
// command that needs the table stays disabled.
void ReportUnopened(Ui& ui, const char* caption, const std::string& dbf, const Status& status) {
  if (status.code() == Status::Code::kBusy) {
    ui.ShowMessage(caption, "The results table is in use by another copy of the program:\n" + dbf);
    ui.SetStatusText("Results unavailable: the table is in use by another copy of the program");
    return;
  }
  ui.ShowMessage(caption, std::string(kNotValid) + "\n" + dbf);
  ui.SetStatusText("Results unavailable: " + dbf + " is not a valid results table");
}

// The existing data file for `path` + ".DBF": that name, or one that differs
// from it only in case (a table copied from a system that ignores case);
// empty when there is none.
std::string FindDataFile(const std::string& path) {
  const std::string dbf = path + ".DBF";
  if (platform::FileExists(dbf)) return dbf;
  const std::string dir = platform::DirectoryPart(path);
  const std::string wanted = platform::FileNamePart(dbf);
  for (const std::string& name : platform::ListFilesWithExtension(dir.empty() ? "." : dir, "DBF")) {
    if (EqualsIgnoreCase(name, wanted)) return platform::JoinPath(dir, name);
  }
  return {};
}

// Whether the twelve columns are there by name, each of its kind and width.
bool HasResultColumns(const std::vector<xbase::FieldDesc>& fields) {
  for (const ResultColumnSpec& spec : kResultColumns) {
    bool found = false;
    for (const xbase::FieldDesc& field : fields) {
      if (EqualsIgnoreCase(field.name, spec.name)) {
        found = field.type == spec.type && field.width == spec.width;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

xbase::Options TableOptions(const ResultTableSharing& sharing = ResultTableSharing()) {
  xbase::Options options;
  options.exclusive = sharing.exclusive;
  options.lock_wait_ms = sharing.lock_wait_ms;
  if (sharing.env != nullptr) options.env = sharing.env;
  options.tags_if_missing = ResultTableTags();
  // Seven tags with keys of up to 240 bytes make deep trees (see the bound).
  options.node_cache_bytes = kResultNodeCacheBytes;
  return options;
}

}  // namespace

std::string ResultTableName(std::string_view data_dir, std::string_view document_path) {
  std::string name = platform::FileNamePart(document_path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  std::string reduced;
  for (char c : name) {
    if (c != ' ') reduced.push_back(c);
  }
  if (reduced.size() > 8) reduced.resize(8);
  return platform::JoinPath(data_dir, reduced);
}

Status CreateResultTableFiles(const std::string& dbf_path, std::unique_ptr<xbase::Table>* table,
                              const ResultTableSharing& sharing) {
  if (platform::FileExists(dbf_path)) return Status::InvalidArgument(dbf_path + " exists");
  return xbase::Table::Create(dbf_path, ResultTableFields(), ResultTableTags(),
                              TableOptions(sharing), table);
}

// ---------------------------------------------------------------------------
// ResultCursor

// What the table and its cursors share: the engine's table, kept alive by
// the last cursor, and a generation that every close, open and pack moves
// on so that older cursors know they are stale.
//
// It also keeps the first write that failed: from then on nothing more is
// stored into the table (every write returns that failure) until it is
// opened again, so a run never goes on as if the rows after it were kept.
struct ResultCursor::Shared {
  std::unique_ptr<xbase::Table> table;
  std::array<int, kResultFieldCount> field_index{};
  uint64_t generation = 1;
  bool open = false;
  std::string dbf_path;
  Status write_failure;
  WriteFailureReporter reporter;
  // A refusal for the lock was reported and no change was stored since.
  bool busy_reported = false;
  // The engine's count of changes by other copies when this copy last read
  // the table (ChangedElsewhere).
  uint64_t outside_seen = 0;
  // The engine's count of replaced files (packs) at the same time.
  uint64_t replacements_seen = 0;

  // Looks for other copies' changes now; the count then includes them.
  uint64_t OutsideChanges() const {
    const Status looked = table->Refresh();
    (void)looked;  // leaves the count as it was; the next read or write reports it
    return table->outside_changes();
  }
  void NoteSeen() {
    outside_seen = OutsideChanges();
    replacements_seen = table->replacements();
  }

  // Keeps and reports the first I/O failure. A change refused because
  // another copy holds the table is reported (once until a change is
  // stored again) but not kept: the next one may find the table free.
  // Other refusals (a value that does not fit, a cursor off its row)
  // change nothing on disk and leave the table writable.
  void Record(const Status& status) {
    if (status.ok()) {
      busy_reported = false;
      return;
    }
    if (status.code() == Status::Code::kBusy) {
      if (!busy_reported && reporter) reporter(status);
      busy_reported = true;
      return;
    }
    if (!status.IsIOError() || !write_failure.ok()) return;
    write_failure = Status::IOError("could not write " + dbf_path + " (" + status.message() + ")");
    if (reporter) reporter(write_failure);
  }
  // `status`, or the kept failure it became.
  Status Written(Status status) {
    Record(status);
    return status.IsIOError() ? write_failure : status;
  }
};

ResultCursor::ResultCursor(std::shared_ptr<Shared> shared, std::unique_ptr<xbase::Cursor> cursor)
    : shared_(std::move(shared)),
      generation_(shared_->generation),
      replacements_(shared_->table->replacements()),
      cursor_(std::move(cursor)) {}
ResultCursor::~ResultCursor() = default;
ResultCursor::ResultCursor(ResultCursor&&) noexcept = default;
ResultCursor& ResultCursor::operator=(ResultCursor&& other) noexcept {
  cursor_.reset();
  shared_ = std::move(other.shared_);
  generation_ = other.generation_;
  replacements_ = other.replacements_;
  cursor_ = std::move(other.cursor_);
  return *this;
}

int ResultCursor::Index(ResultField field) const {
  return shared_->field_index[static_cast<int>(field) - 1];
}

bool ResultCursor::valid() const {
  return shared_ != nullptr && shared_->open && shared_->generation == generation_ &&
         shared_->table->replacements() == replacements_;
}

void ResultCursor::SelectTag(ResultTag tag) {
  // The open table has all seven tags (BindTags); should one still be
  // missing, seeks in it find nothing rather than searching another order.
  order_missing_ = !cursor_->SelectTag(kResultTags[static_cast<int>(tag)].name).ok();
}
void ResultCursor::SelectRecordOrder() {
  order_missing_ = false;
  cursor_->SelectRecordOrder();
}

SeekOutcome ResultCursor::Seek(std::string_view key) {
  if (order_missing_) return SeekOutcome::kEnd;
  switch (cursor_->Seek(key)) {
    case xbase::SeekResult::kFound:
      return SeekOutcome::kFound;
    case xbase::SeekResult::kAfter:
      return SeekOutcome::kAfter;
    default:
      return SeekOutcome::kEnd;
  }
}

bool ResultCursor::Top() { return cursor_->Top() == xbase::MoveResult::kOk; }
bool ResultCursor::Go(int64_t record_number) {
  if (record_number <= 0 || record_number > static_cast<int64_t>(UINT32_MAX)) return false;
  return cursor_->Go(static_cast<uint32_t>(record_number)) == xbase::MoveResult::kOk;
}
bool ResultCursor::Skip() { return cursor_->Skip(1) == xbase::MoveResult::kOk; }

bool ResultCursor::on_row() const { return cursor_->RecNo() != 0; }
int64_t ResultCursor::RecordNumber() const { return cursor_->RecNo(); }
bool ResultCursor::IsDeleted() const { return cursor_->IsDeleted(); }

std::string ResultCursor::FieldText(ResultField field) const {
  return cursor_->FieldText(Index(field));
}
std::string_view ResultCursor::FieldRaw(ResultField field) const {
  return cursor_->FieldRaw(Index(field));
}
bool ResultCursor::FieldEquals(std::string_view text, ResultField field) const {
  // Compared on the stored bytes without a copy: the text, then nothing but
  // the blank padding. A text that ends in a blank never equals a trimmed
  // column.
  const std::string_view raw = FieldRaw(field);
  if (raw.size() < text.size() || raw.compare(0, text.size(), text) != 0) return false;
  if (!text.empty() && text.back() == ' ') return false;
  return raw.find_first_not_of(' ', text.size()) == std::string_view::npos;
}
int64_t ResultCursor::FieldNumber(ResultField field) const {
  return cursor_->FieldLong(Index(field));
}
char ResultCursor::FieldLetter(ResultField field) const {
  std::string_view raw = FieldRaw(field);
  return raw.empty() ? ' ' : raw.front();
}

Status ResultCursor::AssignText(ResultField field, std::string_view text) {
  if (!shared_->write_failure.ok()) return shared_->write_failure;
  return shared_->Written(cursor_->AssignText(Index(field), text));
}
Status ResultCursor::AssignNumber(ResultField field, int64_t value) {
  if (!shared_->write_failure.ok()) return shared_->write_failure;
  return shared_->Written(cursor_->AssignLong(Index(field), static_cast<long>(value)));
}
Status ResultCursor::MarkDeleted() {
  if (!shared_->write_failure.ok()) return shared_->write_failure;
  return shared_->Written(cursor_->SetDeleted(true));
}

void ResultCursor::AppendStart() { cursor_->AppendStart(); }
Status ResultCursor::Append() {
  if (!shared_->write_failure.ok()) return shared_->write_failure;
  return shared_->Written(cursor_->Append());
}
int64_t ResultCursor::TableRecordCount() const { return shared_->table->RecordCount(); }
const Status& ResultCursor::status() const { return cursor_->status(); }
Status ResultCursor::Report(const Status& failure) { return shared_->Written(failure); }

// ---------------------------------------------------------------------------
// CResultTable

CResultTable::CResultTable() {}
CResultTable::~CResultTable() { CloseResultTable(); }

bool CResultTable::is_open() const { return shared_ != nullptr && shared_->open; }

const Status& CResultTable::write_failure() const {
  static const Status kNone;
  return shared_ != nullptr ? shared_->write_failure : kNone;
}
xbase::Table* CResultTable::table() { return is_open() ? shared_->table.get() : nullptr; }
int CResultTable::FieldIndex(ResultField field) const {
  return is_open() ? shared_->field_index[static_cast<int>(field) - 1] : -1;
}

void CResultTable::OpenResultTable(Ui& ui, std::string_view data_dir,
                                   std::string_view document_path) {
  CloseResultTable();
  loading_ = 0;
  in_use_elsewhere_ = false;
  path_ = ResultTableName(data_dir, document_path);
  std::string dbf = FindDataFile(path_);
  shared_ = std::make_shared<ResultCursor::Shared>();
  shared_->field_index.fill(-1);
  shared_->reporter = reporter_;

  if (dbf.empty()) {
    dbf = path_ + ".DBF";
    Status status = CreateResultTableFiles(dbf, &shared_->table, sharing_);
    if (status.ok() && shared_->table != nullptr && BindColumns() && BindTags()) {
      shared_->dbf_path = dbf;
      shared_->open = true;
      shared_->NoteSeen();
      return;
    }
    // Another copy of the program made the table meanwhile (both opened a
    // new document at once): it is opened as that copy made it.
    dbf = shared_->table == nullptr ? FindDataFile(path_) : "";
    if (dbf.empty()) {
      shared_.reset();
      char caption[32];
      std::snprintf(caption, sizeof caption, "Error #%d", static_cast<int>(status.code()));
      ReportUnopened(ui, caption, path_ + ".DBF", status);
      return;
    }
  }

  // The columns are checked before the table is opened for writing, which
  // may repair its index: a file that is not a results table is not touched.
  std::vector<xbase::FieldDesc> fields;
  Status status = xbase::Table::ReadFields(dbf, &fields);
  if (status.ok() && !HasResultColumns(fields)) status = Status::Corruption(dbf);
  if (status.ok()) status = xbase::Table::Open(dbf, TableOptions(sharing_), &shared_->table);
  if (!status.ok() || shared_->table == nullptr || !BindColumns() || !BindTags()) {
    // A file that is not a readable results table stays as it is.
    shared_.reset();
    in_use_elsewhere_ = status.code() == Status::Code::kBusy;
    ReportUnopened(ui, "Error", dbf, status);
    return;
  }
  shared_->dbf_path = dbf;
  shared_->open = true;
  shared_->NoteSeen();
  // An index that was missing or unreadable is followed by a pack, as after
  // any index failure at open. One that was merely not marked current (the
  // program ended without closing the table) is rebuilt and nothing more:
  // packing would drop the deleted rows that keep removed links from coming
  // back as New. A pack that fails to write has been reported (Pack); the
  // table stays open for reading.
  if (shared_->table->index_damaged() && Pack() != xbase::kPackOk) return;
}

bool CResultTable::BindColumns() {
  xbase::Table& table = *shared_->table;
  for (int i = 0; i < kResultFieldCount; ++i) {
    const ResultColumnSpec& spec = kResultColumns[i];
    const int index = table.FieldIndex(spec.name);
    if (index < 0) return false;
    const xbase::FieldDesc& field = table.field(index);
    // Every operation relies on the column's kind and width.
    if (field.type != spec.type || field.width != spec.width) return false;
    shared_->field_index[i] = index;
  }
  return true;
}

bool CResultTable::BindTags() {
  // A tag the index lacks (an index written by another program) is kept in
  // memory for as long as the table is open, so seeks and walks still work.
  xbase::Table& table = *shared_->table;
  for (const xbase::TagDesc& tag : ResultTableTags()) {
    if (table.TagIndex(tag.name) < 0 && !table.AddTempTag(tag).ok()) return false;
  }
  return true;
}

void CResultTable::CloseResultTable() {
  if (shared_ == nullptr) return;
  shared_->open = false;
  ++shared_->generation;
  // Rows written before a failure are flushed too; the failure itself has
  // been reported.
  if (shared_->table != nullptr) shared_->Record(shared_->table->Flush());
  // Cursors still alive keep the files until they go.
  if (shared_.use_count() == 1) shared_->table.reset();
  shared_.reset();
}

ResultCursor CResultTable::NewCursor() {
  return ResultCursor(shared_, shared_->table->NewCursor());
}

bool CResultTable::ChangedElsewhere() {
  return is_open() && shared_->OutsideChanges() != shared_->outside_seen;
}

bool CResultTable::RecordNumbersHold() const {
  return is_open() && shared_->table->replacements() == shared_->replacements_seen;
}

void CResultTable::NoteTableRead() {
  if (is_open()) shared_->NoteSeen();
}

int64_t CResultTable::RecordCount() const { return is_open() ? shared_->table->RecordCount() : 0; }

int CResultTable::Pack() {
  if (!is_open()) return xbase::kPackError;
  if (!shared_->write_failure.ok()) return xbase::kPackError;
  ++shared_->generation;
  Status detail;
  const int code = shared_->table->Pack(&detail);
  // A table locked by another copy is told by the pack's own message.
  if (code != xbase::kPackOk && code != xbase::kPackLockFailure) shared_->Record(detail);
  return code;
}

ResultBatch::ResultBatch(CResultTable& table) {
  if (!table.is_open()) return;
  shared_ = table.shared_;
  status_ = shared_->table->BeginBatch();
  shared_->Record(status_);
  open_ = status_.ok();
}

ResultBatch::~ResultBatch() {
  // The failure has been reported (and kept) by the table.
  if (!End().ok()) return;
}

Status ResultBatch::End() {
  if (!open_) return Status::Ok();
  open_ = false;
  return shared_->Written(shared_->table->EndBatch());
}

}  // namespace vabix
