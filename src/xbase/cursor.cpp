#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "base/strings.h"
#include "xbase/table.h"
#include "xbase/table_rep.h"

namespace vabix::xbase {

class Cursor::Rep {
 public:
  explicit Rep(Table::Rep* t) : table(t) {}

  Table::Rep* table;
  int tag = -1;
  std::string tag_name;
  uint32_t recno = 0;  // 0: not on a record
  bool eof = false;
  bool bof = false;
  IndexEntry entry;  // the position in the selected tag
  IndexHint hint;
  bool appending = false;
  std::string append_buf;
  mutable std::string buf;
  mutable uint32_t buf_rec = 0;
  mutable uint64_t buf_generation = 0;
  mutable Status status;
  // The table's epoch the hint belongs to, and its replacements when the
  // cursor was positioned (a record number from before another copy's
  // pack names another record).
  uint64_t hint_epoch = 0;
  uint64_t position_replacements = 0;

  // The position before a move, put back when the move is done again on a
  // refreshed table. Reused, so that a step allocates nothing.
  struct Saved {
    uint32_t recno = 0;
    bool eof = false, bof = false;
    IndexEntry entry;
  } saved;

  // Runs a move or seek so that it reads one state of the table (see
  // Table::BeginBatch); `walk_start` for moves that begin a walk.
  template <typename Move>
  auto Guarded(bool walk_start, const Move& move) -> decltype(move()) {
    using R = decltype(move());
    R result = R::kError;
    saved.recno = recno;
    saved.eof = eof;
    saved.bof = bof;
    saved.entry.key.assign(entry.key);
    saved.entry.rec = entry.rec;
    bool first = true;
    Status s = table->Consistent(walk_start, [&] {
      if (!first) {
        recno = saved.recno;
        eof = saved.eof;
        bof = saved.bof;
        entry.key.assign(saved.entry.key);
        entry.rec = saved.entry.rec;
      }
      first = false;
      if (hint_epoch != table->epoch) {
        hint = IndexHint();
        hint_epoch = table->epoch;
      }
      result = move();
      return result == R::kError ? status : Status::Ok();
    });
    if (!s.ok()) {
      status = s;
      return R::kError;
    }
    return result;
  }

  // Runs a change in a batch of its own unless one is open: under the lock,
  // on the record as the file holds it now.
  template <typename Change>
  Status Changing(const Change& change) {
    Status s = table->BeginBatch();
    if (!s.ok()) return status = s;
    if (!appending && position_replacements != table->replacements) {
      s = Status::NotFound(table->path +
                           ": another copy packed the table since the cursor was positioned");
    } else {
      s = change();
    }
    Status ended = table->EndBatch();
    if (s.ok()) s = ended;
    if (!s.ok()) status = s;
    return s;
  }

  TagState* Tag() {
    if (tag < 0) return nullptr;
    auto& tags = table->tags;
    if (static_cast<size_t>(tag) < tags.size() &&
        tags[static_cast<size_t>(tag)].desc.name == tag_name) {
      return &tags[static_cast<size_t>(tag)];
    }
    for (size_t i = 0; i < tags.size(); ++i) {
      if (tags[i].desc.name == tag_name) {
        tag = static_cast<int>(i);
        return &tags[i];
      }
    }
    return nullptr;
  }

  // The current record's bytes (read again when any record was written).
  const std::string* Record() const {
    if (appending) return &append_buf;
    if (recno == 0) {
      status = Status::InvalidArgument("the cursor is not on a record");
      return nullptr;
    }
    if (buf_rec != recno || buf_generation != table->data_generation || buf.empty()) {
      Status s = table->Consistent(false, [&] { return table->dbf->Read(recno, &buf); });
      if (!s.ok()) {
        status = s;
        buf.clear();
        buf_rec = 0;
        return nullptr;
      }
      buf_rec = recno;
      buf_generation = table->data_generation;
    }
    return &buf;
  }

  MoveResult Land(uint32_t rec) {
    recno = rec;
    position_replacements = table->replacements;
    eof = bof = false;
    return MoveResult::kOk;
  }
  MoveResult AtEof() {
    recno = 0;
    eof = true;
    bof = false;
    return MoveResult::kEof;
  }
  MoveResult AtBof() {
    recno = 0;
    bof = true;
    eof = false;
    return MoveResult::kBof;
  }
  MoveResult Fail(const Status& s) {
    status = s;
    return MoveResult::kError;
  }
  // Trimming the node cache writes pages out; a failure is the cursor's.
  void Finish() {
    Status trimmed = table->TrimCaches();
    if (!trimmed.ok()) status = trimmed;
  }

