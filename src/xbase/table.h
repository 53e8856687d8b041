#pragma once

// A FoxPro-layout xBase table (.DBF) with its production compound index
// (.CDX), read and written so that other xBase readers open the same files.
//
// The .DBF is the source of truth. The index is kept current on every change
// (each tag is a B-tree updated in place) and is rebuilt from the table when
// it is missing, damaged or out of step. Nothing here is global: every Table
// owns its files, its node cache and its settings.
//
// Thread safety: none. A Table and its Cursors are used from one thread.
// (The table syncs its files on a thread of its own now and then; see
// Options::flush_every_changes.)

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace vabix::platform {
class Env;
}

namespace vabix::xbase {

// One column. Names are at most 10 characters (letters, digits, '_'), stored
// upper case and looked up case-insensitively.
struct FieldDesc {
  std::string name;
  // 'C' (character) or 'N' (numeric) when creating a table; any letter the
  // file holds when reading (F, D, L, M, I, Y, T, B, G, 0 ...).
  char type = 'C';
  int width = 0;     // C: 1-254; N: 1-20
  int decimals = 0;  // N only, less than width
};

// One tag of the production index (or one temporary tag).
struct TagDesc {
  std::string name;      // at most 10 letters, digits or '_'; stored upper case
  std::string key_expr;  // e.g. "SUBJECT+STR(TAGGED,10,0)"
  std::string for_expr;  // filter; empty when every record is in the tag
  // Only the lowest record number of each distinct key is in the tag.
  bool unique = false;
  // Read from foreign files only; Create refuses descending tags.
  bool descending = false;
};

struct Options {
  // Upper bound on the memory the decoded index nodes of one table may take.
  size_t node_cache_bytes = size_t{8} << 20;
  // Opens without writing anything and without taking the write lock. A
  // missing or stale index is then rebuilt in memory only.
  bool read_only = false;
  // Used when the production index is missing or unreadable and its tag
  // headers cannot be recovered: the index is rebuilt with these tags.
  std::vector<TagDesc> tags_if_missing;
  // Changed index pages are written to the .CDX at the latest after this many
  // changed records (and always by Flush and Close). Until then the table's
  // production-index flag is clear, so no reader trusts a stale index and a
  // crash makes the next Open rebuild it (whatever the count, a rebuild
  // costs one pass over the table). Each flush writes every changed page,
  // and pages changed again after it are written again: with long keys
  // spread over the trees, flushing seldom saves most of those writes.
  // Such a flush syncs the files on a thread of its own (through
  // Env::StartBackground) while the work goes on, after waiting for the
  // one before: every change up to two such intervals back is on the
  // disk. Its failure is returned by the next Flush, EndBatch or close.
  uint32_t flush_every_changes = 32768;
  // Every file of the table is opened, read, written, synced, renamed and
  // removed through this (null: the real file system). It must outlive the
  // table.
  platform::Env* env = nullptr;
  // Holds the table's lock from Open to close, as a tool that must have
  // the table to itself does: other copies wait and then get Busy. Without
  // it (the default) the lock is taken for each change or batch of changes
  // (BeginBatch ... EndBatch) and for no longer, so several copies of the
  // program share the table.
  bool exclusive = false;
  // How long a change (or Open) waits for another copy's lock before it
  // gives up with Busy.
  uint32_t lock_wait_ms = 4000;
  // Sharing the table, the keys of appended records a batch's end may leave
  // in the tags' buffers, in bytes of all tags together: the trees on the
  // file then name the records before them, the index says which, and every
  // copy that reads the table indexes the rest itself (from the records).
  // Merging those buffers once, when they have grown, costs a fraction of
  // merging each batch's few. 0: every batch's end merges everything.
  size_t lag_bytes = size_t{1} << 20;
};

// Outcome of Cursor::Seek.
enum class SeekResult {
  kFound = 0,  // positioned on the first entry whose key begins with the sought key
  kAfter = 2,  // no match; positioned on the first entry after the sought key
  kEof = 3,    // no match and nothing after it; not positioned on a record
  kError = -1  // see Cursor::status()
};

// Outcome of a cursor move (Top, Bottom, Skip, Go).
enum class MoveResult {
  kOk = 0,
  kBof = 1,  // moved before the first record; not positioned on a record
  kEof = 3,  // moved past the last record (or the order is empty)
  kError = -1
};

// Results of Table::Pack.
inline constexpr int kPackOk = 0;
inline constexpr int kPackUniqueConflict = 20;
inline constexpr int kPackLockFailure = 50;
inline constexpr int kPackError = -1;

class Cursor;
class DbfFile;

// Given one record: its number and its bytes as stored (the deletion mark
// first, then the fields at their offsets).
using RecordVisitor = std::function<void(uint32_t recno, std::string_view record)>;

class Table {
 public:
  // Creates `dbf_path` (and the .CDX beside it when `tags` is not empty):
  // version 0x03, code page mark 0x03 (Windows-1252), C and N fields only.
  // Fails when the file exists or a description is invalid (bad name, width,
  // an expression that does not parse, a key longer than 240 bytes).
  static Status Create(const std::string& dbf_path, const std::vector<FieldDesc>& fields,
                       const std::vector<TagDesc>& tags, const Options& options,
                       std::unique_ptr<Table>* table);

