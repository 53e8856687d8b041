#include "xbase/leaf_directory.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "xbase/cdx_node.h"

namespace vabix::xbase {
namespace {

void PutU32(std::string* out, uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out->append(b, 4);
}

uint32_t GetU32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The `width` (at most 8) bytes at p as a number that orders like them,
// first byte highest, zero past them.
uint64_t SliceOf(const char* p, size_t width) {
  if (width == 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < width ? static_cast<uint8_t>(p[i]) : 0u);
  return v;
}

// Reads the entries of one block in turn, each key whole.
class BlockReader {
 public:
  BlockReader(const char* head, uint32_t rec, uint32_t page, std::string_view body, size_t k,
              char fill)
      : begin_(body.data()),
        p_(body.data()),
        end_(body.data() + body.size()),
        k_(k),
        fill_(fill),
        rec_(rec),
        page_(page) {
    std::memcpy(key_, head, k);
  }
  // To the next entry; false at the block's end.
  bool Next() {
    if (p_ >= end_) return false;
    const size_t dup = static_cast<uint8_t>(p_[0]);
    const size_t fresh = static_cast<uint8_t>(p_[1]);
    std::memcpy(key_ + dup, p_ + 2, fresh);
    std::memset(key_ + dup + fresh, fill_, k_ - dup - fresh);
    p_ += 2 + fresh;
    rec_ = GetU32(p_);
    page_ = GetU32(p_ + 4);
    p_ += 8;
    return true;
  }
  const char* key() const { return key_; }
  uint32_t rec() const { return rec_; }
  uint32_t page() const { return page_; }
  // Where in the body the next entry starts.
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  size_t k_;
  char fill_;
  uint32_t rec_, page_;
  char key_[256];
};

// (a, a_rec) against (key, rec), keys of k bytes.
int CompareWhole(const char* a, uint32_t a_rec, std::string_view key, uint32_t rec) {
  const int c = std::memcmp(a, key.data(), key.size());
  if (c != 0) return c;
  return a_rec < rec ? -1 : a_rec > rec ? 1 : 0;
}

// Appends the entry (key, rec, page) as a block stores it after `prev`.
void Encode(std::string* out, const char* prev, const char* key, size_t k, char fill, uint32_t rec,
            uint32_t page) {
  const size_t dup = CommonBytes(prev, key, k);
  size_t end = k;
  while (end > dup && key[end - 1] == fill) --end;
  out->push_back(static_cast<char>(dup));
  out->push_back(static_cast<char>(end - dup));
  out->append(key + dup, end - dup);
  PutU32(out, rec);
  PutU32(out, page);
}

// Leading bytes at p (n of them) that are `fill`, eight at a time.
size_t FillRun(const char* p, size_t n, char fill) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t f = 0x0101010101010101ull * static_cast<uint8_t>(fill);
    for (; i + 8 <= n; i += 8) {
      uint64_t x;
      std::memcpy(&x, p + i, 8);
      if (x != f) return i + static_cast<size_t>(std::countr_zero(x ^ f)) / 8;
    }
  }
  while (i < n && p[i] == fill) ++i;
  return i;
}

// Where a key of k bytes ends once its trailing fill (down to `from`) is
// left out.
size_t TrimmedEnd(const char* key, size_t k, size_t from, char fill) {
  size_t end = k;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t f = 0x0101010101010101ull * static_cast<uint8_t>(fill);
    while (end >= from + 8) {
      uint64_t x;
      std::memcpy(&x, key + end - 8, 8);
      if (x != f) return end - static_cast<size_t>(std::countl_zero(x ^ f)) / 8;
      end -= 8;
    }
  }
  while (end > from && key[end - 1] == fill) --end;
  return end;
}

// Appends an entry that shares its first `dup` bytes with the one before:
// its bytes from there to its trailing fill, its record and its page.
void EncodeAfter(std::string* out, const char* key, size_t k, size_t dup, char fill, uint32_t rec,
                 uint32_t page) {
  const size_t end = TrimmedEnd(key, k, dup, fill);
  out->push_back(static_cast<char>(dup));
  out->push_back(static_cast<char>(end - dup));
  out->append(key + dup, end - dup);
  PutU32(out, rec);
  PutU32(out, page);
}