  // Runs `op` on the selected tag's order. Damage met in a stored tag is
  // mended once (the index is rebuilt from the table) and `op` runs again
  // on the rebuilt tag.
  // `op` gives whether it found an entry and which: an entry naming a
  // record the table does not have is damage too.
  template <typename Op>
  Status OnTag(const Op& op) {
    TagState* t = Tag();
    if (!t) return Status::NotFound("the selected tag is gone");
    Status s = Checked(op, t);
    if (s.ok() || !t->stored || !table->RecoverFromDamage(s)) return s;
    hint = IndexHint();
    t = Tag();
    if (!t) return Status::NotFound("the selected tag is gone");
    return Checked(op, t);
  }
  template <typename Op>
  Status Checked(const Op& op, TagState* t) {
    const IndexEntry* found = nullptr;
    Status s = op(t->order, &found);
    if (s.ok() && found && (found->rec == 0 || found->rec > table->dbf->count())) {
      return Status::Corruption("tag " + t->desc.name + " names record " +
                                std::to_string(found->rec) + ", which the table does not have");
    }
    return s;
  }

  // Puts the `width` bytes `fill` writes at `offset` of the record: into
  // the new record in place while appending, else into the table (and its
  // tags) at once.
  template <typename Fill>
  Status PutWith(size_t offset, size_t width, const Fill& fill) {
    if (appending) {
      // (The record began before the table was replaced by one of another
      // layout: nothing is written beyond it.)
      if (offset + width > append_buf.size()) {
        return status = Status::InvalidArgument("the field is beyond the new record");
      }
      fill(append_buf.data() + offset);
      return Status::Ok();
    }
    value.resize(width);
    fill(value.data());
    return Put(offset, value);
  }

  // Puts `width` bytes at `offset` of the record: into the new record
  // while appending, else into the table (and its tags) at once.
  Status Put(size_t offset, std::string_view bytes) {
    if (appending) {
      append_buf.replace(offset, bytes.size(), bytes);
      return Status::Ok();
    }
    return Changing([&] {
      const std::string* cur = Record();
      if (!cur) return status;
      if (std::string_view(*cur).substr(offset, bytes.size()) == bytes) return Status::Ok();
      before = *cur;
      after = before;
      after.replace(offset, bytes.size(), bytes);
      return table->WriteRecord(recno, before, after);
    });
  }

  Status Modify(const std::function<void(std::string*)>& change) {
    if (appending) {
      change(&append_buf);
      return Status::Ok();
    }
    return Changing([&] {
      const std::string* cur = Record();
      if (!cur) return status;
      before = *cur;
      after = before;
      change(&after);
      if (after == before) return Status::Ok();
      return table->WriteRecord(recno, before, after);
    });
  }
  // Reused by Put and Modify.
  std::string before, after, value;

