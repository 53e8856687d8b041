#pragma once

// One 512-byte node of a compact index tag, decoded: keys in full, record
// numbers, and for interior nodes the child offsets. Leaves also keep the
// per-entry duplicate and trailing counts their encoding will use, so that
// whether a change still fits in a page is known without encoding it.

#include <algorithm>
#include <cstdint>
#include <cstring>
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
  // The keys, stored compactly: every key of the node is `prefix`, then its
  // own `stride` bytes in `mids`, then fill bytes up to key_length. Sorted
  // keys of a node share most of their bytes (a leaf of SUBJECT + SEARCH +
  // TITLE holds one subject and search, and short titles padded with
  // blanks), so this takes a fraction of count() * key_length. Only the
  // functions below read or change them.
  std::string prefix;
  std::string mids;
  size_t stride = 0;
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
  // since the clock hand last passed it, its lane, and its place on the
  // clock.
  size_t charged = 0;
  bool freed = false;
  bool referenced = false;
  // Which lane of the cache the node is with (NodeCache::OpenLanes; 0:
  // none yet); read and set only by the cache.
  uint32_t lane = 0;
  size_t ring_at = 0;
  // Whether a change has checked the node since it was read (its order and
  // record numbers); nodes a change makes are checked by construction.
  bool verified = false;
  // What the node was last checked against: its parent (by the parent's
  // `identity`, which names one decoded or new node object, 0 until asked
  // for) and its place there. The changes keep a parent's entry equal to
  // its child's largest, so the check holds until either node leaves the
  // cache or the child is reached through another place.
  uint64_t identity = 0;
  uint64_t checked_under = 0;
  size_t checked_at = 0;
  // What changed since page `image_page` last took this leaf's encoding
  // (set by the cache's stores): nothing, one entry inserted or erased at
  // `edit_at` (by LeafInsert and LeafErase), or more (then the page is
  // encoded whole). Mutable: the stores see the node as const.
  enum class Edit : uint8_t { kNone, kInsert, kErase, kWhole };
  mutable Edit edit = Edit::kWhole;
  mutable uint32_t edit_at = 0;
  mutable uint32_t image_page = kNoPage;
  // The page now holds the node's encoding.
  void Encoded() const {
    edit = leaf ? Edit::kNone : Edit::kWhole;
    image_page = page;
  }
  void Changed() const { edit = Edit::kWhole; }

  // Back to an empty node, keeping the buffers' capacity for reuse.
  void Reset() {
    page = 0;
    leaf = true;
    root = false;
    left = right = kNoPage;
    key_length = 0;
    fill = ' ';
    prefix.clear();
    mids.clear();
    stride = 0;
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
    verified = false;
    identity = 0;
    checked_under = 0;
    checked_at = 0;
    edit = Edit::kWhole;
    image_page = kNoPage;
  }

  size_t count() const { return recs.size(); }
  // What the node takes from the heap: its buffers, and for each of its
  // (up to six) blocks what the allocator keeps beside it.
  size_t MemoryBytes() const {
    return sizeof(CdxNode) + prefix.capacity() + mids.capacity() + recs.capacity() * 6 +
           children.capacity() * 4 + 6 * 32;
  }

  // Key i, whole (key_length bytes at `out`).
  void CopyKey(size_t i, char* out) const;
  // Bytes [from, to) of key i at `out` (from <= to <= key_length). Inline:
  // encoding a leaf calls it once per entry.
  void CopyKeyPart(size_t i, size_t from, size_t to, uint8_t* out) const {
    const size_t p = prefix.size();
    if (from < p && from < to) {
      const size_t n = std::min(to, p) - from;
      std::memcpy(out, prefix.data() + from, n);
      out += n;
      from += n;
    }
    if (from < p + stride && from < to) {
      const size_t n = std::min(to, p + stride) - from;
      std::memcpy(out, mids.data() + i * stride + (from - p), n);
      out += n;
      from += n;
    }
    if (from < to) std::memset(out, fill, to - from);
  }
  std::string KeyString(size_t i) const;
  // The sign of key i's first key.size() bytes against `key`, compared as
  // unsigned bytes (key.size() <= key_length).
  int CompareKey(size_t i, std::string_view key) const;
  // (key, rec) order of entry i against a whole key and a record.
  int Compare(size_t i, std::string_view key, uint32_t rec) const {
    int c = CompareKey(i, key);
    if (c != 0) return c;
    return recs[i] < rec ? -1 : recs[i] > rec ? 1 : 0;
  }
  // The bytes keys i - 1 and i share, and the fill bytes key i ends with.
  size_t SharedWithPrevious(size_t i) const;
  size_t TrailingFill(size_t i) const;
  // Key edits (whole keys); they keep recs and the bookkeeping as they are.
  void InsertKey(size_t i, std::string_view key);
  // The same, given the fill bytes the key ends with.
  void InsertKey(size_t i, std::string_view key, size_t trail);
  void EraseKey(size_t i);
  void SetKey(size_t i, std::string_view key);
  // Takes keys [begin, end) of `from` (which may be this node's own, moved
  // out), packed as tightly as they allow.
  void TakeKeys(const std::string& from_prefix, const std::string& from_mids, size_t from_stride,
                size_t begin, size_t end);
  // Sets `n` whole keys, one after the other at `keys`, packed tightly.
  void SetKeys(const char* keys, size_t n);
  void ClearKeys() {
    Changed();
    prefix.clear();
    mids.clear();
    stride = 0;
  }

 private:
  size_t tail() const { return static_cast<size_t>(key_length) - prefix.size() - stride; }
  // Re-packs the keys with a prefix of p bytes and t fill bytes at the end.
  void Relayout(size_t p, size_t t);
  // Re-packs the keys, when needed, so that `key` (ending in `trail` fill
  // bytes) fits the layout too.
  void Fit(std::string_view key, size_t trail);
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
// The first n entries erased at once: what n LeafErase(node, 0) leave.
void LeafEraseFront(CdxNode* node, size_t n);
void LeafRecompute(CdxNode* node);
void InteriorInsert(CdxNode* node, size_t index, std::string_view key, uint32_t rec,
                    uint32_t child);