  // Opens `dbf_path` and its production index (same base name, extension
  // .CDX matched case-insensitively) when the table's flag announces one.
  // A damaged .DBF is reported as Corruption and never written. A missing,
  // truncated or damaged .CDX, or one out of step with the table, is rebuilt
  // (index_rebuilt() then says so), and what a killed pack or rebuild left
  // beside the table is removed. All of it happens under the table's lock
  // (exclusive for writing, shared for reading), which is then held on only
  // with Options::exclusive; a lock another copy holds beyond
  // Options::lock_wait_ms gives Busy.
  static Status Open(const std::string& dbf_path, const Options& options,
                     std::unique_ptr<Table>* table);
  // Reads only the field list of `dbf_path`, writing nothing and leaving the
  // index alone: whether a file is the table a caller expects can be told
  // before Open repairs anything in it. Corruption as for Open.
  static Status ReadFields(const std::string& dbf_path, std::vector<FieldDesc>* fields);

  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  // Flushes and closes. Every Cursor of the table must be gone by then.
  ~Table();

  // Writes every changed index page, sets the index flag again and syncs the
  // files. Appends and changes are already in the files (the OS cache) when
  // they return; Flush makes the .CDX current for other readers (without
  // Options::exclusive, every change or batch already did so at its end,
  // and Flush only syncs). Returns once everything is on the disk; waits
  // for a background sync first, whose failure it returns when no EndBatch
  // did (the next Flush then syncs again). Shared, between batches, it
  // returns once the records are on the disk and leaves the index to the
  // periodic flush (Options::flush_every_changes) and to close: until the
  // table is closed its flag does not vouch for the index, which a restart
  // of the machine meanwhile makes the next Open rebuild from the records
  // (see table_sharing.cpp).
  Status Flush();

  // Sharing the table with other copies of the program (other processes,
  // or other Tables on the same file).
  //
  // Every change takes the table's exclusive lock, first drops what this
  // copy cached and another copy changed since (the record count, index
  // nodes, leaf maps, records), makes its change and, at its end, writes
  // the changed index pages, sets the index flag and raises the index's
  // change counter. A batch is one such scope around many changes (one
  // harvested page's links): the lock is taken once. On a read-only table
  // a batch is a read scope under the shared lock: the state it reads is
  // one no other copy is changing.
  //
  // Reads outside a batch take no lock. Each move, seek and record read
  // compares the index's change counter (a load from the mapped file, no
  // system call) with the one this copy last saw, after it read (a walk's
  // start and a seek also before); when another copy changed the table, or
  // is changing it, the read is done again under the lock on a refreshed
  // state. So no read sees half a change, and a walk goes on from its own
  // record's place. (A table without an index is looked at, by system
  // calls, when a walk or seek begins.)
  //
  // Busy when another copy holds the lock beyond Options::lock_wait_ms
  // (nothing was changed then). Batches nest; only the outermost one locks.
  // REQUIRES: every BeginBatch that succeeded is matched by one EndBatch.
  // A no-op with Options::exclusive (the lock is held anyway).
  Status BeginBatch();
  // Ends the batch; the outermost one writes what it changed for other
  // copies and releases the lock. The failure of that write is returned,
  // or else that of a background sync that has ended meanwhile (see
  // Options::flush_every_changes; it is not waited for).
  Status EndBatch();
  // Checks now whether another copy changed the table since this one last
  // looked, and drops what went stale.
  Status Refresh();
  // How many times this copy found the table changed by another copy (or
  // replaced by its pack or reindex) since it was opened.
  uint64_t outside_changes() const;
  // How many times the files were replaced under this copy (another copy's
  // pack): record numbers known from before mean other records now.
  uint64_t replacements() const;
  bool exclusive() const;

