// A table's tags: their expressions prepared against the fields, the key
// each record gives, and every entry a tag should hold.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "base/strings.h"
#include "xbase/table.h"
#include "xbase/table_rep.h"

namespace vabix::xbase {

namespace {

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

// Eight key bytes from `offset` on as one number that orders as the bytes
// do (zeros past the key's end, which every key of a tag shares).
uint64_t KeyPiece(const char* key, size_t length, size_t offset) {
  uint8_t bytes[8] = {};
  std::memcpy(bytes, key + offset, std::min<size_t>(8, length - offset));
  uint64_t piece = 0;
  for (const uint8_t b : bytes) piece = piece << 8 | b;
  return piece;
}

// One entry being sorted: the key bytes in play and its place in the block.
struct SortItem {
  uint64_t piece;
  uint32_t place;
};

// Where the keys `a` and `b` (each `length` bytes) first differ at or after
// `from`, looking no further than `limit`.
size_t FirstDifference(const char* a, const char* b, size_t from, size_t limit) {
  while (from + 8 <= limit && std::memcmp(a + from, b + from, 8) == 0) from += 8;
  while (from < limit && a[from] == b[from]) ++from;
  return from;
}

// Puts `items` in the order of their pieces, keeping the order of equal
// ones. A few distinct pieces (a subject, a status) are dealt out in one
// counting pass; many are merge-sorted.
void SortByPiece(std::span<SortItem> items, std::vector<SortItem>* scratch) {
  constexpr size_t kFew = 16;
  uint64_t few[kFew];
  size_t distinct = 0;
  for (const SortItem& item : items) {
    if (std::find(few, few + distinct, item.piece) != few + distinct) continue;
    if (distinct == kFew) {
      distinct = kFew + 1;
      break;
    }
    few[distinct++] = item.piece;
  }
  if (distinct > kFew) {
    std::stable_sort(items.begin(), items.end(),
                     [](const SortItem& a, const SortItem& b) { return a.piece < b.piece; });
    return;
  }
  std::sort(few, few + distinct);
  size_t starts[kFew + 1] = {};
  for (const SortItem& item : items) {
    ++starts[static_cast<size_t>(std::lower_bound(few, few + distinct, item.piece) - few) + 1];
  }
  for (size_t d = 1; d <= distinct; ++d) starts[d] += starts[d - 1];
  scratch->resize(items.size());
  for (const SortItem& item : items) {
    (*scratch)[starts[std::lower_bound(few, few + distinct, item.piece) - few]++] = item;
  }
  std::copy(scratch->begin(), scratch->end(), items.begin());
}

// Sorts `items` by the keys they name in `keys` (each `length` bytes, the
// same first `offset` bytes for all of them); equal keys keep their order.
// The stretch every key of a range shares (a subject padded with blanks) is
// stepped over in one pass, and past it keys are ordered eight bytes at a
// time as numbers.
void SortKeys(std::span<SortItem> items, const std::string& keys, size_t length, size_t offset,
              std::vector<SortItem>* scratch) {
  if (items.size() < 2) return;
  auto key = [&keys, length](const SortItem& item) {
    return keys.data() + size_t{item.place} * length;
  };
  const char* first = key(items.front());
  size_t shared = length;
  for (size_t i = 1; i < items.size() && shared > offset; ++i) {
    shared = FirstDifference(first, key(items[i]), offset, shared);
  }
  if (shared >= length) return;
  for (SortItem& item : items) item.piece = KeyPiece(key(item), length, shared);
  SortByPiece(items, scratch);
  // Each run of equal pieces goes on from the bytes after them.
  const size_t next = std::min(length, shared + 8);
  for (size_t begin = 0; begin < items.size();) {
    size_t end = begin + 1;
    while (end < items.size() && items[end].piece == items[begin].piece) ++end;
    SortKeys(items.subspan(begin, end - begin), keys, length, next, scratch);
    begin = end;
  }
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

}  // namespace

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

Status PrepareTag(TagState* t, bool creating, const std::vector<FieldLayout>& fields) {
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

Status Table::Rep::FillMemory(TagState* t, const RecordVisitor* visit) const {
  t->memory = std::make_unique<MemIndex>(t->key_length);
  // The keys go into one block in record order and are sorted there: the
  // same order as ComputeEntries gives, at a fraction of its cost.
  const size_t length = static_cast<size_t>(t->key_length);
  const uint32_t count = dbf->count();
  const size_t rl = dbf->record_length();
  std::string keys, chunk, key;
  std::vector<uint32_t> recs;
  keys.reserve(size_t{count} * length);
  recs.reserve(count);
  for (uint32_t first = 1; first <= count; first += kReadChunk) {
    const uint32_t n = std::min(kReadChunk, count - first + 1);
    Status s = dbf->ReadRange(first, n, &chunk);
    if (!s.ok()) return s;
    for (uint32_t i = 0; i < n; ++i) {
      const std::string_view record(chunk.data() + i * rl, rl);
      bool in;
      KeyFor(*t, record, &key, &in);
      if (!in) continue;
      keys.append(key);
      recs.push_back(first + i);
      if (visit != nullptr) (*visit)(first + i, record);
    }
  }
  std::vector<SortItem> items(recs.size());
  for (size_t i = 0; i < items.size(); ++i) items[i].place = static_cast<uint32_t>(i);
  // The items start in record order, which equal keys keep.
  std::vector<SortItem> scratch;
  SortKeys(items, keys, length, 0, &scratch);
  std::vector<IndexEntry> entries;
  entries.reserve(items.size());
  for (const SortItem& item : items) {
    std::string_view entry_key(keys.data() + size_t{item.place} * length, length);
    // Of a unique tag's equal keys only the lowest record stays; it sorts
    // first.
    if (t->desc.unique && !entries.empty() && entries.back().key == entry_key) continue;
    entries.push_back(IndexEntry{std::string(entry_key), recs[item.place]});
  }
  // Sorted already: each entry goes in at the end, its key moved, not copied.
  t->memory->AppendSorted(std::move(entries));
  t->order = t->memory.get();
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

}  // namespace vabix::xbase