void InteriorErase(CdxNode* node, size_t index);

// REQUIRES: the node fits (LeafUsed <= kLeafSpace, count <= InteriorCapacity).
void EncodeNode(const CdxNode& node, uint8_t* page);
// The encoding of a leaf whose one recorded edit (node.edit) is the only
// change since `old` held its encoding, made from `old` by moving what the
// edit leaves as it was: EncodeNode's bytes, at a cost in proportion to
// the change. False (nothing written) when the node records no such edit
// or `old` does not agree with it; then encode the node whole.
bool PatchLeaf(const CdxNode& node, const uint8_t* old, uint8_t* page);
// Decodes a page; Corruption when its counts or sizes are impossible.
Status DecodeNode(const uint8_t* page, uint32_t offset, int key_length, uint8_t fill,
                  CdxNode* node);

// Reads the entries of a leaf page in order where the page lies, one key
// at a time: what decodes a leaf, and what a seek that needs one entry of
// a leaf not in the cache uses instead of decoding the whole node.
class LeafScanner {
 public:
  // False when the page is no leaf or its header is impossible.
  bool Start(const uint8_t* page, int key_length, uint8_t fill);
  // Moves to the next entry; false at the end, or when the page is
  // damaged (then error()).
  bool Next();
  std::string_view key() const { return std::string_view(key_, k_); }
  uint32_t rec() const { return rec_; }
  // The current entry's count of bytes shared with the key before, and of
  // fill bytes at its end, as the page stores them.
  size_t dup() const { return dup_; }
  size_t trail() const { return trail_; }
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
  size_t dup_ = 0, trail_ = 0;
  char key_[256];
};

// How many of the first `limit` bytes at a and b are equal before they differ.
size_t CommonBytes(const char* a, const char* b, size_t limit);
// The sign of `n` fill bytes against the first n bytes at `key`.
int CompareFill(uint8_t fill, const char* key, size_t n);

// (key, rec) order: bytes compared unsigned, then the record number.
int CompareEntry(std::string_view a_key, uint32_t a_rec, std::string_view b_key, uint32_t b_rec);

}  // namespace vabix::xbase
