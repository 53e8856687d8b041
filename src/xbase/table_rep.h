#pragma once

// The inside of a Table: the data file, the production index, the tags with
// their parsed expressions, and the bookkeeping that keeps the index file
// honest (its flag in the table header is clear while changed index pages
// are not written yet).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "xbase/cdx_index.h"
#include "xbase/dbf_file.h"
#include "xbase/expression.h"
#include "xbase/order_index.h"
#include "xbase/table.h"

namespace vabix::xbase {

enum class KeyKind { kChar, kDouble, kInt32, kBool };

struct TagState {
  TagDesc desc;
  TagHeader header;  // what the index file says (or will say)
  std::unique_ptr<Expression> key;
  std::unique_ptr<Expression> filter;
  KeyKind kind = KeyKind::kChar;
  bool nullable = false;
  int key_length = 0;
  uint8_t fill = ' ';
  // Empty when the expressions cannot be evaluated here; the tag can then
  // be walked but not kept current.
  std::string unusable;
  bool temporary = false;
  // The record bytes (offset, length) the key and filter read: a change
  // that leaves them alone leaves the tag alone.
  std::vector<std::pair<size_t, size_t>> reads;
  OrderIndex* order = nullptr;       // the CDX tag or `memory`
  CdxTag* stored = nullptr;          // the CDX tag, when `order` is one
  std::unique_ptr<MemIndex> memory;  // temporary tags, and tags rebuilt read-only
};

// The folder part of a path ("." for a bare name).
std::string DirOf(const std::string& path);
// The production index beside `dbf_path`: same base name, extension .CDX in
// any case. `exists` tells whether one was found; otherwise the name to
// create (the extension's case follows the table's).
std::string FindIndexFile(const std::string& dbf_path, bool* exists);

// Records read at a time by the passes over the whole table.
inline constexpr uint32_t kReadChunk = 2048;
// Lag words fit in the file header's reserved bytes for this many tags.
inline constexpr size_t kMaxLagTags = 100;
// The counter's next odd number: what a change that starts after `counter`
// writes (see table_sharing.cpp).
inline uint32_t NextOdd(uint32_t counter) { return counter % 2 == 0 ? counter + 1 : counter + 2; }

// A tag description Create and AddTempTag accept (name, no descending,
// expressions within the header's pool).
Status ValidateTag(const TagDesc& tag);
// What a stored tag's header says about it.
TagDesc DescOf(const std::string& name, const TagHeader& header);
// The header a new tag gets.
TagHeader HeaderFor(const TagDesc& desc);
// Prepares a tag's expressions against `fields`: parses them, works out the
// key's kind and length and what the tag reads. When `creating`, anything
// wrong is an error; otherwise a tag the file has but that cannot be
// evaluated here is marked unusable and walked as the file has it.
Status PrepareTag(TagState* t, bool creating, const std::vector<FieldLayout>& fields);

// The mark CdxIndex::WriteBootMark takes for a machine's start named
// `boot_id` (Env::BootId); 0 for none.
uint64_t BootMarkOf(const std::string& boot_id);

class Table::Rep {
 public:
  Options options;
  std::string path;
  std::string index_path;
  std::unique_ptr<DbfFile> dbf;
  std::unique_ptr<CdxIndex> cdx;
  // The sync a periodic flush started (FlushInBackground), until it is
  // collected. Declared after the files: it is waited for before they close.
  // Every step that closes or replaces them (a refresh, a rebuild, a pack,
  // close) collects it first.
  std::unique_ptr<platform::BackgroundWork> background_sync;
  // A background sync's failure not reported yet: the next Flush, EndBatch
  // or close returns it.
  Status sync_failure;
  // How often a change cleared the index flag; whether the last clearing
  // is known to be on the disk; the clearing a running background sync
  // puts there (0: none).
  uint64_t flag_clears = 0;
  bool clear_flag_synced = false;
  uint64_t synced_clear = 0;
  std::vector<TagState> tags;
  bool index_rebuilt = false;
  // The rebuilt index was missing or unreadable, not merely left unmarked by
  // a writer that ended without closing the table.
  bool index_damaged = false;
  std::string index_problem;
  // A rebuild could not give the index every tag it had (or the index was
  // missing and its tags are not known).
  bool index_incomplete = false;
  bool index_pending = false;  // index pages changed but not written; flag cleared
  uint32_t changes = 0;
  uint64_t data_generation = 0;