// CommonBytes for the few bytes an entry stores, inline.
inline size_t SameBytes(const char* a, const char* b, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The entry stored at p (a LeafDirectory::Stored) read into `e`; where the
// next one starts.
template <typename Stored>
const char* ReadStored(const char* p, Stored* e) {
  e->dup = static_cast<uint8_t>(p[0]);
  e->fresh = static_cast<uint8_t>(p[1]);
  e->bytes = p + 2;
  p += 2 + e->fresh;
  e->rec = GetU32(p);
  e->page = GetU32(p + 4);
  return p + 8;
}

// Whether the stored entry `e` is below the target, given that the entry
// before it is below it and shares its first `*match` bytes with it;
// `*match` gets what `e` shares with it. An entry that shares fewer bytes
// with the one before is above the target, one that shares more is below
// it too, and only one that shares as many is compared, from there on,
// with its own bytes where they lie. `partial`: the target's bytes alone.
template <typename Stored>
[[gnu::always_inline]] inline bool StoredBelow(const Stored& e, std::string_view key, uint32_t rec,
                                               bool partial, char fill, size_t* match) {
  const size_t m = *match;
  if (e.dup < m) {
    *match = e.dup;
    return false;
  }
  if (e.dup > m) return true;
  const size_t n = key.size();
  const size_t lim = std::min(e.fresh, n - m);
  size_t same = m + SameBytes(e.bytes, key.data() + m, lim);
  int sign = 0;
  if (same < m + lim) {
    sign = static_cast<uint8_t>(e.bytes[same - m]) < static_cast<uint8_t>(key[same]) ? -1 : 1;
  } else if (same < n && lim == e.fresh) {
    // Its own bytes end: fill follows.
    same += FillRun(key.data() + same, n - same, fill);
    if (same < n) sign = static_cast<uint8_t>(fill) < static_cast<uint8_t>(key[same]) ? -1 : 1;
  }
  *match = same;
  if (sign != 0) return sign < 0;
  return !partial && e.rec < rec;
}

}  // namespace

void LeafDirectory::Clear() {
  ++version_;
  count_ = 0;
  heads_.clear();
  head_recs_.clear();
  head_pages_.clear();
  head_dup_.clear();
  bodies_.clear();
  block_sizes_.clear();
  body_bytes_ = 0;
  last_.clear();
  named_.clear();
  levels_.clear();
  levels_.shrink_to_fit();
  level_bytes_ = 0;
  levels_current_ = false;
  heads_.shrink_to_fit();
  head_recs_.shrink_to_fit();
  head_pages_.shrink_to_fit();
  head_dup_.shrink_to_fit();
  bodies_.shrink_to_fit();
  block_sizes_.shrink_to_fit();
  named_.shrink_to_fit();
}

void LeafDirectory::Name(uint32_t page, bool named) {
  const size_t i = page / kPageBytes;
  if (named) {
    if (i / 64 >= named_.size()) named_.resize(i / 64 + 1 + named_.size() / 4, 0);
    named_[i / 64] |= uint64_t{1} << (i % 64);
  } else if (i / 64 < named_.size()) {
    named_[i / 64] &= ~(uint64_t{1} << (i % 64));
  }
}

void LeafDirectory::Add(std::string_view key, uint32_t rec, uint32_t page) {
  ++version_;
  const size_t k = key_length_;
  if (block_sizes_.empty() || block_sizes_.back() >= kBlock) {
    head_dup_.push_back(static_cast<uint8_t>(
        heads_.empty() ? 0 : CommonBytes(heads_.data() + heads_.size() - k, key.data(), k)));
    heads_.append(key.data(), k);
    head_recs_.push_back(rec);
    head_pages_.push_back(page);
    bodies_.emplace_back();
    block_sizes_.push_back(1);
  } else {
    std::string& body = bodies_.back();
    const size_t before = body.capacity();
    Encode(&body, last_.data(), key.data(), k, fill_, rec, page);
    body_bytes_ = body_bytes_ - before + body.capacity();
    ++block_sizes_.back();
  }
  last_.assign(key.data(), k);
  Name(page, true);
  ++count_;
  levels_current_ = false;
}

