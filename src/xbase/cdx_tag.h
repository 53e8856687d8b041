#pragma once

// One tag of a compound index: a B-tree of 512-byte nodes whose interior
// entries hold the largest (key, record) of their child. Inserts and erases
// change the nodes in place, splitting full nodes and merging thin ones.
//
// Inserts wait in a buffer and reach the tree sorted, in one pass that
// descends once per leaf they go into rather than once per entry
// (MergePending). Every other call that reads or changes the tree merges
// them first, so what the tag answers is always what it holds; so does a
// flush of the index, and a buffer grown to its share of the cache's bound.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xbase/leaf_directory.h"
#include "xbase/node_cache.h"
#include "xbase/order_index.h"

namespace vabix::xbase {

inline constexpr uint8_t kTagUnique = 0x01;
inline constexpr uint8_t kTagNullable = 0x02;
inline constexpr uint8_t kTagFor = 0x08;
inline constexpr uint8_t kTagCompact = 0x20;
inline constexpr uint8_t kTagCompound = 0x40;

// The 1024-byte header of a tag (also the file header's layout).
struct TagHeader {
  uint32_t offset = 0;  // where the header sits
  uint32_t root = 0;
  int key_length = 0;
  uint8_t options = kTagCompact | kTagCompound;
  bool descending = false;
  bool machine_collation = true;
  std::string key_expr;
  std::string for_expr;
};

// Decodes a tag header; Corruption when a number in it is impossible (a
// root outside the file's `file_size` bytes among them).
Status DecodeTagHeader(const uint8_t* block, uint32_t offset, uint64_t file_size, TagHeader* out);
// DecodeTagHeader without the root: what the tag is (key length, options,
// expressions), which a rebuild needs when the tree is lost.
Status DecodeTagDescription(const uint8_t* block, uint32_t offset, TagHeader* out);
void EncodeTagHeader(const TagHeader& header, uint8_t* block, bool file_header);

class CdxTag : public OrderIndex {
 public:
  CdxTag(NodeCache* cache, const TagHeader& header, uint8_t fill)
      : cache_(cache), header_(header), fill_(fill), directory_(header.key_length, fill) {}
  ~CdxTag() override {
    cache_->ChargeExtra(directory_charged_, 0);
    cache_->ChargeExtra(pending_charged_, 0);
  }
  CdxTag(const CdxTag&) = delete;
  CdxTag& operator=(const CdxTag&) = delete;

  const TagHeader& header() const { return header_; }
  uint8_t fill() const { return fill_; }
  bool header_dirty() const { return header_dirty_; }
  Status WriteHeader();

  int key_length() const override { return header_.key_length; }
  uint64_t generation() const override { return generation_; }
  // Buffers the entry (see MergePending).
  Status Insert(std::string_view key, uint32_t rec) override;
  // Puts every buffered insert into the tree now: the one entry point that
  // empties the buffer, for a caller that is about to let the index file be
  // read (a flush) or give it up. When it fails (damage met in the tree),
  // the tree lacks entries the table has: every later call fails the same
  // way, and the owner rebuilds the index from the table.
  Status MergePending();
  bool has_pending() const { return !pending_recs_.empty(); }
  // What an Insert that fills the buffer runs instead of MergePending (the
  // index merges its other tags' buffers beside this one's).
  void set_merge_full(std::function<Status()> merge) { merge_full_ = std::move(merge); }
  size_t pending_count() const { return pending_recs_.size(); }
  // The lowest record the buffer holds an entry of (UINT32_MAX when empty),
  // and how many merges put a buffer into the tree: what a table sharing
  // its index tells a buffer of appended records only by.
  uint32_t pending_min_rec() const { return pending_min_rec_; }
  uint64_t merges() const { return merges_; }
  // Stops the tag as a merge that met damage does: every later call fails
  // with `why`, which it returns.
  Status Fail(const Status& why) {
    merge_failure_ = why;
    return why;
  }
  Status Erase(std::string_view key, uint32_t rec) override;
  Status Seek(std::string_view key, uint32_t rec, IndexEntry* out, bool* found,
              IndexHint* hint) override;
  Status Last(IndexEntry* out, bool* found, IndexHint* hint) override;
  Status Step(const IndexEntry& current, bool forward, IndexEntry* out, bool* found,
              IndexHint* hint) override;