  const std::string& path() const;        // the .DBF
  const std::string& index_path() const;  // the .CDX; empty when the table has none
  bool read_only() const;
  // True when Open found the production index missing, damaged or out of
  // step and rebuilt it; index_problem() says what was wrong.
  bool index_rebuilt() const;
  // True when the rebuilt index was missing or could not be read; false when
  // it was only not marked current, as a writer that was killed leaves it.
  bool index_damaged() const;
  // True when the index could not get back every tag it had: a tag whose
  // expressions cannot be evaluated here was left out, or the index was
  // missing and nothing says which tags it held. index_problem() names
  // what is missing.
  bool index_incomplete() const;
  const std::string& index_problem() const;

  uint8_t version() const;  // byte 0 of the .DBF
  int field_count() const;
  const FieldDesc& field(int index) const;  // REQUIRES: 0 <= index < field_count()
  // 0-based position of the field with that name (case-insensitive), or -1.
  // A 1-based column position p is index p - 1.
  int FieldIndex(std::string_view name) const;

  // Tags of the production index followed by temporary tags.
  int tag_count() const;
  const TagDesc& tag(int index) const;        // REQUIRES: 0 <= index < tag_count()
  int TagIndex(std::string_view name) const;  // case-insensitive, or -1
  int TagKeyLength(int index) const;

  // Records in the table, deleted ones included.
  uint32_t RecordCount() const;

  // A new cursor in record order, not positioned. The cursor must not
  // outlive the table.
  std::unique_ptr<Cursor> NewCursor();

  // Rebuilds every tag of the production index from the table. NotSupported,
  // changing nothing, when a tag's expressions cannot be evaluated here (it
  // would be lost), or when the rebuilt index still lacks tags.
  Status Reindex();
  // Removes the deleted records, renumbers the rest and rebuilds the index.
  // Returns kPackOk, kPackUniqueConflict (a unique tag would hold one key
  // twice), kPackLockFailure (the table is read-only or cannot be locked),
  // or kPackError; `detail` (optional) gets the reason.
  // REQUIRES: no Cursor of this table is mid-walk (their positions are
  // renumbered and become meaningless).
  int Pack(Status* detail = nullptr);

  // Compares every tag with what the records say it should hold (order,
  // key bytes, FOR filter, tree structure). Each difference is appended to
  // `problems` (at most a few hundred); ok() only when there is none.
  Status Check(std::vector<std::string>* problems);

  // A tag that lives in memory only (not written to any file), built now and
  // kept current while it exists; selected by name like any other tag.
  Status AddTempTag(const TagDesc& tag);
  // The same, giving `visit` each record the tag's filter takes in, with
  // its bytes, in file order while the tag is built (of a unique tag also
  // the records whose key a lower record already holds). A caller that
  // wants those records' fields needs no pass over the table of its own.
  // The bytes are valid only during the call.
  Status AddTempTag(const TagDesc& tag, const RecordVisitor& visit);
  Status DropTempTag(std::string_view name);

  // The record numbers of tag `name`'s entries in the tag's order (of a
  // filtered tag, only the records that pass), appended to `out`. Nothing
  // but the tag is read: a walk that has the records' bytes already (from
  // AddTempTag's visitor) puts them in this order itself instead of reading
  // each record where the walk meets it. Corruption when the tag names a
  // record the table does not have.
  Status TagRecordNumbers(std::string_view name, std::vector<uint32_t>* out);

