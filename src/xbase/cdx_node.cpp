#include "xbase/cdx_node.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "xbase/byte_order.h"

namespace vabix::xbase {
namespace {

int BitLength(uint64_t v) { return static_cast<int>(std::bit_width(v)); }

// How many of the n bytes at p are fill at their end, eight at a time:
// long keys are mostly padding.
size_t FillAtEnd(const char* p, size_t n, uint8_t fill) {
  size_t t = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t run = 0x0101010101010101ull * fill;
    while (t + 8 <= n) {
      uint64_t x;
      std::memcpy(&x, p + n - t - 8, 8);
      if (x != run) return t + static_cast<size_t>(std::countl_zero(x ^ run)) / 8;
      t += 8;
    }
  }
  while (t < n && static_cast<uint8_t>(p[n - 1 - t]) == fill) ++t;
  return t;
}

uint8_t TrailOf(std::string_view key, uint8_t fill) {
  return static_cast<uint8_t>(FillAtEnd(key.data(), key.size(), fill));
}

uint8_t DupOf(const CdxNode& node, size_t i) {
  if (i == 0) return 0;
  size_t limit = static_cast<size_t>(node.key_length) - std::max(node.trail[i - 1], node.trail[i]);
  return static_cast<uint8_t>(std::min(node.SharedWithPrevious(i), limit));
}

void SetDup(CdxNode* node, size_t i) {
  node->stored += node->dup[i];
  node->dup[i] = DupOf(*node, i);
  node->stored -= node->dup[i];
}

// A run of fill bytes to compare keys' ends against.
const char* FillRun(uint8_t fill) {
  static const std::string blanks(256, ' ');
  static const std::string zeros(256, '\0');
  return fill == ' ' ? blanks.data() : fill == 0 ? zeros.data() : nullptr;
}

}  // namespace