size_t LeafDirectory::BlockOf(std::string_view key, uint32_t rec) const {
  const size_t k = key_length_;
  const size_t blocks = head_pages_.size();
  auto not_above = [&](size_t i) {
    return CompareWhole(heads_.data() + i * k, head_recs_[i], key, rec) <= 0;
  };
  size_t lo = 0, hi = blocks;
  // A change goes to a leaf the search before it found, or beside it:
  // its block or one beside it first.
  if (const size_t h = near_; h < blocks) {
    if (not_above(h)) {
      if (h + 1 == blocks || !not_above(h + 1)) return h;
      lo = h + 2;
    } else {
      if (h == 0) return SIZE_MAX;
      if (not_above(h - 1)) return near_ = h - 1;
      hi = h - 1;
    }
  }
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (not_above(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return SIZE_MAX;
  return near_ = lo - 1;
}

void LeafDirectory::Splice(size_t block, size_t at, size_t length, std::string_view with) {
  std::string& body = bodies_[block];
  const size_t before = body.capacity();
  body.replace(at, length, with.data(), with.size());
  body_bytes_ = body_bytes_ - before + body.capacity();
}

LeafDirectory::Place LeafDirectory::Locate(size_t block, std::string_view key, uint32_t rec) const {
  const size_t k = key_length_;
  const std::string& body = bodies_[block];
  const char* begin = body.data();
  const char* p = begin;
  const char* end = begin + body.size();
  Place place;
  size_t match = CommonBytes(heads_.data() + block * k, key.data(), k);
  while (p < end) {
    const char* next = ReadStored(p, &place.entry);
    const size_t before = match;
    if (!StoredBelow(place.entry, key, rec, false, fill_, &match)) {
      place.at = static_cast<size_t>(p - begin);
      place.next = static_cast<size_t>(next - begin);
      place.match_before = before;
      place.match = match;
      place.exists = true;
      place.found = match == k && place.entry.rec == rec;
      return place;
    }
    p = next;
  }
  place.at = place.next = body.size();
  place.match_before = match;
  return place;
}

bool LeafDirectory::ComesAfter(size_t block, size_t at, std::string_view key, uint32_t rec,
                               size_t* dup) const {
  const size_t k = key_length_;
  BlockReader r(heads_.data() + block * k, head_recs_[block], head_pages_[block], bodies_[block], k,
                fill_);
  while (r.offset() < at) r.Next();
  *dup = CommonBytes(r.key(), key.data(), k);
  return CompareWhole(r.key(), r.rec(), key, rec) < 0;
}

void LeafDirectory::HeadsChanged(size_t j, HeadChange change) {
  const size_t k = key_length_;
  const size_t blocks = head_pages_.size();  // after the change
  auto shared = [&](size_t i) {
    return static_cast<uint8_t>(
        i == 0 ? 0 : CommonBytes(heads_.data() + (i - 1) * k, heads_.data() + i * k, k));
  };
  if (change == HeadChange::kErased) {
    head_dup_.erase(head_dup_.begin() + static_cast<long>(j));
  } else if (change == HeadChange::kAdded) {
    head_dup_.insert(head_dup_.begin() + static_cast<long>(j), 0);
  }
  if (j < blocks) head_dup_[j] = shared(j);
  if (change != HeadChange::kErased && j + 1 < blocks) head_dup_[j + 1] = shared(j + 1);
  if (!levels_current_) return;
  if (levels_.empty()) {
    levels_current_ = blocks < 2;
    return;
  }
  auto stale = [&] { levels_current_ = false; };
  const size_t had = levels_[0].at.size();
  if (change == HeadChange::kErased) {
    // The runs it was in lose a member (at one end, or inside, where its
    // neighbours stay in them); where it was alone, its neighbours' slices
    // differ from its own and so from each other: every run stays one.
    if (had != blocks + 1) return stale();
    for (Level& lv : levels_) {
      lv.at.erase(lv.at.begin() + static_cast<long>(j));
      lv.slices.erase(lv.slices.begin() + static_cast<long>(j));
    }
    return;
  }
  if (change == HeadChange::kAdded) {
    if (had + 1 != blocks) return stale();
    for (Level& lv : levels_) {
      lv.at.insert(lv.at.begin() + static_cast<long>(j), kNoRun);
      lv.slices.insert(lv.slices.begin() + static_cast<long>(j), 0);
      level_bytes_ += sizeof(uint16_t) + sizeof(uint64_t);
    }
  } else if (had != blocks) {
    return stale();
  }
  if (blocks < 2) return;
  auto head = [&](size_t i) { return heads_.data() + i * k; };
  // The head takes its place level by level: in the first level's run,
  // which holds every head, then, while its slice equals a neighbour's, in
  // that neighbour's run one level down, until its slice differs from its
  // neighbours' (it is in no run below) or the levels end. A run it would
  // have to begin, or one whose first bytes it does not share, has the
  // levels built again.
  size_t off = levels_[0].at[j == 0 ? 1 : 0];
  if (off == kNoRun || off >= k || CommonBytes(head(j), head(j == 0 ? 1 : 0), off) < off) {
    return stale();
  }
  bool left = j > 0, right = j + 1 < blocks;  // neighbours in its run
  for (size_t l = 0; l < levels_.size(); ++l) {
    Level& lv = levels_[l];
    const uint64_t slice = SliceOf(head(j) + off, std::min<size_t>(8, k - off));
    lv.at[j] = static_cast<uint16_t>(off);
    lv.slices[j] = slice;
    left = left && lv.slices[j - 1] == slice;
    right = right && lv.slices[j + 1] == slice;
    if (!left && !right) {
      for (size_t below = l + 1; below < levels_.size(); ++below) {
        levels_[below].at[j] = kNoRun;
        levels_[below].slices[j] = 0;
      }
      return;
    }
    if (l + 1 == levels_.size()) return;
    const Level& down = levels_[l + 1];
    const size_t next = left ? down.at[j - 1] : down.at[j + 1];
    if (next == kNoRun || (left && right && down.at[j + 1] != next) ||
        CommonBytes(head(j), head(left ? j - 1 : j + 1), next) < next) {
      return stale();
    }
    off = next;
  }
}

bool LeafDirectory::Insert(std::string_view key, uint32_t rec, uint32_t page) {
  ++version_;
  const size_t k = key_length_;
  if (key.size() != k || Names(page)) return false;
  if (count_ == 0) {
    Add(key, rec, page);
    return true;
  }
  std::string& enc = scratch_;
  enc.clear();
  size_t b = BlockOf(key, rec);
  if (b == SIZE_MAX) {
    // Below every entry: the first block's new head, before the old one.
    b = 0;
    Encode(&enc, key.data(), heads_.data(), k, fill_, head_recs_[0], head_pages_[0]);
    Splice(0, 0, 0, enc);
    std::memcpy(heads_.data(), key.data(), k);
    head_recs_[0] = rec;
    head_pages_[0] = page;
    HeadsChanged(0, HeadChange::kChanged);
  } else {
    if (CompareWhole(heads_.data() + b * k, head_recs_[b], key, rec) == 0) return false;
    const Place place = Locate(b, key, rec);
    if (place.found) return false;
    // The new entry shares with the one before what the target does.
    EncodeAfter(&enc, key.data(), k, place.match_before, fill_, rec, page);
    size_t replaced = 0;
    if (place.exists && place.entry.dup == place.match_before) {
      // The entry after it shares with it what the search found, and is
      // stored again from there.
      const Stored& e = place.entry;
      const size_t own_end = e.dup + e.fresh;
      const size_t dup = place.match;
      const size_t fresh = dup < own_end ? own_end - dup : 0;
      enc.push_back(static_cast<char>(dup));
      enc.push_back(static_cast<char>(fresh));
      enc.append(e.bytes + (dup - e.dup), fresh);
      PutU32(&enc, e.rec);
      PutU32(&enc, e.page);
      replaced = place.next - place.at;
    }
    // An entry after it that shares fewer bytes with the one before shares
    // as many with the new one: it stays as stored.
    Splice(b, place.at, replaced, enc);
  }
  ++count_;
  ++block_sizes_[b];
  Name(page, true);
  if (block_sizes_[b] >= kBlock + kBlock / 2) SplitBlock(b);
  return true;
}

bool LeafDirectory::Erase(std::string_view key, uint32_t rec, uint32_t page) {
  ++version_;
  const size_t k = key_length_;
  if (key.size() != k) return false;
  const size_t b = BlockOf(key, rec);
  if (b == SIZE_MAX) return false;
  std::string& enc = scratch_;
  enc.clear();
  if (CompareWhole(heads_.data() + b * k, head_recs_[b], key, rec) == 0) {
    if (head_pages_[b] != page) return false;
    if (block_sizes_[b] == 1) {
      EraseBlock(b);
      HeadsChanged(b, HeadChange::kErased);
    } else {
      // The next entry becomes the head; the ones after it are stored
      // after it already.
      BlockReader r(heads_.data() + b * k, head_recs_[b], head_pages_[b], bodies_[b], k, fill_);
      r.Next();
      std::memcpy(heads_.data() + b * k, r.key(), k);
      head_recs_[b] = r.rec();
      head_pages_[b] = r.page();
      Splice(b, 0, r.offset(), {});
      --block_sizes_[b];
      HeadsChanged(b, HeadChange::kChanged);
    }
  } else {
    const Place place = Locate(b, key, rec);
    if (!place.found || place.entry.page != page) return false;
    const Stored& e = place.entry;  // shares e.dup bytes with the one before
    const size_t at = place.at;
    size_t length = place.next - at;
    const std::string& body = bodies_[b];
    if (place.next < body.size()) {
      Stored f;
      const char* after = ReadStored(body.data() + place.next, &f);
      if (f.dup > e.dup) {
        // The next entry shares with the one before what the erased one did
        // (no more: it agrees with the erased one there) and is stored again
        // from there, whole. One that shares less with the erased one shares
        // as much with the one before; one that shares as much differs from
        // the one before at that byte too (sorted, the three rise there):
        // either is stored as it is.
        char next[256];
        std::memcpy(next, key.data(), f.dup);
        std::memcpy(next + f.dup, f.bytes, f.fresh);
        std::memset(next + f.dup + f.fresh, fill_, k - f.dup - f.fresh);
        EncodeAfter(&enc, next, k, e.dup, fill_, f.rec, f.page);
        length = static_cast<size_t>(after - body.data()) - at;
      }
    }
    Splice(b, at, length, enc);
    --block_sizes_[b];
  }
  --count_;
  Name(page, false);
  return true;
}

bool LeafDirectory::Rekey(std::string_view from, uint32_t from_rec, std::string_view to,
                          uint32_t to_rec, uint32_t page) {
  ++version_;
  const size_t k = key_length_;
  if (from.size() != k || to.size() != k) return false;
  const size_t c = CommonBytes(from.data(), to.data(), k);
  const int rise = c < k ? (static_cast<uint8_t>(to[c]) < static_cast<uint8_t>(from[c]) ? -1 : 1)
                         : (to_rec < from_rec   ? -1
                            : to_rec > from_rec ? 1
                                                : 0);
  if (rise == 0) return Names(page);
  const size_t b = BlockOf(from, from_rec);
  if (b != SIZE_MAX && CompareWhole(heads_.data() + b * k, head_recs_[b], from, from_rec) != 0) {
    const Place place = Locate(b, from, from_rec);
    if (!place.found || place.entry.page != page) return false;
    // The entry before shares e.dup bytes with the old key and is below it
    // there. The new key shares what it shares with the old one: beyond
    // e.dup it shares e.dup with the one before and is above it; where the
    // new key rises, it is above the one before too, sharing what is less.
    const Stored& e = place.entry;
    const std::string& body = bodies_[b];
    size_t dup = std::min(c, e.dup);
    // A key that falls as far: the one before, read whole, tells.
    bool fits = c > e.dup || rise > 0 || ComesAfter(b, place.at, to, to_rec, &dup);
    size_t end = place.next;
    std::string& enc = scratch_;
    enc.clear();
    if (fits) EncodeAfter(&enc, to.data(), k, dup, fill_, to_rec, page);
    if (fits && place.next < body.size()) {
      // The entry after shares f.dup bytes with the old key and is above it
      // there: the same holds for the new key beyond f.dup (it stays as
      // stored), and short of it or there where the new key falls. Short of
      // it, the two share c bytes; there, where it rises, its own bytes tell.
      Stored f;
      const char* after = ReadStored(body.data() + place.next, &f);
      size_t shared = f.dup;
      if (c == f.dup && rise > 0) {
        fits =
            !StoredBelow(f, to, to_rec, false, fill_, &shared) && (shared < k || f.rec != to_rec);
      } else if (c < f.dup) {
        fits = rise < 0;
        shared = c;
      }
      if (fits && shared != f.dup) {
        char next[256];
        std::memcpy(next, from.data(), f.dup);
        std::memcpy(next + f.dup, f.bytes, f.fresh);
        std::memset(next + f.dup + f.fresh, fill_, k - f.dup - f.fresh);
        EncodeAfter(&enc, next, k, shared, fill_, f.rec, f.page);
        end = static_cast<size_t>(after - body.data());
      }
    } else if (fits && b + 1 < head_pages_.size()) {
      fits = CompareWhole(heads_.data() + (b + 1) * k, head_recs_[b + 1], to, to_rec) > 0;
    }
    if (fits) {
      Splice(b, place.at, end - place.at, enc);
      return true;
    }
  }
  // A head, or a key that moves past a neighbour or shares with it what
  // needs the neighbour's bytes: out, and in where it goes.
  return Erase(from, from_rec, page) && Insert(to, to_rec, page);
}

bool LeafDirectory::Split(std::string_view key, uint32_t rec, uint32_t page, std::string_view first,
                          uint32_t first_rec, uint32_t to) {
  ++version_;
  const size_t k = key_length_;
  if (key.size() != k || first.size() != k || Names(to)) return false;
  const size_t c = CommonBytes(key.data(), first.data(), k);
  const bool below =
      c < k ? static_cast<uint8_t>(first[c]) < static_cast<uint8_t>(key[c]) : first_rec < rec;
  const size_t b = BlockOf(key, rec);
  if (below && b != SIZE_MAX && CompareWhole(heads_.data() + b * k, head_recs_[b], key, rec) != 0) {
    const Place place = Locate(b, key, rec);
    if (!place.found || place.entry.page != page) return false;
    // The first piece's largest entry goes just before the leaf's: when it
    // shares more with it than the entry before does, it shares with that
    // one what the leaf's did and is above it; the leaf's entry then
    // follows it, sharing c bytes, and names the last piece.
    // Where all three differ at one byte, the one before is read whole.
    size_t dup = place.entry.dup;
    if (c > place.entry.dup ||
        (c == place.entry.dup && ComesAfter(b, place.at, first, first_rec, &dup))) {
      std::string& enc = scratch_;
      enc.clear();
      EncodeAfter(&enc, first.data(), k, dup, fill_, first_rec, page);
      EncodeAfter(&enc, key.data(), k, c, fill_, rec, to);
      Splice(b, place.at, place.next - place.at, enc);
      ++count_;
      ++block_sizes_[b];
      Name(to, true);
      if (block_sizes_[b] >= kBlock + kBlock / 2) SplitBlock(b);
      return true;
    }
  }
  return SetPage(key, rec, page, to) && Insert(first, first_rec, page);
}

bool LeafDirectory::SetPage(std::string_view key, uint32_t rec, uint32_t page, uint32_t to) {
  ++version_;
  const size_t k = key_length_;
  if (key.size() != k) return false;
  if (to == page) return Names(page);
  if (Names(to)) return false;
  const size_t b = BlockOf(key, rec);
  if (b == SIZE_MAX) return false;
  if (CompareWhole(heads_.data() + b * k, head_recs_[b], key, rec) == 0) {
    if (head_pages_[b] != page) return false;
    head_pages_[b] = to;
  } else {
    const Place place = Locate(b, key, rec);
    if (!place.found || place.entry.page != page) return false;
    char b4[4];
    std::memcpy(b4, &to, 4);
    bodies_[b].replace(place.next - 4, 4, b4, 4);
  }
  Name(page, false);
  Name(to, true);
  return true;
}

void LeafDirectory::SplitBlock(size_t block) {
  const size_t k = key_length_;
  const size_t half = block_sizes_[block] / 2;
  BlockReader r(heads_.data() + block * k, head_recs_[block], head_pages_[block], bodies_[block], k,
                fill_);
  size_t at = 0;
  for (size_t i = 0; i < half; ++i) {
    at = r.offset();
    r.Next();
  }
  // Entry `half` heads the new block; the entries after it are stored
  // after it already.
  std::string body = bodies_[block].substr(r.offset());
  body_bytes_ += body.capacity();
  Splice(block, at, bodies_[block].size() - at, {});
  heads_.insert((block + 1) * k, r.key(), k);
  head_recs_.insert(head_recs_.begin() + static_cast<long>(block) + 1, r.rec());
  head_pages_.insert(head_pages_.begin() + static_cast<long>(block) + 1, r.page());
  bodies_.insert(bodies_.begin() + static_cast<long>(block) + 1, std::move(body));
  block_sizes_.insert(block_sizes_.begin() + static_cast<long>(block) + 1,
                      block_sizes_[block] - static_cast<uint32_t>(half));
  block_sizes_[block] = static_cast<uint32_t>(half);
  HeadsChanged(block + 1, HeadChange::kAdded);
}

void LeafDirectory::EraseBlock(size_t block) {
  const size_t k = key_length_;
  body_bytes_ -= bodies_[block].capacity();
  heads_.erase(block * k, k);
  head_recs_.erase(head_recs_.begin() + static_cast<long>(block));
  head_pages_.erase(head_pages_.begin() + static_cast<long>(block));
  bodies_.erase(bodies_.begin() + static_cast<long>(block));
  block_sizes_.erase(block_sizes_.begin() + static_cast<long>(block));
}

void LeafDirectory::Entries(std::vector<Entry>* out) const {
  const size_t k = key_length_;
  out->clear();
  for (size_t b = 0; b < head_pages_.size(); ++b) {
    BlockReader r(heads_.data() + b * k, head_recs_[b], head_pages_[b], bodies_[b], k, fill_);
    do {
      out->push_back(Entry{std::string(r.key(), k), r.rec(), r.page()});
    } while (r.Next());
  }
}

void LeafDirectory::Finish() {
  ++version_;
  levels_.clear();
  level_bytes_ = 0;
  const size_t k = key_length_;
  const size_t blocks = head_pages_.size();
  auto head = [&](size_t i) { return heads_.data() + i * k; };
  // Runs of heads that still need a level: [first, end).
  std::vector<std::pair<size_t, size_t>> runs;
  if (blocks > 1) runs.emplace_back(0, blocks);
  for (size_t level = 0; level < kLevels && !runs.empty(); ++level) {
    Level& lv = levels_.emplace_back();
    lv.at.assign(blocks, kNoRun);
    lv.slices.assign(blocks, 0);
    std::vector<std::pair<size_t, size_t>> next;
    for (const auto& [first, end] : runs) {
      // Sorted heads share what the first and the last share. A map read
      // from a damaged tree may not be sorted: its searches then end
      // somewhere in range, and the tag checks the leaf it names.
      const size_t off = CommonBytes(head(first), head(end - 1), k);
      if (off >= k) continue;  // equal keys: their records decide
      const size_t width = std::min<size_t>(8, k - off);
      for (size_t i = first; i < end; ++i) {
        lv.at[i] = static_cast<uint16_t>(off);
        lv.slices[i] = SliceOf(head(i) + off, width);
      }
      for (size_t i = first; i < end;) {
        size_t j = i + 1;
        while (j < end && lv.slices[j] == lv.slices[i]) ++j;
        if (j - i > 1) next.emplace_back(i, j);
        i = j;
      }
    }
    runs = std::move(next);
  }
  for (const Level& lv : levels_) {
    level_bytes_ += lv.at.capacity() * sizeof(uint16_t) + lv.slices.capacity() * sizeof(uint64_t);
  }
  levels_current_ = true;
}

uint32_t LeafDirectory::Find(std::string_view key, uint32_t rec, size_t* finger) const {
  const size_t k = key_length_;
  const size_t n = key.size();
  const bool partial = n < k;
  // Whether an entry that shares its first `same` bytes with the target is
  // below it.
  auto below = [&](const char* entry, uint32_t entry_rec, size_t same) {
    if (same < n) return static_cast<uint8_t>(entry[same]) < static_cast<uint8_t>(key[same]);
    return !partial && entry_rec < rec;
  };
  // The heads, searched knowing that an entry between two others shares
  // with the target at least what both of them share with it.
  const size_t blocks = head_pages_.size();
  size_t lo = 0, hi = blocks, same_lo = 0, same_hi = 0;
  // The slice levels narrow [lo, hi) to heads that share their first
  // `known` bytes with the target; those before lo are below it, those
  // from hi on are not.
  size_t known = 0;
  // Whether same_lo is what head lo - 1 shares with the target.
  bool lo_probed = false;
  // A target at or after the last one, in its block or a few after it: the
  // heads from there are read in turn, each compared only where it shares
  // with the one before what the target does (as a block's entries are).
  bool placed = false;
  if (finger && !partial && *finger < blocks) {
    size_t at = *finger;
    const char* head = heads_.data() + at * k;
    size_t match = CommonBytes(head, key.data(), n);
    if (below(head, head_recs_[at], match)) {
      for (size_t step = 0; step < 8; ++step) {
        const size_t next = at + 1;
        if (next == blocks) {
          placed = true;
        } else {
          const size_t dup = head_dup_[next];
          if (dup < match) {
            placed = true;
          } else if (dup == match) {
            const char* h = heads_.data() + next * k;
            const size_t same = match + CommonBytes(h + match, key.data() + match, n - match);
            if (!below(h, head_recs_[next], same)) {
              placed = true;
            } else {
              match = same;
            }
          }
        }
        if (placed) break;
        at = next;
      }
    }
    if (placed) {
      lo = hi = at + 1;
      same_lo = match;
      lo_probed = true;
    }
  }
  for (size_t level = 0; !placed && levels_current_ && level < levels_.size() && lo < hi; ++level) {
    const Level& lv = levels_[level];
    const size_t off = lv.at[lo];
    if (off == kNoRun || off < known || lv.at[hi - 1] != off) break;
    // Bytes the run shares that no slice covered yet, compared once.
    const size_t gap = std::min(n, off) - std::min(n, known);
    if (gap > 0) {
      const int c = std::memcmp(heads_.data() + lo * k + known, key.data() + known, gap);
      if (c != 0) {
        if (c < 0)
          lo = hi;
        else
          hi = lo;
        break;
      }
    }
    known = std::min(n, off);
    if (n <= off) {
      // A partial target the whole run starts with: none of it is below.
      if (partial) hi = lo;
      break;
    }
    const size_t width = std::min<size_t>(8, n - off);
    const uint64_t mask = width == 8 ? ~uint64_t{0} : ~(~uint64_t{0} >> (8 * width));
    const uint64_t target = SliceOf(key.data() + off, width);
    const uint64_t* s = lv.slices.data();
    const uint64_t* first = std::lower_bound(
        s + lo, s + hi, target, [&](uint64_t a, uint64_t t) { return (a & mask) < t; });
    const uint64_t* last = std::upper_bound(first, s + hi, target,
                                            [&](uint64_t t, uint64_t a) { return t < (a & mask); });
    lo = static_cast<size_t>(first - s);
    hi = static_cast<size_t>(last - s);
    known = off + width;
    if (known >= n) {
      if (partial) hi = lo;
      break;
    }
  }
  if (!placed) same_lo = same_hi = known;
  // Whether head `at` is below the target; narrows [lo, hi) by it.
  auto probe = [&](size_t at) {
    const char* head = heads_.data() + at * k;
    size_t from = std::min(same_lo, same_hi);
    size_t same = from + CommonBytes(head + from, key.data() + from, n - from);
    if (below(head, head_recs_[at], same)) {
      lo = at + 1;
      same_lo = same;
      lo_probed = true;
      return true;
    }
    hi = at;
    same_hi = same;
    return false;
  };
  if (!placed && finger && *finger >= lo && *finger < hi && probe(*finger)) {
    // From the block of the last target, which this one is not below:
    // steps that double until a head is not below it.
    for (size_t step = 1; lo < hi; step *= 2) {
      if (!probe(std::min(lo - 1 + step, hi - 1))) break;
    }
  }
  while (lo < hi) probe((lo + hi) / 2);
  if (finger) *finger = lo == 0 ? 0 : lo - 1;
  near_ = lo == 0 ? 0 : lo - 1;
  if (lo == 0) return head_pages_[0];
  // The head of block lo - 1 is below the target: the answer is one of that
  // block's further entries or the next block's head. Each entry shares
  // `dup` bytes with the one before, which was below the target and shared
  // `match` bytes with it: fewer means the entry is above the target, more
  // means it is below too, and only the same count needs a comparison.
  const size_t b = lo - 1;
  size_t match = lo_probed ? same_lo : CommonBytes(heads_.data() + b * k, key.data(), n);
  uint32_t page = head_pages_[b];
  const char* p = bodies_[b].data();
  const char* end = p + bodies_[b].size();
  // Each entry's place follows from the one before: asked for at once, the
  // block's lines come from memory together.
  for (const char* at = p; at < end; at += 64) __builtin_prefetch(at);
  while (p < end) {
    Stored e;
    p = ReadStored(p, &e);
    if (!StoredBelow(e, key, rec, partial, fill_, &match)) return e.page;
    page = e.page;
  }
  return lo < blocks ? head_pages_[lo] : page;
}

}  // namespace vabix::xbase