  // Checks the tree's shape: order, interior entries equal to their child's
  // largest entry, sibling chains, equal depth, fit. Appends what is wrong.
  void CheckStructure(std::vector<std::string>* problems);
  // Levels from the root to the leaves (1: the root is a leaf).
  Status Depth(int* levels);
  // Every entry in order.
  Status Walk(std::vector<IndexEntry>* out);
  // Leaves the leaf map holds (0 while there is none).
  size_t directory_size() const { return directory_.size(); }
  // Times the leaf map was read from the tree.
  uint64_t directory_builds() const { return directory_builds_; }
  // Compares the leaf map the tag keeps with one read from the tree now;
  // appends what differs (nothing while the tag keeps none).
  void CheckDirectory(std::vector<std::string>* problems);
  // The largest record number an entry may name (the table's count, and
  // one more while appending): a change that meets a higher one stops with
  // Corruption.
  void set_record_limit(uint32_t limit) { record_limit_ = limit; }

 private:
  struct Sep {
    std::string key;
    uint32_t rec;
    uint32_t page;
  };
  Status Load(uint32_t page, CdxNode** node) {
    return cache_->Get(page, header_.key_length, fill_, node);
  }
  // The cached node at `page` (counted as a use), or null when it is not
  // cached; Corruption when the page is cached as a node of another key
  // length (only a damaged index lets two tags share a page).
  Status Cached(uint32_t page, CdxNode** node);
  // Load() for a node a change is about to edit. The node is checked on its
  // first edit since it was read (entries in order, record numbers within
  // the table), and, when `parent` is given, against the parent's entry
  // `index` (its largest entry, the same kind as `sibling`): a change never
  // builds on a damaged node, it stops with Corruption and the table
  // rebuilds the index.
  Status LoadForWrite(uint32_t page, const CdxNode* parent, size_t index, const CdxNode* sibling,
                      CdxNode** node);
  Status Verify(CdxNode* node) const;
  // The node's `identity`, given on first asking.
  static uint64_t IdentityOf(const CdxNode* node);
  // One level of an erase's walk from the root: the node at `page`
  // (LoadForWrite, below `parent`'s entry `index`, `depth` levels down) and
  // the place of (key, rec) in it.
  Status ChangeStep(uint32_t page, const CdxNode* parent, size_t index, int depth,
                    std::string_view key, uint32_t rec, CdxNode** node, size_t* at);
  // A merge's walk: the nodes from the root down, each checked against its
  // parent when it joined, and in each interior node the place of the child
  // below it.
  struct Level {
    CdxNode* node;
    size_t index;
  };
  using Path = std::vector<Level>;
  // Inserts the sorted entries `order` names (keys `k` bytes each in
  // `keys`, records in `recs`), a leaf at a time, keeping the path from one
  // leaf to the next.
  Status InsertSorted(const std::string& keys, const std::vector<uint32_t>& recs,
                      const std::vector<uint32_t>& order);
  // Extends `path` from its last node down to the leaf of (key, rec).
  Status PathDown(Path* path, std::string_view key, uint32_t rec);
  // Puts right a leaf at the end of `path` that holds more than fits:
  // entries move to its neighbours or it splits, and so on up to a new
  // root; `path` keeps the levels that did not change. A split of the leaf
  // fills its pieces up to entry `full_through` (none: halves).
  Status MendOverflow(Path* path, bool at_end, size_t full_through);
  // A new root above the pieces of the old one, which holds too much.
  Status GrowRoot(CdxNode* old, bool at_end, size_t full_through);
  // Charges the buffer's memory to the cache.
  void ChargePending();
  bool Overfull(const CdxNode& node) const;
  // Whether `a` holds clearly more than its neighbour `b`.
  bool Fuller(const CdxNode& a, const CdxNode& b) const;
  bool MoveEntry(CdxNode* from, CdxNode* to, bool from_front);
  // Leaves: entries from the child's front to its left neighbour, as many as
  // MoveEntry would move in turn; how many.
  size_t ShiftToLeft(CdxNode* child, CdxNode* left);
  void SetEntryToMax(CdxNode* parent, size_t i, const CdxNode& child);
  // Splits a leaf in halves, or with `full_through` given, into pieces as
  // full as they go up to that entry and from the one after it.
  Status SplitLeaf(CdxNode* node, size_t full_through, std::vector<Sep>* out);
  Status SplitInterior(CdxNode* node, bool at_end, std::vector<Sep>* out);
  Status LinkChain(CdxNode* first, const std::vector<CdxNode*>& added);
  // Moves the entries of `node` from each of `starts` on into a node of
  // their own (the first piece stays in `node`), links the new nodes into
  // the chain and gives their largest entries. A leaf's counts must be
  // LeafRecompute's (they go to the pieces as they are).
  Status SplitInto(CdxNode* node, const std::vector<size_t>& starts, std::vector<Sep>* out);
  // The node at `page` beside `node` (its `side` neighbour), which must be
  // another node of the same level.
  Status LoadNeighbour(const CdxNode& node, uint32_t page, const char* side, CdxNode** out);
  Status EraseAt(uint32_t page, const CdxNode* parent, size_t index, int depth,
                 std::string_view key, uint32_t rec, bool* empty);
  Status Unlink(CdxNode* node);
  Status MaybeMerge(CdxNode* parent, size_t index);
  Sep MaxOf(const CdxNode& node) const;
  // The leaf and the place in it of the first entry not below the target
  // (a null leaf when every entry is below it): through the leaf map when
  // it has one that holds, else from the root.
  // `proposed`: the leaf the map already named for this target, if any.
  Status Descend(std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index,
                 uint32_t proposed = kNoPage);
  Status DescendTree(std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index);
  // `finger`: where in the map the last of a run of rising targets was
  // (see LeafDirectory::Find).
  Status DescendByDirectory(std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index,
                            uint32_t proposed, bool* done, size_t* finger = nullptr);
  // A seek through the leaf map into a leaf not in the cache, reading the
  // leaf where it lies; `done` false when it cannot tell (then the usual
  // descent answers, from the leaf the map named: `proposed`).
  Status SeekInPlace(std::string_view key, uint32_t rec, IndexEntry* out, bool* found,
                     IndexHint* hint, bool* done, uint32_t* proposed);
  // Whether the leaf at `page` (cached, or read where it lies) ends with an
  // entry below the target; false when that cannot be told.
  bool LastIsBelow(uint32_t page, std::string_view key, uint32_t rec);
  // The cached or read leaf at `page`, or null when the page holds no leaf
  // of this tag's key length (a map entry that no longer holds).
  CdxNode* DirectoryLeaf(uint32_t page);
  // Reads the map from the lowest interior level, which names every leaf
  // with its largest entry, reading the nodes where they lie.
  void BuildDirectory();
  // Reads that level into `out` (within `budget` bytes): 1 when it did, 0
  // when the tree has fewer than `min_depth` levels, -1 when it cannot
  // (damage, or the budget).
  int ReadDirectory(LeafDirectory* out, size_t budget, int min_depth);
  size_t DirectoryBudget() const;
  // The map kept as the leaves change, called before the parent's entry
  // `i` for the leaf changes (it still holds the leaf's largest entry as
  // the map has it). A change the map cannot follow drops it.
  // The leaf's largest entry changed.
  void MapRekey(const CdxNode& parent, size_t i, const CdxNode& leaf);
  // The leaf split: it keeps its first entries, `pieces` follow it.
  void MapSplit(const CdxNode& parent, size_t i, const CdxNode& leaf,
                const std::vector<Sep>& pieces);
  // The leaf at `page` goes.
  void MapErase(const CdxNode& parent, size_t i, uint32_t page);
  // The leaf at `right` (the parent's entry `ri`) joined the one at `left`
  // (entry `li`), which now holds both.
  void MapJoin(const CdxNode& parent, size_t li, size_t ri, uint32_t left, uint32_t right);
  // After a change: the map's search levels built again if its heads moved,
  // its memory counted.
  void RefreshDirectory();
  // Forgets the map; it is read again after `wait` more descents.
  void DropDirectory(uint32_t wait);
  // Frees a node of this tag. Its page may then go to another tag or to an
  // interior node, so the map (which must name only leaves of this tag) goes.
  void FreeNode(CdxNode* node);
  Status DescendFull(std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index);
  Status EmitAt(CdxNode* leaf, size_t index, IndexEntry* out, bool* found, IndexHint* hint);

