#include "xbase/cdx_tag.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "xbase/byte_order.h"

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

// The first entry of `node` that is >= the target: by the first key.size()
// bytes alone when the key is shorter than the node's keys (a partial
// seek), else by (key, rec).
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
    c = std::memcmp(node.mids.data() + mid * stride, key.data() + m, in_mid);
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

// One level of a descent in a decoded node: true when it ends there (at
// the node when it is a leaf, with `leaf` and `index` set; beyond the last
// entry otherwise), else `page` gets the child to go on to.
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

}  // namespace

Status DecodeTagHeader(const uint8_t* b, uint32_t offset, uint64_t file_size, TagHeader* out) {
  TagHeader h;
  Status s = DecodeTagDescription(b, offset, &h);
  if (!s.ok()) return s;
  if (h.root % kPageSize != 0 || h.root < 1024 || uint64_t{h.root} + kPageSize > file_size) {
    return Status::Corruption("index header at " + std::to_string(offset) +
                              ": root outside the file");
  }
  *out = h;
  return Status::Ok();
}

Status DecodeTagDescription(const uint8_t* b, uint32_t offset, TagHeader* out) {
  auto bad = [offset](const std::string& what) {
    return Status::Corruption("index header at " + std::to_string(offset) + ": " + what);
  };
  TagHeader h;
  h.offset = offset;
  h.root = Le32(b);
  h.key_length = Le16(b + 12);
  h.options = b[14];
  if (h.key_length < 1 || h.key_length > 240) return bad("bad key length");
  if ((h.options & kTagCompact) == 0) return bad("not a compact index");
  for (int i = 0; i < 8; ++i) {
    if (b[0x1EE + i] != 0) h.machine_collation = false;
  }
  // Some writers put "MACHINE" there, which is the plain byte order.
  if (std::memcmp(b + 0x1EE, "MACHINE", 7) == 0) h.machine_collation = true;
  h.descending = Le16(b + 0x1F6) != 0;
  size_t for_off = Le16(b + 0x1F8), for_len = Le16(b + 0x1FA);
  size_t key_off = Le16(b + 0x1FC), key_len = Le16(b + 0x1FE);
  const char* pool = reinterpret_cast<const char*>(b + 0x200);
  auto text_at = [&](size_t off, size_t len, std::string* text) {
    if (off >= 512 || len > 512 - off) return false;
    size_t n = 0;
    while (n < len && pool[off + n] != 0) ++n;
    text->assign(pool + off, n);
    return true;
  };
  if (key_len < 2 || !text_at(key_off, key_len, &h.key_expr) || h.key_expr.empty()) {
    return bad("no key expression");
  }
  if (for_len > 1 && !text_at(for_off, for_len, &h.for_expr)) return bad("bad filter expression");
  *out = h;
  return Status::Ok();
}

void EncodeTagHeader(const TagHeader& h, uint8_t* b, bool file_header) {
  std::memset(b, 0, 1024);
  PutLe32(b, h.root);
  PutLe16(b + 12, static_cast<uint16_t>(h.key_length));
  b[14] = h.options;
  b[15] = 1;
  if (file_header) {
    PutLe16(b + 0x1F8, 1);
    PutLe16(b + 0x1FA, 1);
    PutLe16(b + 0x1FC, 0);
    PutLe16(b + 0x1FE, 1);
    return;
  }
  uint16_t key_len = static_cast<uint16_t>(h.key_expr.size() + 1);
  uint16_t for_len = static_cast<uint16_t>(h.for_expr.size() + 1);
  PutLe16(b + 0x1F6, h.descending ? 1 : 0);
  PutLe16(b + 0x1F8, key_len);
  PutLe16(b + 0x1FA, for_len);
  PutLe16(b + 0x1FC, 0);
  PutLe16(b + 0x1FE, key_len);
  std::memcpy(b + 0x200, h.key_expr.data(), h.key_expr.size());
  std::memcpy(b + 0x200 + key_len, h.for_expr.data(), h.for_expr.size());
}

Status CdxTag::WriteHeader() {
  // Only the root pointer changes after creation; the rest is as read.
  uint8_t root[4];
  PutLe32(root, header_.root);
  Status s = cache_->file()->Write(header_.offset, root, 4);
  if (s.ok()) header_dirty_ = false;
  return s;
}

Status CdxTag::Cached(uint32_t page, CdxNode** node) {
  *node = cache_->Use(page);
  if (*node && (*node)->key_length != header_.key_length) {
    *node = nullptr;
    return Status::Corruption("index page " + std::to_string(page) +
                              " shared by tags of different key lengths");
  }
  return Status::Ok();
}

Status CdxTag::Verify(CdxNode* node) const {
  if (node->verified) return Status::Ok();
  auto bad = [node](const std::string& what) {
    return Status::Corruption("index node at " + std::to_string(node->page) + ": " + what);
  };
  if (!node->leaf && node->count() == 0) return bad("an interior node without entries");
  const size_t k = static_cast<size_t>(header_.key_length);
  char key[256];
  for (size_t i = 0; i < node->count(); ++i) {
    const uint32_t rec = node->recs[i];
    if (rec == 0 || rec > record_limit_) {
      return bad("record " + std::to_string(rec) + " is beyond the table");
    }
    if (i == 0) continue;
    node->CopyKey(i, key);
    if (node->Compare(i - 1, std::string_view(key, k), rec) >= 0) {
      return bad("entries out of order");
    }
  }
  node->verified = true;
  return Status::Ok();
}