  const FieldLayout* Field(int i) const {
    const auto& f = table->dbf->fields();
    if (i < 0 || static_cast<size_t>(i) >= f.size()) [[unlikely]] {
      return NoField(i);
    }
    return &f[static_cast<size_t>(i)];
  }
  // Field's refusal, out of the way of the many calls that find one.
  [[gnu::noinline, gnu::cold]] const FieldLayout* NoField(int i) const {
    status = Status::InvalidArgument("no field " + std::to_string(i));
    return nullptr;
  }
  int FieldByName(std::string_view name) const {
    const auto& f = table->dbf->fields();
    for (size_t i = 0; i < f.size(); ++i) {
      if (EqualsIgnoreCase(f[i].desc.name, name)) return static_cast<int>(i);
    }
    status = Status::InvalidArgument("no field named " + std::string(name));
    return -1;
  }
};

std::unique_ptr<Cursor> Table::NewCursor() {
  return std::unique_ptr<Cursor>(new Cursor(std::make_unique<Cursor::Rep>(rep_.get())));
}

Cursor::Cursor(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
Cursor::~Cursor() = default;

Status Cursor::SelectTag(std::string_view name) {
  if (name.empty()) {
    SelectRecordOrder();
    return Status::Ok();
  }
  auto& tags = rep_->table->tags;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (EqualsIgnoreCase(tags[i].desc.name, name)) {
      rep_->tag = static_cast<int>(i);
      rep_->tag_name = tags[i].desc.name;
      rep_->hint = IndexHint();
      if (rep_->recno != 0 && !rep_->appending) {
        // (Reading the record may refresh the table, which replaces the
        // tags: the tag is looked up again after it.)
        const std::string* rec = rep_->Record();
        TagState* t = rep_->Tag();
        if (rec && t) {
          bool in;
          rep_->table->KeyFor(*t, *rec, &rep_->entry.key, &in);
          rep_->entry.rec = rep_->recno;
        }
      }
      return Status::Ok();
    }
  }
  return rep_->status = Status::NotFound("no tag named " + std::string(name));
}

void Cursor::SelectRecordOrder() {
  rep_->tag = -1;
  rep_->tag_name.clear();
}

int Cursor::selected_tag() const { return rep_->Tag() ? rep_->tag : -1; }

MoveResult Cursor::TopNow() {
  Rep& r = *rep_;
  r.appending = false;
  if (r.tag < 0) return r.table->dbf->count() ? r.Land(1) : r.AtEof();
  bool found = false;
  Status s = r.OnTag([&](OrderIndex* order, const IndexEntry** got) {
    Status st = order->Seek("", 0, &r.entry, &found, &r.hint);
    *got = found ? &r.entry : nullptr;
    return st;
  });
  r.Finish();
  if (!s.ok()) return r.Fail(s);
  return found ? r.Land(r.entry.rec) : r.AtEof();
}

MoveResult Cursor::BottomNow() {
  Rep& r = *rep_;
  r.appending = false;
  if (r.tag < 0) {
    uint32_t n = r.table->dbf->count();
    return n ? r.Land(n) : r.AtEof();
  }
  bool found = false;
  Status s = r.OnTag([&](OrderIndex* order, const IndexEntry** got) {
    Status st = order->Last(&r.entry, &found, &r.hint);
    *got = found ? &r.entry : nullptr;
    return st;
  });
  r.Finish();
  if (!s.ok()) return r.Fail(s);
  return found ? r.Land(r.entry.rec) : r.AtEof();
}

MoveResult Cursor::SkipNow(long n) {
  Rep& r = *rep_;
  r.appending = false;
  if (r.recno == 0) {
    // From beyond either end, a step back in (or forward from the start).
    if (r.eof && n < 0) {
      MoveResult m = BottomNow();
      return m == MoveResult::kOk ? SkipNow(n + 1) : m;
    }
    if (r.bof && n > 0) {
      MoveResult m = TopNow();
      return m == MoveResult::kOk ? SkipNow(n - 1) : m;
    }
    if (n == 0) return r.eof ? MoveResult::kEof : r.bof ? MoveResult::kBof : MoveResult::kOk;
    return r.Fail(Status::InvalidArgument("the cursor is not on a record"));
  }
  if (r.tag < 0) {
    // recno is below 2^32: a move beyond that much either way is an end.
    const long bound = 1L << 33;
    long target = static_cast<long>(r.recno) + std::clamp(n, -bound, bound);
    if (target < 1) return r.AtBof();
    if (target > static_cast<long>(r.table->dbf->count())) return r.AtEof();
    return r.Land(static_cast<uint32_t>(target));
  }
  if (!r.Tag()) return r.Fail(Status::NotFound("the selected tag is gone"));
  bool forward = n >= 0;
  unsigned long steps =
      forward ? static_cast<unsigned long>(n) : 0UL - static_cast<unsigned long>(n);
  for (unsigned long i = 0; i < steps; ++i) {
    IndexEntry next;
    bool found = false;
    Status s = r.OnTag([&](OrderIndex* order, const IndexEntry** got) {
      Status st = order->Step(r.entry, forward, &next, &found, &r.hint);
      *got = found ? &next : nullptr;
      return st;
    });
    if (!s.ok()) {
      r.Finish();
      return r.Fail(s);
    }
    if (!found) {
      r.Finish();
      return forward ? r.AtEof() : r.AtBof();
    }
    r.entry = std::move(next);
  }
  r.Finish();
  return r.Land(r.entry.rec);
}

MoveResult Cursor::GoNow(uint32_t recno) {
  Rep& r = *rep_;
  r.appending = false;
  if (recno < 1 || recno > r.table->dbf->count()) {
    return r.Fail(Status::InvalidArgument("no record " + std::to_string(recno)));
  }
  r.Land(recno);
  if (r.tag >= 0) {
    // The record first: reading it may refresh the table, which replaces
    // the tags.
    const std::string* rec = r.Record();
    if (!rec) return MoveResult::kError;
    TagState* t = r.Tag();
    if (!t) return r.Fail(Status::NotFound("the selected tag is gone"));
    bool in;
    r.table->KeyFor(*t, *rec, &r.entry.key, &in);
    r.entry.rec = recno;
    r.hint = IndexHint();
  }
  return MoveResult::kOk;
}

SeekResult Cursor::SeekNow(std::string_view key) {
  Rep& r = *rep_;
  r.appending = false;
  TagState* t = r.Tag();
  if (!t) {
    r.status = Status::InvalidArgument("seek needs a selected tag");
    return SeekResult::kError;
  }
  size_t k = static_cast<size_t>(t->key_length);
  if (key.size() > k) key = key.substr(0, k);
  bool found = false;
  Status s = r.OnTag([&](OrderIndex* order, const IndexEntry** got) {
    Status st = order->Seek(key, 0, &r.entry, &found, &r.hint);
    *got = found ? &r.entry : nullptr;
    return st;
  });
  // A seek is mostly followed by a look at the record: its bytes come from
  // memory while the seek finishes.
  if (s.ok() && found) r.table->dbf->Prefetch(r.entry.rec);
  r.Finish();
  if (!s.ok()) {
    r.status = s;
    return SeekResult::kError;
  }
  if (!found) {
    r.AtEof();
    return SeekResult::kEof;
  }
  r.Land(r.entry.rec);
  return r.entry.key.compare(0, key.size(), key) == 0 ? SeekResult::kFound : SeekResult::kAfter;
}

MoveResult Cursor::Top() {
  return rep_->Guarded(true, [this] { return TopNow(); });
}
MoveResult Cursor::Bottom() {
  return rep_->Guarded(true, [this] { return BottomNow(); });
}
MoveResult Cursor::Skip(long n) {
  return rep_->Guarded(false, [this, n] { return SkipNow(n); });
}
MoveResult Cursor::Go(uint32_t recno) {
  return rep_->Guarded(true, [this, recno] { return GoNow(recno); });
}
SeekResult Cursor::Seek(std::string_view key) {
  return rep_->Guarded(true, [this, key] { return SeekNow(key); });
}

uint32_t Cursor::RecNo() const { return rep_->appending ? 0 : rep_->recno; }
bool Cursor::Eof() const { return rep_->eof; }
bool Cursor::Bof() const { return rep_->bof; }
const Status& Cursor::status() const { return rep_->status; }

std::string_view Cursor::FieldRaw(int field) const {
  const FieldLayout* f = rep_->Field(field);
  const std::string* rec = rep_->Record();
  if (!f || !rec) return {};
  return std::string_view(*rec).substr(static_cast<size_t>(f->offset),
                                       static_cast<size_t>(f->desc.width));
}

std::string Cursor::FieldText(int field) const {
  const FieldLayout* f = rep_->Field(field);
  std::string_view raw = FieldRaw(field);
  if (!f) return {};
  if (f->desc.type == 'I' || f->desc.type == 'Y' || f->desc.type == 'B') {
    char text[64];
    int decimals = f->desc.type == 'I' ? 0 : f->desc.type == 'Y' ? 4 : f->desc.decimals;
    std::snprintf(text, sizeof text, "%.*f", decimals, FieldNumber(*f, raw));
    return text;
  }
  size_t n = raw.size();
  while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == '\0')) --n;
  return std::string(raw.substr(0, n));
}

