// Changes of a table: records written and appended, and every tag kept in
// step (the index flag clear until the changed pages are written).
#include <algorithm>

#include "xbase/table.h"
#include "xbase/table_rep.h"

namespace vabix::xbase {

Status Table::Rep::BeginChange() {
  if (read_only()) return Status::NotSupported(path + " is open read-only");
  for (const TagState& t : tags) {
    if (!t.unusable.empty()) {
      return Status::NotSupported("tag " + t.desc.name + " cannot be kept current: " + t.unusable);
    }
  }
  if (shared() && held != Held::kExclusive) {
    return Status::InvalidArgument(path + ": a change outside a batch");
  }
  unsynced = true;
  if (cdx && !index_pending) {
    // From now until the batch ends (or Flush, holding the table to itself)
    // the index file lags behind: say so in the table, and tell other
    // copies by an odd counter that they cannot read the index now.
    Status s;
    if (lags_flag()) {
      // The flag stays clear until close syncs the index (SettleFlag). The
      // disk has its clearing, and the index this start's mark, before
      // anything is written on the index.
      uint64_t mark = 0;
      if (!(s = cdx->ReadBootMark(&mark)).ok()) return s;
      if ((dbf->table_flags() & kTableFlagIndex) != 0 || mark != boot_mark) {
        if (!(s = dbf->SetTableFlags(dbf->table_flags() & ~kTableFlagIndex)).ok()) return s;
        if (!(s = cdx->WriteBootMark(boot_mark)).ok()) return s;
        if (!(s = dbf->Sync()).ok()) return s;
      }
    } else {
      s = dbf->SetTableFlags(dbf->table_flags() & ~kTableFlagIndex);
      if (!s.ok()) return s;
      ++flag_clears;
      clear_flag_synced = false;
    }
    index_pending = true;
    s = cdx->WriteCounter(NextOdd(seen_counter));
    if (!s.ok()) return s;
    // The lag words no longer hold: a tree may now be written whole.
    cdx->cache()->set_evict_dirty(true);
  }
  return Status::Ok();
}

Status Table::Rep::TrimCaches() {
  if (!cdx) return Status::Ok();
  const size_t records = dbf->cache_bytes();
  cdx->cache()->ChargeExtra(records_charged, records);
  records_charged = records;
  return cdx->Trim();
}

Status Table::Rep::EndChange() {
  ++changes;
  if (changes >= options.flush_every_changes) return FlushInBackground();
  return TrimCaches();
}

void Table::Rep::CollectSync(bool wait) {
  if (!background_sync || (!wait && !background_sync->Done())) return;
  Status s = background_sync->Wait();
  background_sync.reset();
  if (s.ok()) {
    if (index_pending && flag_clears == synced_clear) clear_flag_synced = true;
    return;
  }
  // What it was given may not be on the disk: the next flush syncs again.
  unsynced = true;
  index_unsynced = true;
  if (sync_failure.ok()) sync_failure = s;
}

Status Table::Rep::TakeSyncFailure() {
  Status s = sync_failure;
  sync_failure = Status::Ok();
  return s;
}

Status Table::Rep::FlushInBackground() {
  changes = 0;
  // One sync at a time: the last one's files are on the disk (or its
  // failure is known) before the next one starts, so a sync that ends
  // covers every change up to two intervals back.
  CollectSync(true);
  Status s = TakeSyncFailure();
  if (!s.ok()) return s;
  s = CommitCount();
  if (!s.ok()) return s;
  if (cdx && index_pending) {
    if (!shared() && !clear_flag_synced) {
      // Held alone, only flushes write the index: the disk may still say
      // it is current, and the records and that flag's clearing reach the
      // disk before it is written on. (Sharing the table, every batch's
      // end writes the index without a sync, as this does.)
      s = dbf->Sync();
      if (!s.ok()) return s;
      clear_flag_synced = true;
    }
    // Written, not flagged: the flag stays clear until this copy knows the
    // pages are on the disk (the next Flush) or, sharing the table, until
    // the batch's end makes the index whole for other copies.
    s = cdx->MergePending();
    if (!s.ok()) return RebuildAfterFailedUpdate(s);
    s = cdx->WriteChanges();
    if (!s.ok()) return s;
  }
  if (unsynced || index_unsynced) {
    // The records first, then the index; the work goes on meanwhile.
    unsynced = false;
    index_unsynced = false;
    synced_clear = index_pending ? flag_clears : 0;
    DbfFile* data = dbf.get();
    CdxIndex* index = cdx.get();
    background_sync = env()->StartBackground([data, index] {
      Status synced = data->Sync();
      if (synced.ok() && index) synced = index->Sync();
      return synced;
    });
  }
  return TrimCaches();
}

Status Table::Rep::Flush() {
  const bool between_batches = shared() && held == Held::kNone;
  if (between_batches && lagging && !read_only()) {
    // The records left out of the trees go into them first: after a
    // flush the index names every record.
    Status s = PublishLag();
    if (!s.ok()) return s;
  }
  // Between batches with the flag left clear, only the records are synced
  // here: the periodic flush syncs the index, and one that is still running
  // goes on.
  const bool records_only = between_batches && lags_flag();
  if (!records_only) changes = 0;
  // A sync running in the background ends first; its failure is this
  // flush's, as if it had failed here.
  CollectSync(!records_only);
  Status failed = TakeSyncFailure();
  if (!failed.ok()) return failed;
  if (read_only()) return Status::Ok();
  if (between_batches) {
    // Every batch wrote its changes at its end; what is left is the sync.
    // (A batch whose end failed left the flag clear: nothing is written
    // without the lock.)
    if (!unsynced) return Status::Ok();
    Status s = dbf->Sync();
    if (!s.ok()) return s;
    unsynced = false;
    if (cdx && records_only) {
      // The index, which the flag does not vouch for, is synced by the
      // periodic flush (on a thread of its own) and at close: a restart of
      // the machine before that makes the next open rebuild it from the
      // records, which are on the disk.
      index_unsynced = true;
    } else if (cdx && !(s = cdx->Sync()).ok()) {
      unsynced = true;
    }
    return s;
  }
  Status s = CommitCount();
  if (!s.ok()) return s;
  if (!unsynced && !index_pending) return Status::Ok();
  // The records reach the disk before the index that names them, and the
  // index before the flag that says it is current.
  s = dbf->Sync();
  if (!s.ok()) return s;
  if (cdx && index_pending) {
    // Damage met while merging buffered inserts leaves the tree short of
    // entries: it is rebuilt from the table, never written.
    s = cdx->MergePending();
    if (!s.ok()) return RebuildAfterFailedUpdate(s);
    s = cdx->Flush();
    if (s.ok()) s = MarkIndexWhole();
  } else if (cdx) {
    s = cdx->Sync();
  }
  if (!s.ok()) return s;
  unsynced = false;
  return TrimCaches();
}

Status Table::Rep::CommitCount() {
  if (!dbf->count_pending()) return Status::Ok();
  Status s = dbf->WriteCount();
  if (s.ok()) return s;
  // The records it would have counted are taken back.
  return LoseUncountedAppends(s);
}

Status Table::Rep::LoseUncountedAppends(const Status& failure) {
  lost_appends = failure;
  ++data_generation;
  ++epoch;
  Status rebuilt = RebuildAfterFailedUpdate(failure);
  (void)rebuilt;  // the write's failure is the one to report
  return failure;
}

void Table::Rep::SetRecordLimits() {
  // One more than the count: an append indexes its record before counting it.
  const uint32_t limit = dbf->count() + 1;
  for (TagState& t : tags) {
    if (t.stored) t.stored->set_record_limit(limit);
  }
}

Status Table::Rep::UpdateIndexes(uint32_t recno, std::string_view before, std::string_view after) {
  SetRecordLimits();
  std::string& kb = key_before;
  std::string& ka = key_after;
  for (TagState& t : tags) {
    if (!before.empty() && before.size() == after.size()) {
      bool same = true;
      for (const auto& [offset, length] : t.reads) {
        if (before.substr(offset, length) != after.substr(offset, length)) {
          same = false;
          break;
        }
      }
      if (same) continue;
    }
    bool in_b = false, in_a = false;
    if (!before.empty()) KeyFor(t, before, &kb, &in_b);
    KeyFor(t, after, &ka, &in_a);
    if (in_b == in_a && (!in_a || kb == ka)) continue;
    Status s;
    if (!t.desc.unique) {
      if (in_b && !(s = t.order->Erase(kb, recno)).ok()) return s;
      if (in_a && !(s = t.order->Insert(ka, recno)).ok()) return s;
      continue;
    }
    // Unique: the lowest record of each key stands for it.
    IndexEntry e;
    bool found = false;
    if (in_b) {
      if (!(s = t.order->Seek(kb, recno, &e, &found, nullptr)).ok()) return s;
      if (found && e.key == kb && e.rec == recno) {
        if (!(s = t.order->Erase(kb, recno)).ok()) return s;
        // Another record with the same key takes its place.
        std::string chunk, key;
        size_t rl = dbf->record_length();
        bool done = false;
        for (uint32_t first = 1; first <= dbf->count() && !done; first += kReadChunk) {
          uint32_t n = std::min(kReadChunk, dbf->count() - first + 1);
          if (!(s = dbf->ReadRange(first, n, &chunk)).ok()) return s;
          for (uint32_t i = 0; i < n; ++i) {
            if (first + i == recno) continue;
            bool in;
            KeyFor(t, std::string_view(chunk.data() + i * rl, rl), &key, &in);
            if (in && key == kb) {
              if (!(s = t.order->Insert(kb, first + i)).ok()) return s;
              done = true;
              break;
            }
          }
        }
      }
    }
    if (in_a) {
      if (!(s = t.order->Seek(ka, 0, &e, &found, nullptr)).ok()) return s;
      if (found && e.key == ka) {
        if (e.rec < recno) continue;
        if (!(s = t.order->Erase(e.key, e.rec)).ok()) return s;
      }
      if (!(s = t.order->Insert(ka, recno)).ok()) return s;
    }
  }
  return Status::Ok();
}

Status Table::Rep::WriteRecord(uint32_t recno, std::string_view before, std::string_view after) {
  Status s = BeginChange();
  if (!s.ok()) return s;
  s = dbf->Write(recno, after);
  if (!s.ok()) {
    // Part of the record may be written: put it back whole, or else bring
    // the index into step with what the file now holds.
    Status undone = dbf->Write(recno, before);
    if (!undone.ok()) undone = RebuildAfterFailedUpdate(s);
    (void)undone;  // the write's failure is the one to report
    return s;
  }
  ++data_generation;
  s = UpdateIndexes(recno, before, after);
  if (!s.ok()) {
    s = RebuildAfterFailedUpdate(s);
    if (!s.ok()) return s;
  }
  return EndChange();
}

Status Table::Rep::AppendRecord(std::string_view record, uint32_t* recno) {
  // After a loss the batch appends nothing more: what it stores stays the
  // records it was given, in their order, up to the loss.
  if (!lost_appends.ok()) return lost_appends;
  Status s = BeginChange();
  if (!s.ok()) return s;
  s = dbf->WriteNewRecord(record);
  if (!s.ok()) return s;
  uint32_t n = dbf->count() + 1;
  s = UpdateIndexes(n, {}, record);
  // Counted here at once; the record reaches the file and the header its
  // count at the batch's end (CommitCount), or here when the buffer fills.
  Status count = dbf->CountAppend();
  if (!count.ok()) {
    // The records not counted in the header yet are taken back, this
    // batch's earlier ones with it.
    return LoseUncountedAppends(count);
  }
  ++data_generation;
  *recno = n;
  if (!s.ok()) {
    s = RebuildAfterFailedUpdate(s);
    if (!s.ok()) return s;
  }
  return EndChange();
}

}  // namespace vabix::xbase