Status CdxTag::LoadForWrite(uint32_t page, const CdxNode* parent, size_t index,
                            const CdxNode* sibling, CdxNode** out) {
  CdxNode* node;
  Status s = Load(page, &node);
  if (!s.ok()) return s;
  if (!(s = Verify(node)).ok()) return s;
  auto bad = [page](const char* what) {
    return Status::Corruption("index node at " + std::to_string(page) + ": " + what);
  };
  if (sibling && sibling->leaf != node->leaf) return bad("a neighbour on another level");
  if (parent) {
    if (node == parent) return bad("a node below itself");
    char key[256];
    parent->CopyKey(index, key);
    const std::string_view whole(key, static_cast<size_t>(header_.key_length));
    if (node->count() == 0 || node->Compare(node->count() - 1, whole, parent->recs[index]) != 0) {
      return bad("its largest entry is not its parent's entry");
    }
  }
  *out = node;
  return Status::Ok();
}

CdxTag::Sep CdxTag::MaxOf(const CdxNode& node) const {
  size_t n = node.count();
  if (n == 0) return Sep{std::string(static_cast<size_t>(header_.key_length), '\0'), 0, node.page};
  return Sep{node.KeyString(n - 1), node.recs[n - 1], node.page};
}

Status CdxTag::Insert(std::string_view key, uint32_t rec) {
  if (key.size() != static_cast<size_t>(header_.key_length)) {
    return Status::InvalidArgument("key of the wrong length");
  }
  ++generation_;
  // Most inserts land inside a leaf that has room: the nodes above it do
  // not change, so they are only read (where they lie, when not cached).
  CdxNode* leaf = nullptr;
  size_t at = 0;
  Status s = Descend(key, rec, &leaf, &at);
  if (!s.ok()) return s;
  if (leaf && at < leaf->count()) {
    if (!(s = Verify(leaf)).ok()) return s;
    uint8_t next_dup = leaf->dup[at];
    LeafInsert(leaf, at, key, rec);
    if (!Overfull(*leaf)) {
      cache_->MarkDirty(leaf);
      return Status::Ok();
    }
    // No room: undone exactly, then the whole path below takes it.
    LeafErase(leaf, at);
    leaf->stored = leaf->stored + leaf->dup[at] - next_dup;
    leaf->dup[at] = next_dup;
  }
  bool max_changed = false, overflow = false;
  CdxNode* old = nullptr;
  s = InsertAt(header_.root, nullptr, 0, 0, key, rec, &max_changed, &overflow, &old);
  if (!s.ok() || !overflow) return s;
  // The root overflowed: split it and put a new root above the pieces.
  std::vector<Sep> seps;
  bool at_end = max_changed;
  s = old->leaf ? SplitLeaf(old, at_end, &seps) : SplitInterior(old, at_end, &seps);
  if (!s.ok()) return s;
  seps.insert(seps.begin(), MaxOf(*old));
  CdxNode* root = cache_->New(header_.key_length, fill_, false);
  for (const Sep& sep : seps) InteriorInsert(root, root->count(), sep.key, sep.rec, sep.page);
  while (root->count() > InteriorCapacity(header_.key_length)) {
    // Too many pieces for one node (only with very long keys): one more level.
    std::vector<Sep> upper;
    s = SplitInterior(root, false, &upper);
    if (!s.ok()) return s;
    upper.insert(upper.begin(), MaxOf(*root));
    root = cache_->New(header_.key_length, fill_, false);
    for (const Sep& sep : upper) InteriorInsert(root, root->count(), sep.key, sep.rec, sep.page);
  }
  root->root = true;
  header_.root = root->page;
  header_dirty_ = true;
  return Status::Ok();
}

bool CdxTag::Fuller(const CdxNode& a, const CdxNode& b) const {
  if (a.leaf) return LeafUsed(a) > LeafUsed(b) + kLeafSpace / 8;
  return a.count() > b.count() + 1;
}

bool CdxTag::Overfull(const CdxNode& node) const {
  return node.leaf ? LeafUsed(node) > kLeafSpace
                   : node.count() > InteriorCapacity(header_.key_length);
}

// Moves one entry from the front of `from` to the end of `to` (or from the
// back of `from` to the front of `to`) when `to` then still fits.
bool CdxTag::MoveEntry(CdxNode* from, CdxNode* to, bool from_front) {
  size_t i = from_front ? 0 : from->count() - 1;
  size_t at = from_front ? to->count() : 0;
  if (from->leaf) {
    char key[256];
    from->CopyKey(i, key);
    LeafInsert(to, at, std::string_view(key, static_cast<size_t>(header_.key_length)),
               from->recs[i]);
    if (LeafUsed(*to) > kLeafSpace) {
      LeafErase(to, at);
      return false;
    }
    LeafErase(from, i);
  } else {
    if (to->count() >= InteriorCapacity(header_.key_length)) return false;
    InteriorInsert(to, at, from->KeyString(i), from->recs[i], from->children[i]);
    InteriorErase(from, i);
  }
  cache_->MarkDirty(from);
  cache_->MarkDirty(to);
  return true;
}

void CdxTag::SetEntryToMax(CdxNode* parent, size_t i, const CdxNode& child) {
  char key[256];
  child.CopyKey(child.count() - 1, key);
  parent->SetKey(i, std::string_view(key, static_cast<size_t>(header_.key_length)));
  parent->recs[i] = child.recs.back();
  cache_->MarkDirty(parent);
}

