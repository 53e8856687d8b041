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
// It only proposes a leaf. The tag checks the leaf's bounds before it uses
// it, so a map that went stale as leaves split costs a step or a fallback
// walk, never a wrong answer.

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
  // Adds the next leaf, in key order: its largest entry and its page.
  void Add(std::string_view key, uint32_t rec, uint32_t page);
  // Builds the slice levels once every leaf is added; until then (and
  // after a later Add) Find compares whole keys alone.
  void Finish();
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  size_t MemoryBytes() const {
    return heads_.capacity() + body_.capacity() + last_.capacity() +
           (head_recs_.capacity() + head_pages_.capacity() + block_at_.capacity()) * 4 +
           levels_.capacity() * sizeof(Level) + level_bytes_;
  }
  // REQUIRES: !empty(). The page of the first leaf whose largest entry is
  // not below the target, comparing the first key.size() bytes alone when
  // the key is shorter than the tag's keys (a partial seek), else (key, rec);
  // the last leaf when every one is below. With `finger` (a place an
  // earlier Find gave, or any), the search starts there and gallops, which
  // is quicker for targets that come in order; it gets this one's place.
  uint32_t Find(std::string_view key, uint32_t rec, size_t* finger = nullptr) const;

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

  size_t key_length_;
  char fill_;
  size_t count_ = 0;
  // The first entry of every block of kBlock entries, whole.
  std::string heads_;
  std::vector<uint32_t> head_recs_;
  std::vector<uint32_t> head_pages_;
  // Where each block's further entries start in body_: per entry the bytes
  // shared with the key before, the count of fresh bytes, the fresh bytes
  // (trailing fill left out), the record and the page.
  std::vector<uint32_t> block_at_;
  std::string body_;
  std::string last_;
  std::vector<Level> levels_;
  size_t level_bytes_ = 0;
  // The head count the levels were built for.
  size_t finished_ = 0;
};

}  // namespace vabix::xbase
