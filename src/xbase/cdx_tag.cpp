// Reaching a tag's nodes: through the cache, and checked before a change edits them.
#include "xbase/cdx_tag.h"

#include <atomic>
#include <string>

#include "xbase/cdx_search.h"

namespace vabix::xbase {

Status CdxTag::Cached(uint32_t page, CdxNode** node) {
  *node = cache_->Use(page);
  // The cache looks nodes up by page number alone, so a hit may have been decoded with another
  // tag's key length; its key bytes would not line up with this tag's keys.
  if (*node && (*node)->key_length != header_.key_length) {
    *node = nullptr;
    return Status::Corruption("index page " + std::to_string(page) +
                              " shared by tags of different key lengths");
  }
  return Status::Ok();
}

uint64_t CdxTag::IdentityOf(const CdxNode* node) {
  // One count for every tag: a damaged index may give two tags one page.
  static std::atomic<uint64_t> next{0};
  // Zero means not yet numbered, and it is also the initial `checked_under`. Numbers start at 1,
  // so a node that was never checked cannot match a parent.
  if (node->identity == 0) {
    const_cast<CdxNode*>(node)->identity = next.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return node->identity;
}

Status CdxTag::Verify(CdxNode* node) const {
  if (node->verified) return Status::Ok();
  auto bad = [node](const std::string& what) {
    return Status::Corruption("index node at " + std::to_string(node->page) + ": " + what);
  };
  // An empty leaf passes here; LoadForWrite refuses it when it has a parent, so it is accepted
  // only without one.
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
    // Equality fails too, since a (key, record) pair may occur once: under one key, records 5 then
    // 7 pass, while 5 then 5 or 7 then 5 are refused.
    if (node->Compare(i - 1, std::string_view(key, k), rec) >= 0) {
      return bad("entries out of order");
    }
  }
  // Set only after the whole loop, so a node that failed is checked again on its next load for a
  // change.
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
    // Must come before the shortcut below, which calls `recs.back()`.
    if (node->count() == 0) return bad("its largest entry is not its parent's entry");
    // Checked before at this place of this parent: the record alone tells
    // whether it still holds.
    const uint64_t parent_id = IdentityOf(parent);
    if (node->checked_under == parent_id && node->checked_at == index &&
        node->recs.back() == parent->recs[index]) {
      *out = node;
      return Status::Ok();
    }
    char key[256];
    parent->CopyKey(index, key);
    const std::string_view whole(key, static_cast<size_t>(header_.key_length));
    if (node->count() == 0 || node->Compare(node->count() - 1, whole, parent->recs[index]) != 0) {
      return bad("its largest entry is not its parent's entry");
    }
    // Noted only after key and record both matched, so the shortcut above rests on one full
    // comparison under this parent and place.
    node->checked_under = parent_id;
    node->checked_at = index;
  }
  *out = node;
  return Status::Ok();
}

Status CdxTag::ChangeStep(uint32_t page, const CdxNode* parent, size_t index, int depth,
                          std::string_view key, uint32_t rec, CdxNode** node, size_t* at) {
  // Depth 64 still passes; 65 stops before its page is loaded, which bounds a walk through child
  // links that form a loop.
  if (depth > 64) return Status::Corruption("index tree deeper than 64 levels (a loop?)");
  Status s = LoadForWrite(page, parent, index, nullptr, node);
  if (!s.ok()) return s;
  *at = LowerIndex(**node, key, rec);
  return Status::Ok();
}

Status CdxTag::LoadNeighbour(const CdxNode& node, uint32_t page, const char* side, CdxNode** out) {
  Status s = Load(page, out);
  if (!s.ok()) return s;
  // Only level and identity are checked here; unlike LoadForWrite, this does not run Verify on the
  // neighbour.
  if ((*out)->leaf != node.leaf || *out == &node) {
    return Status::Corruption("index node at " + std::to_string(node.page) + ": its " + side +
                              " neighbour is on another level");
  }
  return Status::Ok();
}

CdxTag::Sep CdxTag::MaxOf(const CdxNode& node) const {
  size_t n = node.count();
  // An empty node gives zero bytes and record 0, which sorts below every entry Verify accepts, as
  // it refuses record 0.
  if (n == 0) return Sep{std::string(static_cast<size_t>(header_.key_length), '\0'), 0, node.page};
  return Sep{node.KeyString(n - 1), node.recs[n - 1], node.page};
}

}  // namespace vabix::xbase