  // Sharing (see Table::BeginBatch). The lock this copy holds on the .DBF:
  enum class Held { kNone, kShared, kExclusive };
  Held held = Held::kNone;
  int batch_depth = 0;
  // The index's change counter as this copy last saw it whole (even, or odd
  // with the lag words its own); NextOdd of it while this copy is changing
  // the index.
  uint32_t seen_counter = 0;
  // Sharing the table, records appended since a tag last merged may stay in
  // its buffer past the batch's end (see table_sharing.cpp). By tag of the
  // index file: how many records (the first ones) its tree on the file
  // names, and its merges() when that was worked out.
  std::vector<uint32_t> lag_named;
  std::vector<uint64_t> lag_merges;
  // Some tree on the file leaves records out, as the lag words say; and
  // this copy left them out (no other copy changed the table since). A
  // copy that found another's records left out puts them into the trees at
  // the end of its next batch, so they stay out only while the copy that
  // appended them is the only one changing the table.
  bool lagging = false;
  bool lag_own = false;
  // outside_changes at the end of this copy's last batch: a batch that
  // comes after another copy's change leaves nothing out, since that copy
  // is likely to look again soon.
  uint64_t outside_at_batch_end = 0;
  // The batch's end merges and writes every tag (a flush between batches).
  bool publish_all = false;
  // Every tag's tree names every record.
  void ResetLag();
  // The lag words are the counter's: the trees name the records they say.
  bool LagMarked() const;
  // Whether the index file open here is still the one under its name. A
  // copy of the program from before the lag words that rebuilds the index
  // leaves an odd counter as it is (a killed writer's, it takes it), so
  // while the counter is odd a rename over the file is looked for too.
  bool SameIndexWhileLagging() const;
  // Where `t`, a tag of the index file, is in cdx->tag() (-1 for none).
  int StoredIndexOf(const TagState& t) const;
  // Reads the lag words into lag_named; false when they cannot hold (the
  // index is then rebuilt).
  bool ReadLag();
  // FinishBatch: merges every tag buffer that cannot stay past the batch;
  // `left` tells whether some did.
  Status LeaveAppends(bool* left);
  // The keys IndexTail worked out, by tag of the index file, for a copy
  // that looks again while another keeps appending: while a tag's tree
  // names the same records, the ones after them are the same records with
  // the same keys (a change of one of their keys merges the tag), and only
  // records appended since need their keys worked out. Dropped whenever the
  // files are replaced or the trees name every record.
  struct TailKeys {
    uint32_t named = 0;  // the records the tree names
    uint32_t upto = 0;   // the last record whose keys are here
    std::string keys;
    std::vector<uint32_t> recs;
  };
  std::vector<TailKeys> tail_keys;
  // Puts the records the trees on the file leave out into the tags'
  // buffers (LoadIndex, after ReadLag).
  Status IndexTail();
  // Between batches, when trees on the file leave records out: merges and
  // writes every tag under the lock, so that the file names every record.
  Status PublishLag();
  // Moves on whenever what this copy cached was dropped: cursors then forget
  // their hints into the old nodes.
  uint64_t epoch = 0;
  uint64_t outside_changes = 0;
  uint64_t replacements = 0;
  // Changes since the files were last synced.
  bool unsynced = false;
  // Sharing the table: the mark of the machine's start this copy writes in
  // the index (CdxIndex::WriteBootMark), 0 when the system names none.
  // With one, batches leave the table's flag clear, and the index file is
  // synced by the periodic flush and at close (see table_sharing.cpp).
  uint64_t boot_mark = 0;
  // The index file has writes no sync has covered yet (or whose sync failed).
  bool index_unsynced = false;
  bool lags_flag() const { return shared() && boot_mark != 0; }
  // The open index is whole in the OS cache though the flag is clear: it
  // was marked on this start of the machine and its counter is even.
  bool WholeUnflagged() const;
  // At close, sharing the table: when no other copy is changing it, syncs
  // the files and sets the flag again, so that the index is trusted after
  // a restart too.
  Status SettleFlag();
  // What this copy caches may not match the files (a batch's end failed to
  // write): the next lock refreshes whatever the counter says.
  bool must_refresh = false;

