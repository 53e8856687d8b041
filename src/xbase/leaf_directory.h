#pragma once

// A map in memory from the largest entry of each leaf of one tag to the
// leaf's page, so that a seek finds its leaf with one search instead of a
// walk from the root. Interior nodes of long keys hold two or three entries
// each, which makes the tree of a large table some twenty levels deep; this
// map takes a few dozen bytes per leaf (keys are stored like a leaf stores
// them, sharing the bytes they have in common with the key before).
//
// The heads of the map's blocks are searched first by slices of eight
// bytes in dense arrays, level by level: the first level holds each head's
// bytes after the part all heads share; a run of heads with equal slices
// holds, one level down, its bytes after the part the run shares. A search
// so reads a few adjacent cache lines per level instead of a whole key at
// every step of a binary search, and compares whole keys only among the
// last few candidates.
//
// The tag keeps the map as its leaves change (a split adds leaves, a move
// between neighbours or an erase changes a leaf's largest entry, a merge or
// an emptied leaf takes one away), so that it stays what a reading of the
// tree would give. It still only proposes a leaf: the tag checks the leaf's
// bounds before it uses it, so a map that went wrong costs a step or a
// fallback walk, never a wrong answer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vabix::xbase {

class LeafDirectory {
 public:
  LeafDirectory(int key_length, uint8_t fill)
      : key_length_(static_cast<size_t>(key_length)), fill_(static_cast<char>(fill)) {}

  void Clear();
  // Adds the next leaf, in key order: its largest entry and its page (while
  // the map is read from the tree, after Clear).
  void Add(std::string_view key, uint32_t rec, uint32_t page);
  // Builds the slice levels once every leaf is added, and again after the
  // changes below moved the blocks' heads; until then Find compares whole
  // keys alone.
  void Finish();
  bool levels_current() const { return levels_current_; }
  // Raised by every call that may change what Find answers (Clear, Add
  // and the changes below): a page Find gave stays its answer for that
  // target while this is the same.
  uint64_t version() const { return version_; }

  // The changes a tag makes as its leaves change, each for a whole-length
  // key. False, changing nothing, when the map does not hold what the change
  // expects (an entry already there, or not there under that page): then
  // the map no longer matches the tree and the tag drops it.
  bool Insert(std::string_view key, uint32_t rec, uint32_t page);
  bool Erase(std::string_view key, uint32_t rec, uint32_t page);
  // The leaf at `page`, named by (from, from_rec), is named by (to, to_rec)
  // instead (its largest entry changed).
  bool Rekey(std::string_view from, uint32_t from_rec, std::string_view to, uint32_t to_rec,
             uint32_t page);
  // The leaf at `page`, named by (key, rec), split: it keeps the entries up
  // to (first, first_rec), and the leaf at `to` holds the rest.
  bool Split(std::string_view key, uint32_t rec, uint32_t page, std::string_view first,
             uint32_t first_rec, uint32_t to);
  // The entry (key, rec) of the leaf at `page` names `to` instead.
  bool SetPage(std::string_view key, uint32_t rec, uint32_t page, uint32_t to);
  // Whether an entry names the leaf at `page`.
  bool Names(uint32_t page) const {
    const size_t i = page / kPageBytes;
    return i / 64 < named_.size() && (named_[i / 64] >> (i % 64) & 1) != 0;
  }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  size_t MemoryBytes() const {
    return heads_.capacity() + last_.capacity() + body_bytes_ +
           (head_recs_.capacity() + head_pages_.capacity() + block_sizes_.capacity()) * 4 +
           bodies_.capacity() * sizeof(std::string) + named_.capacity() * 8 + head_dup_.capacity() +
           levels_.capacity() * sizeof(Level) + level_bytes_;
  }
  // REQUIRES: !empty(). The page of the first leaf whose largest entry is
  // not below the target, comparing the first key.size() bytes alone when
  // the key is shorter than the tag's keys (a partial seek), else (key, rec);
  // the last leaf when every one is below. With `finger` (a place an
  // earlier Find gave, or any), the search starts there and gallops, which
  // is quicker for targets that come in order; it gets this one's place.
  uint32_t Find(std::string_view key, uint32_t rec, size_t* finger = nullptr) const;

