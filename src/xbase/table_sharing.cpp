// Sharing a table with other copies of the program: the lock taken for each
// change or batch, the index's change counter, and what a copy drops when
// another one changed or replaced the files.
//
// The protocol between copies, all of it on the files:
// - A change (or batch) takes an exclusive flock on the .DBF, waiting at
//   most Options::lock_wait_ms. Pack and reindex hold it for their whole
//   run. Opening takes it too (shared for a reader), for its checks.
// - The turnstile: a copy about to take that lock first takes an exclusive
//   flock on its own second open of the .CDX, then the lock, and lets the
//   turnstile go at once. flock never waits, so a copy that finds the lock
//   held polls for it; a copy storing batches back to back releases it for
//   microseconds only, and a copy polling every few milliseconds would
//   almost never find it free. A waiting copy holds the turnstile while it
//   polls, so the other's next batch waits at the turnstile instead, and
//   the waiter gets the lock at its next poll. One deadline covers both
//   waits. A copy that holds the lock (of either kind) never waits at the
//   turnstile, and one holding the turnstile holds no lock: no copy waits
//   for another in a circle. The turnstile only orders who comes next; the
//   lock stays the .DBF's, so a turnstile that cannot be opened (or one on
//   an index since renamed over, until this copy opens the new file at its
//   next refresh) costs fairness for a moment, never safety. A table with
//   no index file (or one read only in memory here) has no turnstile: its
//   copies poll as before. The exclusive mode passes it once, at the open.
// - Before its first write a changing copy makes the counter at 0x008 of
//   the .CDX odd (its next odd number); at the end it writes every changed
//   index page and raises the counter to the next even number, or leaves
//   records out of the trees (below). Between batches the files in the OS
//   cache are whole for what the index says it names.
// - The table's index flag says what the disk holds, for after a restart
//   of the machine: set, the index on the disk names the records on the
//   disk. The first change after it was set clears it, writes the mark of
//   this start of the machine (Env::BootId) into the .CDX and syncs the
//   .DBF, before anything is written on the index; the flag then stays
//   clear while copies change the table, and a clear flag with this
//   start's mark and an even counter is an index every copy trusts. A copy
//   that closes while no other is changing the table syncs the records and
//   the index, sets the flag, syncs it, and raises the counter so that the
//   others read the header again (and clear the flag before their next
//   change). After a restart the mark differs and the index is rebuilt from
//   the records. (Where the system names no start, the flag is cleared and
//   set around each batch instead.)
// - Records left out of the trees: a batch's end may leave the keys of
//   records appended since their tag last merged in the tag's buffer (up
//   to Options::lag_bytes of them), since merging a few entries into a
//   tree costs nearly what merging many does. It then writes the nodes
//   that did change, the lag words (file header 0x02C: the counter they
//   belong to, then per tag 0 or one more than the records its tree names,
//   the first ones) and leaves the counter odd, with the lag words its own.
//   Such an index is whole for what it names: a copy that reads it indexes
//   the records after that itself, from the table (and keeps their keys
//   for its next look, while the trees name the same records), and trusts
//   it on this start of the machine as it trusts an even counter. Whatever
//   reads merge of those records into a copy's trees stays in its memory.
//   A change by any copy makes the counter odd anew first, so the lag words
//   are no longer the counter's while nodes may be written. The writer
//   merges a buffer that holds anything else (an entry of a record the
//   tree names), a tag merged meanwhile, and everything when the buffers
//   grew past the bound, when another copy changed the table since its
//   last batch (that copy will look again soon), or in a flush (which
//   takes the lock for it) and at close. A copy that found records left out
//   by another merges everything at the end of its next batch. A copy of
//   the program from before the lag words reads the odd counter as a
//   killed writer's and rebuilds the index: slow, never wrong.
// - Each copy remembers the counter it last saw even. A different number
//   means another copy changed the table: the record count is read again and
//   the index is opened again (its nodes, leaf maps and tag roots dropped).
// - Pack and reindex rename new files over the old ones. Before they do,
//   the old index's counter is made odd, so every copy that still has the
//   old files open looks, finds another file behind the name and reopens.
//
// Syncing: a batch's writes are not synced at its end. Every write reaches
// the OS cache in the order it was made, and a killed process loses none of
// them, so a copy killed at any point leaves either a finished batch or an
// odd counter, and the next open rebuilds the index from the table: a
// half-written index is never trusted. Flush syncs the .DBF and returns
// once the records are on the disk; the index, which the flag does not
// vouch for, is synced by the periodic flush below and at close. Every
// Options::flush_every_changes changes the index pages are written (the
// flag left clear) and the same syncs start on a thread of their own while
// the work goes on. Such a sync first waits for the one before, so at any
// time every change up to two flush intervals back is on the disk: that
// bounds what a crash of the whole machine can take. A background sync that
// fails is reported by the next Flush, EndBatch or close, and the flush
// after it syncs again.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/strings.h"
#include "xbase/table.h"
#include "xbase/table_rep.h"

