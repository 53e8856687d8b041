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

namespace {

// A buffered entry while the buffer is sorted: sixteen bytes of its key,
// its record and its place.
struct Item {
  uint64_t head[2];
  uint32_t rec;
  uint32_t index;
};

// Sorts the n items (keys of k bytes at `keys`, equal before byte `from`)
// by (key, record): by the sixteen bytes after what they all share, then
// each run that is equal there by the bytes after those. Keys of padded
// columns (a subject, then its search, then a title) differ a column at a
// time, and this compares them so rather than whole.
void SortRun(Item* items, size_t n, size_t from, const char* keys, size_t k) {
  const char* first = keys + size_t{items[0].index} * k;
  size_t shared = k;
  for (size_t i = 1; i < n && shared > from; ++i) {
    shared =
        from + CommonBytes(first + from, keys + size_t{items[i].index} * k + from, shared - from);
  }
  auto by_rec = [](const Item& a, const Item& b) { return a.rec < b.rec; };
  if (shared >= k) {
    std::sort(items, items + n, by_rec);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const char* key = keys + size_t{items[i].index} * k;
    items[i].head[0] = items[i].head[1] = 0;
    for (size_t j = shared; j < shared + 16; ++j) {
      uint64_t& head = items[i].head[(j - shared) / 8];
      head = (head << 8) | (j < k ? static_cast<uint8_t>(key[j]) : 0u);
    }
  }
  auto same_head = [](const Item& a, const Item& b) {
    return a.head[0] == b.head[0] && a.head[1] == b.head[1];
  };
  std::sort(items, items + n, [](const Item& a, const Item& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    return a.rec < b.rec;
  });
  if (shared + 16 >= k) return;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && same_head(items[i], items[j])) ++j;
    if (j - i > 1) SortRun(items + i, j - i, shared + 16, keys, k);
    i = j;
  }
}

// Entries up to which a merge keeps its sorting room for the next one (a
// small batch's merges, one after the other, would allocate it each time).
constexpr size_t kKeptSortEntries = 16384;

// Back to no room once it grew past what is kept.
template <typename T>
void ReleaseIfLarge(std::vector<T>* v) {
  if (v->capacity() > kKeptSortEntries) std::vector<T>().swap(*v);
}

// The order of the buffered entries by (key, record), into `order`.
void SortedOrder(const std::string& keys, const std::vector<uint32_t>& recs, size_t k,
                 std::vector<uint32_t>* order) {
  const size_t n = recs.size();
  order->resize(n);
  if (k <= 2 && std::is_sorted(recs.begin(), recs.end())) {
    // Keys of a byte or two with their records rising (appends to a tag of
    // few values): counted into place a byte at a time from the last, each
    // pass keeping the order of the one before.
    thread_local std::vector<uint32_t> next;
    next.resize(n);
    for (size_t i = 0; i < n; ++i) (*order)[i] = static_cast<uint32_t>(i);
    for (size_t byte = k; byte-- > 0;) {
      size_t start[257] = {};
      for (uint32_t i : *order) ++start[static_cast<uint8_t>(keys[i * k + byte]) + 1];
      for (size_t v = 1; v < 257; ++v) start[v] += start[v - 1];
      for (uint32_t i : *order) next[start[static_cast<uint8_t>(keys[i * k + byte])]++] = i;
      order->swap(next);
    }
    ReleaseIfLarge(&next);
    return;
  }
  thread_local std::vector<Item> items;
  items.resize(n);
  for (size_t i = 0; i < n; ++i) items[i] = Item{{0, 0}, recs[i], static_cast<uint32_t>(i)};
  SortRun(items.data(), n, 0, keys.data(), k);
  for (size_t i = 0; i < n; ++i) (*order)[i] = items[i].index;
  ReleaseIfLarge(&items);
}

}  // namespace

