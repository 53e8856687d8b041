// Descents from a tag's root to the leaf that holds a target: searching
// decoded nodes, and interior nodes where they lie in the file.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "xbase/byte_order.h"
#include "xbase/cdx_search.h"
#include "xbase/cdx_tag.h"

namespace vabix::xbase {
namespace {

// Compares a[from, n) with b[from, n) as unsigned bytes; `lcp` gets where
// they first differ (n when they do not).
int CompareFrom(const uint8_t* a, const uint8_t* b, size_t from, size_t n, size_t* lcp) {
  size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= n) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) {
        i += static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
        break;
      }
      i += 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  *lcp = i;
  if (i == n) return 0;
  return a[i] < b[i] ? -1 : 1;
}

// Where a full-length (key, rec) goes among n entries: the first entry not
// below it. Every entry shares the key's first `from` bytes, so only the
// rest is compared. `below` and `at` get the bytes the key shares with the
// entries just before and at that place, when the search compared them.
struct Bound {
  size_t lcp = 0;
  bool known = false;
};
template <typename KeyAt, typename RecAt>
size_t SearchFrom(size_t n, size_t k, const uint8_t* key, uint32_t rec, size_t from,
                  const KeyAt& key_at, const RecAt& rec_at, Bound* below, Bound* at) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    size_t lcp;
    int c = CompareFrom(key_at(mid), key, from, k, &lcp);
    if (c == 0) {
      uint32_t r = rec_at(mid);
      c = r < rec ? -1 : r > rec ? 1 : 0;
    }
    if (c < 0) {
      lo = mid + 1;
      *below = Bound{lcp, true};
    } else {
      hi = mid;
      *at = Bound{lcp, true};
    }
  }
  return lo;
}

// The sign of a[0, n) against b[0, n) as unsigned bytes, eight at a time:
// the keys a search compares mostly differ in their first word.
int CompareBytes(const char* a, const char* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]) ? -1 : 1;
  }
  return 0;
}

}  // namespace