// Inserts below `page`, leaving the node overfull when it does not fit
// (`overflow`); the parent then moves entries to a neighbour or splits it.
// `max_changed` tells whether the node's largest entry changed.
Status CdxTag::InsertAt(uint32_t page, const CdxNode* parent, size_t index, int depth,
                        std::string_view key, uint32_t rec, bool* max_changed, bool* overflow,
                        CdxNode** self) {
  if (depth > 64) return Status::Corruption("index tree deeper than 64 levels (a loop?)");
  CdxNode* node;
  Status s = LoadForWrite(page, parent, index, nullptr, &node);
  if (!s.ok()) return s;
  *self = node;
  size_t i = LowerIndex(*node, key, rec);
  if (node->leaf) {
    *max_changed = i == node->count();
    LeafInsert(node, i, key, rec);
    cache_->MarkDirty(node);
    *overflow = Overfull(*node);
    return Status::Ok();
  }
  if (i == node->count()) i = node->count() - 1;
  bool child_max = false, child_over = false;
  CdxNode* child = nullptr;
  s = InsertAt(node->children[i], node, i, depth + 1, key, rec, &child_max, &child_over, &child);
  if (!s.ok()) return s;
  *max_changed = false;
  if (child_over) {
    bool placed = false;
    // First try the neighbours under this node: fuller nodes, a lower tree.
    // The two share what they hold, so that the next inserts here find room
    // instead of passing entries along one at a time.
    if (i > 0) {
      CdxNode* left;
      if (!(s = LoadForWrite(node->children[i - 1], node, i - 1, child, &left)).ok()) return s;
      while (child->count() > 1 && (Overfull(*child) || Fuller(*child, *left)) &&
             MoveEntry(child, left, true)) {
      }
      SetEntryToMax(node, i - 1, *left);
      placed = !Overfull(*child);
    }
    if (!placed && i + 1 < node->count()) {
      CdxNode* right;
      if (!(s = LoadForWrite(node->children[i + 1], node, i + 1, child, &right)).ok()) return s;
      while (child->count() > 1 && (Overfull(*child) || Fuller(*child, *right)) &&
             MoveEntry(child, right, false)) {
      }
      placed = !Overfull(*child);
      child_max = true;
    }
    if (!placed) {
      std::vector<Sep> seps;
      bool at_end = child_max && child->right == kNoPage;
      s = child->leaf ? SplitLeaf(child, at_end, &seps) : SplitInterior(child, at_end, &seps);
      if (!s.ok()) return s;
      for (size_t j = 0; j < seps.size(); ++j) {
        InteriorInsert(node, i + 1 + j, seps[j].key, seps[j].rec, seps[j].page);
      }
      if (i + 1 + seps.size() == node->count()) *max_changed = true;
    }
    child_max = true;
  }
  if (child_max) {
    SetEntryToMax(node, i, *child);
    if (i + 1 == node->count()) *max_changed = true;
  }
  *overflow = Overfull(*node);
  return Status::Ok();
}

Status CdxTag::LinkChain(CdxNode* first, const std::vector<CdxNode*>& added) {
  uint32_t old_right = first->right;
  CdxNode* prev = first;
  for (CdxNode* a : added) {
    prev->right = a->page;
    a->left = prev->page;
    prev = a;
  }
  prev->right = old_right;
  if (old_right != kNoPage) {
    CdxNode* r;
    Status s = Load(old_right, &r);
    if (!s.ok()) return s;
    if (r->leaf != first->leaf || r == first) {
      return Status::Corruption("index node at " + std::to_string(first->page) +
                                ": its right neighbour is on another level");
    }
    r->left = prev->page;
    cache_->MarkDirty(r);
  }
  return Status::Ok();
}

Status CdxTag::SplitLeaf(CdxNode* node, bool at_end, std::vector<Sep>* out) {
  size_t n = node->count();
  size_t k = static_cast<size_t>(header_.key_length);
  std::vector<size_t> starts{0};
  if (at_end && n >= 2) {
    starts.push_back(n - 1);
  } else {
    size_t b = static_cast<size_t>(LeafEntryBytes(node->max_rec, header_.key_length));
    std::vector<size_t> prefix(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      prefix[i + 1] = prefix[i] + b + k - node->dup[i] - node->trail[i];
    }
    size_t best = 0, best_cost = SIZE_MAX;
    for (size_t cut = 1; cut < n; ++cut) {
      size_t left = prefix[cut];
      size_t right = prefix[n] - prefix[cut] + node->dup[cut];
      if (left > kLeafSpace || right > kLeafSpace) continue;
      size_t cost = std::max(left, right);
      if (cost < best_cost) {
        best_cost = cost;
        best = cut;
      }
    }
    if (best != 0) {
      starts.push_back(best);
    } else {
      size_t acc = b + k - node->trail[0];
      for (size_t i = 1; i < n; ++i) {
        size_t sz = b + k - node->dup[i] - node->trail[i];
        if (acc + sz > kLeafSpace) {
          starts.push_back(i);
          acc = b + k - node->trail[i];
        } else {
          acc += sz;
        }
      }
    }
  }
  const std::string prefix = node->prefix;
  const std::string mids = std::move(node->mids);
  const size_t stride = node->stride;
  std::vector<uint32_t> recs = std::move(node->recs);
  std::vector<CdxNode*> added;
  for (size_t c = 0; c < starts.size(); ++c) {
    size_t begin = starts[c];
    size_t end = c + 1 < starts.size() ? starts[c + 1] : n;
    CdxNode* target = c == 0 ? node : cache_->New(header_.key_length, fill_, true);
    target->TakeKeys(prefix, mids, stride, begin, end);
    target->recs.assign(recs.begin() + static_cast<long>(begin),
                        recs.begin() + static_cast<long>(end));
    LeafRecompute(target);
    target->root = false;
    cache_->MarkDirty(target);
    if (c > 0) added.push_back(target);
  }
  Status s = LinkChain(node, added);
  if (!s.ok()) return s;
  for (CdxNode* a : added) out->push_back(MaxOf(*a));
  return Status::Ok();
}

