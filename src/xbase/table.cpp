#include "xbase/table.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/strings.h"
#include "platform/env.h"
#include "xbase/table_rep.h"

namespace vabix::xbase {
namespace {

inline constexpr size_t kMaxTags = 36;
inline constexpr uint32_t kReadChunk = 2048;

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The production index beside `dbf_path`: same base name, extension .CDX in
// any case. `exists` tells whether one was found; otherwise the name to
// create (the extension's case follows the table's).
std::string FindIndexFile(const std::string& dbf_path, bool* exists) {
  size_t slash = dbf_path.rfind('/');
  size_t dot = dbf_path.rfind('.');
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? dbf_path.substr(0, dot)
                         : dbf_path;
  std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                        ? dbf_path.substr(dot)
                        : "";
  bool lower = !ext.empty() && ext == ToLowerAscii(ext);
  std::string wanted = (slash == std::string::npos ? base : base.substr(slash + 1)) + ".cdx";
  *exists = false;
  std::string dir = DirOf(dbf_path);
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (EqualsIgnoreCase(e->d_name, wanted)) {
        std::string found =
            (slash == std::string::npos ? "" : dbf_path.substr(0, slash + 1)) + e->d_name;
        *exists = true;
        ::closedir(d);
        return found;
      }
    }
    ::closedir(d);
  }
  return base + (lower ? ".cdx" : ".CDX");
}

std::vector<FieldLayout> LayoutOf(const std::vector<FieldDesc>& fields) {
  std::vector<FieldLayout> out;
  int offset = 1;
  for (const FieldDesc& f : fields) {
    FieldLayout l;
    l.desc = f;
    l.desc.name = ToUpperAscii(f.name);
    l.offset = offset;
    offset += f.width;
    out.push_back(l);
  }
  return out;
}

void PutDouble(std::string* key, double v) {
  if (v == 0) v = 0;  // no negative zero
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  if (bits & (uint64_t{1} << 63)) {
    bits = ~bits;
  } else {
    bits ^= uint64_t{1} << 63;
  }
  for (int i = 7; i >= 0; --i) key->push_back(static_cast<char>(bits >> (8 * i)));
}

double JulianDay(const std::string& yyyymmdd) {
  if (yyyymmdd.size() < 8) return 0;
  int y = std::atoi(yyyymmdd.substr(0, 4).c_str());
  int m = std::atoi(yyyymmdd.substr(4, 2).c_str());
  int d = std::atoi(yyyymmdd.substr(6, 2).c_str());
  if (y == 0 || m == 0 || d == 0) return 0;
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

Status ValidateTag(const TagDesc& tag) {
  if (!IsValidName(tag.name)) return Status::InvalidArgument("bad tag name '" + tag.name + "'");
  if (tag.descending) return Status::NotSupported("descending tags are not written");
  if (tag.key_expr.size() + tag.for_expr.size() + 2 > 512) {
    return Status::InvalidArgument("tag " + tag.name + ": expressions too long");
  }
  return Status::Ok();
}

// What a stored tag's header says about it.
TagDesc DescOf(const std::string& name, const TagHeader& header) {
  TagDesc d;
  d.name = name;
  d.key_expr = header.key_expr;
  d.for_expr = header.for_expr;
  d.unique = (header.options & kTagUnique) != 0;
  d.descending = header.descending;
  return d;
}

TagHeader HeaderFor(const TagDesc& desc) {
  TagHeader h;
  h.options = kTagCompact | kTagCompound;
  if (!desc.for_expr.empty()) h.options |= kTagFor;
  if (desc.unique) h.options |= kTagUnique;
  h.key_expr = desc.key_expr;
  h.for_expr = desc.for_expr;
  return h;
}

}  // namespace

// ---- Rep ------------------------------------------------------------------