  bool shared() const { return !options.exclusive; }
  // True while this copy may read without looking at the counter: it holds
  // the lock (a batch, or the exclusive mode) or no other copy can change
  // what it reads.
  bool Settled() const { return !shared() || held != Held::kNone; }
  // The counter as the file holds it now; false when it cannot be read.
  bool CounterNow(uint32_t* value) const;
  // Whether a read made since the last check may have met another copy's
  // change (the counter moved, or is odd).
  bool MovedSinceSeen() const;
  // Takes the lock (waiting at most Options::lock_wait_ms, at the turnstile
  // and then for the lock); Busy when it cannot be had.
  Status AcquireLock(bool exclusive);
  // The second open of the index file whose exclusive lock is the turnstile
  // (see table_sharing.cpp); opened at the first lock and dropped whenever
  // this copy opens an index file again. Null when the table has none.
  std::unique_ptr<platform::File> turnstile;
  platform::File* Turnstile();
  void ReleaseLock();
  // AcquireLock on the file the path names now: when another copy's pack
  // renamed a new one over it meanwhile, that one is opened and locked.
  Status LockCurrentFile(bool exclusive);
  Status BeginBatch();
  Status EndBatch();
  // Writes the counter's next even number and sets the index flag: the
  // index file is whole again for every reader.
  Status MarkIndexWhole();
  // REQUIRES: the lock is held. Looks whether another copy changed or
  // replaced the table and drops what went stale (reopening the files when
  // they were replaced).
  Status RefreshLocked(bool force);
  // Before a read outside a batch: refreshes (under the lock) when another
  // copy changed the table since. `walk_start`: a table without an index
  // is only looked at when a walk or seek begins (by system calls).
  Status Validate(bool walk_start);
  // Runs `read` so that it sees a state no other copy is changing: first
  // without the lock, and again under it when the counter moved meanwhile
  // (since this copy last saw it: what it cached is then dropped first).
  // Only a walk's start looks before it reads too, which spares a walk's
  // steps a second look and a table without an index its one look.
  template <typename Read>
  Status Consistent(bool walk_start, const Read& read) {
    if (Settled()) return read();
    Status s = walk_start ? Validate(true) : Status::Ok();
    if (!s.ok()) return s;
    s = read();
    if (!MovedSinceSeen()) return s;
    s = AcquireLock(!read_only());
    if (!s.ok()) return s;
    s = RefreshLocked(false);
    if (s.ok()) s = read();
    ReleaseLock();
    return s;
  }
  // The index work of the open (checks, rebuilds) and of a refresh that
  // found the index changed or replaced.
  Status LoadIndex(bool at_open);
  // Fills the temporary tags again from the table.
  Status RefillTemporaryTags();
  // Ends the outermost batch: writes what it changed for other copies.
  Status FinishBatch();
  // Removes what a killed pack or rebuild left beside the table.
  Status RemoveLeftovers();
  // What the record cache was last charged to the index's node cache.
  size_t records_charged = 0;
  // Reused key buffers for UpdateIndexes.
  std::string key_before, key_after;

  bool read_only() const { return dbf->read_only(); }
  platform::Env* env() const { return options.env ? options.env : platform::Env::Default(); }
  // The key of record `rec` for tag `t`, and whether the record is in it.
  void KeyFor(const TagState& t, std::string_view record, std::string* key, bool* in) const;
  // PrepareTag against the table's fields.
  Status PrepareTag(TagState* t, bool creating) const {
    return xbase::PrepareTag(t, creating, dbf->fields());
  }
  // Every entry a tag should hold, sorted.
  Status ComputeEntries(const TagState& t, std::vector<IndexEntry>* out) const;