Status CdxTag::SplitInterior(CdxNode* node, bool at_end, std::vector<Sep>* out) {
  size_t n = node->count();
  size_t cap = InteriorCapacity(header_.key_length);
  std::vector<size_t> starts{0};
  if (at_end && n == cap + 1) {
    starts.push_back(n - 1);
  } else {
    size_t pieces = (n + cap - 1) / cap;
    for (size_t p = 1; p < pieces; ++p) starts.push_back((n * p + pieces - 1) / pieces);
  }
  const std::string prefix = node->prefix;
  const std::string mids = std::move(node->mids);
  const size_t stride = node->stride;
  std::vector<uint32_t> recs = std::move(node->recs);
  std::vector<uint32_t> children = std::move(node->children);
  std::vector<CdxNode*> added;
  for (size_t c = 0; c < starts.size(); ++c) {
    size_t begin = starts[c];
    size_t end = c + 1 < starts.size() ? starts[c + 1] : n;
    CdxNode* target = c == 0 ? node : cache_->New(header_.key_length, fill_, false);
    target->TakeKeys(prefix, mids, stride, begin, end);
    target->recs.assign(recs.begin() + static_cast<long>(begin),
                        recs.begin() + static_cast<long>(end));
    target->children.assign(children.begin() + static_cast<long>(begin),
                            children.begin() + static_cast<long>(end));
    target->root = false;
    cache_->MarkDirty(target);
    if (c > 0) added.push_back(target);
  }
  Status s = LinkChain(node, added);
  if (!s.ok()) return s;
  for (CdxNode* a : added) out->push_back(MaxOf(*a));
  return Status::Ok();
}

Status CdxTag::Erase(std::string_view key, uint32_t rec) {
  if (key.size() != static_cast<size_t>(header_.key_length)) {
    return Status::InvalidArgument("key of the wrong length");
  }
  ++generation_;
  // An entry that is not its leaf's last, in a leaf that stays more than
  // half full, leaves every node above the leaf as it is.
  CdxNode* leaf = nullptr;
  size_t at = 0;
  Status s = Descend(key, rec, &leaf, &at);
  if (!s.ok()) return s;
  if (leaf && at + 1 < leaf->count() && !leaf->root && leaf->Compare(at, key, rec) == 0) {
    if (!(s = Verify(leaf)).ok()) return s;
    uint8_t dup = leaf->dup[at], trail = leaf->trail[at], next_dup = leaf->dup[at + 1];
    LeafErase(leaf, at);
    if (LeafUsed(*leaf) * 2 > kLeafSpace) {
      cache_->MarkDirty(leaf);
      return Status::Ok();
    }
    // It would leave the leaf thin: put back exactly as it was, and let
    // the whole path merge.
    LeafInsert(leaf, at, key, rec);
    leaf->stored = leaf->stored + leaf->dup[at] + leaf->trail[at] - dup - trail;
    leaf->dup[at] = dup;
    leaf->trail[at] = trail;
    leaf->stored = leaf->stored + leaf->dup[at + 1] - next_dup;
    leaf->dup[at + 1] = next_dup;
  }
  bool empty = false;
  s = EraseAt(header_.root, nullptr, 0, 0, key, rec, &empty);
  if (!s.ok()) return s;
  for (;;) {
    CdxNode* root;
    s = Load(header_.root, &root);
    if (!s.ok()) return s;
    if (root->leaf) break;
    if (root->count() == 0) {
      root->leaf = true;
      root->ClearKeys();
      root->recs.clear();
      root->children.clear();
      LeafRecompute(root);
      cache_->MarkDirty(root);
      break;
    }
    if (root->count() > 1) break;
    CdxNode* child;
    s = LoadForWrite(root->children[0], root, 0, nullptr, &child);
    if (!s.ok()) return s;
    child->root = true;
    child->left = child->right = kNoPage;
    cache_->MarkDirty(child);
    header_.root = child->page;
    header_dirty_ = true;
    FreeNode(root);
  }
  return Status::Ok();
}

Status CdxTag::Unlink(CdxNode* node) {
  uint32_t left = node->left, right = node->right;
  if (left != kNoPage) {
    CdxNode* l;
    Status s = Load(left, &l);
    if (!s.ok()) return s;
    if (l->leaf != node->leaf || l == node) {
      return Status::Corruption("index node at " + std::to_string(node->page) +
                                ": its left neighbour is on another level");
    }
    l->right = right;
    cache_->MarkDirty(l);
  }
  if (right != kNoPage) {
    CdxNode* r;
    Status s = Load(right, &r);
    if (!s.ok()) return s;
    if (r->leaf != node->leaf || r == node) {
      return Status::Corruption("index node at " + std::to_string(node->page) +
                                ": its right neighbour is on another level");
    }
    r->left = left;
    cache_->MarkDirty(r);
  }
  return Status::Ok();
}

Status CdxTag::EraseAt(uint32_t page, const CdxNode* parent, size_t index, int depth,
                       std::string_view key, uint32_t rec, bool* empty) {
  if (depth > 64) return Status::Corruption("index tree deeper than 64 levels (a loop?)");
  CdxNode* node;
  Status s = LoadForWrite(page, parent, index, nullptr, &node);
  if (!s.ok()) return s;
  size_t i = LowerIndex(*node, key, rec);
  if (node->leaf) {
    if (i == node->count() || node->Compare(i, key, rec) != 0) {
      return Status::NotFound("index entry for record " + std::to_string(rec) + " is missing");
    }
    LeafErase(node, i);
    cache_->MarkDirty(node);
    *empty = node->count() == 0;
    return Status::Ok();
  }
  if (i == node->count()) {
    return Status::NotFound("index entry for record " + std::to_string(rec) + " is missing");
  }
  bool child_empty = false;
  s = EraseAt(node->children[i], node, i, depth + 1, key, rec, &child_empty);
  if (!s.ok()) return s;
  CdxNode* child;
  s = Load(node->children[i], &child);
  if (!s.ok()) return s;
  if (child_empty) {
    s = Unlink(child);
    if (!s.ok()) return s;
    FreeNode(child);
    InteriorErase(node, i);
    cache_->MarkDirty(node);
  } else {
    char buf[256];
    child->CopyKey(child->count() - 1, buf);
    const std::string_view last(buf, static_cast<size_t>(header_.key_length));
    if (child->recs.back() != node->recs[i] || node->CompareKey(i, last) != 0) {
      node->SetKey(i, last);
      node->recs[i] = child->recs.back();
      cache_->MarkDirty(node);
    }
    s = MaybeMerge(node, i);
    if (!s.ok()) return s;
  }
  *empty = node->count() == 0;
  return Status::Ok();
}