long Cursor::FieldLong(int field) const {
  const FieldLayout* f = rep_->Field(field);
  if (!f) return 0;
  // A foreign file may hold any text ("1e999", "nan"): what no long holds
  // reads as the nearest long, and not-a-number as 0.
  const double v = FieldNumber(*f, FieldRaw(field));
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return std::numeric_limits<long>::max();
  if (v < -kLimit) return std::numeric_limits<long>::min();
  return static_cast<long>(v);
}

double Cursor::FieldDouble(int field) const {
  const FieldLayout* f = rep_->Field(field);
  if (!f) return 0;
  return FieldNumber(*f, FieldRaw(field));
}

std::string Cursor::FieldText(std::string_view name) const {
  int i = rep_->FieldByName(name);
  return i < 0 ? std::string() : FieldText(i);
}

long Cursor::FieldLong(std::string_view name) const {
  int i = rep_->FieldByName(name);
  return i < 0 ? 0 : FieldLong(i);
}

Status Cursor::AssignText(int field, std::string_view text) {
  const FieldLayout* f = rep_->Field(field);
  if (!f) return rep_->status;
  const char type = f->desc.type;
  if (type != 'C' && type != 'N' && type != 'F' && type != 'D' && type != 'L') {
    // Binary and memo fields do not hold text; bytes written there would
    // be garbage to every reader.
    return rep_->status = Status::NotSupported("field " + f->desc.name + " of type " +
                                               std::string(1, type) + " cannot be written as text");
  }
  const size_t w = static_cast<size_t>(f->desc.width);
  const size_t offset = static_cast<size_t>(f->offset);
  if (type == 'N' || type == 'F') {
    // A number that does not fit is refused, never cut.
    const size_t first = text.find_first_not_of(' ');
    text = first == std::string_view::npos
               ? std::string_view()
               : text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text.size() > w) {
      return rep_->status =
                 Status::InvalidArgument("field " + f->desc.name + ": \"" + std::string(text) +
                                         "\" does not fit in " + std::to_string(w) + " characters");
    }
    return rep_->PutWith(offset, w, [&](char* out) {
      std::memset(out, ' ', w - text.size());
      // (An empty text may have no bytes at all to copy from.)
      if (!text.empty()) std::memcpy(out + (w - text.size()), text.data(), text.size());
    });
  }
  text = text.substr(0, w);
  return rep_->PutWith(offset, w, [&](char* out) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    std::memset(out + text.size(), ' ', w - text.size());
  });
}

