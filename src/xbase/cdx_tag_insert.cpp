// Inserting into a tag: buffered, then merged in key order into the leaves
// that have room, else moving entries to a neighbour or splitting, up to a
// new root.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "xbase/cdx_search.h"
#include "xbase/cdx_tag.h"

namespace vabix::xbase {

Status CdxTag::Insert(std::string_view key, uint32_t rec) {
  if (key.size() != static_cast<size_t>(header_.key_length)) {
    return Status::InvalidArgument("key of the wrong length");
  }
  if (!merge_failure_.ok()) return merge_failure_;
  ++generation_;
  pending_keys_.append(key);
  pending_recs_.push_back(rec);
  ChargePending();
  // Each buffered entry may bring one more node into the cache when it is
  // merged: the buffer stays within an eighth of the bound, nodes counted.
  const size_t per_entry = key.size() + sizeof(uint32_t) + kPageSize;
  if (pending_recs_.size() * per_entry > cache_->bound() / 8) return MergePending();
  return Status::Ok();
}

void CdxTag::ChargePending() {
  const size_t now = pending_keys_.capacity() + pending_recs_.capacity() * sizeof(uint32_t);
  cache_->ChargeExtra(pending_charged_, now);
  pending_charged_ = now;
}

Status CdxTag::MergePending() {
  if (!merge_failure_.ok()) return merge_failure_;
  if (pending_recs_.empty()) return Status::Ok();
  std::string keys = std::move(pending_keys_);
  std::vector<uint32_t> recs = std::move(pending_recs_);
  pending_keys_.clear();
  pending_recs_.clear();
  const size_t k = static_cast<size_t>(header_.key_length);
  std::vector<uint32_t> order(recs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int c = std::memcmp(keys.data() + a * k, keys.data() + b * k, k);
    return c != 0 ? c < 0 : recs[a] < recs[b];
  });
  ++generation_;
  Status s = InsertSorted(keys, recs, order);
  // A small buffer keeps its room for the next inserts; a large one goes.
  if (keys.capacity() <= (size_t{64} << 10)) {
    keys.clear();
    recs.clear();
    pending_keys_ = std::move(keys);
    pending_recs_ = std::move(recs);
  }
  ChargePending();
  if (!s.ok()) merge_failure_ = s;
  return s;
}

bool CdxTag::TryLeafInsert(CdxNode* leaf, size_t at, std::string_view key, uint32_t rec) {
  const bool inside = at < leaf->count();
  const uint8_t next_dup = inside ? leaf->dup[at] : 0;
  LeafInsert(leaf, at, key, rec);
  if (!Overfull(*leaf)) {
    cache_->MarkDirty(leaf);
    return true;
  }
  // Undone exactly: the next entry gets back the count it shared.
  LeafErase(leaf, at);
  if (inside) {
    leaf->stored = leaf->stored + leaf->dup[at] - next_dup;
    leaf->dup[at] = next_dup;
  }
  return false;
}

Status CdxTag::LastLeaf(CdxNode** leaf) {
  uint32_t page = header_.root;
  for (int depth = 0; depth < 64; ++depth) {
    CdxNode* node;
    Status s = Load(page, &node);
    if (!s.ok()) return s;
    if (!(s = Verify(node)).ok()) return s;
    if (node->leaf) {
      if (node->right != kNoPage) {
        return Status::Corruption("index node at " + std::to_string(page) +
                                  ": the last leaf has a right neighbour");
      }
      *leaf = node;
      return Status::Ok();
    }
    page = node->children.back();
  }
  return Status::Corruption("index tree deeper than 64 levels (a loop?)");
}

Status CdxTag::FixLastEntries(const CdxNode& leaf) {
  uint32_t page = header_.root;
  for (int depth = 0; depth < 64; ++depth) {
    if (page == leaf.page) return Status::Ok();
    CdxNode* node;
    Status s = Load(page, &node);
    if (!s.ok()) return s;
    if (node->leaf || node->count() == 0) {
      return Status::Corruption("index node at " + std::to_string(page) +
                                ": the last leaf is not below it");
    }
    SetEntryToMax(node, node->count() - 1, leaf);
    page = node->children.back();
  }
  return Status::Corruption("index tree deeper than 64 levels (a loop?)");
}