Status CdxTag::MaybeMerge(CdxNode* parent, size_t index) {
  CdxNode* child;
  Status s = Load(parent->children[index], &child);
  if (!s.ok()) return s;
  size_t cap = InteriorCapacity(header_.key_length);
  bool thin = child->leaf ? LeafUsed(*child) * 2 <= kLeafSpace : child->count() * 2 <= cap;
  if (!thin) return Status::Ok();
  for (int side = 0; side < 2; ++side) {
    size_t li, ri;
    if (side == 0) {
      if (index + 1 >= parent->count()) continue;
      li = index;
      ri = index + 1;
    } else {
      if (index == 0) continue;
      li = index - 1;
      ri = index;
    }
    CdxNode *l, *r;
    if (!(s = LoadForWrite(parent->children[li], parent, li, child, &l)).ok()) return s;
    if (!(s = LoadForWrite(parent->children[ri], parent, ri, child, &r)).ok()) return s;
    bool fits;
    if (l->leaf) {
      size_t b =
          static_cast<size_t>(LeafEntryBytes(std::max(l->max_rec, r->max_rec), header_.key_length));
      fits = (l->count() + r->count()) * b + l->stored + r->stored <= kLeafSpace;
    } else {
      fits = l->count() + r->count() <= cap;
    }
    if (!fits) continue;
    char key[256];
    const std::string_view whole(key, static_cast<size_t>(header_.key_length));
    for (size_t j = 0; j < r->count(); ++j) {
      r->CopyKey(j, key);
      if (l->leaf) {
        LeafInsert(l, l->count(), whole, r->recs[j]);
      } else {
        InteriorInsert(l, l->count(), whole, r->recs[j], r->children[j]);
      }
    }
    cache_->MarkDirty(l);
    if (!(s = Unlink(r)).ok()) return s;
    FreeNode(r);
    InteriorErase(parent, ri);
    Sep m = MaxOf(*l);
    parent->SetKey(li, m.key);
    parent->recs[li] = m.rec;
    cache_->MarkDirty(parent);
    return Status::Ok();
  }
  return Status::Ok();
}

Status CdxTag::Descend(std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index,
                       uint32_t proposed) {
  *leaf = nullptr;
  bool done = false;
  Status s = DescendByDirectory(key, rec, leaf, index, proposed, &done);
  if (!s.ok() || done) return s;
  return DescendTree(key, rec, leaf, index);
}