  // The share of the table's memory bound (Options::node_cache_bytes) the
  // .DBF's record cache may take; set on every DbfFile the table opens.
  void BoundRecordCache() { dbf->set_cache_bound(options.node_cache_bytes / 4); }
  // Charges what the record cache takes to the node cache, then evicts
  // nodes until the decoded nodes, the leaf maps and the records together
  // are within the bound. Runs between operations (it may write pages).
  Status TrimCaches();

  Status BeginChange();
  Status EndChange();
  // Index work for record `recno` going from `before` (empty: new) to `after`.
  Status UpdateIndexes(uint32_t recno, std::string_view before, std::string_view after);
  Status WriteRecord(uint32_t recno, std::string_view before, std::string_view after);
  Status AppendRecord(std::string_view record, uint32_t* recno);
  // Writes the record count appends raised into the table's header (once
  // per batch, at its end, and before a flush or a rebuild trusts the
  // index); when that fails, those records are taken back and the index
  // is rebuilt without them.
  Status CommitCount();
  // After a failed write of records or of their count (the data file has
  // taken back what its header does not count): the index entries made for
  // them go with a rebuild, and the batch appends nothing more and reports
  // the loss at its end. Returns `failure`.
  Status LoseUncountedAppends(const Status& failure);
  // Appends of the running batch that were taken back after they returned
  // (a write of the buffered records failed): its end reports it.
  Status lost_appends;
  // Syncs the files (after writing every changed index page and marking the
  // index whole when this copy holds the lock) and returns once they are on
  // the disk; a background sync's failure not reported yet is returned
  // instead (and the next Flush syncs again).
  Status Flush();
  // The flush every Options::flush_every_changes changes: writes what Flush
  // writes but leaves the index flag clear, and starts the sync on a thread
  // of its own (after waiting for the one before).
  Status FlushInBackground();
  // Takes in a background sync that has ended (waits for a running one when
  // `wait`); its failure is kept in sync_failure.
  void CollectSync(bool wait);
  // sync_failure, which is then cleared.
  Status TakeSyncFailure();

  // The stored tags' descriptions and headers, temporary tags left out.
  void StoredTags(std::vector<TagDesc>* descs, std::vector<TagHeader>* headers) const;
  // StoredTags, or NotSupported naming a tag whose expressions cannot be
  // evaluated here (a rebuild would lose it).
  Status RebuildableTags(std::vector<TagDesc>* descs, std::vector<TagHeader>* headers) const;
  // Tag states for `descs` (with `headers` where known), prepared against
  // the table's fields; a tag that cannot be evaluated here is left out
  // and named in index_problem.
  std::vector<TagState> PrepareStoredTags(const std::vector<TagDesc>& descs,
                                          const std::vector<TagHeader>& headers);
  // Writes a fresh production index with the given tags from the table.
  Status RebuildIndex(std::vector<TagDesc> descs, std::vector<TagHeader> headers);
  // Moves the temporary tags out and empties `tags`, so a rebuild can put
  // them back after the stored ones.
  std::vector<TagState> TakeTemporaryTags();
  // The table is right and the index is not (an update of it failed):
  // rebuilds every stored tag from the table.
  Status RebuildAfterFailedUpdate(const Status& failure);
  // Damage met in the index while reading it (`failure`, a Corruption):
  // the index is rebuilt from the table, in the file when the table is
  // writable, else in memory. False when `failure` is no such damage or
  // the rebuild failed (then `failure` stands).
  bool RecoverFromDamage(const Status& failure);
  // Sets every stored tag's bound on record numbers from the table's count.
  void SetRecordLimits();
  // Builds in-memory copies of the tags (read-only tables whose index is stale).
  Status RebuildInMemory(std::vector<TagDesc> descs, std::vector<TagHeader> headers);
  Status OpenIndex();
  // Builds a tag's entries in memory (temporary tags, tags rebuilt for a
  // read-only table); `visit` (optional) gets each
  // record the tag's filter takes in.
  Status FillMemory(TagState* t, const RecordVisitor* visit = nullptr) const;
};

}  // namespace vabix::xbase