  // Byte offset of a field in a record's bytes (the deletion mark is byte
  // 0), as a RecordVisitor gets them. REQUIRES: 0 <= index < field_count().
  int FieldOffset(int index) const;

 private:
  class Rep;
  friend class Cursor;
  explicit Table(std::unique_ptr<Rep> rep);
  // Reindex and Pack once the lock is held; `old` keeps the replaced .DBF
  // (and its lock) until the lock is released.
  Status ReindexLocked();
  Status CheckLocked(std::vector<std::string>* problems);
  int PackLocked(Status* detail, std::unique_ptr<DbfFile>* old);
  std::unique_ptr<Rep> rep_;
};

// A position in a table and the current record's fields. Each walk uses its
// own cursor: moves and writes through one cursor never move another, and a
// cursor whose record or tag was changed meanwhile (through another cursor)
// reads the new data and continues from its own record's place.
//
// Field writes go to the file at once (the record and every tag whose key or
// filter result changes). While appending (AppendStart ... Append) they go to
// the cursor's new-record buffer instead.
class Cursor {
 public:
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor();

  // Selects the order of later moves: a tag by name (case-insensitive), or
  // record order with an empty name. Keeps the current record.
  Status SelectTag(std::string_view name);
  void SelectRecordOrder();
  int selected_tag() const;  // -1 in record order

  MoveResult Top();
  MoveResult Bottom();
  // Moves n entries forward (n < 0: back) in the selected order.
  MoveResult Skip(long n = 1);
  // Positions on record `recno` (1-based); in a tag order later skips go on
  // from that record's place in the tag.
  MoveResult Go(uint32_t recno);
  // Seeks in the selected tag: `key` is compared with the first key.size()
  // bytes of each entry (at most the tag's key length); a key as long as the
  // tag's key is an exact seek. REQUIRES: a tag is selected.
  SeekResult Seek(std::string_view key);

  // The current record number, or 0 when not positioned on a record.
  uint32_t RecNo() const;
  bool Eof() const;
  bool Bof() const;
  // The last error of a move, seek or write.
  const Status& status() const;

  // Fields of the current record (or of the new record while appending).
  // REQUIRES: positioned on a record or appending, 0 <= field < count.
  std::string FieldText(int field) const;      // trailing blanks removed
  std::string_view FieldRaw(int field) const;  // the stored bytes; valid until the next call
  long FieldLong(int field) const;             // a number column read as an integer
  double FieldDouble(int field) const;
  std::string FieldText(std::string_view name) const;
  long FieldLong(std::string_view name) const;

  // Text is cut or padded with blanks to the field's width. Numbers are
  // written right-aligned with the field's decimals (asterisks when they do
  // not fit). A text assigned to an N field is right-aligned as given.
  Status AssignText(int field, std::string_view text);
  Status AssignLong(int field, long value);
  Status AssignDouble(int field, double value);
  Status AssignText(std::string_view name, std::string_view text);
  Status AssignLong(std::string_view name, long value);

  bool IsDeleted() const;
  Status SetDeleted(bool deleted);

  // Starts a new record: a blank buffer that field assignments fill.
  void AppendStart();
  // Blanks the buffer being appended, or (positioned) the current record.
  Status Blank();
  bool appending() const;
  // Writes the new record and its index entries, then the table's record
  // count, and positions the cursor on it. A crash loses at most this record.
  Status Append();
  // Drops an appended record that was started but not written.
  void AppendCancel();

 private:
  class Rep;
  friend class Table;
  explicit Cursor(std::unique_ptr<Rep> rep);
  // The moves themselves; the public ones run them on a state of the table
  // no other copy is changing.
  MoveResult TopNow();
  MoveResult BottomNow();
  MoveResult SkipNow(long n);
  MoveResult GoNow(uint32_t recno);
  SeekResult SeekNow(std::string_view key);
  std::unique_ptr<Rep> rep_;
};

}  // namespace vabix::xbase
