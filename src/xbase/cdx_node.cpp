#include "xbase/cdx_node.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "xbase/byte_order.h"

namespace vabix::xbase {
namespace {

int BitLength(uint64_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

uint8_t TrailOf(std::string_view key, uint8_t fill) {
  size_t n = 0;
  while (n < key.size() && static_cast<uint8_t>(key[key.size() - 1 - n]) == fill) ++n;
  return static_cast<uint8_t>(n);
}

uint8_t DupOf(const CdxNode& node, size_t i) {
  if (i == 0) return 0;
  std::string_view a = node.key(i - 1), b = node.key(i);
  size_t limit = static_cast<size_t>(node.key_length) - std::max(node.trail[i - 1], node.trail[i]);
  size_t n = 0;
  // Eight bytes at a time, then the first differing byte within them.
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + n, 8);
    std::memcpy(&y, b.data() + n, 8);
    if (x != y) {
      uint64_t diff = x ^ y;
      if constexpr (std::endian::native == std::endian::little) {
        return static_cast<uint8_t>(n + static_cast<size_t>(std::countr_zero(diff)) / 8);
      } else {
        return static_cast<uint8_t>(n + static_cast<size_t>(std::countl_zero(diff)) / 8);
      }
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return static_cast<uint8_t>(n);
}

void SetDup(CdxNode* node, size_t i) {
  size_t k = static_cast<size_t>(node->key_length);
  node->stored += node->dup[i];
  node->dup[i] = DupOf(*node, i);
  node->stored -= node->dup[i];
  (void)k;
}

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

namespace {

// Room for one more entry, growing by a quarter (at least four entries) at
// a time: the cache charges a node for its capacity, and doubling would
// leave most cached nodes half empty, while a few entries at a time would
// copy a node of long keys every few inserts.
void Reserve(CdxNode* node) {
  size_t n = node->count(), k = static_cast<size_t>(node->key_length);
  size_t want = n + std::max<size_t>(4, n / 4);
  if (node->keys.size() + k > node->keys.capacity()) node->keys.reserve(want * k);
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
  Reserve(node);
  node->keys.insert(index * k, key.data(), k);
  node->recs.insert(node->recs.begin() + static_cast<long>(index), rec);
  uint8_t t = TrailOf(key, node->fill);
  node->trail.insert(node->trail.begin() + static_cast<long>(index), t);
  node->dup.insert(node->dup.begin() + static_cast<long>(index), 0);
  node->stored += k - t;
  SetDup(node, index);
  if (index + 1 < node->count()) SetDup(node, index + 1);
  node->max_rec = std::max(node->max_rec, rec);
}

void LeafErase(CdxNode* node, size_t index) {
  size_t k = static_cast<size_t>(node->key_length);
  node->stored -= k - node->dup[index] - node->trail[index];
  uint32_t rec = node->recs[index];
  node->keys.erase(index * k, k);
  node->recs.erase(node->recs.begin() + static_cast<long>(index));
  node->trail.erase(node->trail.begin() + static_cast<long>(index));
  node->dup.erase(node->dup.begin() + static_cast<long>(index));
  if (index < node->count()) SetDup(node, index);
  if (rec == node->max_rec) {
    node->max_rec = 0;
    for (uint32_t r : node->recs) node->max_rec = std::max(node->max_rec, r);
  }
}

void LeafRecompute(CdxNode* node) {
  size_t n = node->count();
  size_t k = static_cast<size_t>(node->key_length);
  node->trail.assign(n, 0);
  node->dup.assign(n, 0);
  node->stored = 0;
  node->max_rec = 0;
  for (size_t i = 0; i < n; ++i) {
    node->trail[i] = TrailOf(node->key(i), node->fill);
    node->stored += k - node->trail[i];
    node->max_rec = std::max(node->max_rec, node->recs[i]);
  }
  for (size_t i = 1; i < n; ++i) SetDup(node, i);
}

void InteriorInsert(CdxNode* node, size_t index, std::string_view key, uint32_t rec,
                    uint32_t child) {
  size_t k = static_cast<size_t>(node->key_length);
  Reserve(node);
  node->keys.insert(index * k, key.data(), k);
  node->recs.insert(node->recs.begin() + static_cast<long>(index), rec);
  node->children.insert(node->children.begin() + static_cast<long>(index), child);
}

void InteriorErase(CdxNode* node, size_t index) {
  size_t k = static_cast<size_t>(node->key_length);
  node->keys.erase(index * k, k);
  node->recs.erase(node->recs.begin() + static_cast<long>(index));
  node->children.erase(node->children.begin() + static_cast<long>(index));
}

void EncodeNode(const CdxNode& node, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  uint16_t attr = static_cast<uint16_t>((node.leaf ? 2 : 0) | (node.root ? 1 : 0));
  page[0] = static_cast<uint8_t>(attr);
  page[2] = static_cast<uint8_t>(node.count());
  page[3] = static_cast<uint8_t>(node.count() >> 8);
  PutLe32(page + 4, node.left);
  PutLe32(page + 8, node.right);
  size_t k = static_cast<size_t>(node.key_length);
  if (!node.leaf) {
    uint8_t* p = page + 12;
    for (size_t i = 0; i < node.count(); ++i) {
      std::memcpy(p, node.key(i).data(), k);
      PutBe32(p + k, node.recs[i]);
      PutBe32(p + k + 4, node.children[i]);
      p += k + 8;
    }
    return;
  }
  int bits = CountBits(node.key_length);
  int b = LeafEntryBytes(node.max_rec, node.key_length);
  int r = 8 * b - 2 * bits;
  uint16_t free_bytes = static_cast<uint16_t>(kLeafSpace - LeafUsed(node));
  page[12] = static_cast<uint8_t>(free_bytes);
  page[13] = static_cast<uint8_t>(free_bytes >> 8);
  uint32_t rec_mask = r >= 32 ? 0xFFFFFFFFu : ((1u << r) - 1);
  PutLe32(page + 14, rec_mask);
  page[18] = static_cast<uint8_t>((1u << bits) - 1);
  page[19] = static_cast<uint8_t>((1u << bits) - 1);
  page[20] = static_cast<uint8_t>(r);
  page[21] = static_cast<uint8_t>(bits);
  page[22] = static_cast<uint8_t>(bits);
  page[23] = static_cast<uint8_t>(b);
  size_t pos = kPageSize;
  for (size_t i = 0; i < node.count(); ++i) {
    uint64_t v = static_cast<uint64_t>(node.recs[i]) | (static_cast<uint64_t>(node.dup[i]) << r) |
                 (static_cast<uint64_t>(node.trail[i]) << (r + bits));
    uint8_t* e = page + 24 + i * static_cast<size_t>(b);
    for (int j = 0; j < b; ++j) e[j] = static_cast<uint8_t>(v >> (8 * j));
    size_t fresh = k - node.dup[i] - node.trail[i];
    pos -= fresh;
    std::memcpy(page + pos, node.key(i).data() + node.dup[i], fresh);
  }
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
    node->keys.reserve(n * k);
    for (size_t i = 0; i < n; ++i) {
      node->keys.append(reinterpret_cast<const char*>(p), k);
      node->recs.push_back(Be32(p + k));
      node->children.push_back(Be32(p + k + 4));
      p += k + 8;
    }
    return Status::Ok();
  }
  uint32_t rec_mask = Le32(page + 14);
  int r = page[20], dbits = page[21], tbits = page[22], b = page[23];
  // Record numbers have 32 bits and counts at most 8 (keys up to 255).
  if (b < 1 || b > 8 || r > 32 || dbits > 8 || tbits > 8 || r + dbits + tbits > 8 * b ||
      n * static_cast<size_t>(b) > kLeafSpace) {
    return bad("bad leaf header");
  }
  uint32_t dup_mask = page[18], trail_mask = page[19];
  size_t pos = kPageSize;
  node->keys.resize(n * k);
  node->recs.resize(n);
  node->dup.resize(n);
  node->trail.resize(n);
  char* keys = node->keys.data();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = page + 24 + i * static_cast<size_t>(b);
    uint64_t v = 0;
    for (int j = b - 1; j >= 0; --j) v = (v << 8) | e[j];
    uint32_t rec = static_cast<uint32_t>(v & rec_mask);
    size_t dup = i == 0 ? 0 : static_cast<size_t>((v >> r) & dup_mask);
    size_t trail = static_cast<size_t>((v >> (r + dbits)) & trail_mask);
    if (dup + trail > k) return bad("entry longer than the key");
    size_t fresh = k - dup - trail;
    if (pos < 24 + n * static_cast<size_t>(b) + fresh) return bad("keys overrun the entries");
    pos -= fresh;
    char* key = keys + i * k;
    if (dup > 0) std::memcpy(key, key - k, dup);
    std::memcpy(key + dup, page + pos, fresh);
    std::memset(key + dup + fresh, fill, trail);
    node->recs[i] = rec;
    // The file's own counts are a valid encoding of these keys; they are
    // kept, so that the node occupies what it did in the file.
    node->dup[i] = static_cast<uint8_t>(dup);
    node->trail[i] = static_cast<uint8_t>(trail);
    node->stored += fresh;
    node->max_rec = std::max(node->max_rec, rec);
  }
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
  ++i_;
  return true;
}

uint32_t LeafScanner::left() const { return Le32(page_ + 4); }

}  // namespace vabix::xbase
