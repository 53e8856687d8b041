// Seeks and steps in a tag: the first entry not below a target, the last,
// and the entries beside one, through the leaf chain.
#include <cstring>
#include <string>

#include "xbase/cdx_tag.h"

namespace vabix::xbase {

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
  if (Status merged = MergePending(); !merged.ok()) return merged;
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
  const size_t n = key.size();
  const bool partial = n < static_cast<size_t>(header_.key_length);
  LeafScanner scan;
  bool stopped = false;
  bool read = cache_->file()->InPlace(page, [&](const uint8_t* raw) {
    // The scan reads the page's entries from its start and their keys from
    // its end, each step waiting for the one before: asked for at once, the
    // page's lines come from memory together.
    for (size_t at = 0; at < kPageSize; at += 64) __builtin_prefetch(raw + at);
    if (!scan.Start(raw, header_.key_length, fill_)) return;
    // The bytes the entry before (below the target) shares with the
    // target. An entry that takes more than those from the entry before
    // is below the target too; one that takes as many or fewer shares
    // those with the target, and is compared from there on.
    size_t match = 0;
    while (scan.Next()) {
      const size_t dup = scan.index() == 0 ? 0 : scan.dup();
      if (dup > match) continue;
      match = dup + CommonBytes(scan.key().data() + dup, key.data() + dup, n - dup);
      const bool below =
          match < n ? static_cast<uint8_t>(scan.key()[match]) < static_cast<uint8_t>(key[match])
                    : !partial && scan.rec() < rec;
      if (below) continue;
      stopped = true;
      return;
    }
  });
  if (!read || !stopped) return Status::Ok();
  // At the first entry, the answer may lie in the leaf to the left: it is
  // this entry when that leaf's last entry is below the target too.
  if (scan.index() == 0 && scan.left() != kNoPage && !LastIsBelow(scan.left(), key, rec)) {
    return Status::Ok();
  }
  // The scanner keeps the key in a buffer of its own.
  out->key.assign(scan.key());
  out->rec = scan.rec();
  *found = true;
  if (hint) *hint = IndexHint{generation_, page, scan.index()};
  *done = true;
  return Status::Ok();
}

bool CdxTag::LastIsBelow(uint32_t page, std::string_view key, uint32_t rec) {
  const bool partial = key.size() < static_cast<size_t>(header_.key_length);
  if (const CdxNode* node = cache_->Peek(page)) {
    if (!node->leaf || node->key_length != header_.key_length || node->count() == 0) return false;
    const size_t last = node->count() - 1;
    return partial ? node->CompareKey(last, key) < 0 : node->Compare(last, key, rec) < 0;
  }
  LeafScanner scan;
  bool below = false;
  const bool read = cache_->file()->InPlace(page, [&](const uint8_t* raw) {
    for (size_t at = 0; at < kPageSize; at += 64) __builtin_prefetch(raw + at);
    if (!scan.Start(raw, header_.key_length, fill_)) return;
    bool any = false;
    while (scan.Next()) any = true;
    if (!any || scan.error()) return;
    below = partial ? std::memcmp(scan.key().data(), key.data(), key.size()) < 0
                    : CompareEntry(scan.key(), scan.rec(), key, rec) < 0;
  });
  return read && below;
}

Status CdxTag::Last(IndexEntry* out, bool* found, IndexHint* hint) {
  if (Status merged = MergePending(); !merged.ok()) return merged;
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
  if (Status merged = MergePending(); !merged.ok()) return merged;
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

}  // namespace vabix::xbase