Status Table::Rep::PrepareTag(TagState* t, bool creating) const {
  const auto& fields = dbf->fields();
  auto unusable = [&](const Status& s) {
    if (creating) return s;
    t->unusable = s.message();
    // Walked as the file has it: the key length is the header's.
    if (t->header.key_length != 0) t->key_length = t->header.key_length;
    return Status::Ok();
  };
  Status s = Expression::Parse(t->desc.key_expr, fields, &t->key);
  if (!s.ok()) return unusable(s);
  if (!t->desc.for_expr.empty()) {
    s = Expression::Parse(t->desc.for_expr, fields, &t->filter);
    if (!s.ok()) return unusable(s);
    if (t->filter->type() != ValueType::kBool) {
      return unusable(
          Status::InvalidArgument("tag " + t->desc.name + ": the FOR expression is not logical"));
    }
  }
  switch (t->key->type()) {
    case ValueType::kChar:
      t->kind = KeyKind::kChar;
      t->key_length = t->key->width();
      break;
    case ValueType::kNumber: {
      int f = t->key->single_field();
      if (f >= 0 && fields[static_cast<size_t>(f)].desc.type == 'I') {
        t->kind = KeyKind::kInt32;
        t->key_length = 4;
      } else {
        t->kind = KeyKind::kDouble;
        t->key_length = 8;
      }
      break;
    }
    case ValueType::kDate:
      t->kind = KeyKind::kDouble;
      t->key_length = 8;
      break;
    case ValueType::kBool:
      if (creating) return Status::InvalidArgument("tag " + t->desc.name + ": logical key");
      t->kind = KeyKind::kBool;
      t->key_length = 1;
      break;
  }
  {
    std::vector<int> read;
    bool mark = false;
    t->key->ReadsFields(&read, &mark);
    if (t->filter) t->filter->ReadsFields(&read, &mark);
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    t->reads.clear();
    if (mark) t->reads.emplace_back(0, 1);
    for (int f : read) {
      const FieldLayout& l = fields[static_cast<size_t>(f)];
      t->reads.emplace_back(static_cast<size_t>(l.offset), static_cast<size_t>(l.desc.width));
    }
  }
  t->nullable = (t->header.options & kTagNullable) != 0;
  if (t->nullable) ++t->key_length;
  t->fill = t->kind == KeyKind::kChar ? ' ' : 0;
  if (t->key_length < 1 || t->key_length > 240) {
    return unusable(Status::InvalidArgument("tag " + t->desc.name + ": key length " +
                                            std::to_string(t->key_length) + " is not 1-240"));
  }
  if (!creating && t->header.key_length != 0 && t->header.key_length != t->key_length) {
    t->unusable = "key length " + std::to_string(t->header.key_length) +
                  " differs from the expression's " + std::to_string(t->key_length);
    t->key_length = t->header.key_length;
  }
  if (!creating && !t->header.machine_collation) t->unusable = "collation other than machine";
  return Status::Ok();
}

void Table::Rep::KeyFor(const TagState& t, std::string_view record, std::string* key,
                        bool* in) const {
  key->clear();
  if (!t.key) {
    // A tag whose expression cannot be read here (a foreign file's) gives
    // no key: a cursor that lands on a record in it starts from its top.
    key->resize(static_cast<size_t>(t.key_length), static_cast<char>(t.fill));
    *in = false;
    return;
  }
  *in = !t.filter || t.filter->IsTrue(record);
  if (t.nullable) key->push_back('\x80');
  if (t.kind == KeyKind::kChar) {
    t.key->AppendText(record, key);
    key->resize(static_cast<size_t>(t.key_length), static_cast<char>(t.fill));
    return;
  }
  Value v = t.key->Evaluate(record);
  switch (t.kind) {
    case KeyKind::kChar:
      key->append(v.text);
      break;
    case KeyKind::kDouble:
      PutDouble(key, v.type == ValueType::kDate ? JulianDay(v.text) : v.number);
      break;
    case KeyKind::kInt32: {
      // An I field holds 32 bits; anything else is held to them.
      const double n = std::isnan(v.number) ? 0 : std::clamp(v.number, -2147483648.0, 2147483647.0);
      uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(n)) ^ 0x80000000u;
      for (int i = 3; i >= 0; --i) key->push_back(static_cast<char>(bits >> (8 * i)));
      break;
    }
    case KeyKind::kBool:
      key->push_back(v.truth ? 'T' : 'F');
      break;
  }
  key->resize(static_cast<size_t>(t.key_length), static_cast<char>(t.fill));
}

