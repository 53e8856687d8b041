// A tag's leaf map (LeafDirectory): reading it from the tree, proposing
// leaves from it, and dropping it when nodes are freed.
#include <algorithm>
#include <string>

#include "xbase/byte_order.h"
#include "xbase/cdx_search.h"
#include "xbase/cdx_tag.h"

namespace vabix::xbase {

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
  directory_.Finish();
  if (directory_.MemoryBytes() > budget) {
    DropDirectory(kLater);
    return;
  }
  cache_->ChargeExtra(directory_charged_, directory_.MemoryBytes());
  directory_charged_ = directory_.MemoryBytes();
}

CdxNode* CdxTag::DirectoryLeaf(uint32_t page) {
  if (page == kNoPage) return nullptr;
  CdxNode* node = cache_->Use(page);
  if (!node && !Load(page, &node).ok()) return nullptr;
  if (!node->leaf || node->key_length != header_.key_length) return nullptr;
  // The search of the leaf reads its keys' parts and its records, which lie
  // apart in the heap: asked for at once, they come from memory together.
  __builtin_prefetch(node->prefix.data());
  const size_t mids = node->mids.size();
  for (size_t at = 0; at < mids && at < kPageSize * 2; at += 64) {
    __builtin_prefetch(node->mids.data() + at);
  }
  __builtin_prefetch(node->recs.data() + node->recs.size() / 2);
  return node;
}

Status CdxTag::DescendByDirectory(std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index,
                                  uint32_t proposed, bool* done, size_t* finger) {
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
  CdxNode* node = DirectoryLeaf(proposed != kNoPage ? proposed : directory_.Find(key, rec, finger));
  const CdxNode* ends_below = nullptr;  // the leaf just left of `node`, all below
  for (int step = 0; node && node->count() > 0 && step < kDirectorySteps; ++step) {
    if (step > 0) ++directory_misses_;
    // The search the answer needs tells both bounds at once.
    const size_t at = LowerIndex(*node, key, rec);
    if (at == node->count()) {
      if (node->right == kNoPage) {
        *done = true;  // every entry is below the target
        return Status::Ok();
      }
      ends_below = node;
      node = DirectoryLeaf(node->right);
      continue;
    }
    bool answer = at > 0 || node->left == kNoPage || (ends_below && ends_below->page == node->left);
    if (!answer) {
      CdxNode* left = DirectoryLeaf(node->left);
      if (!left || left->count() == 0) break;
      if (!below(*left, left->count() - 1)) {
        node = left;
        continue;
      }
    }
    *leaf = node;
    *index = at;
    *done = true;
    return Status::Ok();
  }
  // The map was too far off: walk from the root, and read the map again
  // once it has missed too often.
  if (++directory_misses_ > 16 + directory_.size() / 8) DropDirectory(16);
  return Status::Ok();
}

}  // namespace vabix::xbase
