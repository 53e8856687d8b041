// A tag's leaf map (LeafDirectory): reading it from the tree, proposing
// leaves from it, and dropping it when nodes are freed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
  // The changes take a leaf out of the map before they free it; a map that
  // still names it was not kept right, and goes before the page can come
  // back as another tag's leaf.
  if (node->leaf && directory_.Names(node->page)) {
    DropDirectory(16 + static_cast<uint32_t>(directory_.size() / 16));
  }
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

size_t CdxTag::DirectoryBudget() const {
  // One tag's map takes at most a quarter of the cache's bound, and the
  // maps of all tags at most half of it, so that nodes keep the rest.
  const size_t others = cache_->extra_bytes() - directory_charged_;
  const size_t half = cache_->bound() / 2;
  return std::min(cache_->bound() / 4, half > others ? half - others : 0);
}

int CdxTag::ReadDirectory(LeafDirectory* out, size_t budget, int min_depth) {
  CdxNode* node;
  if (!Load(header_.root, &node).ok()) return -1;
  if (node->leaf) return 0;
  int depth = 2;
  for (;;) {
    CdxNode* child;
    if (node->count() == 0 || depth > 64 || !Load(node->children[0], &child).ok()) return -1;
    if (child->leaf) break;
    node = child;
    ++depth;
  }
  if (depth < min_depth) return 0;
  const size_t k = static_cast<size_t>(header_.key_length);
  const size_t capacity = InteriorCapacity(header_.key_length);
  uint64_t guard = cache_->file()->size() / kPageSize + 1;
  uint8_t buf[kPageSize];
  uint32_t page = node->page;
  // A leaf named twice is damage (each leaf has one parent entry).
  auto add = [&](const char* key, uint32_t rec, uint32_t leaf) {
    if (out->Names(leaf)) return false;
    out->Add(std::string_view(key, k), rec, leaf);
    return true;
  };
  while (page != kNoPage) {
    bool fail = guard-- == 0;
    uint32_t next = kNoPage;
    if (!fail) {
      if (const CdxNode* cached = cache_->Peek(page)) {
        fail = cached->leaf || cached->key_length != header_.key_length;
        for (size_t i = 0; !fail && i < cached->count(); ++i) {
          cached->CopyKey(i, reinterpret_cast<char*>(buf));
          fail = !add(reinterpret_cast<const char*>(buf), cached->recs[i], cached->children[i]);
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
          fail = !add(reinterpret_cast<const char*>(e), Be32(e + k), Be32(e + k + 4));
        }
        if (!fail) next = Le32(raw + 8);
      }
    }
    if (fail || out->MemoryBytes() > budget) return -1;
    page = next;
  }
  out->Finish();
  return out->MemoryBytes() > budget ? -1 : 1;
}

void CdxTag::BuildDirectory() {
  // Not worth it (a shallow tree) or not possible (a damaged one): look
  // again much later.
  const uint32_t kLater = 1u << 16;
  const uint32_t kShallowWait = 256;
  DropDirectory(kLater);
  ++directory_builds_;
  const int read = ReadDirectory(&directory_, DirectoryBudget(), kDirectoryMinDepth);
  if (read <= 0) {
    DropDirectory(read == 0 ? kShallowWait : kLater);
    return;
  }
  cache_->ChargeExtra(directory_charged_, directory_.MemoryBytes());
  directory_charged_ = directory_.MemoryBytes();
}

void CdxTag::RefreshDirectory() {
  if (!directory_.empty() && !directory_.levels_current()) directory_.Finish();
  const size_t bytes = directory_.MemoryBytes();
  if (bytes == directory_charged_) return;
  if (bytes > DirectoryBudget()) {
    DropDirectory(1u << 16);
    return;
  }
  cache_->ChargeExtra(directory_charged_, bytes);
  directory_charged_ = bytes;
}

