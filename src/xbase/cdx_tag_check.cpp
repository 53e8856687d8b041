// What a tag's tree holds and whether its shape holds: its depth, every
// entry in order, and the structure checker.
#include <string>
#include <utility>
#include <vector>

#include "xbase/cdx_tag.h"

namespace vabix::xbase {

// Reads a tag's tree in three ways, each after MergePending(). Depth() follows first children from
// the root to a leaf, counting levels; Walk() descends the same way, then follows right links and
// appends the leaf entries in chain order. CheckStructure() visits the nodes depth-first from the
// root, gathers problems instead of stopping at the first, and compares sibling links level by
// level at the end.
Status CdxTag::Depth(int* levels) {
  if (Status merged = MergePending(); !merged.ok()) return merged;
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

// Entries are appended without clearing out, so those read before an error stay in it.
Status CdxTag::Walk(std::vector<IndexEntry>* out) {
  if (Status merged = MergePending(); !merged.ok()) return merged;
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
  // Counts the leaves visited: in a file of 10 pages, the 11th leaf makes 11 > 10 and ends the
  // walk.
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
  // The limit counts what the caller's list already holds; once that is 200, further problems are
  // dropped.
  auto report = [&](const std::string& what) {
    if (problems->size() < kMaxProblems) {
      problems->push_back("tag structure: " + what);
    }
  };
  if (Status merged = MergePending(); !merged.ok()) {
    report(merged.ToString());
    return;
  }
  // pages[j] and links[j] belong to the same node, and j runs from left to right.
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
    // False for the root, which has no parent entry to match.
    bool has_expect;
    std::string expect_key;
    uint32_t expect_rec;
  };
  std::vector<Frame> stack{{header_.root, 0, false, {}, 0}};
  size_t visited = 0;
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    // A page that leads back to itself would keep the stack filled, so depth 65 or the node limit
    // ends the whole check, sibling links included.
    if (++visited > (1u << 24) || f.depth > 64) {
      report("too many nodes or too deep (a loop?)");
      return;
    }
    CdxNode* node;
    Status s = Load(f.page, &node);
    // The page never enters its level's list, so readable neighbours that link to it are reported
    // for broken links too.
    if (!s.ok()) {
      report(s.ToString());
      continue;
    }
    // Order inside the node and record numbers within the table.
    if (Status v = Verify(node); !v.ok()) report(v.message());
    if (static_cast<size_t>(f.depth) >= levels.size())
      levels.resize(static_cast<size_t>(f.depth) + 1);
    levels[static_cast<size_t>(f.depth)].pages.push_back(f.page);
    levels[static_cast<size_t>(f.depth)].links.emplace_back(node->left, node->right);
    std::string where = "node " + std::to_string(f.page);
    if ((f.depth == 0) != node->root) report(where + ": root mark wrong");
    // Equal neighbours count as out of order too; one report per node is enough.
    for (size_t i = 1; i < node->count(); ++i) {
      if (node->Compare(i - 1, node->KeyString(i), node->recs[i]) >= 0) {
        report(where + ": entries out of order");
        break;
      }
    }
    // A descent takes the first entry not below its target, so a parent entry smaller than the
    // child's last would send some targets to the wrong child.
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
      // Pushed last to first, so the leftmost child is popped first and its whole subtree is done
      // before the next: each level's list fills from left to right.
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
      // For pages 7, 9, 4 on a level, node 9 must link to 7 and 4, while 7 has no left link and 4
      // no right one.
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