Status Table::Rep::ComputeEntries(const TagState& t, std::vector<IndexEntry>* out) const {
  out->clear();
  uint32_t count = dbf->count();
  size_t rl = dbf->record_length();
  std::string chunk, key;
  for (uint32_t first = 1; first <= count; first += kReadChunk) {
    uint32_t n = std::min(kReadChunk, count - first + 1);
    Status s = dbf->ReadRange(first, n, &chunk);
    if (!s.ok()) return s;
    for (uint32_t i = 0; i < n; ++i) {
      std::string_view rec(chunk.data() + i * rl, rl);
      bool in;
      KeyFor(t, rec, &key, &in);
      if (in) out->push_back(IndexEntry{key, first + i});
    }
  }
  std::sort(out->begin(), out->end(), [](const IndexEntry& a, const IndexEntry& b) {
    return CompareEntry(a.key, a.rec, b.key, b.rec) < 0;
  });
  if (t.desc.unique) {
    auto end = std::unique(out->begin(), out->end(),
                           [](const IndexEntry& a, const IndexEntry& b) { return a.key == b.key; });
    out->erase(end, out->end());
  }
  return Status::Ok();
}

Status Table::Rep::FillMemory(TagState* t) const {
  t->memory = std::make_unique<MemIndex>(t->key_length);
  std::vector<IndexEntry> entries;
  Status s = ComputeEntries(*t, &entries);
  if (!s.ok()) return s;
  for (const IndexEntry& e : entries) {
    s = t->memory->Insert(e.key, e.rec);
    if (!s.ok()) return s;
  }
  t->order = t->memory.get();
  return Status::Ok();
}

Status Table::Rep::OpenIndex() {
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
  return Status::Ok();
}

std::vector<TagState> Table::Rep::TakeTemporaryTags() {
  std::vector<TagState> temps;
  for (TagState& t : tags) {
    if (t.temporary) temps.push_back(std::move(t));
  }
  tags.clear();
  return temps;
}

void Table::Rep::StoredTags(std::vector<TagDesc>* descs, std::vector<TagHeader>* headers) const {
  for (const TagState& t : tags) {
    if (t.temporary) continue;
    descs->push_back(t.desc);
    headers->push_back(t.header);
  }
}

std::vector<TagState> Table::Rep::PrepareStoredTags(const std::vector<TagDesc>& descs,
                                                    const std::vector<TagHeader>& headers) {
  std::vector<TagState> ready;
  for (size_t i = 0; i < descs.size(); ++i) {
    TagState t;
    t.desc = descs[i];
    t.desc.name = ToUpperAscii(t.desc.name);
    t.header = i < headers.size() ? headers[i] : HeaderFor(t.desc);
    t.header.key_length = 0;
    Status s = PrepareTag(&t, false);
    if (!s.ok() || !t.unusable.empty()) {
      if (!index_problem.empty()) index_problem += "; ";
      index_problem += "tag " + t.desc.name + " left out: " + (s.ok() ? t.unusable : s.message());
      index_incomplete = true;
      continue;
    }
    ready.push_back(std::move(t));
  }
  return ready;
}

Status Table::Rep::RebuildIndex(std::vector<TagDesc> descs, std::vector<TagHeader> headers) {
  cdx.reset();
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
    return dbf->SetTableFlags(dbf->table_flags() & ~kTableFlagIndex);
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
  if (!s.ok()) return s;
  index_pending = false;
  changes = 0;
  return dbf->SetTableFlags(dbf->table_flags() | kTableFlagIndex);
}