void CdxTag::MapRekey(const CdxNode& parent, size_t i, const CdxNode& leaf) {
  if (directory_.empty() || leaf.count() == 0) return;
  const size_t k = static_cast<size_t>(header_.key_length);
  char was[256], now[256];
  parent.CopyKey(i, was);
  leaf.CopyKey(leaf.count() - 1, now);
  const uint32_t was_rec = parent.recs[i], now_rec = leaf.recs.back();
  if (was_rec == now_rec && std::memcmp(was, now, k) == 0) return;
  if (!directory_.Rekey(std::string_view(was, k), was_rec, std::string_view(now, k), now_rec,
                        leaf.page)) {
    DropDirectory(16);
  }
}

void CdxTag::MapSplit(const CdxNode& parent, size_t i, const CdxNode& leaf,
                      const std::vector<Sep>& pieces) {
  if (directory_.empty() || pieces.empty() || leaf.count() == 0) return;
  const size_t k = static_cast<size_t>(header_.key_length);
  char was[256], now[256];
  parent.CopyKey(i, was);
  leaf.CopyKey(leaf.count() - 1, now);
  const std::string_view was_key(was, k);
  const uint32_t was_rec = parent.recs[i];
  // The last piece holds the leaf's largest entry: its entry names that
  // piece now, and the leaf and the other pieces come before it.
  const Sep& last = pieces.back();
  bool ok;
  if (last.rec == was_rec && last.key == was_key) {
    ok = directory_.Split(was_key, was_rec, leaf.page, std::string_view(now, k), leaf.recs.back(),
                          last.page);
  } else {
    ok = directory_.Erase(was_key, was_rec, leaf.page) &&
         directory_.Insert(last.key, last.rec, last.page) &&
         directory_.Insert(std::string_view(now, k), leaf.recs.back(), leaf.page);
  }
  for (size_t j = 0; ok && j + 1 < pieces.size(); ++j) {
    ok = directory_.Insert(pieces[j].key, pieces[j].rec, pieces[j].page);
  }
  if (!ok) DropDirectory(16);
}

void CdxTag::MapErase(const CdxNode& parent, size_t i, uint32_t page) {
  if (directory_.empty()) return;
  const size_t k = static_cast<size_t>(header_.key_length);
  char was[256];
  parent.CopyKey(i, was);
  if (!directory_.Erase(std::string_view(was, k), parent.recs[i], page)) DropDirectory(16);
}

void CdxTag::MapJoin(const CdxNode& parent, size_t li, size_t ri, uint32_t left, uint32_t right) {
  if (directory_.empty()) return;
  const size_t k = static_cast<size_t>(header_.key_length);
  char l[256], r[256];
  parent.CopyKey(li, l);
  parent.CopyKey(ri, r);
  if (!directory_.Erase(std::string_view(l, k), parent.recs[li], left) ||
      !directory_.SetPage(std::string_view(r, k), parent.recs[ri], right, left)) {
    DropDirectory(16);
  }
}

void CdxTag::CheckDirectory(std::vector<std::string>* problems) {
  if (directory_.empty()) return;
  LeafDirectory fresh(header_.key_length, fill_);
  // A map read from a deep tree stays while erases lower it.
  if (ReadDirectory(&fresh, SIZE_MAX, 2) <= 0) {
    problems->push_back("the tag keeps a leaf map, but its tree gives none");
    return;
  }
  std::vector<LeafDirectory::Entry> kept, read;
  directory_.Entries(&kept);
  fresh.Entries(&read);
  if (kept.size() != read.size()) {
    problems->push_back("the leaf map names " + std::to_string(kept.size()) + " leaves, the tree " +
                        std::to_string(read.size()));
    return;
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!(kept[i] == read[i])) {
      problems->push_back("leaf map entry " + std::to_string(i) + " (record " +
                          std::to_string(kept[i].rec) + ", page " + std::to_string(kept[i].page) +
                          ") is not the tree's (record " + std::to_string(read[i].rec) + ", page " +
                          std::to_string(read[i].page) + ")");
      return;
    }
    if (!directory_.Names(read[i].page)) {
      problems->push_back("the leaf map does not name page " + std::to_string(read[i].page));
      return;
    }
    if (directory_.Find(read[i].key, read[i].rec) != read[i].page) {
      problems->push_back("the leaf map does not find its entry " + std::to_string(i));
      return;
    }
  }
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
