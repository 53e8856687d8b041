// Erasing from a tag: from the leaf, freeing emptied nodes, merging thin
// neighbours and lowering the root.
#include <algorithm>
#include <string>

#include "xbase/cdx_search.h"
#include "xbase/cdx_tag.h"

namespace vabix::xbase {

// Removes one (key, record) entry. Erase() first tries the leaf alone, which works when no node
// above has to change; otherwise EraseAt() recurses from the root and repairs each parent on the
// way back, unlinking and freeing emptied children, correcting parent entries and calling
// MaybeMerge() on thin ones. Erase() then lowers the root while it has a single child.
Status CdxTag::Erase(std::string_view key, uint32_t rec) {
  if (key.size() != static_cast<size_t>(header_.key_length)) {
    return Status::InvalidArgument("key of the wrong length");
  }
  if (Status merged = MergePending(); !merged.ok()) return merged;
  ++generation_;
  // An entry that is not its leaf's last, in a leaf that stays more than
  // half full, leaves every node above the leaf as it is.
  CdxNode* leaf = nullptr;
  size_t at = 0;
  Status s = Descend(key, rec, &leaf, &at);
  if (!s.ok()) return s;
  // Descend() leaves leaf null for a target beyond the last entry, and at may equal the count, so
  // both are tested before Compare().
  if (leaf && at + 1 < leaf->count() && !leaf->root && leaf->Compare(at, key, rec) == 0) {
    if (!(s = Verify(leaf)).ok()) return s;
    // Erasing changes what the next entry shares with the one before it, so its dup is saved along
    // with the erased entry's own values.
    uint8_t dup = leaf->dup[at], trail = leaf->trail[at], next_dup = leaf->dup[at + 1];
    LeafErase(leaf, at);
    if (LeafUsed(*leaf) * 2 > kLeafSpace) {
      cache_->MarkDirty(leaf);
      return Status::Ok();
    }
    // It would leave the leaf thin: put back exactly as it was, and let
    // the whole path merge.
    LeafInsert(leaf, at, key, rec);
    // stored leaves out the bytes covered by dup and trail, so it moves against them. If a 10-byte
    // key had dup 3 and trail 2 but the insert chose 4 and 2, stored gains 4 + 2 - 3 - 2 = 1, back
    // to 5 bytes for this key.
    leaf->stored = leaf->stored + leaf->dup[at] + leaf->trail[at] - dup - trail;
    leaf->dup[at] = dup;
    leaf->trail[at] = trail;
    leaf->stored = leaf->stored + leaf->dup[at + 1] - next_dup;
    leaf->dup[at + 1] = next_dup;
  }
  bool empty = false;
  s = EraseAt(header_.root, nullptr, 0, 0, key, rec, &empty);
  RefreshDirectory();
  if (!s.ok()) return s;
  // Repeats because the child that becomes root may itself have only one child.
  for (;;) {
    CdxNode* root;
    s = Load(header_.root, &root);
    if (!s.ok()) return s;
    if (root->leaf) break;
    // The emptied root becomes an empty leaf on the same page, so header_.root stays valid.
    if (root->count() == 0) {
      if (!directory_.empty()) DropDirectory(16);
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
    // One leaf left: too shallow for a map.
    if (child->leaf && !directory_.empty()) DropDirectory(16);
    // The new root takes the root mark and loses its sibling links, as CheckStructure() expects of
    // depth 0.
    child->root = true;
    child->left = child->right = kNoPage;
    cache_->MarkDirty(child);
    header_.root = child->page;
    header_dirty_ = true;
    FreeNode(root);
  }
  return Status::Ok();
}

// Joins the two neighbours to each other. The node keeps its own links, and callers free it only
// afterwards.
Status CdxTag::Unlink(CdxNode* node) {
  uint32_t left = node->left, right = node->right;
  if (left != kNoPage) {
    CdxNode* l;
    Status s = LoadNeighbour(*node, left, "left", &l);
    if (!s.ok()) return s;
    l->right = right;
    cache_->MarkDirty(l);
  }
  if (right != kNoPage) {
    CdxNode* r;
    Status s = LoadNeighbour(*node, right, "right", &r);
    if (!s.ok()) return s;
    r->left = left;
    cache_->MarkDirty(r);
  }
  return Status::Ok();
}

Status CdxTag::EraseAt(uint32_t page, const CdxNode* parent, size_t index, int depth,
                       std::string_view key, uint32_t rec, bool* empty) {
  CdxNode* node;
  size_t i;
  Status s = ChangeStep(page, parent, index, depth, key, rec, &node, &i);
  if (!s.ok()) return s;
  if (node->leaf) {
    // ChangeStep() gives a position, not a match, so the entry there must still be compared.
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
  // The order matters: Unlink() needs the child's links, and MapErase() needs entry i still in
  // place, so the page is freed and the entry removed after both.
  if (child_empty) {
    s = Unlink(child);
    if (!s.ok()) return s;
    if (child->leaf) MapErase(*node, i, child->page);
    FreeNode(child);
    InteriorErase(node, i);
    cache_->MarkDirty(node);
  } else {
    char buf[256];
    child->CopyKey(child->count() - 1, buf);
    const std::string_view last(buf, static_cast<size_t>(header_.key_length));
    // A parent entry repeats its child's last entry. If a child holds 10, 20, 30 and 30 goes, the
    // parent's 30 must become 20. MapRekey() runs while node still has the old key.
    if (child->recs.back() != node->recs[i] || node->CompareKey(i, last) != 0) {
      if (child->leaf) MapRekey(*node, i, *child);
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

// Tries the right neighbour, then the left, and joins at most one pair; a thin child whose
// neighbours are too full stays as it is. The right node of the pair is always emptied into the
// left.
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
      // Entry size follows the larger record number of the two leaves. With 30 and 40 entries, 4
      // bytes each, and 100 and 90 stored key bytes, the joined leaf is reckoned at 280 + 190 =
      // 470 bytes.
      size_t b =
          static_cast<size_t>(LeafEntryBytes(std::max(l->max_rec, r->max_rec), header_.key_length));
      fits = (l->count() + r->count()) * b + l->stored + r->stored <= kLeafSpace;
    } else {
      fits = l->count() + r->count() <= cap;
    }
    if (!fits) continue;
    char key[256];
    const std::string_view whole(key, static_cast<size_t>(header_.key_length));
    // Everything in r sorts after l, so appending keeps the order.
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
    if (l->leaf) MapJoin(*parent, li, ri, l->page, r->page);
    FreeNode(r);
    // li is below ri, so it still names l after the removal; its entry must now carry the last key
    // taken over from r.
    InteriorErase(parent, ri);
    Sep m = MaxOf(*l);
    parent->SetKey(li, m.key);
    parent->recs[li] = m.rec;
    cache_->MarkDirty(parent);
    return Status::Ok();
  }
  return Status::Ok();
}

}  // namespace vabix::xbase