Status Table::Rep::RebuildInMemory(std::vector<TagDesc> descs, std::vector<TagHeader> headers) {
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

Status Table::Rep::BeginChange() {
  if (read_only()) return Status::NotSupported(path + " is open read-only");
  for (const TagState& t : tags) {
    if (!t.unusable.empty()) {
      return Status::NotSupported("tag " + t.desc.name + " cannot be kept current: " + t.unusable);
    }
  }
  if (cdx && !index_pending) {
    // From now until Flush the index file lags behind: say so in the table.
    Status s = dbf->SetTableFlags(dbf->table_flags() & ~kTableFlagIndex);
    if (!s.ok()) return s;
    index_pending = true;
  }
  return Status::Ok();
}

Status Table::Rep::EndChange() {
  ++changes;
  if (changes >= options.flush_every_changes) return Flush();
  if (cdx) return cdx->Trim();
  return Status::Ok();
}

Status Table::Rep::Flush() {
  changes = 0;
  if (read_only()) return Status::Ok();
  Status s = dbf->Sync();
  if (!s.ok()) return s;
  if (!cdx) return Status::Ok();
  if (index_pending) {
    s = cdx->Flush();
    if (!s.ok()) return s;
    s = dbf->SetTableFlags(dbf->table_flags() | kTableFlagIndex);
    if (!s.ok()) return s;
    index_pending = false;
  }
  return cdx->Trim();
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
  if (!read_only()) return RebuildAfterFailedUpdate(failure).ok();
  index_problem = "index damaged (" + failure.message() + "); read in memory";
  index_rebuilt = true;
  index_damaged = true;
  std::vector<TagDesc> descs;
  std::vector<TagHeader> headers;
  StoredTags(&descs, &headers);
  return RebuildInMemory(std::move(descs), std::move(headers)).ok();
}

Status Table::Rep::AppendRecord(std::string_view record, uint32_t* recno) {
  Status s = BeginChange();
  if (!s.ok()) return s;
  s = dbf->WriteNewRecord(record);
  if (!s.ok()) return s;
  uint32_t n = dbf->count() + 1;
  s = UpdateIndexes(n, {}, record);
  Status count = dbf->CommitAppend();
  if (!count.ok()) {
    // The record is taken back; the entries made for it go with a rebuild.
    Status rebuilt = RebuildAfterFailedUpdate(count);
    (void)rebuilt;  // the write's failure is the one to report
    return count;
  }
  ++data_generation;
  *recno = n;
  if (!s.ok()) {
    s = RebuildAfterFailedUpdate(s);
    if (!s.ok()) return s;
  }
  return EndChange();
}

// ---- Table ----------------------------------------------------------------

Table::Table(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}

Table::~Table() {
  // Close reports what the last flush fails; a table destroyed without it
  // leaves no one to tell, and the next Open rebuilds an index left stale.
  if (rep_ && rep_->dbf && !rep_->Flush().ok()) return;
}

Status Table::Create(const std::string& dbf_path, const std::vector<FieldDesc>& fields,
                     const std::vector<TagDesc>& tags, const Options& options,
                     std::unique_ptr<Table>* table) {
  Status s = DbfFile::ValidateFields(fields);
  if (!s.ok()) return s;
  if (tags.size() > kMaxTags) return Status::InvalidArgument("too many tags");
  // Check every tag against the schema before anything is written.
  {
    std::vector<FieldLayout> layout = LayoutOf(fields);
    for (size_t i = 0; i < tags.size(); ++i) {
      if (!(s = ValidateTag(tags[i])).ok()) return s;
      for (size_t j = 0; j < i; ++j) {
        if (EqualsIgnoreCase(tags[i].name, tags[j].name)) {
          return Status::InvalidArgument("tag name " + tags[i].name + " given twice");
        }
      }
      std::unique_ptr<Expression> e;
      if (!(s = Expression::Parse(tags[i].key_expr, layout, &e)).ok()) return s;
      if (e->type() == ValueType::kBool) {
        return Status::InvalidArgument("tag " + tags[i].name + ": logical key");
      }
      int k = e->type() == ValueType::kChar ? e->width() : 8;
      if (k < 1 || k > 240) {
        return Status::InvalidArgument("tag " + tags[i].name + ": key length " + std::to_string(k) +
                                       " is not 1-240");
      }
      if (!tags[i].for_expr.empty()) {
        if (!(s = Expression::Parse(tags[i].for_expr, layout, &e)).ok()) return s;
        if (e->type() != ValueType::kBool) {
          return Status::InvalidArgument("tag " + tags[i].name + ": FOR is not logical");
        }
      }
    }
  }
  auto rep = std::make_unique<Rep>();
  rep->options = options;
  rep->options.read_only = false;
  rep->path = dbf_path;
  bool exists = false;
  rep->index_path = FindIndexFile(dbf_path, &exists);
  s = DbfFile::Create(rep->env(), dbf_path, fields, !tags.empty(), &rep->dbf);
  if (!s.ok()) return s;
  if (!tags.empty()) {
    std::vector<TagHeader> headers;
    for (const TagDesc& t : tags) headers.push_back(HeaderFor(t));
    s = rep->RebuildIndex(tags, headers);
    if (s.ok() && rep->tags.size() != tags.size()) s = Status::InvalidArgument(rep->index_problem);
    if (!s.ok()) {
      rep->dbf.reset();
      Status removed = rep->env()->Remove(dbf_path);
      removed = rep->env()->Remove(rep->index_path);
      (void)removed;  // the table's failure is the one to report
      return s;
    }
    rep->index_problem.clear();
  } else if (exists) {
    Status removed = rep->env()->Remove(rep->index_path);
    (void)removed;  // a stale index of an earlier table; Open ignores it
  }
  table->reset(new Table(std::move(rep)));
  return Status::Ok();
}

Status Table::Open(const std::string& dbf_path, const Options& options,
                   std::unique_ptr<Table>* table) {
  auto rep = std::make_unique<Rep>();
  rep->options = options;
  rep->path = dbf_path;
  Status s = DbfFile::Open(rep->env(), dbf_path, options.read_only, &rep->dbf);
  if (!s.ok()) return s;
  if (!options.read_only) {
    // A writer killed mid-append leaves bytes after the counted records,
    // which readers that go by the file's length show as a record.
    s = rep->dbf->TrimAfterRecords();
    if (!s.ok()) return s;
  }
  bool exists = false;
  rep->index_path = FindIndexFile(dbf_path, &exists);
  bool flagged = (rep->dbf->table_flags() & kTableFlagIndex) != 0;
  bool rebuild = false;
  std::vector<TagDesc> descs;
  std::vector<TagHeader> headers;
  if (exists) {
    s = rep->OpenIndex();
    if (s.ok() && !flagged) {
      rep->index_problem = "the index was not marked current (changes after its last write)";
      rebuild = true;
      rep->StoredTags(&descs, &headers);
    } else if (!s.ok()) {
      rep->index_problem = s.message();
      rep->index_damaged = true;
      rebuild = true;
      // Whatever tag headers still read give their tags back.
      std::vector<std::string> names;
      CdxIndex::ReadTagHeaders(rep->index_path, &names, &headers, rep->env());
      for (size_t i = 0; i < names.size(); ++i) descs.push_back(DescOf(names[i], headers[i]));
    }
  } else if (flagged || !options.tags_if_missing.empty()) {
    rep->index_problem = "the production index is missing";
    rep->index_damaged = true;
    rebuild = true;
  }
  if (rebuild) {
    // Known tags the index lacks (all of them when it is missing).
    for (const TagDesc& known : options.tags_if_missing) {
      bool have = false;
      for (const TagDesc& d : descs) have = have || EqualsIgnoreCase(d.name, known.name);
      if (!have) descs.push_back(known);
    }
    if (descs.empty() && flagged) {
      rep->index_problem += "; its tags are not known, so the table is used without an index";
      rep->index_incomplete = true;
    }
    s = options.read_only ? rep->RebuildInMemory(descs, headers)
                          : rep->RebuildIndex(descs, headers);
    if (!s.ok()) return s;
    rep->index_rebuilt = !descs.empty();
  }
  table->reset(new Table(std::move(rep)));
  return Status::Ok();
}

Status Table::ReadFields(const std::string& dbf_path, std::vector<FieldDesc>* fields) {
  std::unique_ptr<DbfFile> dbf;
  Status s = DbfFile::Open(platform::Env::Default(), dbf_path, true, &dbf);
  if (!s.ok()) return s;
  fields->clear();
  for (const FieldLayout& f : dbf->fields()) fields->push_back(f.desc);
  return Status::Ok();
}

Status Table::Flush() { return rep_->Flush(); }
const std::string& Table::path() const { return rep_->path; }
const std::string& Table::index_path() const {
  static const std::string kNone;
  return rep_->cdx ? rep_->index_path : kNone;
}
bool Table::read_only() const { return rep_->read_only(); }
bool Table::index_rebuilt() const { return rep_->index_rebuilt; }
bool Table::index_damaged() const { return rep_->index_damaged; }
bool Table::index_incomplete() const { return rep_->index_incomplete; }
const std::string& Table::index_problem() const { return rep_->index_problem; }
uint8_t Table::version() const { return rep_->dbf->version(); }
int Table::field_count() const { return static_cast<int>(rep_->dbf->fields().size()); }
const FieldDesc& Table::field(int index) const {
  return rep_->dbf->fields()[static_cast<size_t>(index)].desc;
}
int Table::FieldIndex(std::string_view name) const {
  const auto& f = rep_->dbf->fields();
  for (size_t i = 0; i < f.size(); ++i) {
    if (EqualsIgnoreCase(f[i].desc.name, name)) return static_cast<int>(i);
  }
  return -1;
}
int Table::tag_count() const { return static_cast<int>(rep_->tags.size()); }
const TagDesc& Table::tag(int index) const { return rep_->tags[static_cast<size_t>(index)].desc; }
int Table::TagIndex(std::string_view name) const {
  for (size_t i = 0; i < rep_->tags.size(); ++i) {
    if (EqualsIgnoreCase(rep_->tags[i].desc.name, name)) return static_cast<int>(i);
  }
  return -1;
}
int Table::TagKeyLength(int index) const {
  return rep_->tags[static_cast<size_t>(index)].key_length;
}
uint32_t Table::RecordCount() const { return rep_->dbf->count(); }

Status Table::Reindex() {
  if (rep_->read_only()) return Status::NotSupported(rep_->path + " is open read-only");
  for (const TagState& t : rep_->tags) {
    // Rebuilt without it, the tag would be lost: the index stays as it is.
    if (!t.temporary && !t.unusable.empty()) {
      return Status::NotSupported("tag " + t.desc.name + " cannot be rebuilt: " + t.unusable);
    }
  }
  std::vector<TagDesc> descs;
  std::vector<TagHeader> headers;
  rep_->StoredTags(&descs, &headers);
  if (descs.empty() && !rep_->cdx) return Status::Ok();
  Status s = rep_->RebuildIndex(descs, headers);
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
  st = r.Flush();
  if (!st.ok()) return kPackError;
  std::vector<TagDesc> descs;
  std::vector<TagHeader> headers;
  for (const TagState& t : r.tags) {
    if (t.temporary) continue;
    if (!t.unusable.empty()) {
      st = Status::NotSupported("tag " + t.desc.name + " cannot be rebuilt: " + t.unusable);
      return kPackError;
    }
    descs.push_back(t.desc);
    headers.push_back(t.header);
  }
  std::string temp = r.path + ".pack";
  uint32_t kept = 0;
  st = r.dbf->WriteCompacted(
      temp, [](std::string_view rec) { return rec.empty() || rec[0] != kDeletedMark; }, &kept);
  if (!st.ok()) return kPackError;
  // The compacted copy is complete and synced; it replaces the table, whose
  // index flag stays clear until the new index is in place.
  r.cdx.reset();
  st = r.env()->Rename(temp, r.path);
  if (!st.ok()) {
    Status removed = r.env()->Remove(temp);
    (void)removed;  // the rename's failure is the one to report
    return kPackError;
  }
  std::unique_ptr<DbfFile> reopened;
  st = DbfFile::Open(r.env(), r.path, false, &reopened);
  if (!st.ok()) return st.code() == Status::Code::kBusy ? kPackLockFailure : kPackError;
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
  r.dbf = std::move(reopened);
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
    return kPackOk;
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
  return kPackOk;
}

Status Table::Check(std::vector<std::string>* problems) {
  Rep& r = *rep_;
  const size_t kMax = 200;
  size_t start = problems->size();
  auto report = [&](const std::string& what) {
    if (problems->size() - start < kMax) problems->push_back(what);
  };
  if (r.read_only() && r.index_rebuilt && (r.dbf->table_flags() & kTableFlagIndex) != 0) {
    report("index file: " + r.index_problem);
  } else if (r.read_only() && r.index_rebuilt) {
    report("index file: " + r.index_problem);
  }
  for (TagState& t : r.tags) {
    std::string name = "tag " + t.desc.name + ": ";
    if (!t.unusable.empty()) {
      report(name + "not checked: " + t.unusable);
      continue;
    }
    std::vector<IndexEntry> want, have;
    Status s = r.ComputeEntries(t, &want);
    if (!s.ok()) return s;
    if (auto* cdx_tag = dynamic_cast<CdxTag*>(t.order)) {
      std::vector<std::string> shape;
      cdx_tag->CheckStructure(&shape);
      for (const std::string& p : shape) report(name + p);
      s = cdx_tag->Walk(&have);
      if (!s.ok()) {
        report(name + s.ToString());
        continue;
      }
    } else {
      IndexEntry e;
      bool found = false;
      IndexHint hint;
      s = t.order->Seek("", 0, &e, &found, &hint);
      while (s.ok() && found) {
        have.push_back(e);
        IndexEntry next;
        s = t.order->Step(e, true, &next, &found, &hint);
        e = next;
      }
    }
    size_t i = 0, j = 0;
    size_t diffs = 0;
    while ((i < want.size() || j < have.size()) && diffs < 20) {
      int c = i == want.size()   ? 1
              : j == have.size() ? -1
                                 : CompareEntry(want[i].key, want[i].rec, have[j].key, have[j].rec);
      if (c == 0) {
        ++i;
        ++j;
        continue;
      }
      ++diffs;
      if (c < 0) {
        report(name + "record " + std::to_string(want[i].rec) + " is missing (key \"" +
               want[i].key + "\")");
        ++i;
      } else {
        report(name + "holds record " + std::to_string(have[j].rec) + " with key \"" + have[j].key +
               "\" that the table does not give");
        ++j;
      }
    }
    if (diffs == 0) {
      for (size_t k = 1; k < have.size(); ++k) {
        if (CompareEntry(have[k - 1].key, have[k - 1].rec, have[k].key, have[k].rec) >= 0) {
          report(name + "entries out of order");
          break;
        }
      }
    }
  }
  if (r.cdx) {
    Status trimmed = r.cdx->Trim();
    if (!trimmed.ok()) return trimmed;
  }
  if (problems->size() > start) {
    return Status::Corruption(std::to_string(problems->size() - start) + " problem(s)");
  }
  return Status::Ok();
}

Status Table::AddTempTag(const TagDesc& tag) {
  Status s = ValidateTag(tag);
  if (!s.ok()) return s;
  if (TagIndex(tag.name) >= 0) return Status::InvalidArgument("tag " + tag.name + " exists");
  TagState t;
  t.desc = tag;
  t.desc.name = ToUpperAscii(tag.name);
  t.temporary = true;
  t.header = HeaderFor(t.desc);
  s = rep_->PrepareTag(&t, true);
  if (!s.ok()) return s;
  s = rep_->FillMemory(&t);
  if (!s.ok()) return s;
  rep_->tags.push_back(std::move(t));
  return Status::Ok();
}

Status Table::DropTempTag(std::string_view name) {
  int i = TagIndex(name);
  if (i < 0 || !rep_->tags[static_cast<size_t>(i)].temporary) {
    return Status::NotFound("no temporary tag " + std::string(name));
  }
  rep_->tags.erase(rep_->tags.begin() + i);
  return Status::Ok();
}

}  // namespace vabix::xbase
