// Rebuilding a table's index from the table: at open, after damage met
// while working, on reindex and after a pack.
#include <algorithm>

#include "base/strings.h"
#include "platform/env.h"
#include "xbase/table.h"
#include "xbase/table_rep.h"

namespace vabix::xbase {

Status Table::Rep::OpenIndex() {
  CollectSync(true);
  std::unique_ptr<CdxIndex> index;
  Status s = CdxIndex::Open(index_path, read_only(), options.node_cache_bytes, &index, env());
  if (!s.ok()) return s;
  std::vector<TagState> fresh;
  std::vector<uint8_t> fills;
  for (size_t i = 0; i < index->tag_count(); ++i) {
    TagState t;
    t.header = index->tag_header(i);
    t.desc = DescOf(index->tag_name(i), t.header);
    s = PrepareTag(&t, false);
    if (!s.ok()) return s;
    fills.push_back(t.fill);
    fresh.push_back(std::move(t));
  }
  index->AttachTags(fills);
  for (size_t i = 0; i < fresh.size(); ++i) {
    fresh[i].stored = index->tag(i);
    fresh[i].order = fresh[i].stored;
  }
  // Temporary tags stay; production tags are replaced.
  std::vector<TagState> temps;
  for (TagState& t : tags) {
    if (t.temporary) temps.push_back(std::move(t));
  }
  tags = std::move(fresh);
  for (TagState& t : temps) tags.push_back(std::move(t));
  cdx = std::move(index);
  // The turnstile is the file behind the name now (a reindex renamed a new
  // one over the old).
  turnstile.reset();
  // The new node cache has been charged nothing yet.
  records_charged = 0;
  return Status::Ok();
}

Status Table::Rep::RebuildIndex(std::vector<TagDesc> descs, std::vector<TagHeader> headers) {
  CollectSync(true);
  if (cdx && !read_only()) {
    // Other copies that have this index open learn from its counter that
    // they must look again (and then find another file behind the name).
    // (A file whose counter cannot be read is one they find damaged.)
    uint32_t counter = 0;
    // (An odd one is moved on too: it may be the lag words' own.)
    if (cdx->ReadCounter(&counter).ok()) {
      Status s = cdx->WriteCounter(NextOdd(counter));
      if (!s.ok()) return s;
    }
  }
  cdx.reset();
  // The new index names every record this copy counts, so the header
  // counts them first; when it cannot, they are taken back before the build.
  const Status counted = dbf->WriteCount();
  std::vector<TagState> temps = TakeTemporaryTags();
  std::vector<TagState> build = PrepareStoredTags(descs, headers);
  for (TagState& t : build) {
    t.header.key_length = t.key_length;
    t.header.options = static_cast<uint8_t>((t.header.options & ~kTagFor) |
                                            (t.desc.for_expr.empty() ? 0 : kTagFor));
    t.header.key_expr = t.desc.key_expr;
    t.header.for_expr = t.desc.for_expr;
    t.header.descending = false;
  }
  for (TagState& t : temps) {
    Status s = FillMemory(&t);
    if (!s.ok()) return s;
  }
  if (build.empty()) {
    Status removed = env()->Remove(index_path);
    (void)removed;  // there may be none
    tags = std::move(temps);
    index_pending = false;
    Status s = dbf->SetTableFlags(dbf->table_flags() & ~kTableFlagIndex);
    return s.ok() ? counted : s;
  }
  std::vector<TagSource> sources;
  for (const TagState& t : build) sources.push_back(TagSource{t.desc.name, t.header, t.fill});
  std::string temp = index_path + ".new";
  Status s = dbf->Sync();
  if (!s.ok()) return s;
  s = CdxIndex::Write(
      temp, sources,
      [&](size_t i, std::vector<IndexEntry>* out) { return ComputeEntries(build[i], out); }, env());
  if (s.ok()) s = env()->Rename(temp, index_path);
  if (!s.ok()) {
    Status removed = env()->Remove(temp);
    (void)removed;  // the write's failure is the one to report
    return s;
  }
  tags = std::move(temps);
  s = OpenIndex();
  if (s.ok()) s = cdx->ReadCounter(&seen_counter);
  if (!s.ok()) return s;
  index_pending = false;
  changes = 0;
  ResetLag();
  s = dbf->SetTableFlags(dbf->table_flags() | kTableFlagIndex);
  // The new name lasts on the disk with the flag that trusts it.
  if (s.ok()) s = env()->SyncDirectory(DirOf(path));
  return s.ok() ? counted : s;
}

Status Table::Rep::RebuildInMemory(std::vector<TagDesc> descs, std::vector<TagHeader> headers) {
  CollectSync(true);
  cdx.reset();
  std::vector<TagState> temps = TakeTemporaryTags();
  for (TagState& t : PrepareStoredTags(descs, headers)) {
    Status s = FillMemory(&t);
    if (!s.ok()) return s;
    tags.push_back(std::move(t));
  }
  for (TagState& t : temps) {
    Status s = FillMemory(&t);
    if (!s.ok()) return s;
    tags.push_back(std::move(t));
  }
  return Status::Ok();
}

Status Table::Rep::RebuildAfterFailedUpdate(const Status& failure) {
  // The index is not written on any further: its changed pages in the
  // cache go with it, and a new file is made from the table.
  index_problem = "index out of step (" + failure.message() + "); rebuilt";
  index_rebuilt = true;
  index_damaged = index_damaged || failure.IsCorruption();
  std::vector<TagDesc> descs;
  std::vector<TagHeader> headers;
  StoredTags(&descs, &headers);
  return RebuildIndex(std::move(descs), std::move(headers));
}

bool Table::Rep::RecoverFromDamage(const Status& failure) {
  if (!failure.IsCorruption() || !cdx) return false;
  if (held == Held::kNone) {
    // Read without the lock: what looks like damage may be another copy's
    // change met halfway. Under the lock, a changed table is read again;
    // an unchanged one is damaged.
    if (!AcquireLock(!read_only()).ok()) return false;
    const uint64_t before = epoch;
    bool recovered = RefreshLocked(false).ok();
    if (recovered && epoch == before && cdx) recovered = RecoverFromDamage(failure);
    ReleaseLock();
    return recovered;
  }
  if (!read_only()) return RebuildAfterFailedUpdate(failure).ok();
  index_problem = "index damaged (" + failure.message() + "); read in memory";
  index_rebuilt = true;
  index_damaged = true;
  std::vector<TagDesc> descs;
  std::vector<TagHeader> headers;
  StoredTags(&descs, &headers);
  return RebuildInMemory(std::move(descs), std::move(headers)).ok();
}

Status Table::Rep::RebuildableTags(std::vector<TagDesc>* descs,
                                   std::vector<TagHeader>* headers) const {
  for (const TagState& t : tags) {
    // Rebuilt without it, the tag would be lost: the index stays as it is.
    if (!t.temporary && !t.unusable.empty()) {
      return Status::NotSupported("tag " + t.desc.name + " cannot be rebuilt: " + t.unusable);
    }
  }
  StoredTags(descs, headers);
  return Status::Ok();
}

Status Table::Reindex() {
  if (rep_->read_only()) return Status::NotSupported(rep_->path + " is open read-only");
  // The whole run under the lock: other copies wait, then reopen the index.
  Status s = rep_->BeginBatch();
  if (!s.ok()) return s;
  s = ReindexLocked();
  Status ended = rep_->EndBatch();
  return s.ok() ? ended : s;
}

Status Table::ReindexLocked() {
  std::vector<TagDesc> descs;
  std::vector<TagHeader> headers;
  Status s = rep_->RebuildableTags(&descs, &headers);
  if (!s.ok()) return s;
  if (descs.empty() && !rep_->cdx) return Status::Ok();
  s = rep_->RebuildIndex(descs, headers);
  if (s.ok() && rep_->index_incomplete) return Status::NotSupported(rep_->index_problem);
  return s;
}

int Table::Pack(Status* detail) {
  Status ignored;
  Status& st = detail ? *detail : ignored;
  Rep& r = *rep_;
  if (r.read_only()) {
    st = Status::Busy(r.path + " is open read-only and cannot be locked for pack");
    return kPackLockFailure;
  }
  // The whole run under the lock: other copies wait, then reopen the new
  // files. The old .DBF stays open (and locked) until the end, so a copy
  // that waited for it finds the new one ready.
  st = r.BeginBatch();
  if (!st.ok()) return st.code() == Status::Code::kBusy ? kPackLockFailure : kPackError;
  std::unique_ptr<DbfFile> old;
  int code = PackLocked(&st, &old);
  Status ended = r.EndBatch();
  if (code == kPackOk && !ended.ok()) {
    st = ended;
    code = kPackError;
  }
  return code;
}

int Table::PackLocked(Status* detail, std::unique_ptr<DbfFile>* old) {
  Status& st = *detail;
  Rep& r = *rep_;
  st = r.Flush();
  if (!st.ok()) return kPackError;
  // From here other copies must not read the index: they wait for the lock.
  st = r.BeginChange();
  if (!st.ok()) return kPackError;
  std::vector<TagDesc> descs;
  std::vector<TagHeader> headers;
  st = r.RebuildableTags(&descs, &headers);
  if (!st.ok()) return kPackError;
  std::string temp = r.path + ".pack";
  uint32_t kept = 0;
  st = r.dbf->WriteCompacted(
      temp, [](std::string_view rec) { return rec.empty() || rec[0] != kDeletedMark; }, &kept);
  if (!st.ok()) return kPackError;
  // The compacted copy is complete and synced; it replaces the table, whose
  // index flag stays clear until the new index is in place. It is locked
  // before it gets the table's name, so no other copy uses it before then.
  std::unique_ptr<DbfFile> reopened;
  st = DbfFile::Open(r.env(), temp, false, &reopened);
  if (st.ok()) st = reopened->TryLock(true);
  if (!st.ok()) {
    reopened.reset();
    Status removed = r.env()->Remove(temp);
    (void)removed;  // the open's failure is the one to report
    return kPackError;
  }
  r.CollectSync(true);
  r.cdx.reset();
  st = r.env()->Rename(temp, r.path);
  if (!st.ok()) {
    Status removed = r.env()->Remove(temp);
    (void)removed;  // the rename's failure is the one to report
    return kPackError;
  }
  reopened->set_path(r.path);
  // The new name is made to last on the disk; a failure is told once the
  // table is whole again (the new file is the table now either way).
  const Status synced = r.env()->SyncDirectory(DirOf(r.path));
  auto done = [&] {
    if (synced.ok()) return kPackOk;
    st = synced;
    return kPackError;
  };
  // Expressions point at the old field list; they are parsed again below.
  std::vector<TagState> temps;
  for (TagState& t : r.tags) {
    if (t.temporary) {
      TagState fresh;
      fresh.desc = t.desc;
      fresh.temporary = true;
      temps.push_back(std::move(fresh));
    }
  }
  r.tags.clear();
  *old = std::move(r.dbf);
  r.dbf = std::move(reopened);
  ++r.replacements;
  ++r.epoch;
  r.BoundRecordCache();
  for (TagState& t : temps) {
    st = r.PrepareTag(&t, true);
    if (!st.ok()) return kPackError;
    r.tags.push_back(std::move(t));
  }
  ++r.data_generation;
  if (descs.empty()) {
    for (TagState& t : r.tags) {
      st = r.FillMemory(&t);
      if (!st.ok()) return kPackError;
    }
    return done();
  }
  st = r.RebuildIndex(descs, headers);
  if (!st.ok()) return kPackError;
  for (const TagState& t : r.tags) {
    if (!t.desc.unique) continue;
    // A unique tag holds one entry per key; report when the table has more.
    std::vector<IndexEntry> all;
    TagState probe;
    probe.desc = t.desc;
    probe.desc.unique = false;
    probe.header = t.header;
    probe.header.key_length = 0;
    if (r.PrepareTag(&probe, false).ok() && r.ComputeEntries(probe, &all).ok()) {
      for (size_t i = 1; i < all.size(); ++i) {
        if (all[i].key == all[i - 1].key) {
          st = Status::InvalidArgument("tag " + t.desc.name + " has records with the same key");
          return kPackUniqueConflict;
        }
      }
    }
  }
  return done();
}

}  // namespace vabix::xbase
