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

}  // namespace

void LeafDirectory::Clear() {
  count_ = 0;
  heads_.clear();
  head_recs_.clear();
  head_pages_.clear();
  block_at_.clear();
  body_.clear();
  last_.clear();
  levels_.clear();
  levels_.shrink_to_fit();
  level_bytes_ = 0;
  finished_ = 0;
  heads_.shrink_to_fit();
  head_recs_.shrink_to_fit();
  head_pages_.shrink_to_fit();
  block_at_.shrink_to_fit();
  body_.shrink_to_fit();
}

void LeafDirectory::Add(std::string_view key, uint32_t rec, uint32_t page) {
  const size_t k = key_length_;
  if (count_ % kBlock == 0) {
    heads_.append(key.data(), k);
    head_recs_.push_back(rec);
    head_pages_.push_back(page);
    block_at_.push_back(static_cast<uint32_t>(body_.size()));
  } else {
    size_t dup = 0;
    while (dup < k && key[dup] == last_[dup]) ++dup;
    size_t end = k;
    while (end > dup && key[end - 1] == fill_) --end;
    body_.push_back(static_cast<char>(dup));
    body_.push_back(static_cast<char>(end - dup));
    body_.append(key.data() + dup, end - dup);
    PutU32(&body_, rec);
    PutU32(&body_, page);
  }
  last_.assign(key.data(), k);
  ++count_;
}

void LeafDirectory::Finish() {
  levels_.clear();
  level_bytes_ = 0;
  finished_ = 0;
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
  finished_ = blocks;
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
  for (size_t level = 0; finished_ == blocks && level < levels_.size() && lo < hi; ++level) {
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
  const char* p = body_.data() + block_at_[b];
  const char* end = b + 1 < blocks ? body_.data() + block_at_[b + 1] : body_.data() + body_.size();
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