Status CdxTag::InsertSorted(const std::string& keys, const std::vector<uint32_t>& recs,
                            const std::vector<uint32_t>& order) {
  const size_t k = static_cast<size_t>(header_.key_length);
  auto key_at = [&](size_t j) { return std::string_view(keys.data() + order[j] * k, k); };
  char last[256];
  size_t next = 0;
  while (next < order.size()) {
    // One leaf at a time: the leaf the next entry goes into takes every
    // following entry below its largest one while it has room. Most land
    // inside their leaf, and the nodes above it do not change.
    std::string_view key = key_at(next);
    uint32_t rec = recs[order[next]];
    CdxNode* leaf = nullptr;
    size_t at = 0;
    Status s = Descend(key, rec, &leaf, &at);
    if (!s.ok()) return s;
    // Beyond every entry: the end of the last leaf, whose largest entry
    // then grows (and with it the last entry of every node above).
    const bool beyond = leaf == nullptr;
    if (beyond && !(s = LastLeaf(&leaf)).ok()) return s;
    if (!beyond && at >= leaf->count()) {
      // An empty tree (or a damaged one, which the path from the root finds).
      if (!(s = InsertFromRoot(key, rec)).ok()) return s;
      ++next;
      continue;
    }
    if (!(s = Verify(leaf)).ok()) return s;
    const size_t n = leaf->count();
    if (n == 0) {
      if (!(s = InsertFromRoot(key, rec)).ok()) return s;
      ++next;
      continue;
    }
    leaf->CopyKey(n - 1, last);
    const std::string_view max_key(last, k);
    const uint32_t max_rec = leaf->recs[n - 1];
    bool grew = false;
    bool full = false;
    for (; next < order.size(); ++next) {
      key = key_at(next);
      rec = recs[order[next]];
      const int c = CompareEntry(key, rec, max_key, max_rec);
      if (!beyond && c >= 0) break;  // it goes into a later leaf
      if (beyond && c <= 0) return Status::Corruption("index entries out of order");
      at = beyond ? leaf->count() : LowerIndex(*leaf, key, rec);
      if (!TryLeafInsert(leaf, at, key, rec)) {
        full = true;
        break;
      }
      grew = grew || beyond;
    }
    if (grew && !(s = FixLastEntries(*leaf)).ok()) return s;
    if (full) {
      // No room: the path from the root moves entries or splits the leaf.
      if (!(s = InsertFromRoot(key, rec)).ok()) return s;
      ++next;
    }
  }
  return Status::Ok();
}

Status CdxTag::InsertFromRoot(std::string_view key, uint32_t rec) {
  bool max_changed = false, overflow = false;
  CdxNode* old = nullptr;
  Status s = InsertAt(header_.root, nullptr, 0, 0, key, rec, &max_changed, &overflow, &old);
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
  CdxNode* node;
  size_t i;
  Status s = ChangeStep(page, parent, index, depth, key, rec, &node, &i);
  if (!s.ok()) return s;
  *self = node;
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
    Status s = LoadNeighbour(*first, old_right, "right", &r);
    if (!s.ok()) return s;
    r->left = prev->page;
    cache_->MarkDirty(r);
  }
  return Status::Ok();
}

Status CdxTag::SplitInto(CdxNode* node, const std::vector<size_t>& starts, std::vector<Sep>* out) {
  const size_t n = node->count();
  const bool leaf = node->leaf;
  const std::string prefix = node->prefix;
  const std::string mids = std::move(node->mids);
  const size_t stride = node->stride;
  std::vector<uint32_t> recs = std::move(node->recs);
  std::vector<uint32_t> children = std::move(node->children);
  std::vector<CdxNode*> added;
  for (size_t c = 0; c < starts.size(); ++c) {
    size_t begin = starts[c];
    size_t end = c + 1 < starts.size() ? starts[c + 1] : n;
    CdxNode* target = c == 0 ? node : cache_->New(header_.key_length, fill_, leaf);
    target->TakeKeys(prefix, mids, stride, begin, end);
    target->recs.assign(recs.begin() + static_cast<long>(begin),
                        recs.begin() + static_cast<long>(end));
    if (leaf) {
      LeafRecompute(target);
    } else {
      target->children.assign(children.begin() + static_cast<long>(begin),
                              children.begin() + static_cast<long>(end));
    }
    target->root = false;
    cache_->MarkDirty(target);
    if (c > 0) added.push_back(target);
  }
  Status s = LinkChain(node, added);
  if (!s.ok()) return s;
  for (CdxNode* a : added) out->push_back(MaxOf(*a));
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
  return SplitInto(node, starts, out);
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
  return SplitInto(node, starts, out);
}

}  // namespace vabix::xbase