size_t LowerIndex(const CdxNode& node, std::string_view key, uint32_t rec) {
  const size_t n = node.count();
  if (n == 0) return 0;
  const size_t k = static_cast<size_t>(node.key_length);
  const bool partial = key.size() < k;
  // Every key of the node begins with its prefix and ends in fill: those
  // parts are compared once, and the search compares only the keys' own
  // bytes.
  const size_t p = node.prefix.size(), stride = node.stride;
  const size_t m = std::min(p, key.size());
  int c = std::memcmp(node.prefix.data(), key.data(), m);
  if (c < 0) return n;  // every entry is below the target
  if (c > 0) return 0;  // every entry is above it
  if (partial && key.size() <= p) return 0;
  const size_t in_mid = std::min(key.size() - m, stride);
  // How the fill after the keys' own bytes compares with the target there.
  const int tail = key.size() > p + stride
                       ? CompareFill(node.fill, key.data() + p + stride, key.size() - p - stride)
                       : 0;
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    c = CompareBytes(node.mids.data() + mid * stride, key.data() + m, in_mid);
    if (c == 0) c = tail;
    if (c == 0 && !partial) c = node.recs[mid] < rec ? -1 : node.recs[mid] > rec ? 1 : 0;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool StepInto(CdxNode* node, std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index,
              uint32_t* page) {
  size_t i = LowerIndex(*node, key, rec);
  if (node->leaf) {
    *leaf = node;
    *index = i;
    return true;
  }
  if (i == node->count()) return true;  // beyond the last entry
  *page = node->children[i];
  return false;
}

Status CdxTag::Descend(std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index,
                       uint32_t proposed) {
  *leaf = nullptr;
  bool done = false;
  Status s = DescendByDirectory(key, rec, leaf, index, proposed, &done);
  if (!s.ok() || done) return s;
  return DescendTree(key, rec, leaf, index);
}

namespace {

// An interior node searched where it lies (PageFile::InPlace): what the
// search found.
enum class RawStep { kLeaf, kChild, kBeyond, kBadCount };

// Searches the interior node at `page` where the mapping holds it, without
// decoding or caching it (its entries have fixed places): `search(entries,
// n)` gives the first of its n entries that is not below the sought key,
// and `*child` gets that entry's child. kLeaf when the node is a leaf or
// cannot be read in place (then it is loaded and stepped into).
template <typename Search>
RawStep StepInPlace(const PageFile& file, uint32_t page, size_t k, size_t capacity,
                    const Search& search, uint32_t* child) {
  RawStep step = RawStep::kLeaf;
  const bool read = file.InPlace(page, [&](const uint8_t* raw) {
    if (raw[0] & 2) return;
    const size_t n = static_cast<size_t>(raw[2] | (raw[3] << 8));
    if (n == 0 || n > capacity) {
      step = RawStep::kBadCount;
      return;
    }
    const uint8_t* entries = raw + 12;
    const size_t i = search(entries, n);
    if (i == n) {
      step = RawStep::kBeyond;
      return;
    }
    *child = Be32(entries + i * (k + 8) + k + 4);
    step = RawStep::kChild;
  });
  return read ? step : RawStep::kLeaf;
}

Status BadInteriorCount(uint32_t page) {
  return Status::Corruption("index node at " + std::to_string(page) + ": bad interior entry count");
}

}  // namespace

Status CdxTag::DescendTree(std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index) {
  *leaf = nullptr;
  uint32_t page = header_.root;
  size_t k = static_cast<size_t>(header_.key_length);
  if (key.size() >= k) return DescendFull(key, rec, leaf, index);
  const size_t capacity = InteriorCapacity(header_.key_length);
  for (int depth = 0; depth < 64; ++depth) {
    CdxNode* node;
    if (Status s = Cached(page, &node); !s.ok()) return s;
    if (!node) {
      // An interior node not in the cache is searched where it lies.
      uint32_t child = 0;
      const RawStep step = StepInPlace(
          *cache_->file(), page, k, capacity,
          [&](const uint8_t* entries, size_t n) {
            size_t lo = 0, hi = n;
            while (lo < hi) {
              size_t mid = (lo + hi) / 2;
              const uint8_t* e = entries + mid * (k + 8);
              if (!key.empty() && std::memcmp(e, key.data(), key.size()) < 0) {
                lo = mid + 1;
              } else {
                hi = mid;
              }
            }
            return lo;
          },
          &child);
      if (step == RawStep::kBadCount) return BadInteriorCount(page);
      if (step == RawStep::kBeyond) return Status::Ok();
      if (step == RawStep::kChild) {
        page = child;
        continue;
      }
      Status s = Load(page, &node);
      if (!s.ok()) return s;
    }
    if (StepInto(node, key, rec, leaf, index, &page)) return Status::Ok();
  }
  return Status::Corruption("index tree deeper than 64 levels (a loop?)");
}

// Descend() for a full-length key. The keys below an interior entry lie
// between it and the entry before it (or the bounds above), so every key
// of the subtree shares with the sought key the bytes it shares with both
// bounds: each level compares only from there on. With long padded keys
// (subject, search, title) that skips most of each comparison.
Status CdxTag::DescendFull(std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index) {
  uint32_t page = header_.root;
  size_t k = static_cast<size_t>(header_.key_length);
  const auto* target = reinterpret_cast<const uint8_t*>(key.data());
  const size_t capacity = InteriorCapacity(header_.key_length);
  Bound lower, upper;
  for (int depth = 0; depth < 64; ++depth) {
    size_t from = lower.known && upper.known ? std::min(lower.lcp, upper.lcp) : 0;
    Bound below, at;
    CdxNode* node;
    if (Status s = Cached(page, &node); !s.ok()) return s;
    RawStep step = RawStep::kLeaf;
    if (!node) {
      // An interior node not in the cache is searched where it lies.
      uint32_t child = 0;
      step = StepInPlace(
          *cache_->file(), page, k, capacity,
          [&](const uint8_t* entries, size_t n) {
            return SearchFrom(
                n, k, target, rec, from, [&](size_t j) { return entries + j * (k + 8); },
                [&](size_t j) { return Be32(entries + j * (k + 8) + k); }, &below, &at);
          },
          &child);
      if (step == RawStep::kBadCount) return BadInteriorCount(page);
      if (step == RawStep::kBeyond) return Status::Ok();
      if (step == RawStep::kChild) page = child;
    }
    if (step == RawStep::kLeaf) {
      if (!node) {
        Status s = Load(page, &node);
        if (!s.ok()) return s;
      }
      // A decoded node compares only its keys' own bytes; the bounds from
      // the levels above stay as they were (they still hold below it).
      if (StepInto(node, key, rec, leaf, index, &page)) return Status::Ok();
    }
    if (below.known) lower = below;
    if (at.known) upper = at;
  }
  return Status::Corruption("index tree deeper than 64 levels (a loop?)");
}

}  // namespace vabix::xbase