Status CdxTag::Insert(std::string_view key, uint32_t rec) {
  if (key.size() != static_cast<size_t>(header_.key_length)) {
    return Status::InvalidArgument("key of the wrong length");
  }
  if (!merge_failure_.ok()) return merge_failure_;
  ++generation_;
  if (pending_keys_.empty() && pending_keys_.capacity() < pending_room_) {
    pending_keys_.reserve(pending_room_);
  }
  pending_keys_.append(key);
  pending_recs_.push_back(rec);
  pending_min_rec_ = std::min(pending_min_rec_, rec);
  ChargePending();
  // Each buffered entry may bring one more node into the cache when it is
  // merged: the buffer stays within an eighth of the bound, nodes counted.
  const size_t per_entry = key.size() + sizeof(uint32_t) + kPageSize;
  if (pending_recs_.size() * per_entry > cache_->bound() / 8) {
    return merge_full_ ? merge_full_() : MergePending();
  }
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
  pending_min_rec_ = UINT32_MAX;
  ++merges_;
  pending_room_ = keys.size();
  const size_t k = static_cast<size_t>(header_.key_length);
  SortedOrder(keys, recs, k, &merge_order_);
  ++generation_;
  Status s = InsertSorted(keys, recs, merge_order_);
  RefreshDirectory();
  ReleaseIfLarge(&merge_order_);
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

namespace {

// Keys a leaf takes in one go before its overflow is put right: enough for
// a batch that goes into one place, few enough that each insert's shift
// of the node's entries stays cheap.
constexpr size_t kGatherPages = 8;

constexpr size_t kNone = SIZE_MAX;

// Where in the leaf an entry goes that comes after the one just put at
// `last` (the entries come sorted): right after it when the entry there is
// above it, which a run of entries into one place always finds, else by
// the search.
size_t PlaceAfter(const CdxNode& leaf, size_t last, std::string_view key, uint32_t rec) {
  const size_t i = last + 1;
  if (i == leaf.count() || leaf.Compare(i, key, rec) > 0) return i;
  return LowerIndex(leaf, key, rec);
}

}  // namespace

Status CdxTag::InsertSorted(const std::string& keys, const std::vector<uint32_t>& recs,
                            const std::vector<uint32_t>& order) {
  const size_t k = static_cast<size_t>(header_.key_length);
  auto key_at = [&](size_t j) { return std::string_view(keys.data() + order[j] * k, k); };
  Path& path = merge_path_;
  path.clear();
  CdxNode* root;
  Status s = LoadForWrite(header_.root, nullptr, 0, nullptr, &root);
  if (!s.ok()) return s;
  path.push_back(Level{root, 0});
  size_t next = 0;
  size_t finger = kNone;  // where in the leaf map the last entry went
  // The entries a few ahead: their leaves found in the map and asked for
  // from memory in stages (the cache's slot of the page, then the node,
  // then its buffers), each stage an entry before the one that needs it.
  // A small batch's entries go to leaves all over the heap, and each would
  // otherwise wait for memory at every step of its way in turn. A leaf
  // found so is the map's answer for its entry while the map has not
  // changed since. Only an entry that starts a descent looks ahead: the
  // entries of a run into one leaf follow it there without the map, and
  // looking ahead for each of them would search the map for nothing.
  struct Ahead {
    uint32_t page;
    uint64_t version;
    const CdxNode* node;
  };
  constexpr size_t kAhead = 4;  // a power of two, above the stages' reach
  Ahead ahead[kAhead];
  size_t found = 0, reached = 0, asked = 0;  // entries through each stage
  size_t ahead_finger = kNone;
  auto pump = [&](size_t j) {
    if (directory_.empty()) return;
    const size_t n = order.size();
    if (found < j) found = reached = asked = j;  // the map came since
    for (; found < std::min(j + 3, n); ++found) {
      Ahead& a = ahead[found % kAhead];
      a.page = directory_.Find(key_at(found), recs[order[found]], &ahead_finger);
      a.version = directory_.version();
      a.node = nullptr;
      cache_->PrefetchSlot(a.page);
    }
    for (; reached < std::min(j + 2, found); ++reached) {
      Ahead& a = ahead[reached % kAhead];
      a.node = cache_->PeekAhead(a.page);
      if (a.node) {
        const char* at = reinterpret_cast<const char*>(a.node);
        for (size_t line = 0; line < sizeof(CdxNode); line += 64) __builtin_prefetch(at + line);
      }
    }
    for (; asked < std::min(j + 1, reached); ++asked) {
      const CdxNode* node = ahead[asked % kAhead].node;
      if (!node || !node->leaf) continue;
      const size_t bytes = node->mids.size();
      for (size_t at = 0; at < bytes && at < kPageSize * 2; at += 64) {
        __builtin_prefetch(node->mids.data() + at);
      }
      for (size_t at = 0; at < node->recs.size() * sizeof(uint32_t); at += 64) {
        __builtin_prefetch(reinterpret_cast<const char*>(node->recs.data()) + at);
      }
      __builtin_prefetch(node->dup.data());
      __builtin_prefetch(node->trail.data());
    }
  };
  while (next < order.size()) {
    pump(next);
    std::string_view key = key_at(next);
    uint32_t rec = recs[order[next]];
    // Most entries go inside a leaf that has room for them and change
    // nothing above it: the leaf map finds that leaf without the walk.
    CdxNode* mapped = nullptr;
    size_t at = 0;
    bool done = false;
    uint32_t proposed = kNoPage;
    if (next < found && ahead[next % kAhead].version == directory_.version() &&
        !directory_.empty()) {
      proposed = ahead[next % kAhead].page;
    }
    s = DescendByDirectory(key, rec, &mapped, &at, proposed, &done, &finger);
    if (!s.ok()) return s;
    bool placed = false;  // the entry is in `mapped`, which overflowed
    if (done && mapped && at < mapped->count()) {
      if (!(s = Verify(mapped)).ok()) return s;
      for (;;) {
        LeafInsert(mapped, at, key, rec);
        if (Overfull(*mapped)) {
          placed = true;
          break;
        }
        if (++next == order.size()) break;
        key = key_at(next);
        rec = recs[order[next]];
        if (mapped->Compare(mapped->count() - 1, key, rec) < 0) break;
        at = PlaceAfter(*mapped, at, key, rec);
      }
      cache_->MarkDirty(mapped);
      if (!placed) continue;
    }
    // The walk, kept from the entry before: the entries come sorted, so
    // this one lies at or after that one, and the walk goes back up only as
    // far as the levels whose range ends below it. A node's range ends at
    // its parent's entry, or when that is the parent's last, where the
    // parent's own range ends; every level kept holds the entry's lower
    // bound already (an earlier entry was placed below it, and a change
    // below a level leaves its range as it was).
    size_t keep = path.size();
    const Level* bound = nullptr;  // the level whose entry ends the leaf's range
    for (size_t m = path.size() - 1; m-- > 0;) {
      const Level& up = path[m];
      if (up.index + 1 == up.node->count()) continue;
      if (up.node->Compare(up.index, key, rec) >= 0) {
        if (keep == path.size()) bound = &up;
        break;
      }
      keep = m + 1;
    }
    if (keep < path.size()) {
      path.resize(keep);
      bound = nullptr;
    }
    if (!path.back().node->leaf) {
      if (!(s = PathDown(&path, key, rec)).ok()) return s;
      bound = nullptr;
      for (size_t m = path.size() - 1; m-- > 0;) {
        if (path[m].index + 1 < path[m].node->count()) {
          bound = &path[m];
          break;
        }
      }
    }
    if (placed && path.back().node != mapped) {
      return Status::Corruption("index node at " + std::to_string(mapped->page) +
                                ": the leaves' chain and the tree disagree");
    }
    // Into the leaf: this entry and the ones after it that belong there,
    // even beyond what fits (up to a bound), so that a run of entries into
    // one place overflows the leaf once.
    CdxNode* leaf = path.back().node;
    bool at_end = false;
    size_t last_at = at;
    bool in_leaf = placed;  // an entry of this run is in the leaf at last_at
    for (;;) {
      if (!placed) {
        at = in_leaf ? PlaceAfter(*leaf, last_at, key, rec) : LowerIndex(*leaf, key, rec);
        in_leaf = true;
        at_end = at == leaf->count();
        LeafInsert(leaf, at, key, rec);
        last_at = at;
      }
      placed = false;
      if (++next == order.size()) break;
      key = key_at(next);
      rec = recs[order[next]];
      if (bound && bound->node->Compare(bound->index, key, rec) < 0) break;
      if (Overfull(*leaf) && LeafUsed(*leaf) > kGatherPages * kLeafSpace) break;
    }
    cache_->MarkDirty(leaf);
    if (at_end) {
      // The leaf's largest entry grew: so did its parent's entry, and up
      // through the levels where it is the last.
      for (size_t m = path.size() - 1; m-- > 0;) {
        if (m + 2 == path.size()) MapRekey(*path[m].node, path[m].index, *leaf);
        SetEntryToMax(path[m].node, path[m].index, *path[m + 1].node);
        if (path[m].index + 1 < path[m].node->count()) break;
      }
    }
    if (!Overfull(*leaf)) continue;
    // A leaf that took entries at the end of a run of equal keys (a key of
    // few values, whose new records come last) or at its own end keeps its
    // pieces full: the entries to come go after them, never among them.
    size_t full_through = kNone;
    if (at_end) {
      full_through = leaf->count() - 1;
    } else if (last_at > 0) {
      char last[256];
      leaf->CopyKey(last_at, last);
      const std::string_view last_key(last, k);
      if (leaf->CompareKey(last_at - 1, last_key) == 0 &&
          leaf->CompareKey(last_at + 1, last_key) != 0) {
        full_through = last_at;
      }
    }
    if (!(s = MendOverflow(&path, at_end, full_through)).ok()) return s;
  }
  return Status::Ok();
}

Status CdxTag::PathDown(Path* path, std::string_view key, uint32_t rec) {
  for (;;) {
    Level& up = path->back();
    if (up.node->leaf) return Status::Ok();
    if (path->size() > 64) return Status::Corruption("index tree deeper than 64 levels (a loop?)");
    size_t i = LowerIndex(*up.node, key, rec);
    if (i == up.node->count()) i = up.node->count() - 1;
    up.index = i;
    CdxNode* child;
    Status s = LoadForWrite(up.node->children[i], up.node, i, nullptr, &child);
    if (!s.ok()) return s;
    path->push_back(Level{child, 0});
  }
}

Status CdxTag::MendOverflow(Path* path, bool at_end, size_t full_through) {
  for (size_t d = path->size() - 1;; --d) {
    CdxNode* child = (*path)[d].node;
    if (!Overfull(*child)) {
      path->resize(d + 1);
      return Status::Ok();
    }
    at_end = at_end && child->right == kNoPage;
    if (d == 0) {
      Status s = GrowRoot(child, at_end, full_through);
      if (!s.ok()) return s;
      CdxNode* root;
      if (!(s = Load(header_.root, &root)).ok()) return s;
      path->assign(1, Level{root, 0});
      return Status::Ok();
    }
    CdxNode* node = (*path)[d - 1].node;
    const size_t i = (*path)[d - 1].index;
    Status s;
    bool placed = false;
    // First try the neighbours under this node: fuller nodes, a lower tree.
    // The two share what they hold, so that the next inserts here find room
    // instead of passing entries along one at a time.
    if (i > 0) {
      CdxNode* left;
      if (!(s = LoadForWrite(node->children[i - 1], node, i - 1, child, &left)).ok()) return s;
      size_t moved = 0;
      if (child->leaf) {
        moved = ShiftToLeft(child, left);
      } else {
        while (child->count() > 1 && (Overfull(*child) || Fuller(*child, *left)) &&
               MoveEntry(child, left, true)) {
          ++moved;
        }
      }
      if (moved > 0) {
        if (child->leaf) MapRekey(*node, i - 1, *left);
        SetEntryToMax(node, i - 1, *left);
      }
      if (full_through != kNone)
        full_through = full_through >= moved ? full_through - moved : kNone;
      placed = !Overfull(*child);
    }
    if (!placed && i + 1 < node->count()) {
      CdxNode* right;
      if (!(s = LoadForWrite(node->children[i + 1], node, i + 1, child, &right)).ok()) return s;
      bool moved = false;
      while (child->count() > 1 && (Overfull(*child) || Fuller(*child, *right)) &&
             MoveEntry(child, right, false)) {
        moved = true;
      }
      if (moved) {
        if (child->leaf) MapRekey(*node, i, *child);
        SetEntryToMax(node, i, *child);
      }
      if (full_through != kNone && full_through >= child->count()) full_through = kNone;
      placed = !Overfull(*child);
    }
    if (!placed) {
      std::vector<Sep> seps;
      s = child->leaf ? SplitLeaf(child, full_through, &seps) : SplitInterior(child, at_end, &seps);
      if (!s.ok()) return s;
      for (size_t j = 0; j < seps.size(); ++j) {
        InteriorInsert(node, i + 1 + j, seps[j].key, seps[j].rec, seps[j].page);
      }
      if (child->leaf) MapSplit(*node, i, *child, seps);
      SetEntryToMax(node, i, *child);
    }
    // Above the leaf, a split at the end keeps the pieces full as well.
    full_through = kNone;
  }
}

Status CdxTag::GrowRoot(CdxNode* old, bool at_end, size_t full_through) {
  // A root leaf has no map (the tree is too shallow); one kept from a
  // deeper tree would not name the pieces.
  if (old->leaf && !directory_.empty()) DropDirectory(16);
  std::vector<Sep> seps;
  Status s = old->leaf ? SplitLeaf(old, full_through, &seps) : SplitInterior(old, at_end, &seps);
  if (!s.ok()) return s;
  seps.insert(seps.begin(), MaxOf(*old));
  CdxNode* root = cache_->New(header_.key_length, fill_, false);
  for (const Sep& sep : seps) InteriorInsert(root, root->count(), sep.key, sep.rec, sep.page);
  while (root->count() > InteriorCapacity(header_.key_length)) {
    // Too many pieces for one node (only with very long keys): one more level.
    std::vector<Sep> upper;
    s = SplitInterior(root, at_end, &upper);
    if (!s.ok()) return s;
    upper.insert(upper.begin(), MaxOf(*root));
    root = cache_->New(header_.key_length, fill_, false);
    for (const Sep& sep : upper) InteriorInsert(root, root->count(), sep.key, sep.rec, sep.page);
  }
  old->root = false;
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

// MoveEntry(child, left, true) for leaves, as long as the child keeps more
// than one entry, is overfull or clearly fuller, and `left` takes the next:
// the entries go to `left` one at a time, and the child's front goes in one
// erase at the end (erasing the first entry moves all the others, so one at
// a time made a small batch's mends cost the square of a leaf's entries).
// The child's size after each move is worked out as LeafErase would leave it.
size_t CdxTag::ShiftToLeft(CdxNode* child, CdxNode* left) {
  const size_t n = child->count();
  const size_t k = static_cast<size_t>(header_.key_length);
  size_t moved = 0;
  size_t stored = child->stored;
  uint32_t max_rec = child->max_rec;
  char key[256];
  while (n - moved > 1) {
    const size_t used =
        (n - moved) * static_cast<size_t>(LeafEntryBytes(max_rec, header_.key_length)) + stored;
    if (used <= kLeafSpace && used <= LeafUsed(*left) + kLeafSpace / 8) break;
    const size_t at = left->count();
    child->CopyKey(moved, key);
    LeafInsert(left, at, std::string_view(key, k), child->recs[moved]);
    if (LeafUsed(*left) > kLeafSpace) {
      LeafErase(left, at);
      break;
    }
    stored -= k - (moved == 0 ? child->dup[0] : 0) - child->trail[moved];
    if (moved + 1 < n) stored += child->dup[moved + 1];
    if (child->recs[moved] == max_rec) {
      max_rec = 0;
      for (size_t i = moved + 1; i < n; ++i) max_rec = std::max(max_rec, child->recs[i]);
    }
    ++moved;
  }
  if (moved == 0) return 0;
  LeafEraseFront(child, moved);
  cache_->MarkDirty(child);
  cache_->MarkDirty(left);
  return moved;
}

void CdxTag::SetEntryToMax(CdxNode* parent, size_t i, const CdxNode& child) {
  char key[256];
  child.CopyKey(child.count() - 1, key);
  parent->SetKey(i, std::string_view(key, static_cast<size_t>(header_.key_length)));
  parent->recs[i] = child.recs.back();
  cache_->MarkDirty(parent);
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
  const std::vector<uint8_t> dup = std::move(node->dup);
  const std::vector<uint8_t> trail = std::move(node->trail);
  const size_t k = static_cast<size_t>(header_.key_length);
  std::vector<CdxNode*> added;
  for (size_t c = 0; c < starts.size(); ++c) {
    size_t begin = starts[c];
    size_t end = c + 1 < starts.size() ? starts[c + 1] : n;
    CdxNode* target = c == 0 ? node : cache_->New(header_.key_length, fill_, leaf);
    target->TakeKeys(prefix, mids, stride, begin, end);
    target->recs.assign(recs.begin() + static_cast<long>(begin),
                        recs.begin() + static_cast<long>(end));
    if (leaf) {
      // The node's counts are its pieces' (the first of each shares nothing).
      target->dup.assign(dup.begin() + static_cast<long>(begin),
                         dup.begin() + static_cast<long>(end));
      target->trail.assign(trail.begin() + static_cast<long>(begin),
                           trail.begin() + static_cast<long>(end));
      target->dup[0] = 0;
      target->stored = 0;
      target->max_rec = 0;
      for (size_t i = 0; i < end - begin; ++i) {
        target->stored += k - target->dup[i] - target->trail[i];
        target->max_rec = std::max(target->max_rec, target->recs[i]);
      }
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

Status CdxTag::SplitLeaf(CdxNode* node, size_t full_through, std::vector<Sep>* out) {
  // The counts the pieces will have (a node read from the file keeps the
  // file's, which may share less): what each piece takes is then known.
  LeafRecompute(node);
  const size_t n = node->count();
  const size_t k = static_cast<size_t>(header_.key_length);
  std::vector<size_t> starts{0};
  // Pieces as full as they go, from `begin` (already a piece's start) to `end`.
  auto pack = [&](size_t begin, size_t end) {
    size_t used = 0, count = 0;
    uint32_t max_rec = 0;
    for (size_t i = begin; i < end; ++i) {
      const uint32_t m = std::max(max_rec, node->recs[i]);
      const size_t bytes = k - node->trail[i] - (count == 0 ? 0 : node->dup[i]);
      const size_t entry = static_cast<size_t>(LeafEntryBytes(m, header_.key_length));
      if (count > 0 && (count + 1) * entry + used + bytes > kLeafSpace) {
        starts.push_back(i);
        used = k - node->trail[i];
        count = 1;
        max_rec = node->recs[i];
      } else {
        used += bytes;
        ++count;
        max_rec = m;
      }
    }
  };
  if (full_through != SIZE_MAX && full_through < n) {
    pack(0, full_through + 1);
    if (full_through + 1 < n) {
      starts.push_back(full_through + 1);
      pack(full_through + 1, n);
    }
    return SplitInto(node, starts, out);
  }
  const size_t b = static_cast<size_t>(LeafEntryBytes(node->max_rec, header_.key_length));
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
    pack(0, n);
  }
  return SplitInto(node, starts, out);
}

Status CdxTag::SplitInterior(CdxNode* node, bool at_end, std::vector<Sep>* out) {
  size_t n = node->count();
  size_t cap = InteriorCapacity(header_.key_length);
  std::vector<size_t> starts{0};
  if (at_end) {
    // Entries to come go after these: full pieces, the rest in the last.
    for (size_t start = cap; start < n; start += cap) starts.push_back(start);
  } else {
    size_t pieces = (n + cap - 1) / cap;
    for (size_t p = 1; p < pieces; ++p) starts.push_back((n * p + pieces - 1) / pieces);
  }
  return SplitInto(node, starts, out);
}

}  // namespace vabix::xbase