namespace vabix::xbase {

bool Table::Rep::CounterNow(uint32_t* value) const { return cdx && cdx->ReadCounter(value).ok(); }

bool Table::Rep::MovedSinceSeen() const {
  if (Settled() || !cdx) return false;
  // The counter is read after everything the read before it took in.
  std::atomic_thread_fence(std::memory_order_acquire);
  uint32_t now = 0;
  return !CounterNow(&now) || now != seen_counter;
}

platform::File* Table::Rep::Turnstile() {
  if (turnstile) return turnstile.get();
  std::string name;
  if (cdx) {
    name = cdx->path();
  } else if (index_path.empty()) {
    // The open, before it has looked at the index.
    bool exists = false;
    name = FindIndexFile(path, &exists);
    if (!exists) return nullptr;
  } else {
    return nullptr;
  }
  if (!env()->Open(name, platform::OpenMode::kRead, &turnstile).ok()) turnstile.reset();
  return turnstile.get();
}

Status Table::Rep::AcquireLock(bool exclusive) {
  if (held == Held::kExclusive || (held == Held::kShared && !exclusive)) return Status::Ok();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.lock_wait_ms);
  platform::File* gate = held == Held::kNone ? Turnstile() : nullptr;
  bool passed = gate == nullptr;  // holding the turnstile (or there is none)
  auto leave_gate = [&] {
    // A turnstile that cannot be unlocked is closed, which unlocks it.
    if (gate && passed && !gate->Unlock().ok()) turnstile.reset();
  };
  long delay_us = 100;
  for (;;) {
    if (!passed && gate->Lock().ok()) {
      passed = true;
      // The holder's batch ends within a millisecond or so: look soon.
      delay_us = 100;
    }
    if (passed) {
      Status s = dbf->TryLock(exclusive);
      if (s.ok()) {
        held = exclusive ? Held::kExclusive : Held::kShared;
        leave_gate();
        return s;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      leave_gate();
      return Status::Busy(path + " is locked by another copy of the program (waited " +
                          std::to_string(options.lock_wait_ms / 1000.0).substr(0, 4) + " s)");
    }
    // Another copy's batch takes a millisecond or so; a pack takes longer.
    struct timespec pause = {0, delay_us * 1000};
    ::nanosleep(&pause, nullptr);
    delay_us = std::min(delay_us * 2, 20000L);
  }
}

void Table::Rep::ReleaseLock() {
  if (held == Held::kNone) return;
  held = Held::kNone;
  // A lock that cannot be released goes with the file when it is closed.
  if (!dbf->Unlock().ok()) must_refresh = true;
}

Status Table::Rep::LockCurrentFile(bool exclusive) {
  for (int tries = 0;; ++tries) {
    Status s = AcquireLock(exclusive);
    if (!s.ok()) return s;
    bool same = false;
    s = dbf->SameFile(&same);
    if (s.ok() && same) return s;
    ReleaseLock();
    if (!s.ok()) return s;
    if (tries == 16) return Status::Busy(path + " keeps being replaced by another program");
    // The file this copy waited for was replaced while it waited.
    CollectSync(true);
    std::unique_ptr<DbfFile> fresh;
    s = DbfFile::Open(env(), path, read_only(), &fresh);
    if (!s.ok()) return s;
    dbf = std::move(fresh);
    BoundRecordCache();
  }
}

Status Table::Rep::RemoveLeftovers() {
  // Only the copy that holds the lock packs or rebuilds; under it, these
  // are what a killed one left.
  bool exists = false;
  for (const std::string& name : {path + ".pack", FindIndexFile(path, &exists) + ".new"}) {
    Status s = env()->Remove(name);
    if (!s.ok() && !s.IsNotFound()) return s;
  }
  return Status::Ok();
}

Status Table::Rep::LoadIndex(bool at_open) {
  CollectSync(true);
  bool exists = false;
  index_path = FindIndexFile(path, &exists);
  bool flagged = (dbf->table_flags() & kTableFlagIndex) != 0;
  bool rebuild = false;
  index_pending = false;
  std::vector<TagDesc> descs;
  std::vector<TagHeader> headers;
  // The index leaves records out of its trees, as its lag words say.
  bool lag_view = false;
  Status s;
  if (exists) {
    s = OpenIndex();
    // Left clear by copies sharing the table since this start of the
    // machine, the flag is no sign of a stale index.
    if (s.ok() && !flagged) flagged = WholeUnflagged();
    // Left with records out of its trees by a copy sharing the table since
    // this start: whole for the records it names, the rest are indexed here.
    bool lag_damaged = false;
    if (s.ok() && !flagged && boot_mark != 0 && LagMarked()) {
      flagged = true;
      lag_damaged = !ReadLag();
      lag_view = !lag_damaged;
    }
    if (lag_damaged) {
      index_problem = "the index's list of records left out of its tags does not hold";
      index_damaged = true;
      rebuild = true;
      StoredTags(&descs, &headers);
    } else if (s.ok() && flagged && !read_only() && at_open) {
      // A writer builds on the whole tree, so it checks the whole tree
      // first (a reader checks what it reads).
      SetRecordLimits();
      for (const TagState& t : tags) {
        std::vector<std::string> problems;
        if (t.stored) t.stored->CheckStructure(&problems);
        if (problems.empty()) continue;
        index_problem = "tag " + t.desc.name + ": " + problems.front();
        index_damaged = true;
        rebuild = true;
        StoredTags(&descs, &headers);
        break;
      }
    } else if (s.ok() && !flagged) {
      index_problem = "the index was not marked current (changes after its last write)";
      rebuild = true;
      StoredTags(&descs, &headers);
    } else if (!s.ok()) {
      index_problem = s.message();
      index_damaged = true;
      rebuild = true;
      // Whatever tag headers still read give their tags back.
      std::vector<std::string> names;
      CdxIndex::ReadTagHeaders(index_path, &names, &headers, env());
      for (size_t i = 0; i < names.size(); ++i) descs.push_back(DescOf(names[i], headers[i]));
      // Damaged while open: the tags this copy knows are the ones it had.
      if (descs.empty() && !at_open) StoredTags(&descs, &headers);
    }
  } else {
    if (!at_open) StoredTags(&descs, &headers);
    cdx.reset();
    if (flagged || !options.tags_if_missing.empty() || !descs.empty()) {
      index_problem = "the production index is missing";
      index_damaged = true;
      rebuild = true;
    }
  }
  if (rebuild) {
    // Known tags the index lacks (all of them when it is missing).
    for (const TagDesc& known : options.tags_if_missing) {
      bool have = false;
      for (const TagDesc& d : descs) have = have || EqualsIgnoreCase(d.name, known.name);
      if (!have) descs.push_back(known);
    }
    if (descs.empty() && flagged) {
      index_problem += "; its tags are not known, so the table is used without an index";
      index_incomplete = true;
    }
    s = read_only() ? RebuildInMemory(descs, headers) : RebuildIndex(descs, headers);
    if (!s.ok()) return s;
    index_rebuilt = !descs.empty();
  }
  seen_counter = 0;
  if (cdx && !(s = cdx->ReadCounter(&seen_counter)).ok()) return s;
  if (lag_view && !rebuild && cdx) {
    s = IndexTail();
    if (!s.ok()) return s;
  } else {
    ResetLag();
  }
  must_refresh = false;
  return Status::Ok();
}

bool Table::Rep::SameIndexWhileLagging() const {
  bool same = true;
  return !lagging || (cdx->SameFile(env(), &same).ok() && same);
}

void Table::Rep::ResetLag() {
  lagging = false;
  lag_own = false;
  tail_keys.clear();
  lag_named.clear();
  lag_merges.clear();
  if (!cdx) return;
  for (size_t i = 0; i < cdx->tag_count(); ++i) {
    lag_named.push_back(dbf->count());
    lag_merges.push_back(cdx->tag(i) ? cdx->tag(i)->merges() : 0);
  }
  cdx->cache()->set_evict_dirty(true);
}

bool Table::Rep::LagMarked() const {
  uint32_t counter = 0, lag = 0;
  uint64_t mark = 0;
  return boot_mark != 0 && cdx && cdx->ReadBootMark(&mark).ok() && mark == boot_mark &&
         cdx->ReadCounter(&counter).ok() && counter % 2 == 1 && cdx->ReadLagCounter(&lag).ok() &&
         lag == counter;
}

bool Table::Rep::ReadLag() {
  lag_named.clear();
  lag_merges.clear();
  if (cdx->tag_count() > kMaxLagTags) return false;
  for (size_t i = 0; i < cdx->tag_count(); ++i) {
    uint32_t word = 0;
    if (!cdx->ReadTagLag(i, &word).ok() || (word != 0 && word - 1 > dbf->count())) return false;
    lag_named.push_back(word == 0 ? dbf->count() : word - 1);
    lag_merges.push_back(0);
  }
  // A unique tag is never left behind (each insert looks at its tree
  // first), nor one that cannot be evaluated here.
  for (const TagState& t : tags) {
    const int i = StoredIndexOf(t);
    if (i >= 0 && lag_named[i] < dbf->count() && (t.desc.unique || !t.unusable.empty())) {
      return false;
    }
  }
  return true;
}

int Table::Rep::StoredIndexOf(const TagState& t) const {
  for (size_t i = 0; t.stored && i < cdx->tag_count(); ++i) {
    if (cdx->tag(i) == t.stored) return static_cast<int>(i);
  }
  return -1;
}

Status Table::Rep::IndexTail() {
  // What this puts into the trees, and what reads merge of it later, stays
  // in memory until a change under the lock.
  cdx->cache()->set_evict_dirty(false);
  SetRecordLimits();
  const uint32_t count = dbf->count();
  if (tail_keys.size() != cdx->tag_count()) tail_keys.assign(cdx->tag_count(), TailKeys{});
  struct Lacking {
    TagState* tag;
    TailKeys* known;
  };
  std::vector<Lacking> lacking;
  uint32_t from = count;  // records after it need their keys worked out
  Status s;
  for (TagState& t : tags) {
    const int i = StoredIndexOf(t);
    if (i < 0) continue;
    TailKeys& known = tail_keys[i];
    if (lag_named[i] >= count) {
      known = TailKeys{};
      continue;
    }
    if (known.named != lag_named[i] || known.upto > count || known.upto < known.named) {
      known = TailKeys{lag_named[i], lag_named[i], {}, {}};
    }
    const size_t k = static_cast<size_t>(t.stored->key_length());
    for (size_t j = 0; j < known.recs.size(); ++j) {
      if (!(s = t.stored->Insert(std::string_view(known.keys).substr(j * k, k), known.recs[j]))
               .ok()) {
        return s;
      }
    }
    from = std::min(from, known.upto);
    lacking.push_back({&t, &known});
  }
  std::string chunk, key;
  const size_t rl = dbf->record_length();
  for (uint32_t first = from + 1; !lacking.empty() && first <= count; first += kReadChunk) {
    const uint32_t n = std::min(kReadChunk, count - first + 1);
    if (!(s = dbf->ReadRange(first, n, &chunk)).ok()) return s;
    for (uint32_t r = 0; r < n; ++r) {
      const uint32_t rec = first + r;
      const std::string_view record(chunk.data() + size_t{r} * rl, rl);
      for (const Lacking& l : lacking) {
        if (rec <= l.known->upto) continue;
        bool in = false;
        KeyFor(*l.tag, record, &key, &in);
        if (!in) continue;
        if (!(s = l.tag->stored->Insert(key, rec)).ok()) return s;
        l.known->keys += key;
        l.known->recs.push_back(rec);
      }
    }
  }
  for (const Lacking& l : lacking) l.known->upto = count;
  for (size_t i = 0; i < cdx->tag_count(); ++i) lag_merges[i] = cdx->tag(i)->merges();
  lagging = true;
  lag_own = false;
  return Status::Ok();
}

Status Table::Rep::PublishLag() {
  if (!lagging || read_only() || !cdx || held != Held::kNone) return Status::Ok();
  Status s = BeginBatch();
  // Another copy holding the lock that long will find the records left out
  // and index them itself: the index says which they are.
  if (s.code() == Status::Code::kBusy) return Status::Ok();
  if (!s.ok()) return s;
  // Another copy's change since may have written the trees whole already.
  if (lagging) s = BeginChange();
  publish_all = true;
  Status ended = EndBatch();
  publish_all = false;
  return s.ok() ? ended : s;
}

Status Table::Rep::RefillTemporaryTags() {
  for (TagState& t : tags) {
    if (!t.temporary) continue;
    Status s = FillMemory(&t);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status Table::Rep::RefreshLocked(bool force) {
  bool same = true;
  Status s = dbf->SameFile(&same);
  if (!s.ok()) return s;
  const uint32_t count_before = dbf->count();
  const uint8_t flags_before = dbf->table_flags();
  bool changed = force || must_refresh;
  if (!same) {
    // Another copy's pack put a new table under the name: its records are
    // numbered anew, so everything known about the old one goes.
    const bool exclusive = held == Held::kExclusive;
    ReleaseLock();
    CollectSync(true);
    cdx.reset();
    tail_keys.clear();
    std::unique_ptr<DbfFile> fresh;
    s = DbfFile::Open(env(), path, read_only(), &fresh);
    if (!s.ok()) return s;
    dbf = std::move(fresh);
    BoundRecordCache();
    s = LockCurrentFile(exclusive);
    if (!s.ok()) return s;
    ++replacements;
    changed = true;
  }
  s = dbf->ReloadHeader();
  if (!s.ok()) return s;
  changed = changed || dbf->count() != count_before || dbf->table_flags() != flags_before;
  if (cdx) {
    bool index_same = true;
    s = cdx->SameFile(env(), &index_same);
    if (!s.ok()) return s;
    // A counter that cannot be read is a file that changed (it is read
    // again below, and found damaged when it is).
    uint32_t now = seen_counter;
    if (index_same && !cdx->ReadCounter(&now).ok()) now = seen_counter + 1;
    changed = changed || !index_same || now != seen_counter;
    if (!index_same) tail_keys.clear();
  } else if (!changed && (dbf->table_flags() & kTableFlagIndex) != 0) {
    // Flagged with no index open here: one was made since, or is lost.
    changed = true;
  }
  if (!changed) return Status::Ok();
  ++outside_changes;
  ++epoch;
  ++data_generation;
  if (cdx || (dbf->table_flags() & kTableFlagIndex) != 0 || !options.tags_if_missing.empty() ||
      !same) {
    s = LoadIndex(false);
    if (!s.ok()) return s;
  } else {
    // No index: only the stored tags held in memory need their entries again.
    for (TagState& t : tags) {
      if (!t.temporary && t.memory && !(s = FillMemory(&t)).ok()) return s;
    }
  }
  return RefillTemporaryTags();
}

Status Table::Rep::Validate(bool walk_start) {
  if (Settled()) return Status::Ok();
  if (cdx && !must_refresh) {
    uint32_t now = 0;
    if (CounterNow(&now) && now == seen_counter && SameIndexWhileLagging()) return Status::Ok();
  } else if (!walk_start && !must_refresh) {
    return Status::Ok();
  }
  Status s = AcquireLock(!read_only());
  if (!s.ok()) return s;
  s = RefreshLocked(false);
  ReleaseLock();
  return s;
}

Status Table::Rep::BeginBatch() {
  if (batch_depth == 0) dbf->ForgetLength();
  if (batch_depth > 0 || !shared()) {
    // Under the lock (or holding the table alone) the batch's appends
    // are buffered and written at its end.
    if (batch_depth == 0 && !read_only()) dbf->set_buffer_appends(true);
    ++batch_depth;
    return Status::Ok();
  }
  Status s = AcquireLock(!read_only());
  if (!s.ok()) return s;
  uint32_t now = 0;
  if (!cdx || must_refresh || !CounterNow(&now) || now != seen_counter ||
      !SameIndexWhileLagging()) {
    s = RefreshLocked(false);
  }
  if (!s.ok()) {
    ReleaseLock();
    return s;
  }
  if (!read_only()) dbf->set_buffer_appends(true);
  ++batch_depth;
  return Status::Ok();
}

Status Table::Rep::EndBatch() {
  if (batch_depth == 0) return Status::InvalidArgument("EndBatch without BeginBatch");
  if (--batch_depth > 0) return Status::Ok();
  // The batch's records go to the file and the header counts them, before
  // the index that names them is written.
  Status s = read_only() ? Status::Ok() : CommitCount();
  if (s.ok() && !lost_appends.ok()) s = lost_appends;
  lost_appends = Status::Ok();
  dbf->set_buffer_appends(false);
  dbf->ForgetLength();
  if (shared()) {
    if (!s.ok()) must_refresh = true;
    Status finished = FinishBatch();
    if (s.ok()) s = finished;
    ReleaseLock();
  }
  // A background sync that failed meanwhile is told now (or, when the
  // batch has a failure of its own to tell, by the next flush).
  CollectSync(false);
  if (s.ok()) s = TakeSyncFailure();
  return s;
}

Status Table::Rep::MarkIndexWhole() {
  const uint32_t whole = NextOdd(seen_counter) + 1;
  Status s = cdx->WriteCounter(whole);
  if (!s.ok()) return s;
  seen_counter = whole;
  ResetLag();
  unsynced = true;
  if (lags_flag()) {
    // The even counter and the mark tell every copy on this machine that
    // the index is whole; the flag waits for its sync (SettleFlag).
    index_unsynced = true;
    index_pending = false;
    return s;
  }
  s = dbf->SetTableFlags(dbf->table_flags() | kTableFlagIndex);
  if (s.ok()) index_pending = false;
  // The flag reaches the disk with the next sync.
  return s;
}

bool Table::Rep::WholeUnflagged() const {
  uint64_t mark = 0;
  uint32_t counter = 1;
  return boot_mark != 0 && cdx && cdx->ReadBootMark(&mark).ok() && mark == boot_mark &&
         cdx->ReadCounter(&counter).ok() && counter % 2 == 0;
}

Status Table::Rep::SettleFlag() {
  if (!lags_flag() || !cdx || read_only() || must_refresh) return Status::Ok();
  CollectSync(true);
  // Another copy at work keeps the flag clear; the last one to close sets it.
  if (!AcquireLock(true).ok()) return Status::Ok();
  bool same = false, index_same = false;
  Status s = dbf->SameFile(&same);
  if (s.ok() && same) s = cdx->SameFile(env(), &index_same);
  if (s.ok() && same && index_same) s = dbf->ReloadHeader();
  if (s.ok() && same && index_same && (dbf->table_flags() & kTableFlagIndex) == 0 &&
      WholeUnflagged()) {
    // The records, then the index they are named in, then the flag that
    // trusts it.
    s = dbf->Sync();
    if (s.ok()) s = cdx->Sync();
    if (s.ok()) s = dbf->SetTableFlags(dbf->table_flags() | kTableFlagIndex);
    if (s.ok()) s = dbf->Sync();
    if (s.ok()) index_unsynced = false;
    // The other copies read the header again before their next change,
    // which clears the flag anew.
    uint32_t now = 0;
    if (s.ok() && (s = cdx->ReadCounter(&now)).ok()) s = cdx->WriteCounter(now + 2);
  }
  ReleaseLock();
  return s;
}

uint64_t BootMarkOf(const std::string& boot_id) {
  if (boot_id.empty()) return 0;
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : boot_id) h = (h ^ c) * 1099511628211ull;
  return h == 0 ? 1 : h;
}

Status Table::Rep::LeaveAppends(bool* left) {
  *left = false;
  const bool after_other = outside_changes != outside_at_batch_end;
  outside_at_batch_end = outside_changes;
  if (publish_all || after_other || (lagging && !lag_own) || !lags_flag() ||
      cdx->tag_count() > kMaxLagTags || lag_named.size() != cdx->tag_count() ||
      options.lag_bytes == 0) {
    return Status::Ok();
  }
  // A buffer of records appended since its tag last merged may stay; any
  // other (an entry of a record the tree names, or a tag merged meanwhile,
  // whose tree then holds records the file's does not) goes into the tree.
  // Only a few entries are merged here, one tag after another: with more
  // to merge, or buffers grown past the bound, the batch's end merges
  // everything as it always does (tags side by side).
  constexpr size_t kMergedHere = 64;
  size_t held_bytes = 0, to_merge = 0;
  std::vector<bool> stays(cdx->tag_count(), false);
  for (size_t i = 0; i < cdx->tag_count(); ++i) {
    const CdxTag* tag = cdx->tag(i);
    if (!tag->has_pending()) continue;
    stays[i] = tag->merges() == lag_merges[i] && tag->pending_min_rec() > lag_named[i];
    if (stays[i]) {
      held_bytes += tag->pending_count() * static_cast<size_t>(tag->key_length());
    } else {
      to_merge += tag->pending_count();
    }
  }
  if (held_bytes == 0 || held_bytes > options.lag_bytes || to_merge > kMergedHere) {
    return Status::Ok();
  }
  const uint32_t count = dbf->count();
  for (size_t i = 0; i < cdx->tag_count(); ++i) {
    if (stays[i]) continue;
    CdxTag* tag = cdx->tag(i);
    Status s = tag->MergePending();
    if (!s.ok()) return s;
    lag_named[i] = count;
    lag_merges[i] = tag->merges();
  }
  *left = true;
  return Status::Ok();
}

Status Table::Rep::FinishBatch() {
  if (read_only() || !cdx || !index_pending) return Status::Ok();
  // Damage met while merging buffered inserts leaves the tree short of
  // entries: it is rebuilt from the table, never written. (The tags merged
  // before it may have been written: the flag is clear until the end.)
  bool write_failed = false;
  bool left = false;
  Status s = LeaveAppends(&left);
  if (s.ok() && left) {
    // The trees on the file name what lag_named says, and the lag words
    // say so with this counter.
    const uint32_t odd = NextOdd(seen_counter);
    s = cdx->WriteNodes();
    for (size_t i = 0; s.ok() && i < cdx->tag_count(); ++i) {
      s = cdx->WriteTagLag(i, lag_named[i] < dbf->count() ? lag_named[i] + 1 : 0);
    }
    if (s.ok()) s = cdx->WriteLagCounter(odd);
    if (s.ok()) {
      seen_counter = odd;
      index_pending = false;
      lagging = true;
      lag_own = true;
      index_unsynced = true;
      cdx->cache()->set_evict_dirty(false);
      s = TrimCaches();
    }
    if (!s.ok()) must_refresh = true;
    return s;
  }
  if (s.ok()) s = cdx->MergeAndWritePending(&write_failed);
  if (!s.ok() && !write_failed) s = RebuildAfterFailedUpdate(s);
  if (s.ok() && index_pending) s = cdx->WriteChanges();
  if (s.ok() && index_pending) s = MarkIndexWhole();
  if (s.ok()) s = TrimCaches();
  // What this copy holds may now differ from the file: the next lock reads
  // the index again (and finds the flag clear, so rebuilds it).
  if (!s.ok()) must_refresh = true;
  return s;
}

Status Table::BeginBatch() { return rep_->BeginBatch(); }
Status Table::EndBatch() { return rep_->EndBatch(); }
Status Table::Refresh() { return rep_->Validate(true); }
uint64_t Table::outside_changes() const { return rep_->outside_changes; }
uint64_t Table::replacements() const { return rep_->replacements; }
bool Table::exclusive() const { return rep_->options.exclusive; }

}  // namespace vabix::xbase