  struct Entry {
    std::string key;
    uint32_t rec;
    uint32_t page;
    bool operator==(const Entry&) const = default;
  };
  // Every entry in order (for checks).
  void Entries(std::vector<Entry>* out) const;

 private:
  static constexpr size_t kBlock = 16;
  // Levels of slices at most; runs still longer below them are searched by
  // whole keys.
  static constexpr size_t kLevels = 4;
  static constexpr uint16_t kNoRun = 0xFFFF;

  // One level of slices, an entry per head: the offset its run's slices
  // start at (kNoRun for a head in no run at this level) and its eight
  // bytes from there, first byte highest, zero past the key's end.
  struct Level {
    std::vector<uint16_t> at;
    std::vector<uint64_t> slices;
  };

  static constexpr uint32_t kPageBytes = 512;

  // One further entry of a block, where it lies: the bytes it shares with
  // the key before, its own bytes up to its trailing fill, record and page.
  struct Stored {
    size_t dup = 0, fresh = 0;
    const char* bytes = nullptr;
    uint32_t rec = 0, page = 0;
  };
  // In a block whose head is below the whole-length target: the first
  // further entry not below it (`exists` false when there is none), where
  // it is stored (`at` to `next`), what the entry before it and it share
  // with the target, and whether it is the target.
  struct Place {
    size_t at = 0, next = 0;
    size_t match_before = 0, match = 0;
    bool exists = false, found = false;
    Stored entry;
  };
  Place Locate(size_t block, std::string_view key, uint32_t rec) const;
  // Whether (key, rec) comes after the entry that ends at `at` in the
  // block's body (the head for 0), read whole; `dup` gets what they share.
  bool ComesAfter(size_t block, size_t at, std::string_view key, uint32_t rec, size_t* dup) const;
  // After head `j` was added, changed or erased: what the heads share with
  // the one before them, and the slice levels kept searchable or marked
  // for building again.
  enum class HeadChange { kAdded, kChanged, kErased };
  void HeadsChanged(size_t j, HeadChange change);

  // The last block whose head is not above (key, rec); none (SIZE_MAX) when
  // every head is.
  size_t BlockOf(std::string_view key, uint32_t rec) const;
  void Name(uint32_t page, bool named);
  // Body bytes of `block` replaced by `with` from `at` for `length` bytes,
  // its memory counted.
  void Splice(size_t block, size_t at, size_t length, std::string_view with);
  // Splits a block grown to kBlock * 3 / 2 entries in halves.
  void SplitBlock(size_t block);
  void EraseBlock(size_t block);

  size_t key_length_;
  char fill_;
  size_t count_ = 0;
  // The first entry of every block, whole.
  std::string heads_;
  std::vector<uint32_t> head_recs_;
  std::vector<uint32_t> head_pages_;
  // The bytes each head shares with the one before (0 for the first).
  std::vector<uint8_t> head_dup_;
  // Each block's further entries: per entry the bytes shared with the key
  // before, the count of fresh bytes, the fresh bytes (trailing fill left
  // out), the record and the page. A block holds kBlock entries as read
  // from the tree, and from one to kBlock * 3 / 2 as it changes.
  std::vector<std::string> bodies_;
  std::vector<uint32_t> block_sizes_;
  size_t body_bytes_ = 0;
  // The key Add added last.
  std::string last_;
  // A bit per page: whether an entry names it.
  std::vector<uint64_t> named_;
  std::vector<Level> levels_;
  size_t level_bytes_ = 0;
  // Whether the levels serve the heads as they are (built for them, or
  // kept through their changes).
  bool levels_current_ = false;
  // Room for the bytes a change writes.
  std::string scratch_;
  // The block the last search or change went to.
  mutable size_t near_ = 0;
  uint64_t version_ = 0;
};

}  // namespace vabix::xbase