Status Cursor::AssignLong(int field, long value) {
  const FieldLayout* f = rep_->Field(field);
  if (!f) return rep_->status;
  if (f->desc.type == 'I') {
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      return rep_->status = Status::InvalidArgument("field " + f->desc.name + ": " +
                                                    std::to_string(value) + " does not fit");
    }
    uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(value));
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    size_t off = static_cast<size_t>(f->offset);
    return rep_->Modify([&](std::string* rec) { rec->replace(off, 4, bytes); });
  }
  if (f->desc.decimals > 0) return AssignDouble(field, static_cast<double>(value));
  const int width = f->desc.width;
  return rep_->PutWith(static_cast<size_t>(f->offset), static_cast<size_t>(width),
                       [&](char* out) { FormatLongInto(value, width, out); });
}

Status Cursor::AssignDouble(int field, double value) {
  const FieldLayout* f = rep_->Field(field);
  if (!f) return rep_->status;
  if (f->desc.type == 'I') {
    if (!(value >= -2147483648.0 && value < 2147483648.0)) {
      return rep_->status =
                 Status::InvalidArgument("field " + f->desc.name + ": value does not fit");
    }
    return AssignLong(field, static_cast<long>(value));
  }
  const int width = f->desc.width, decimals = f->desc.decimals;
  return rep_->PutWith(static_cast<size_t>(f->offset), static_cast<size_t>(width),
                       [&](char* out) { FormatNumberInto(value, width, decimals, out); });
}

Status Cursor::AssignText(std::string_view name, std::string_view text) {
  int i = rep_->FieldByName(name);
  return i < 0 ? rep_->status : AssignText(i, text);
}

Status Cursor::AssignLong(std::string_view name, long value) {
  int i = rep_->FieldByName(name);
  return i < 0 ? rep_->status : AssignLong(i, value);
}

bool Cursor::IsDeleted() const {
  const std::string* rec = rep_->Record();
  return rec && !rec->empty() && (*rec)[0] == kDeletedMark;
}

Status Cursor::SetDeleted(bool deleted) {
  return rep_->Modify([&](std::string* rec) { (*rec)[0] = deleted ? kDeletedMark : kLiveMark; });
}

void Cursor::AppendStart() {
  rep_->appending = true;
  // The buffer keeps its room from row to row.
  rep_->append_buf.assign(rep_->table->dbf->record_length(), ' ');
}

Status Cursor::Blank() {
  std::string blank = rep_->table->dbf->BlankRecord();
  return rep_->Modify([&](std::string* rec) {
    char mark = (*rec)[0];
    *rec = blank;
    (*rec)[0] = mark;
  });
}

bool Cursor::appending() const { return rep_->appending; }

Status Cursor::Append() {
  Rep& r = *rep_;
  if (!r.appending) return r.status = Status::InvalidArgument("Append without AppendStart");
  uint32_t recno = 0;
  Status s = r.Changing([&] { return r.table->AppendRecord(r.append_buf, &recno); });
  if (!s.ok()) return s;
  r.appending = false;
  r.Land(recno);
  if (TagState* t = r.Tag()) {
    bool in;
    r.table->KeyFor(*t, r.append_buf, &r.entry.key, &in);
    r.entry.rec = recno;
    r.hint = IndexHint();
  }
  return Status::Ok();
}

void Cursor::AppendCancel() { rep_->appending = false; }

}  // namespace vabix::xbase
