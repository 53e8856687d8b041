// Opening and creating a table, what it says about itself, and its
// temporary tags.
#include "xbase/table.h"

#include <dirent.h>

#include <algorithm>

#include "base/strings.h"
#include "platform/env.h"
#include "xbase/table_rep.h"

namespace vabix::xbase {

namespace {
// Checked by Create alone, before anything is written; AddTempTag does not look at it.
inline constexpr size_t kMaxTags = 36;
}  // namespace

// "/d/cust.dbf" gives "/d", "/cust.dbf" gives "/" (a slash at 0 keeps its one character), and a
// bare "cust.dbf" gives ".".
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Finds the index beside the table whatever the case of its name: for "/d/Cust.DBF" the first
// entry of /d equal to "Cust.cdx" ignoring case is returned as the disk spells it. Without a match
// the result is the name to create, with `*exists` false.
std::string FindIndexFile(const std::string& dbf_path, bool* exists) {
  size_t slash = dbf_path.rfind('/');
  size_t dot = dbf_path.rfind('.');
  // A dot counts as the start of an extension only after the last slash, so "/data.v1/cust" keeps
  // its whole name as the base.
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? dbf_path.substr(0, dot)
                         : dbf_path;
  std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                        ? dbf_path.substr(dot)
                        : "";
  // The case of the extension picks that of a new index: ".dbf" leads to ".cdx", while ".DBF",
  // ".Dbf" or no extension leads to ".CDX".
  bool lower = !ext.empty() && ext == ToLowerAscii(ext);
  std::string wanted = (slash == std::string::npos ? base : base.substr(slash + 1)) + ".cdx";
  *exists = false;
  std::string dir = DirOf(dbf_path);
  // A directory that cannot be opened ends like one without a match: the default name, `*exists`
  // false.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (EqualsIgnoreCase(e->d_name, wanted)) {
        // Built from the caller's own prefix and not from `dir`, so a bare "cust.dbf" yields
        // "CUST.CDX" without "./". The name is copied before closedir, which ends the life of the
        // entry `e` points to.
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

namespace {

std::vector<FieldLayout> LayoutOf(const std::vector<FieldDesc>& fields) {
  std::vector<FieldLayout> out;
  // Byte 0 of a record is its deletion mark, so fields start at 1: widths 10 and 8 give offsets 1
  // and 11.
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

}  // namespace

Table::Table(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}

Table::~Table() {
  if (!rep_ || !rep_->dbf) return;
  // Close reports what the last flush fails; a table destroyed without it
  // leaves no one to tell, and the next Open rebuilds an index left stale.
  if (rep_->batch_depth > 0) {
    // However deep the batches are nested, the one EndBatch below must be the outermost, so the
    // depth is cut to one first.
    rep_->batch_depth = 1;
    if (!rep_->EndBatch().ok()) rep_->index_problem = "the last batch was not written whole";
  }
  // A background sync's failure no one took in is no reason to skip the
  // last sync.
  rep_->CollectSync(true);
  // Taken into a variable ahead of the test below, so that a failed background sync still lets
  // Flush run. SettleFlag, last in that test, runs only when both the sync and the flush
  // succeeded.
  const bool sync_failed = !rep_->TakeSyncFailure().ok();
  if (!rep_->Flush().ok() || sync_failed || !rep_->SettleFlag().ok()) {
    rep_->index_problem = "the last flush failed";
  }
  // Last, so that other copies stay out until the flush is over.
  rep_->ReleaseLock();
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
      // Compares with the earlier tags only, which meets each pair once; names differing only in
      // case are the same tag.
      for (size_t j = 0; j < i; ++j) {
        if (EqualsIgnoreCase(tags[i].name, tags[j].name)) {
          return Status::InvalidArgument("tag name " + tags[i].name + " given twice");
        }
      }
      // A trial state, dropped after the check: only PrepareTag's verdict on the tag against these
      // fields matters here.
      TagState t;
      t.desc = tags[i];
      t.header = HeaderFor(tags[i]);
      if (!(s = PrepareTag(&t, true, layout)).ok()) return s;
    }
  }
  auto rep = std::make_unique<Rep>();
  rep->options = options;
  // Creating writes the table, so a read_only in the caller's options is overridden.
  rep->options.read_only = false;
  rep->path = dbf_path;
  rep->boot_mark = BootMarkOf(rep->env()->BootId());
  bool exists = false;
  rep->index_path = FindIndexFile(dbf_path, &exists);
  s = DbfFile::Create(rep->env(), dbf_path, fields, !tags.empty(), &rep->dbf);
  if (!s.ok()) return s;
  rep->held = Rep::Held::kExclusive;
  rep->BoundRecordCache();
  if (!tags.empty()) {
    std::vector<TagHeader> headers;
    for (const TagDesc& t : tags) headers.push_back(HeaderFor(t));
    s = rep->RebuildIndex(tags, headers);
    // A rebuild may return Ok with fewer tags than asked, the reason left in index_problem. Create
    // takes that as a failure, since the caller would otherwise get a table without a tag it
    // named.
    if (s.ok() && rep->tags.size() != tags.size()) s = Status::InvalidArgument(rep->index_problem);
    if (!s.ok()) {
      // The table's file object goes before the files are removed, and both files go, so a failed
      // Create leaves no half-made table behind.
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
  // Read before the lock is given up below, so that no other copy's change can come between the
  // index just built and the counter remembered for it.
  if (rep->cdx && !(s = rep->cdx->ReadCounter(&rep->seen_counter)).ok()) return s;
  rep->ResetLag();
  if (rep->shared()) rep->ReleaseLock();
  table->reset(new Table(std::move(rep)));
  return Status::Ok();
}

Status Table::Open(const std::string& dbf_path, const Options& options,
                   std::unique_ptr<Table>* table) {
  auto rep = std::make_unique<Rep>();
  rep->options = options;
  rep->path = dbf_path;
  rep->boot_mark = BootMarkOf(rep->env()->BootId());
  Status s = DbfFile::Open(rep->env(), dbf_path, options.read_only, &rep->dbf);
  if (!s.ok()) return s;
  rep->BoundRecordCache();
  // Another copy may be in the middle of a change: the checks and repairs
  // below see the table between changes.
  s = rep->LockCurrentFile(!options.read_only);
  if (!s.ok()) return s;
  // The header was first read before the lock was held, and another copy may have appended since;
  // what follows relies on the record count as it is under the lock.
  s = rep->dbf->ReloadHeader();
  if (s.ok() && !options.read_only) {
    // A writer killed mid-append leaves bytes after the counted records,
    // which readers that go by the file's length show as a record.
    s = rep->dbf->TrimAfterRecords();
    if (s.ok()) s = rep->RemoveLeftovers();
  }
  // Runs for a read-only table too, which skips only the repairs above.
  if (s.ok()) s = rep->LoadIndex(true);
  if (!s.ok()) return s;
  // A table that is not shared keeps its lock until it is destroyed.
  if (rep->shared()) rep->ReleaseLock();
  table->reset(new Table(std::move(rep)));
  return Status::Ok();
}

// Reads the schema alone, with no table lock and no index; `fields` is left as it was when the
// file cannot be opened.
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
  // The function returns a reference, so the empty answer needs an object that outlives the call.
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
// `index` is not checked: it must be from 0 to field_count() - 1.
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
// Temporary tags are counted too, after those they were added behind.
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
uint32_t Table::RecordCount() const {
  // A check that fails leaves the count this copy knew; the next read or
  // change reports the failure.
  if (!rep_->Validate(true).ok()) return rep_->dbf->count();
  return rep_->dbf->count();
}

Status Table::AddTempTag(const TagDesc& tag) { return AddTempTag(tag, nullptr); }

Status Table::AddTempTag(const TagDesc& tag, const RecordVisitor& visit) {
  Status s = ValidateTag(tag);
  if (!s.ok()) return s;
  // Looks at permanent and temporary tags alike, ignoring case, so a name finds one tag at most.
  if (TagIndex(tag.name) >= 0) return Status::InvalidArgument("tag " + tag.name + " exists");
  TagState t;
  t.desc = tag;
  t.desc.name = ToUpperAscii(tag.name);
  t.temporary = true;
  t.header = HeaderFor(t.desc);
  s = rep_->PrepareTag(&t, true);
  if (!s.ok()) return s;
  // Filled from one state of the table, and kept current by later
  // refreshes.
  s = rep_->BeginBatch();
  if (!s.ok()) return s;
  s = rep_->FillMemory(&t, visit ? &visit : nullptr);
  // Added only once filled, so a failed fill leaves the list of tags as it was.
  if (s.ok()) rep_->tags.push_back(std::move(t));
  // Ends the batch even after a failed fill, to match BeginBatch; the fill's error is then the one
  // returned.
  Status ended = rep_->EndBatch();
  return s.ok() ? ended : s;
}

Status Table::DropTempTag(std::string_view name) {
  int i = TagIndex(name);
  if (i < 0 || !rep_->tags[static_cast<size_t>(i)].temporary) {
    return Status::NotFound("no temporary tag " + std::string(name));
  }
  // Later tags move down by one, so tag numbers got from TagIndex before this call may now name
  // another tag.
  rep_->tags.erase(rep_->tags.begin() + i);
  return Status::Ok();
}

Status Table::TagRecordNumbers(std::string_view name, std::vector<uint32_t>* out) {
  const int i = TagIndex(name);
  if (i < 0) return Status::NotFound("no tag named " + std::string(name));
  const TagState& t = rep_->tags[static_cast<size_t>(i)];
  if (t.order == nullptr) return Status::NotFound("tag " + t.desc.name + " cannot be walked");
  // `out` may already hold numbers of the caller's. Only those from `first` on are checked, and a
  // bad one cuts the list back to here: with 3 on entry and 100 records, a 0 or a 101 leaves the
  // 3.
  const size_t first = out->size();
  Status s = t.order->AppendRecordNumbers(out);
  if (!s.ok()) return s;
  const uint32_t count = rep_->dbf->count();
  for (size_t k = first; k < out->size(); ++k) {
    const uint32_t rec = (*out)[k];
    if (rec == 0 || rec > count) {
      out->resize(first);
      return Status::Corruption("tag " + t.desc.name + " names record " + std::to_string(rec) +
                                ", which the table does not have");
    }
  }
  return Status::Ok();
}

// Counted from the start of the record, deletion mark included, so the first field is at 1.
int Table::FieldOffset(int index) const {
  return rep_->dbf->fields()[static_cast<size_t>(index)].offset;
}

}  // namespace vabix::xbase