size_t CommonBytes(const char* a, const char* b, size_t limit) {
  size_t n = 0;
  // Eight bytes at a time, then the first differing byte within them.
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      uint64_t diff = x ^ y;
      if constexpr (std::endian::native == std::endian::little) {
        return n + static_cast<size_t>(std::countr_zero(diff)) / 8;
      } else {
        return n + static_cast<size_t>(std::countl_zero(diff)) / 8;
      }
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

int CompareFill(uint8_t fill, const char* key, size_t n) {
  if (const char* run = FillRun(fill)) {
    int c = std::memcmp(run, key, n);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  for (size_t j = 0; j < n; ++j) {
    auto b = static_cast<uint8_t>(key[j]);
    if (b != fill) return fill < b ? -1 : 1;
  }
  return 0;
}

namespace {

int Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

}  // namespace

int CountBits(int key_length) { return BitLength(static_cast<uint64_t>(key_length)); }

int LeafEntryBytes(uint32_t max_rec, int key_length) {
  int bits = 2 * CountBits(key_length);
  int need = std::max(BitLength(max_rec), 1);
  int b = 2;
  while (8 * b - bits < need) ++b;
  return b;
}

size_t LeafUsed(const CdxNode& node) {
  return node.count() * static_cast<size_t>(LeafEntryBytes(node.max_rec, node.key_length)) +
         node.stored;
}

size_t InteriorCapacity(int key_length) { return static_cast<size_t>(500 / (key_length + 8)); }

int CompareEntry(std::string_view a_key, uint32_t a_rec, std::string_view b_key, uint32_t b_rec) {
  size_t n = std::min(a_key.size(), b_key.size());
  int c = std::memcmp(a_key.data(), b_key.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a_key.size() != b_key.size()) return a_key.size() < b_key.size() ? -1 : 1;
  if (a_rec != b_rec) return a_rec < b_rec ? -1 : 1;
  return 0;
}

void CdxNode::CopyKey(size_t i, char* out) const {
  const size_t p = prefix.size();
  std::memcpy(out, prefix.data(), p);
  std::memcpy(out + p, mids.data() + i * stride, stride);
  std::memset(out + p + stride, fill, tail());
}

std::string CdxNode::KeyString(size_t i) const {
  std::string key(static_cast<size_t>(key_length), '\0');
  CopyKey(i, key.data());
  return key;
}

int CdxNode::CompareKey(size_t i, std::string_view key) const {
  const size_t n = key.size(), p = prefix.size();
  const size_t m = std::min(n, p);
  int c = std::memcmp(prefix.data(), key.data(), m);
  if (c != 0 || n <= p) return Sign(c);
  const size_t in_mid = std::min(n - p, stride);
  c = std::memcmp(mids.data() + i * stride, key.data() + p, in_mid);
  if (c != 0 || n <= p + stride) return Sign(c);
  return CompareFill(fill, key.data() + p + stride, n - p - stride);
}

size_t CdxNode::SharedWithPrevious(size_t i) const {
  const char* a = mids.data() + (i - 1) * stride;
  size_t n = CommonBytes(a, a + stride, stride);
  return n == stride ? static_cast<size_t>(key_length) : prefix.size() + n;
}

size_t CdxNode::TrailingFill(size_t i) const {
  const size_t in_mid = FillAtEnd(mids.data() + i * stride, stride, fill);
  if (in_mid < stride) return tail() + in_mid;
  return tail() + stride + FillAtEnd(prefix.data(), prefix.size(), fill);
}

void CdxNode::Relayout(size_t p, size_t t) {
  const size_t k = static_cast<size_t>(key_length);
  const size_t old_p = prefix.size(), old_s = stride, old_t = tail();
  const size_t s = k - p - t;
  const size_t n = count();
  std::string packed;
  packed.reserve((n + std::max<size_t>(4, n / 4)) * s);
  for (size_t i = 0; i < n; ++i) {
    packed.append(prefix, p, old_p - p);
    packed.append(mids, i * old_s, old_s);
    packed.append(old_t - t, static_cast<char>(fill));
  }
  mids = std::move(packed);
  prefix.resize(p);
  stride = s;
}

void CdxNode::Fit(std::string_view key, size_t t) {
  size_t p = CommonBytes(prefix.data(), key.data(), prefix.size());
  if (p < prefix.size() || t < tail()) Relayout(p, std::min(t, tail()));
}

void CdxNode::InsertKey(size_t i, std::string_view key) { InsertKey(i, key, TrailOf(key, fill)); }

void CdxNode::InsertKey(size_t i, std::string_view key, size_t trail) {
  Changed();
  if (count() == 0) {
    // The only key: all of it but its end is the prefix.
    prefix.assign(key.data(), static_cast<size_t>(key_length) - trail);
    stride = 0;
    mids.clear();
    return;
  }
  Fit(key, trail);
  mids.insert(i * stride, key.data() + prefix.size(), stride);
}

void CdxNode::EraseKey(size_t i) {
  Changed();
  mids.erase(i * stride, stride);
}

void CdxNode::SetKey(size_t i, std::string_view key) {
  Changed();
  Fit(key, TrailOf(key, fill));
  std::memcpy(mids.data() + i * stride, key.data() + prefix.size(), stride);
}

void CdxNode::SetKeys(const char* keys, size_t n) {
  Changed();
  const size_t k = static_cast<size_t>(key_length);
  if (n == 0) {
    ClearKeys();
    return;
  }
  // The bytes every key shares with the first, and the fill every key ends with.
  size_t p = k, t = k;
  for (size_t i = 0; i < n; ++i) {
    const char* key = keys + i * k;
    if (i > 0) p = CommonBytes(keys, key, p);
    t = FillAtEnd(key + k - t, t, fill);
  }
  if (p + t > k) t = k - p;
  prefix.assign(keys, p);
  stride = k - p - t;
  mids.clear();
  mids.reserve((n + std::max<size_t>(4, n / 4)) * stride);
  for (size_t i = 0; i < n; ++i) mids.append(keys + i * k + p, stride);
}

void CdxNode::TakeKeys(const std::string& from_prefix, const std::string& from_mids,
                       size_t from_stride, size_t begin, size_t end) {
  Changed();
  if (begin == end) {
    ClearKeys();
    return;
  }
  // The keys taken share their old prefix and fill, and the bytes of their
  // own that all of them share at either end join those.
  const char* first = from_mids.data() + begin * from_stride;
  size_t head = from_stride, fill_end = from_stride;
  for (size_t i = begin; i < end; ++i) {
    const char* mid = from_mids.data() + i * from_stride;
    if (i > begin) head = CommonBytes(first, mid, head);
    fill_end = FillAtEnd(mid + from_stride - fill_end, fill_end, fill);
  }
  if (head + fill_end > from_stride) fill_end = from_stride - head;
  prefix.assign(from_prefix);
  prefix.append(first, head);
  stride = from_stride - head - fill_end;
  mids.clear();
  const size_t n = end - begin;
  mids.reserve((n + std::max<size_t>(4, n / 4)) * stride);
  for (size_t i = begin; i < end; ++i) mids.append(from_mids, i * from_stride + head, stride);
}

namespace {

// Room for one more entry, growing by a quarter (at least four entries) at
// a time: the cache charges a node for its capacity, and doubling would
// leave most cached nodes half empty, while a few entries at a time would
// copy a node of long keys every few inserts.
void Reserve(CdxNode* node) {
  size_t n = node->count();
  size_t want = n + std::max<size_t>(4, n / 4);
  if (node->mids.size() + node->stride > node->mids.capacity()) {
    node->mids.reserve(want * node->stride);
  }
  auto room = [n, want](auto& v) {
    if (n + 1 > v.capacity()) v.reserve(want);
  };
  room(node->recs);
  if (node->leaf) {
    room(node->dup);
    room(node->trail);
  } else {
    room(node->children);
  }
}

}  // namespace

void LeafInsert(CdxNode* node, size_t index, std::string_view key, uint32_t rec) {
  size_t k = static_cast<size_t>(node->key_length);
  const CdxNode::Edit was = node->edit;
  Reserve(node);
  const uint8_t t = TrailOf(key, node->fill);
  node->InsertKey(index, key, t);
  node->recs.insert(node->recs.begin() + static_cast<long>(index), rec);
  node->trail.insert(node->trail.begin() + static_cast<long>(index), t);
  node->dup.insert(node->dup.begin() + static_cast<long>(index), 0);
  node->stored += k - t;
  SetDup(node, index);
  if (index + 1 < node->count()) SetDup(node, index + 1);
  node->max_rec = std::max(node->max_rec, rec);
  node->edit = was == CdxNode::Edit::kNone ? CdxNode::Edit::kInsert : CdxNode::Edit::kWhole;
  node->edit_at = static_cast<uint32_t>(index);
}

void LeafErase(CdxNode* node, size_t index) {
  size_t k = static_cast<size_t>(node->key_length);
  node->stored -= k - node->dup[index] - node->trail[index];
  uint32_t rec = node->recs[index];
  const CdxNode::Edit was = node->edit;
  node->EraseKey(index);
  node->recs.erase(node->recs.begin() + static_cast<long>(index));
  node->trail.erase(node->trail.begin() + static_cast<long>(index));
  node->dup.erase(node->dup.begin() + static_cast<long>(index));
  if (index < node->count()) SetDup(node, index);
  if (rec == node->max_rec) {
    node->max_rec = 0;
    for (uint32_t r : node->recs) node->max_rec = std::max(node->max_rec, r);
  }
  node->edit = was == CdxNode::Edit::kNone ? CdxNode::Edit::kErase : CdxNode::Edit::kWhole;
  node->edit_at = static_cast<uint32_t>(index);
}

void LeafEraseFront(CdxNode* node, size_t n) {
  if (n == 0) return;
  node->Changed();
  const size_t k = static_cast<size_t>(node->key_length);
  // Each erase of the first entry frees its bytes, and the entry after it
  // becomes the first, which shares nothing: its shared bytes are stored.
  bool max_gone = false;
  for (size_t i = 0; i < n; ++i) {
    node->stored -= k - (i == 0 ? node->dup[0] : 0) - node->trail[i];
    if (i + 1 < node->count()) node->stored += node->dup[i + 1];
    max_gone = max_gone || node->recs[i] == node->max_rec;
  }
  node->mids.erase(0, n * node->stride);
  node->recs.erase(node->recs.begin(), node->recs.begin() + static_cast<long>(n));
  node->trail.erase(node->trail.begin(), node->trail.begin() + static_cast<long>(n));
  node->dup.erase(node->dup.begin(), node->dup.begin() + static_cast<long>(n));
  if (!node->dup.empty()) node->dup[0] = 0;
  if (max_gone) {
    node->max_rec = 0;
    for (uint32_t r : node->recs) node->max_rec = std::max(node->max_rec, r);
  }
}

void LeafRecompute(CdxNode* node) {
  node->Changed();
  size_t n = node->count();
  size_t k = static_cast<size_t>(node->key_length);
  node->trail.assign(n, 0);
  node->dup.assign(n, 0);
  node->stored = 0;
  node->max_rec = 0;
  for (size_t i = 0; i < n; ++i) {
    node->trail[i] = static_cast<uint8_t>(node->TrailingFill(i));
    node->stored += k - node->trail[i];
    node->max_rec = std::max(node->max_rec, node->recs[i]);
  }
  for (size_t i = 1; i < n; ++i) SetDup(node, i);
}

void InteriorInsert(CdxNode* node, size_t index, std::string_view key, uint32_t rec,
                    uint32_t child) {
  Reserve(node);
  node->InsertKey(index, key);
  node->recs.insert(node->recs.begin() + static_cast<long>(index), rec);
  node->children.insert(node->children.begin() + static_cast<long>(index), child);
}

void InteriorErase(CdxNode* node, size_t index) {
  node->EraseKey(index);
  node->recs.erase(node->recs.begin() + static_cast<long>(index));
  node->children.erase(node->children.begin() + static_cast<long>(index));
}

namespace {

// The leaf's 24 header bytes, and its entry bytes.
void EncodeLeafHeader(const CdxNode& node, uint8_t* page) {
  const size_t n = node.count();
  page[0] = static_cast<uint8_t>(2 | (node.root ? 1 : 0));
  page[1] = 0;
  page[2] = static_cast<uint8_t>(n);
  page[3] = static_cast<uint8_t>(n >> 8);
  PutLe32(page + 4, node.left);
  PutLe32(page + 8, node.right);
  const int bits = CountBits(node.key_length);
  const size_t b = static_cast<size_t>(LeafEntryBytes(node.max_rec, node.key_length));
  const int r = 8 * static_cast<int>(b) - 2 * bits;
  const uint16_t free_bytes = static_cast<uint16_t>(kLeafSpace - LeafUsed(node));
  page[12] = static_cast<uint8_t>(free_bytes);
  page[13] = static_cast<uint8_t>(free_bytes >> 8);
  const uint32_t rec_mask = r >= 32 ? 0xFFFFFFFFu : ((1u << r) - 1);
  PutLe32(page + 14, rec_mask);
  page[18] = static_cast<uint8_t>((1u << bits) - 1);
  page[19] = static_cast<uint8_t>((1u << bits) - 1);
  page[20] = static_cast<uint8_t>(r);
  page[21] = static_cast<uint8_t>(bits);
  page[22] = static_cast<uint8_t>(bits);
  page[23] = static_cast<uint8_t>(b);
}

// Entry i's bytes as EncodeNode leaves them (b bytes, low first).
void PutLeafEntry(const CdxNode& node, size_t i, int r, int bits, size_t b, uint8_t* e) {
  const uint64_t v = static_cast<uint64_t>(node.recs[i]) |
                     (static_cast<uint64_t>(node.dup[i]) << r) |
                     (static_cast<uint64_t>(node.trail[i]) << (r + bits));
  for (size_t j = 0; j < b; ++j) e[j] = static_cast<uint8_t>(v >> (8 * j));
}

}  // namespace

bool PatchLeaf(const CdxNode& node, const uint8_t* old, uint8_t* page) {
  if (!node.leaf) return false;
  const bool insert = node.edit == CdxNode::Edit::kInsert;
  if (!insert && node.edit != CdxNode::Edit::kErase) return false;
  const size_t n = node.count();
  const size_t n_old = insert ? n - 1 : n + 1;
  const size_t at = node.edit_at;
  const size_t k = static_cast<size_t>(node.key_length);
  if (n == 0 || n_old == 0 || at >= (insert ? n : n_old) || node.dup.size() != n ||
      node.trail.size() != n || LeafUsed(node) > kLeafSpace) {
    return false;
  }
  // The old page must be a leaf of the same entry layout and count.
  const int bits = CountBits(node.key_length);
  const size_t b = static_cast<size_t>(LeafEntryBytes(node.max_rec, node.key_length));
  const int r = 8 * static_cast<int>(b) - 2 * bits;
  if ((old[0] & 2) == 0 || old[1] != 0 || static_cast<size_t>(old[2] | (old[3] << 8)) != n_old ||
      old[20] != r || old[21] != bits || old[22] != bits || old[23] != b) {
    return false;
  }
  // The entries that change: the inserted one and the one after it (its
  // duplicate count), or the one after the erased. Old window [at, old_end),
  // new window [at, new_end); the entries after either are the same ones,
  // with the same bytes.
  const size_t new_end = std::min(at + (insert ? 2 : 1), n);
  const size_t old_end = std::min(at + (insert ? 1 : 2), n_old);
  auto len = [&](size_t i) { return k - node.dup[i] - node.trail[i]; };
  const uint32_t dmask = (1u << bits) - 1;
  auto old_len = [&](size_t i) -> size_t {
    const uint8_t* e = old + 24 + i * b;
    uint64_t v = 0;
    for (size_t j = b; j-- > 0;) v = (v << 8) | e[j];
    const size_t d = i == 0 ? 0 : static_cast<size_t>((v >> r) & dmask);
    const size_t t = static_cast<size_t>((v >> (r + bits)) & dmask);
    return d + t > k ? k + 1 : k - d - t;
  };
  // The key bytes of the entries before the window and after it, the
  // nearer end summed and the other what is left of all.
  auto counted = [&](size_t from, size_t to) {
    const uint8_t* d = node.dup.data();
    const uint8_t* t = node.trail.data();
    size_t c = 0;
    for (size_t i = from; i < to; ++i) c += static_cast<size_t>(d[i]) + t[i];
    return (to - from) * k - c;
  };
  const size_t window = counted(at, new_end);
  if (window > node.stored) return false;
  size_t front, rest;
  if (at <= n - new_end) {
    front = counted(0, at);
    if (front + window > node.stored) return false;
    rest = node.stored - front - window;
  } else {
    rest = counted(new_end, n);
    if (rest + window > node.stored) return false;
    front = node.stored - rest - window;
  }
  size_t old_window = 0;
  for (size_t i = at; i < old_end; ++i) {
    const size_t l = old_len(i);
    if (l > k) return false;
    old_window += l;
  }
  const size_t old_used = n_old * b + front + old_window + rest;
  if (old_used > kLeafSpace ||
      static_cast<size_t>(old[12] | (old[13] << 8)) != kLeafSpace - old_used) {
    return false;
  }
  EncodeLeafHeader(node, page);
  // Entries: the front and the rest as they were, the window anew.
  std::memcpy(page + 24, old + 24, at * b);
  for (size_t i = at; i < new_end; ++i) PutLeafEntry(node, i, r, bits, b, page + 24 + i * b);
  std::memcpy(page + 24 + new_end * b, old + 24 + old_end * b, (n - new_end) * b);
  // Keys, from the end of the page in entry order: likewise.
  std::memcpy(page + kPageSize - front, old + kPageSize - front, front);
  size_t pos = kPageSize - front;
  for (size_t i = at; i < new_end; ++i) {
    pos -= len(i);
    node.CopyKeyPart(i, node.dup[i], k - node.trail[i], page + pos);
  }
  pos -= rest;
  std::memcpy(page + pos, old + kPageSize - front - old_window - rest, rest);
  const size_t entries_end = 24 + n * b;
  std::memset(page + entries_end, 0, pos - entries_end);
  return true;
}

void EncodeNode(const CdxNode& node, uint8_t* page) {
  // Every byte of the page is set once: the header, the entries and keys,
  // and zeros for the rest (no clearing of the whole page first).
  const size_t n = node.count();
  const size_t k = static_cast<size_t>(node.key_length);
  page[0] = static_cast<uint8_t>((node.leaf ? 2 : 0) | (node.root ? 1 : 0));
  page[1] = 0;
  page[2] = static_cast<uint8_t>(n);
  page[3] = static_cast<uint8_t>(n >> 8);
  PutLe32(page + 4, node.left);
  PutLe32(page + 8, node.right);
  if (!node.leaf) {
    uint8_t* p = page + 12;
    for (size_t i = 0; i < n; ++i) {
      node.CopyKey(i, reinterpret_cast<char*>(p));
      PutBe32(p + k, node.recs[i]);
      PutBe32(p + k + 4, node.children[i]);
      p += k + 8;
    }
    std::memset(p, 0, static_cast<size_t>(page + kPageSize - p));
    return;
  }
  const int bits = CountBits(node.key_length);
  const size_t b = static_cast<size_t>(LeafEntryBytes(node.max_rec, node.key_length));
  const int r = 8 * static_cast<int>(b) - 2 * bits;
  EncodeLeafHeader(node, page);
  // The entries first, each as one 8-byte store where the page has room:
  // the bytes beyond an entry are set again by the next entry, the keys or
  // the zeros of the free space, all written after it.
  for (size_t i = 0; i < n; ++i) {
    const uint64_t v = static_cast<uint64_t>(node.recs[i]) |
                       (static_cast<uint64_t>(node.dup[i]) << r) |
                       (static_cast<uint64_t>(node.trail[i]) << (r + bits));
    uint8_t* e = page + 24 + i * b;
    if (std::endian::native == std::endian::little && e + 8 <= page + kPageSize) {
      std::memcpy(e, &v, 8);
    } else {
      for (size_t j = 0; j < b; ++j) e[j] = static_cast<uint8_t>(v >> (8 * j));
    }
  }
  // Then the keys from the end of the page, each only the bytes its entry
  // stores, straight from the compact keys (nearly always from `mids`
  // alone: the shared prefix is what a key shares with the one before).
  const size_t p = node.prefix.size();
  const size_t mid_end = p + node.stride;
  size_t pos = kPageSize;
  for (size_t i = 0; i < n; ++i) {
    const size_t from = node.dup[i];
    const size_t end = k - node.trail[i];
    pos -= end - from;
    if (from >= p && end <= mid_end) {
      std::memcpy(page + pos, node.mids.data() + i * node.stride + (from - p), end - from);
    } else {
      node.CopyKeyPart(i, from, end, page + pos);
    }
  }
  const size_t entries_end = 24 + n * b;
  std::memset(page + entries_end, 0, pos - entries_end);
}

Status DecodeNode(const uint8_t* page, uint32_t offset, int key_length, uint8_t fill,
                  CdxNode* node) {
  auto bad = [offset](const char* what) {
    return Status::Corruption("index node at " + std::to_string(offset) + ": " + what);
  };
  node->Reset();
  node->page = offset;
  node->key_length = key_length;
  node->fill = fill;
  uint16_t attr = static_cast<uint16_t>(page[0] | (page[1] << 8));
  if (attr > 7) return bad("bad attribute");
  node->leaf = (attr & 2) != 0;
  node->root = (attr & 1) != 0;
  size_t n = static_cast<size_t>(page[2] | (page[3] << 8));
  node->left = Le32(page + 4);
  node->right = Le32(page + 8);
  size_t k = static_cast<size_t>(key_length);
  if (!node->leaf) {
    if (n > InteriorCapacity(key_length) || n == 0) return bad("bad interior entry count");
    const uint8_t* p = page + 12;
    thread_local std::string whole;
    whole.clear();
    for (size_t i = 0; i < n; ++i) {
      whole.append(reinterpret_cast<const char*>(p), k);
      node->recs.push_back(Be32(p + k));
      node->children.push_back(Be32(p + k + 4));
      p += k + 8;
    }
    node->SetKeys(whole.data(), n);
    return Status::Ok();
  }
  LeafScanner scan;
  // Record numbers have 32 bits and counts at most 8 (keys up to 255).
  if (!scan.Start(page, key_length, fill)) return bad("bad leaf header");
  thread_local std::string whole;
  whole.resize(n * k);
  node->recs.resize(n);
  node->dup.resize(n);
  node->trail.resize(n);
  char* keys = whole.data();
  for (size_t i = 0; i < n; ++i) {
    if (!scan.Next()) return bad("an entry overruns the key or the page");
    std::memcpy(keys + i * k, scan.key().data(), k);
    node->recs[i] = scan.rec();
    // The file's own counts are a valid encoding of these keys; they are
    // kept, so that the node occupies what it did in the file.
    node->dup[i] = static_cast<uint8_t>(scan.dup());
    node->trail[i] = static_cast<uint8_t>(scan.trail());
    node->stored += k - scan.dup() - scan.trail();
    node->max_rec = std::max(node->max_rec, scan.rec());
  }
  node->SetKeys(keys, n);
  return Status::Ok();
}

bool LeafScanner::Start(const uint8_t* page, int key_length, uint8_t fill) {
  page_ = page;
  k_ = static_cast<size_t>(key_length);
  fill_ = static_cast<char>(fill);
  i_ = 0;
  pos_ = kPageSize;
  error_ = false;
  uint16_t attr = static_cast<uint16_t>(page[0] | (page[1] << 8));
  n_ = static_cast<size_t>(page[2] | (page[3] << 8));
  rec_mask_ = Le32(page + 14);
  dup_mask_ = page[18];
  trail_mask_ = page[19];
  r_ = page[20];
  dbits_ = page[21];
  int tbits = page[22];
  b_ = page[23];
  return attr <= 7 && (attr & 2) != 0 && k_ <= sizeof key_ && b_ >= 1 && b_ <= 8 && r_ <= 32 &&
         dbits_ <= 8 && tbits <= 8 && r_ + dbits_ + tbits <= 8 * b_ &&
         n_ * static_cast<size_t>(b_) <= kLeafSpace;
}

bool LeafScanner::Next() {
  if (i_ >= n_ || error_) return false;
  const uint8_t* e = page_ + 24 + i_ * static_cast<size_t>(b_);
  uint64_t v = 0;
  for (int j = b_ - 1; j >= 0; --j) v = (v << 8) | e[j];
  size_t dup = i_ == 0 ? 0 : static_cast<size_t>((v >> r_) & dup_mask_);
  size_t trail = static_cast<size_t>((v >> (r_ + dbits_)) & trail_mask_);
  if (dup + trail > k_) {
    error_ = true;
    return false;
  }
  size_t fresh = k_ - dup - trail;
  if (pos_ < 24 + n_ * static_cast<size_t>(b_) + fresh) {
    error_ = true;
    return false;
  }
  pos_ -= fresh;
  std::memcpy(key_ + dup, page_ + pos_, fresh);
  std::memset(key_ + dup + fresh, fill_, trail);
  rec_ = static_cast<uint32_t>(v & rec_mask_);
  dup_ = dup;
  trail_ = trail;
  ++i_;
  return true;
}

uint32_t LeafScanner::left() const { return Le32(page_ + 4); }

}  // namespace vabix::xbase
