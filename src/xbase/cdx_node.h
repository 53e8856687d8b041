#pragma once

// One 512-byte node of a compact index tag, decoded: keys in full, record
// numbers, and for interior nodes the child offsets. Leaves also keep the
// per-entry duplicate and trailing counts their encoding will use, so that
// whether a change still fits in a page is known without encoding it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace vabix::xbase {

inline constexpr uint32_t kPageSize = 512;
inline constexpr uint32_t kNoPage = 0xFFFFFFFFu;
inline constexpr size_t kLeafSpace = 488;  // bytes after the 24-byte leaf header

struct CdxNode {
  uint32_t page = 0;
  bool leaf = true;
  bool root = false;
  uint32_t left = kNoPage;
  uint32_t right = kNoPage;
  int key_length = 0;
  uint8_t fill = ' ';
  std::string keys;  // count() * key_length bytes
  std::vector<uint32_t> recs;
  std::vector<uint32_t> children;  // interior only
  // Leaf encoding bookkeeping.
  std::vector<uint8_t> dup;
  std::vector<uint8_t> trail;
  size_t stored = 0;  // sum of (key_length - dup - trail)
  uint32_t max_rec = 0;
  bool dirty = false;
  // Cache bookkeeping: the bytes charged for this node, whether it was
  // freed (it stays allocated until the next trim), whether it was used
  // since the clock hand last passed it, and its place on the clock.
  size_t charged = 0;
  bool freed = false;
  bool referenced = false;
  size_t ring_at = 0;

  // Back to an empty node, keeping the buffers' capacity for reuse.
  void Reset() {
    page = 0;
    leaf = true;
    root = false;
    left = right = kNoPage;
    key_length = 0;
    fill = ' ';
    keys.clear();
    recs.clear();
    children.clear();
    dup.clear();
    trail.clear();
    stored = 0;
    max_rec = 0;
    dirty = false;
    charged = 0;
    freed = false;
    referenced = false;
    ring_at = 0;
  }

  size_t count() const { return recs.size(); }
  std::string_view key(size_t i) const {
    return std::string_view(keys).substr(i * static_cast<size_t>(key_length),
                                         static_cast<size_t>(key_length));
  }
  size_t MemoryBytes() const {
    return sizeof(CdxNode) + keys.capacity() + recs.capacity() * 6 + children.capacity() * 4 + 64;
  }
};

// Bits of the duplicate and the trailing count for a key length.
int CountBits(int key_length);
// Bytes per leaf entry for the largest record number of a node.
int LeafEntryBytes(uint32_t max_rec, int key_length);
// Bytes a leaf's entries and keys take (at most kLeafSpace to fit).
size_t LeafUsed(const CdxNode& node);
// Entries that fit in one interior node.
size_t InteriorCapacity(int key_length);

// Leaf edits that keep the bookkeeping current.
void LeafInsert(CdxNode* node, size_t index, std::string_view key, uint32_t rec);
void LeafErase(CdxNode* node, size_t index);
void LeafRecompute(CdxNode* node);
void InteriorInsert(CdxNode* node, size_t index, std::string_view key, uint32_t rec,
                    uint32_t child);
void InteriorErase(CdxNode* node, size_t index);

// REQUIRES: the node fits (LeafUsed <= kLeafSpace, count <= InteriorCapacity).
void EncodeNode(const CdxNode& node, uint8_t* page);
// Decodes a page; Corruption when its counts or sizes are impossible.
Status DecodeNode(const uint8_t* page, uint32_t offset, int key_length, uint8_t fill,
                  CdxNode* node);

// Reads the entries of a leaf page in order where the page lies, one key
// at a time, for a seek that needs one entry of a leaf not in the cache:
// cheaper than decoding the whole node into the cache.
class LeafScanner {
 public:
  // False when the page is no leaf or its header is impossible.
  bool Start(const uint8_t* page, int key_length, uint8_t fill);
  // Moves to the next entry; false at the end, or when the page is
  // damaged (then error()).
  bool Next();
  std::string_view key() const { return std::string_view(key_, k_); }
  uint32_t rec() const { return rec_; }
  // The current entry's place in the leaf.
  size_t index() const { return i_ - 1; }
  bool error() const { return error_; }
  uint32_t left() const;

 private:
  const uint8_t* page_ = nullptr;
  size_t k_ = 0, n_ = 0, i_ = 0, pos_ = 0;
  uint32_t rec_mask_ = 0, dup_mask_ = 0, trail_mask_ = 0;
  int r_ = 0, dbits_ = 0, b_ = 0;
  char fill_ = ' ';
  bool error_ = false;
  uint32_t rec_ = 0;
  char key_[256];
};

// (key, rec) order: bytes compared unsigned, then the record number.
int CompareEntry(std::string_view a_key, uint32_t a_rec, std::string_view b_key, uint32_t b_rec);

}  // namespace vabix::xbase