// An interior node searched where it lies (PageFile::InPlace): what the
// search found.
enum class RawStep { kLeaf, kChild, kBeyond, kBadCount };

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
      // An interior node not in the cache: its entries have fixed places,
      // so it is searched where it lies, without decoding or caching it.
      RawStep step = RawStep::kLeaf;
      uint32_t child = 0;
      bool read = cache_->file()->InPlace(page, [&](const uint8_t* raw) {
        if (raw[0] & 2) return;
        size_t n = static_cast<size_t>(raw[2] | (raw[3] << 8));
        if (n == 0 || n > capacity) {
          step = RawStep::kBadCount;
          return;
        }
        size_t lo = 0, hi = n;
        while (lo < hi) {
          size_t mid = (lo + hi) / 2;
          const uint8_t* e = raw + 12 + mid * (k + 8);
          if (!key.empty() && std::memcmp(e, key.data(), key.size()) < 0) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        if (lo == n) {
          step = RawStep::kBeyond;
          return;
        }
        child = Be32(raw + 12 + lo * (k + 8) + k + 4);
        step = RawStep::kChild;
      });
      if (read && step == RawStep::kBadCount) {
        return Status::Corruption("index node at " + std::to_string(page) +
                                  ": bad interior entry count");
      }
      if (read && step == RawStep::kBeyond) return Status::Ok();
      if (read && step == RawStep::kChild) {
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
      // An interior node not in the cache: its entries have fixed places,
      // so it is searched where it lies, without decoding or caching it.
      uint32_t child = 0;
      bool read = cache_->file()->InPlace(page, [&](const uint8_t* raw) {
        if (raw[0] & 2) return;
        size_t n = static_cast<size_t>(raw[2] | (raw[3] << 8));
        if (n == 0 || n > capacity) {
          step = RawStep::kBadCount;
          return;
        }
        const uint8_t* entries = raw + 12;
        size_t i = SearchFrom(
            n, k, target, rec, from, [&](size_t j) { return entries + j * (k + 8); },
            [&](size_t j) { return Be32(entries + j * (k + 8) + k); }, &below, &at);
        if (i == n) {
          step = RawStep::kBeyond;
          return;
        }
        child = Be32(entries + i * (k + 8) + k + 4);
        step = RawStep::kChild;
      });
      if (!read) step = RawStep::kLeaf;
      if (step == RawStep::kBadCount) {
        return Status::Corruption("index node at " + std::to_string(page) +
                                  ": bad interior entry count");
      }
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

namespace {

// Trees this shallow are walked as fast as the map is searched.
constexpr int kDirectoryMinDepth = 3;
// Leaves tried from the one the map names before walking from the root.
constexpr int kDirectorySteps = 4;

}  // namespace

void CdxTag::FreeNode(CdxNode* node) {
  if (!directory_.empty()) DropDirectory(16 + static_cast<uint32_t>(directory_.size() / 16));
  cache_->Free(node);
}

void CdxTag::DropDirectory(uint32_t wait) {
  directory_.Clear();
  cache_->ChargeExtra(directory_charged_, directory_.MemoryBytes());
  directory_charged_ = directory_.MemoryBytes();
  directory_wait_ = 0;
  directory_next_ = wait;
  directory_misses_ = 0;
}

void CdxTag::BuildDirectory() {
  // Not worth it (a shallow tree) or not possible (a damaged one): look
  // again much later.
  const uint32_t kLater = 1u << 16;
  const uint32_t kShallowWait = 256;
  DropDirectory(kLater);
  CdxNode* node;
  if (!Load(header_.root, &node).ok()) return;
  if (node->leaf) {
    DropDirectory(kShallowWait);
    return;
  }
  int depth = 2;
  for (;;) {
    CdxNode* child;
    if (node->count() == 0 || depth > 64 || !Load(node->children[0], &child).ok()) return;
    if (child->leaf) break;
    node = child;
    ++depth;
  }
  if (depth < kDirectoryMinDepth) {
    DropDirectory(kShallowWait);
    return;
  }
  const size_t k = static_cast<size_t>(header_.key_length);
  const size_t capacity = InteriorCapacity(header_.key_length);
  // One tag's map takes at most a quarter of the cache's bound, and the
  // maps of all tags at most half of it, so that nodes keep the rest.
  const size_t others = cache_->extra_bytes() - directory_charged_;
  const size_t half = cache_->bound() / 2;
  const size_t budget = std::min(cache_->bound() / 4, half > others ? half - others : 0);
  uint64_t guard = cache_->file()->size() / kPageSize + 1;
  uint8_t buf[kPageSize];
  uint32_t page = node->page;
  while (page != kNoPage) {
    bool fail = guard-- == 0;
    uint32_t next = kNoPage;
    if (!fail) {
      if (const CdxNode* cached = cache_->Peek(page)) {
        fail = cached->leaf || cached->key_length != header_.key_length;
        for (size_t i = 0; !fail && i < cached->count(); ++i) {
          cached->CopyKey(i, reinterpret_cast<char*>(buf));
          directory_.Add(std::string_view(reinterpret_cast<const char*>(buf), k), cached->recs[i],
                         cached->children[i]);
        }
        next = cached->right;
      } else {
        const uint8_t* raw = cache_->file()->Peek(page);
        if (!raw) {
          fail = !cache_->file()->Read(page, buf, kPageSize).ok();
          raw = buf;
        }
        size_t n = fail ? 0 : static_cast<size_t>(raw[2] | (raw[3] << 8));
        fail = fail || (raw[0] & 2) != 0 || n == 0 || n > capacity;
        for (size_t i = 0; !fail && i < n; ++i) {
          const uint8_t* e = raw + 12 + i * (k + 8);
          directory_.Add(std::string_view(reinterpret_cast<const char*>(e), k), Be32(e + k),
                         Be32(e + k + 4));
        }
        if (!fail) next = Le32(raw + 8);
      }
    }
    if (fail || directory_.MemoryBytes() > budget) {
      DropDirectory(kLater);
      return;
    }
    page = next;
  }
  cache_->ChargeExtra(directory_charged_, directory_.MemoryBytes());
  directory_charged_ = directory_.MemoryBytes();
}

CdxNode* CdxTag::DirectoryLeaf(uint32_t page) {
  if (page == kNoPage) return nullptr;
  CdxNode* node = cache_->Use(page);
  if (!node && !Load(page, &node).ok()) return nullptr;
  return node->leaf && node->key_length == header_.key_length ? node : nullptr;
}

Status CdxTag::DescendByDirectory(std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index,
                                  uint32_t proposed, bool* done) {
  *done = false;
  if (directory_.empty()) {
    if (++directory_wait_ < directory_next_) return Status::Ok();
    BuildDirectory();
    if (directory_.empty()) return Status::Ok();
  }
  const bool partial = key.size() < static_cast<size_t>(header_.key_length);
  auto below = [&](const CdxNode& n, size_t i) {
    if (partial) return n.CompareKey(i, key) < 0;
    return n.Compare(i, key, rec) < 0;
  };
  // The leaf holds the answer when the target is not above its last entry
  // and the entry before its first (in it, or the left leaf's last) is below.
  CdxNode* node = DirectoryLeaf(proposed != kNoPage ? proposed : directory_.Find(key, rec));
  const CdxNode* ends_below = nullptr;  // the leaf just left of `node`, all below
  for (int step = 0; node && node->count() > 0 && step < kDirectorySteps; ++step) {
    if (step > 0) ++directory_misses_;
    if (below(*node, node->count() - 1)) {
      if (node->right == kNoPage) {
        *done = true;  // every entry is below the target
        return Status::Ok();
      }
      ends_below = node;
      node = DirectoryLeaf(node->right);
      continue;
    }
    bool answer =
        below(*node, 0) || node->left == kNoPage || (ends_below && ends_below->page == node->left);
    if (!answer) {
      CdxNode* left = DirectoryLeaf(node->left);
      if (!left || left->count() == 0) break;
      if (!below(*left, left->count() - 1)) {
        node = left;
        continue;
      }
    }
    *leaf = node;
    *index = LowerIndex(*node, key, rec);
    *done = true;
    return Status::Ok();
  }
  // The map was too far off: walk from the root, and read the map again
  // once it has missed too often.
  if (++directory_misses_ > 16 + directory_.size() / 8) DropDirectory(16);
  return Status::Ok();
}

Status CdxTag::EmitAt(CdxNode* leaf, size_t index, IndexEntry* out, bool* found, IndexHint* hint) {
  // The last entry passed: entries to the right are greater, or the chain
  // of a damaged file loops back.
  const CdxNode* passed = leaf && leaf->count() > 0 ? leaf : nullptr;
  for (int guard = 0; leaf && index >= leaf->count(); ++guard) {
    if (leaf->right == kNoPage || guard > 1000000) {
      *found = false;
      return Status::Ok();
    }
    Status s = Load(leaf->right, &leaf);
    if (!s.ok()) return s;
    if (!leaf->leaf) return Status::Corruption("leaf chain reaches an interior node");
    index = 0;
    if (leaf->count() == 0) continue;
    if (passed &&
        leaf->Compare(0, passed->KeyString(passed->count() - 1), passed->recs.back()) <= 0) {
      return Status::Corruption("index node at " + std::to_string(leaf->page) +
                                ": leaf chain out of order (a loop?)");
    }
    passed = leaf;
  }
  if (!leaf) {
    *found = false;
    return Status::Ok();
  }
  *found = true;
  out->key.resize(static_cast<size_t>(header_.key_length));
  leaf->CopyKey(index, out->key.data());
  out->rec = leaf->recs[index];
  if (hint) *hint = IndexHint{generation_, leaf->page, index};
  return Status::Ok();
}

Status CdxTag::Seek(std::string_view key, uint32_t rec, IndexEntry* out, bool* found,
                    IndexHint* hint) {
  if (key.size() > static_cast<size_t>(header_.key_length)) {
    key = key.substr(0, static_cast<size_t>(header_.key_length));
  }
  bool done = false;
  uint32_t proposed = kNoPage;
  Status s = SeekInPlace(key, rec, out, found, hint, &done, &proposed);
  if (!s.ok() || done) return s;
  CdxNode* leaf;
  size_t index = 0;
  s = Descend(key, rec, &leaf, &index, proposed);
  if (!s.ok()) return s;
  return EmitAt(leaf, index, out, found, hint);
}

Status CdxTag::SeekInPlace(std::string_view key, uint32_t rec, IndexEntry* out, bool* found,
                           IndexHint* hint, bool* done, uint32_t* proposed) {
  *done = false;
  if (directory_.empty()) return Status::Ok();
  const uint32_t page = directory_.Find(key, rec);
  *proposed = page;
  // A cached leaf (which may be newer than its page) takes the usual way.
  if (page == kNoPage || cache_->Peek(page)) return Status::Ok();
  const bool partial = key.size() < static_cast<size_t>(header_.key_length);
  LeafScanner scan;
  bool answer = false;
  bool read = cache_->file()->InPlace(page, [&](const uint8_t* raw) {
    if (!scan.Start(raw, header_.key_length, fill_)) return;
    while (scan.Next()) {
      bool below = partial ? std::memcmp(scan.key().data(), key.data(), key.size()) < 0
                           : CompareEntry(scan.key(), scan.rec(), key, rec) < 0;
      if (below) continue;
      // At or before the first entry, the answer may lie in the leaf to the
      // left; the usual way finds out.
      answer = scan.index() != 0 || scan.left() == kNoPage;
      return;
    }
  });
  if (!read || !answer) return Status::Ok();
  // The scanner keeps the key in a buffer of its own.
  out->key.assign(scan.key());
  out->rec = scan.rec();
  *found = true;
  if (hint) *hint = IndexHint{generation_, page, scan.index()};
  *done = true;
  return Status::Ok();
}

Status CdxTag::Last(IndexEntry* out, bool* found, IndexHint* hint) {
  uint32_t page = header_.root;
  for (int depth = 0; depth < 64; ++depth) {
    CdxNode* node;
    Status s = Load(page, &node);
    if (!s.ok()) return s;
    if (node->count() == 0) {
      *found = false;
      return Status::Ok();
    }
    if (node->leaf) return EmitAt(node, node->count() - 1, out, found, hint);
    page = node->children.back();
  }
  return Status::Corruption("index tree deeper than 64 levels (a loop?)");
}

Status CdxTag::Step(const IndexEntry& current, bool forward, IndexEntry* out, bool* found,
                    IndexHint* hint) {
  CdxNode* leaf = nullptr;
  size_t index = 0;
  Status s;
  if (hint && hint->generation == generation_) {
    s = Load(hint->page, &leaf);
    if (!s.ok()) return s;
    if (!(leaf->leaf && hint->index < leaf->count() && leaf->recs[hint->index] == current.rec &&
          current.key.size() == static_cast<size_t>(header_.key_length) &&
          leaf->CompareKey(hint->index, current.key) == 0)) {
      leaf = nullptr;
    } else {
      index = hint->index;
    }
  }
  if (!leaf) {
    std::string key = current.key;
    key.resize(static_cast<size_t>(header_.key_length), static_cast<char>(fill_));
    s = Descend(key, current.rec, &leaf, &index);
    if (!s.ok()) return s;
    if (!leaf) {
      // Nothing at or after the current entry.
      if (forward) {
        *found = false;
        return Status::Ok();
      }
      return Last(out, found, hint);
    }
    if (forward) {
      // Skip the current entry itself when it is still there.
      while (index < leaf->count() && leaf->Compare(index, key, current.rec) <= 0) {
        ++index;
      }
      if (index < leaf->count()) return EmitAt(leaf, index, out, found, hint);
      return EmitAt(leaf, index, out, found, hint);
    }
  } else if (forward) {
    return EmitAt(leaf, index + 1, out, found, hint);
  }
  // Backward: the entry before position `index` of `leaf`.
  const CdxNode* passed = leaf->count() > 0 ? leaf : nullptr;
  for (int guard = 0; index == 0; ++guard) {
    if (leaf->left == kNoPage || guard > 1000000) {
      *found = false;
      return Status::Ok();
    }
    s = Load(leaf->left, &leaf);
    if (!s.ok()) return s;
    if (!leaf->leaf) return Status::Corruption("leaf chain reaches an interior node");
    index = leaf->count();
    if (index == 0) continue;
    if (passed && leaf->Compare(index - 1, passed->KeyString(0), passed->recs[0]) >= 0) {
      return Status::Corruption("index node at " + std::to_string(leaf->page) +
                                ": leaf chain out of order (a loop?)");
    }
    passed = leaf;
  }
  return EmitAt(leaf, index - 1, out, found, hint);
}

Status CdxTag::Depth(int* levels) {
  uint32_t page = header_.root;
  for (*levels = 1; *levels <= 64; ++*levels) {
    CdxNode* node;
    Status s = Load(page, &node);
    if (!s.ok()) return s;
    if (node->leaf) return Status::Ok();
    page = node->children.front();
  }
  return Status::Corruption("index tree deeper than 64 levels");
}

Status CdxTag::Walk(std::vector<IndexEntry>* out) {
  uint32_t page = header_.root;
  for (int depth = 0;; ++depth) {
    if (depth > 64) return Status::Corruption("index tree deeper than 64 levels");
    CdxNode* node;
    Status s = Load(page, &node);
    if (!s.ok()) return s;
    if (node->leaf) break;
    page = node->children.front();
  }
  // A chain that visits more leaves than the file has pages loops.
  const uint64_t pages = cache_->file()->size() / kPageSize;
  uint64_t guard = 0;
  while (page != kNoPage) {
    CdxNode* node;
    Status s = Load(page, &node);
    if (!s.ok()) return s;
    if (!node->leaf) return Status::Corruption("leaf chain reaches an interior node");
    for (size_t i = 0; i < node->count(); ++i) {
      out->push_back(IndexEntry{node->KeyString(i), node->recs[i]});
    }
    page = node->right;
    s = cache_->Trim();
    if (!s.ok()) return s;
    if (++guard > pages) return Status::Corruption("leaf chain loops");
  }
  return Status::Ok();
}

void CdxTag::CheckStructure(std::vector<std::string>* problems) {
  const size_t kMaxProblems = 200;
  auto report = [&](const std::string& what) {
    if (problems->size() < kMaxProblems) {
      problems->push_back("tag structure: " + what);
    }
  };
  struct Level {
    std::vector<uint32_t> pages;
    std::vector<std::pair<uint32_t, uint32_t>> links;  // left, right
  };
  std::vector<Level> levels;
  int leaf_depth = -1;
  size_t cap = InteriorCapacity(header_.key_length);
  // Depth-first, copying what each node says so no node pointer is kept.
  struct Frame {
    uint32_t page;
    int depth;
    bool has_expect;
    std::string expect_key;
    uint32_t expect_rec;
  };
  std::vector<Frame> stack{{header_.root, 0, false, {}, 0}};
  size_t visited = 0;
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    if (++visited > (1u << 24) || f.depth > 64) {
      report("too many nodes or too deep (a loop?)");
      return;
    }
    CdxNode* node;
    Status s = Load(f.page, &node);
    if (!s.ok()) {
      report(s.ToString());
      continue;
    }
    if (static_cast<size_t>(f.depth) >= levels.size())
      levels.resize(static_cast<size_t>(f.depth) + 1);
    levels[static_cast<size_t>(f.depth)].pages.push_back(f.page);
    levels[static_cast<size_t>(f.depth)].links.emplace_back(node->left, node->right);
    std::string where = "node " + std::to_string(f.page);
    if ((f.depth == 0) != node->root) report(where + ": root mark wrong");
    for (size_t i = 1; i < node->count(); ++i) {
      if (node->Compare(i - 1, node->KeyString(i), node->recs[i]) >= 0) {
        report(where + ": entries out of order");
        break;
      }
    }
    if (f.has_expect) {
      if (node->count() == 0) {
        report(where + ": empty non-root node");
      } else if (node->recs.back() != f.expect_rec ||
                 node->CompareKey(node->count() - 1, f.expect_key) != 0) {
        report(where + ": parent entry is not the largest entry below it");
      }
    }
    if (node->leaf) {
      if (LeafUsed(*node) > kLeafSpace) report(where + ": leaf overfull");
      if (leaf_depth < 0) leaf_depth = f.depth;
      if (leaf_depth != f.depth) report(where + ": leaves at different depths");
    } else {
      if (node->count() > cap) report(where + ": interior node overfull");
      for (size_t i = node->count(); i-- > 0;) {
        stack.push_back(
            Frame{node->children[i], f.depth + 1, true, node->KeyString(i), node->recs[i]});
      }
    }
    s = cache_->Trim();
    if (!s.ok()) report(s.ToString());
  }
  for (size_t d = 0; d < levels.size(); ++d) {
    const Level& lv = levels[d];
    for (size_t j = 0; j < lv.pages.size(); ++j) {
      uint32_t want_left = j == 0 ? kNoPage : lv.pages[j - 1];
      uint32_t want_right = j + 1 == lv.pages.size() ? kNoPage : lv.pages[j + 1];
      if (lv.links[j].first != want_left || lv.links[j].second != want_right) {
        report("node " + std::to_string(lv.pages[j]) + ": sibling links broken at level " +
               std::to_string(d));
      }
    }
  }
}

}  // namespace vabix::xbase
