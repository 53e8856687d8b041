/*
 * Gives the table and cursor interface bodies that touch no file. Calls that return a Status hand
 * back NotSupported, moves and seeks return their kError value, and plain getters return fixed
 * values or read the object's Rep. Create and Open fail without writing to their output pointer,
 * so a caller's unique_ptr keeps whatever it held before. A cursor's Rep holds one Status, which
 * no method here changes.
 */
#include "xbase/table.h"

// Placeholder bodies so that code written against the public header links;
// the engine replaces them.
namespace vabix::xbase {

class Table::Rep {
 public:
  std::string path, index_path, problem;
  std::vector<FieldDesc> fields;
  std::vector<TagDesc> tags;
};
// Holds a real Status object because Cursor::status() returns a reference, which must point at
// something that lives as long as the cursor.
class Cursor::Rep {
 public:
  Status status = Status::NotSupported("not built yet");
};

namespace {
Status Unbuilt() { return Status::NotSupported("xbase engine not built yet"); }
}  // namespace

Table::Table(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
// Defaulted here rather than in the header because unique_ptr can only destroy a Rep whose full
// definition is visible.
Table::~Table() = default;
Status Table::Create(const std::string&, const std::vector<FieldDesc>&, const std::vector<TagDesc>&,
                     const Options&, std::unique_ptr<Table>*) {
  return Unbuilt();
}
Status Table::Open(const std::string&, const Options&, std::unique_ptr<Table>*) {
  return Unbuilt();
}
Status Table::Flush() { return Unbuilt(); }
// The reference points into the Rep, so it must not outlive the table.
const std::string& Table::path() const { return rep_->path; }
const std::string& Table::index_path() const { return rep_->index_path; }
bool Table::read_only() const { return true; }
bool Table::index_rebuilt() const { return false; }
const std::string& Table::index_problem() const { return rep_->problem; }
uint8_t Table::version() const { return 3; }
int Table::field_count() const { return static_cast<int>(rep_->fields.size()); }
// The index is not checked: it must lie from 0 to field_count() - 1, and with no fields no index
// is valid.
const FieldDesc& Table::field(int index) const { return rep_->fields[index]; }
int Table::FieldIndex(std::string_view) const { return -1; }
int Table::tag_count() const { return static_cast<int>(rep_->tags.size()); }
const TagDesc& Table::tag(int index) const { return rep_->tags[index]; }
int Table::TagIndex(std::string_view) const { return -1; }
int Table::TagKeyLength(int) const { return 0; }
uint32_t Table::RecordCount() const { return 0; }
std::unique_ptr<Cursor> Table::NewCursor() {
  // Each call builds a separate Rep, so cursors share no state with each other or with the table.
  return std::unique_ptr<Cursor>(new Cursor(std::make_unique<Cursor::Rep>()));
}
Status Table::Reindex() { return Unbuilt(); }
int Table::Pack(Status* detail) {
  // The detail pointer may be null; the return value alone still reports the failure.
  if (detail) *detail = Unbuilt();
  return kPackError;
}
Status Table::Check(std::vector<std::string>*) { return Unbuilt(); }
Status Table::AddTempTag(const TagDesc&) { return Unbuilt(); }
Status Table::DropTempTag(std::string_view) { return Unbuilt(); }

Cursor::Cursor(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
Cursor::~Cursor() = default;
Status Cursor::SelectTag(std::string_view) { return Unbuilt(); }
void Cursor::SelectRecordOrder() {}
int Cursor::selected_tag() const { return -1; }
MoveResult Cursor::Top() { return MoveResult::kError; }
MoveResult Cursor::Bottom() { return MoveResult::kError; }
MoveResult Cursor::Skip(long) { return MoveResult::kError; }
MoveResult Cursor::Go(uint32_t) { return MoveResult::kError; }
SeekResult Cursor::Seek(std::string_view) { return SeekResult::kError; }
uint32_t Cursor::RecNo() const { return 0; }
// Being at the end from the start means a loop that runs while !Eof() does no passes, which agrees
// with RecordCount() being 0.
bool Cursor::Eof() const { return true; }
bool Cursor::Bof() const { return false; }
const Status& Cursor::status() const { return rep_->status; }
std::string Cursor::FieldText(int) const { return {}; }
std::string_view Cursor::FieldRaw(int) const { return {}; }
long Cursor::FieldLong(int) const { return 0; }
double Cursor::FieldDouble(int) const { return 0; }
std::string Cursor::FieldText(std::string_view) const { return {}; }
long Cursor::FieldLong(std::string_view) const { return 0; }
Status Cursor::AssignText(int, std::string_view) { return Unbuilt(); }
Status Cursor::AssignLong(int, long) { return Unbuilt(); }
Status Cursor::AssignDouble(int, double) { return Unbuilt(); }
Status Cursor::AssignText(std::string_view, std::string_view) { return Unbuilt(); }
Status Cursor::AssignLong(std::string_view, long) { return Unbuilt(); }
bool Cursor::IsDeleted() const { return false; }
Status Cursor::SetDeleted(bool) { return Unbuilt(); }
// Leaves no trace: appending() stays false afterwards, and the failure first shows in the Status
// that Append() or an Assign call returns.
void Cursor::AppendStart() {}
Status Cursor::Blank() { return Unbuilt(); }
bool Cursor::appending() const { return false; }
Status Cursor::Append() { return Unbuilt(); }
void Cursor::AppendCancel() {}

}  // namespace vabix::xbase