  NodeCache* cache_;
  TagHeader header_;
  uint8_t fill_;
  uint32_t record_limit_ = 0xFFFFFFFFu;
  bool header_dirty_ = false;
  uint64_t generation_ = 0;
  uint32_t pending_min_rec_ = UINT32_MAX;
  uint64_t merges_ = 0;
  LeafDirectory directory_;
  size_t directory_charged_ = 0;
  // Descents since the map went, and how many to wait before reading it.
  uint32_t directory_wait_ = 0;
  uint32_t directory_next_ = 16;
  // Descents the map sent to a wrong leaf since it was read.
  uint32_t directory_misses_ = 0;
  uint64_t directory_builds_ = 0;
  // Buffered inserts: whole keys one after the other, and their records.
  std::string pending_keys_;
  std::vector<uint32_t> pending_recs_;
  size_t pending_charged_ = 0;
  // The key bytes the last merge took: the next batch's first insert makes
  // that much room at once, instead of the buffer growing step by step.
  size_t pending_room_ = 0;
  // A merge's order of the buffered entries and its walk, kept for the next
  // merge (a harvest's small batches merge a few keys at a time).
  std::vector<uint32_t> merge_order_;
  Path merge_path_;
  // Why a merge stopped; every call fails with it from then on.
  Status merge_failure_;
  std::function<Status()> merge_full_;
};

}  // namespace vabix::xbase
