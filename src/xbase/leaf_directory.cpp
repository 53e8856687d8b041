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

}  // namespace

void LeafDirectory::Clear() {
  count_ = 0;
  heads_.clear();
  head_recs_.clear();
  head_pages_.clear();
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
  const size_t k = key_length_;
  if (block_sizes_.empty() || block_sizes_.back() >= kBlock) {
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
  size_t lo = 0, hi = head_pages_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (CompareWhole(heads_.data() + mid * k, head_recs_[mid], key, rec) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo == 0 ? SIZE_MAX : lo - 1;
}

void LeafDirectory::Splice(size_t block, size_t at, size_t length, std::string_view with) {
  std::string& body = bodies_[block];
  const size_t before = body.capacity();
  body.replace(at, length, with.data(), with.size());
  body_bytes_ = body_bytes_ - before + body.capacity();
}

bool LeafDirectory::Insert(std::string_view key, uint32_t rec, uint32_t page) {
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
    levels_current_ = false;
  } else {
    const char* head = heads_.data() + b * k;
    if (CompareWhole(head, head_recs_[b], key, rec) == 0) return false;
    BlockReader r(head, head_recs_[b], head_pages_[b], bodies_[b], k, fill_);
    char prev[256];
    for (;;) {
      std::memcpy(prev, r.key(), k);
      const size_t at = r.offset();
      if (!r.Next()) {
        Encode(&enc, prev, key.data(), k, fill_, rec, page);
        Splice(b, at, 0, enc);
        break;
      }
      const int c = CompareWhole(r.key(), r.rec(), key, rec);
      if (c == 0) return false;
      if (c > 0) {
        // Between the entry before and this one, which is stored again
        // after the new one.
        Encode(&enc, prev, key.data(), k, fill_, rec, page);
        Encode(&enc, key.data(), r.key(), k, fill_, r.rec(), r.page());
        Splice(b, at, r.offset() - at, enc);
        break;
      }
    }
  }
  ++count_;
  ++block_sizes_[b];
  Name(page, true);
  if (block_sizes_[b] >= 2 * kBlock) SplitBlock(b);
  return true;
}

bool LeafDirectory::Erase(std::string_view key, uint32_t rec, uint32_t page) {
  const size_t k = key_length_;
  if (key.size() != k) return false;
  const size_t b = BlockOf(key, rec);
  if (b == SIZE_MAX) return false;
  const char* head = heads_.data() + b * k;
  std::string& enc = scratch_;
  enc.clear();
  if (CompareWhole(head, head_recs_[b], key, rec) == 0) {
    if (head_pages_[b] != page) return false;
    if (block_sizes_[b] == 1) {
      EraseBlock(b);
    } else {
      // The next entry becomes the head; the ones after it are stored
      // after it already.
      BlockReader r(head, head_recs_[b], head_pages_[b], bodies_[b], k, fill_);
      r.Next();
      std::memcpy(heads_.data() + b * k, r.key(), k);
      head_recs_[b] = r.rec();
      head_pages_[b] = r.page();
      Splice(b, 0, r.offset(), {});
      --block_sizes_[b];
    }
    levels_current_ = false;
  } else {
    BlockReader r(head, head_recs_[b], head_pages_[b], bodies_[b], k, fill_);
    char prev[256];
    for (;;) {
      std::memcpy(prev, r.key(), k);
      const size_t at = r.offset();
      if (!r.Next()) return false;
      const int c = CompareWhole(r.key(), r.rec(), key, rec);
      if (c > 0) return false;
      if (c < 0) continue;
      if (r.page() != page) return false;
      const size_t after = r.offset();
      if (r.Next()) {
        // The entry after it is stored again after the one before.
        Encode(&enc, prev, r.key(), k, fill_, r.rec(), r.page());
        Splice(b, at, r.offset() - at, enc);
      } else {
        Splice(b, at, after - at, {});
      }
      break;
    }
    --block_sizes_[b];
  }
  --count_;
  Name(page, false);
  return true;
}

bool LeafDirectory::SetPage(std::string_view key, uint32_t rec, uint32_t page, uint32_t to) {
  const size_t k = key_length_;
  if (key.size() != k) return false;
  if (to == page) return Names(page);
  if (Names(to)) return false;
  const size_t b = BlockOf(key, rec);
  if (b == SIZE_MAX) return false;
  const char* head = heads_.data() + b * k;
  if (CompareWhole(head, head_recs_[b], key, rec) == 0) {
    if (head_pages_[b] != page) return false;
    head_pages_[b] = to;
  } else {
    BlockReader r(head, head_recs_[b], head_pages_[b], bodies_[b], k, fill_);
    for (;;) {
      if (!r.Next()) return false;
      const int c = CompareWhole(r.key(), r.rec(), key, rec);
      if (c > 0) return false;
      if (c < 0) continue;
      if (r.page() != page) return false;
      char b4[4];
      std::memcpy(b4, &to, 4);
      bodies_[b].replace(r.offset() - 4, 4, b4, 4);
      break;
    }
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
  levels_current_ = false;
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
  for (size_t level = 0; levels_current_ && level < levels_.size() && lo < hi; ++level) {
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
  same_lo = same_hi = known;
  // Whether head `at` is below the target; narrows [lo, hi) by it.
  auto probe = [&](size_t at) {
    const char* head = heads_.data() + at * k;
    size_t from = std::min(same_lo, same_hi);
    size_t same = from + CommonBytes(head + from, key.data() + from, n - from);
    if (below(head, head_recs_[at], same)) {
      lo = at + 1;
      same_lo = same;
      return true;
    }
    hi = at;
    same_hi = same;
    return false;
  };
  if (finger && *finger >= lo && *finger < hi && probe(*finger)) {
    // From the block of the last target, which this one is not below:
    // steps that double until a head is not below it.
    for (size_t step = 1; lo < hi; step *= 2) {
      if (!probe(std::min(lo - 1 + step, hi - 1))) break;
    }
  }
  while (lo < hi) probe((lo + hi) / 2);
  if (finger) *finger = lo == 0 ? 0 : lo - 1;
  if (lo == 0) return head_pages_[0];
  // The head of block lo - 1 is below the target: the answer is one of that
  // block's further entries or the next block's head. Each entry shares
  // `dup` bytes with the one before, which was below the target and shared
  // `match` bytes with it: fewer means the entry is above the target, more
  // means it is below too, and only the same count needs a comparison.
  const size_t b = lo - 1;
  char buf[256];
  std::memcpy(buf, heads_.data() + b * k, k);
  size_t match = CommonBytes(buf, key.data(), n);
  uint32_t page = head_pages_[b];
  const char* p = bodies_[b].data();
  const char* end = p + bodies_[b].size();
  // Each entry's place follows from the one before: asked for at once, the
  // block's lines come from memory together.
  for (const char* at = p; at < end; at += 64) __builtin_prefetch(at);
  // buf holds the current entry's key up to `whole`; its fill is written
  // only as far as a later entry or a comparison needs it.
  size_t whole = k;
  while (p < end) {
    size_t dup = static_cast<uint8_t>(p[0]);
    size_t fresh = static_cast<uint8_t>(p[1]);
    if (dup > whole) std::memset(buf + whole, fill_, dup - whole);
    std::memcpy(buf + dup, p + 2, fresh);
    whole = dup + fresh;
    p += 2 + fresh;
    uint32_t entry_rec = GetU32(p);
    page = GetU32(p + 4);
    p += 8;
    if (dup < match) return page;
    if (dup > match) continue;
    std::memset(buf + whole, fill_, k - whole);
    whole = k;
    match += CommonBytes(buf + match, key.data() + match, n - match);
    if (!below(buf, entry_rec, match)) return page;
  }
  return lo < blocks ? head_pages_[lo] : page;
}

}  // namespace vabix::xbase
