#pragma once

// The pages of one .CDX file and a cache of its decoded nodes, bounded in
// memory. Changed nodes stay in the cache (dirty) until WriteDirty or until
// Trim evicts them. Node pointers handed out stay valid until the next Trim,
// which callers run only between operations.
//
// Eviction follows a clock: a use only sets the node's own mark, so a hit
// writes no shared list, and the hand passes over marked nodes (clearing
// the mark) to evict the first unmarked one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/env.h"
#include "xbase/cdx_node.h"

namespace vabix::xbase {

class PageFile {
 public:
  // Opens (or with `create`, creates empty) the file through `env`, which
  // must outlive the object; read-only when asked.
  static Status Open(platform::Env* env, const std::string& path, bool read_only, bool create,
                     std::unique_ptr<PageFile>* out);
  ~PageFile();
  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }
  uint64_t size() const { return size_.load(std::memory_order_relaxed); }
  // REQUIRES: offset is a multiple of kPageSize.
  Status Read(uint32_t offset, uint8_t* buf, size_t len) const;
  Status Write(uint32_t offset, const uint8_t* buf, size_t len);
  // Encodes the node straight into its page where the file is mapped
  // writable and holds the page; false when it cannot (then encode it and
  // Write it). Threads may encode distinct pages at once, each then
  // ending its run with EndStores.
  bool EncodeInPlace(const CdxNode& node);
  // Orders the stores of EncodeInPlace before later ones (other programs
  // read the pages once the lock is released); after a run of them.
  void EndStores();
  // The page's bytes as the file holds them, copied into a buffer of the
  // calling thread that its next Peek overwrites; null when they cannot be
  // had that way (then Read it).
  const uint8_t* Peek(uint32_t offset) const;
  // Runs `f(bytes)` on the page where the mapping holds it, with no copy.
  // False when it cannot be had that way (then Read it), or when the file
  // was shortened under it: `f` is then stopped where it was, so it may
  // only set plain values (never allocate or own anything).
  template <typename F>
  bool InPlace(uint32_t offset, const F& f) const {
    if (!map_ || offset % kPageSize != 0 || uint64_t{offset} + kPageSize > written_) return false;
    return RunGuarded(
        map_ + offset,
        [](const uint8_t* page, const void* fn) { (*static_cast<const F*>(fn))(page); }, &f);
  }
  // Offset of `pages` new pages at the end of the file (not written yet).
  // Read, ReadWord, Peek, InPlace and size() may run on other threads
  // meanwhile; everything else on one thread at a time.
  uint32_t Allocate(uint32_t pages);
  Status Sync();
  // Corruption when the file is shorter than the pages written to it: a
  // store into a page the file no longer has may have been lost. Looks
  // only when something was stored since it last looked.
  Status CheckLength();
  // The 4-byte big-endian number at `offset` as the file holds it now
  // (another program may be writing it): through the mapping where it can,
  // with no system call.
  Status ReadWord(uint32_t offset, uint32_t* value) const;
  Status WriteWord(uint32_t offset, uint32_t value);
  // Whether the file at the name it was opened by is still this one.
  Status SameFile(platform::Env* env, bool* same) const;

 private:
  PageFile() = default;
  static bool RunGuarded(const uint8_t* page, void (*run)(const uint8_t*, const void*),
                         const void* fn);
  std::string path_;
  std::unique_ptr<platform::File> file_;
  bool read_only_ = true;
  // Including allocated pages not yet written.
  std::atomic<uint64_t> size_{0};
  uint64_t written_ = 0;  // bytes that exist in the file
  // The file mapped (for reading, or for both): a read is then a copy from
  // the OS cache, with no system call. Only bytes below `written_` are read
  // through it, and only by a guarded copy: another program may shorten
  // the file while it is open, and a mapped page beyond its end then faults
  // (SIGBUS), which the copy turns into a failed read.
  std::unique_ptr<platform::MappedRegion> mapping_;
  const uint8_t* map_ = nullptr;
  // The same window, where it could be mapped writable: changes within
  // `written_` are stored there, guarded as reads are.
  uint8_t* store_ = nullptr;
  std::atomic<bool> stored_{false};  // since the last CheckLength

  size_t map_size_ = 0;
};

class NodeCache {
 public:
  NodeCache(PageFile* file, size_t bound_bytes);
  ~NodeCache();
  NodeCache(const NodeCache&) = delete;
  NodeCache& operator=(const NodeCache&) = delete;

  // The node at `offset`, read and decoded when not cached.
  Status Get(uint32_t offset, int key_length, uint8_t fill, CdxNode** out);
  // The cached node at `offset`, or null; reads nothing.
  CdxNode* Peek(uint32_t offset) {
    if (lanes_open_) [[unlikely]]
      return LanePeek(offset);
    const size_t i = offset / kPageSize;
    const Chunk* chunk = chunks_[i >> kChunkBits].load(std::memory_order_acquire);
    return chunk ? chunk->nodes[i & (kChunkPages - 1)].load(std::memory_order_relaxed) : nullptr;
  }
  // For a change that knows which pages it reaches next, to ask memory for
  // them ahead of their use (neither counts as a use or changes anything):
  // where the cache keeps the page's node, and the node (null while lanes
  // are open, when a node may be another lane's).
  void PrefetchSlot(uint32_t offset) const {
    const size_t i = offset / kPageSize;
    const Chunk* chunk = chunks_[i >> kChunkBits].load(std::memory_order_acquire);
    if (chunk) __builtin_prefetch(&chunk->nodes[i & (kChunkPages - 1)]);
  }
  const CdxNode* PeekAhead(uint32_t offset) const {
    if (lanes_open_) return nullptr;
    const size_t i = offset / kPageSize;
    const Chunk* chunk = chunks_[i >> kChunkBits].load(std::memory_order_acquire);
    return chunk ? chunk->nodes[i & (kChunkPages - 1)].load(std::memory_order_relaxed) : nullptr;
  }
  // Peek() that also counts as a use of the node.
  CdxNode* Use(uint32_t offset) {
    CdxNode* node = Peek(offset);
    if (node) node->referenced = true;
    return node;
  }
  // A new empty dirty node on a free page (reused or appended).
  CdxNode* New(int key_length, uint8_t fill, bool leaf);
  // Drops the node; its page is reused for a later New.
  void Free(CdxNode* node);
  // Every change of a node goes through here: its size is charged again
  // at the next Trim.
  void MarkDirty(CdxNode* node) {
    if (lanes_open_) [[unlikely]]
      return LaneMarkDirty(node);
    if (!node->dirty) dirty_pages_.push_back(node->page);
    node->dirty = true;
    touched_.push_back(node);
  }

  Status WriteDirty();
  // Evicts least recently used nodes (writing dirty ones) until within bound.
  Status Trim();
  // Forgets every node without writing (after the file was replaced).
  void Clear();
  // Memory the tags keep beside the nodes (their leaf maps), counted
  // against the same bound: more of it leaves room for fewer nodes.
  void ChargeExtra(size_t before, size_t now);
  size_t bytes() const { return bytes_ + extra_; }
  size_t extra_bytes() const;
  size_t bound() const { return bound_; }
  // Whether Trim may write a changed node to evict it. A copy sharing the
  // table whose tree holds entries the file's tree must not have yet
  // (records left out of it, see table_sharing.cpp) keeps them in memory
  // instead, over the bound if it must, until it writes them under the lock.
  void set_evict_dirty(bool allowed) { evict_dirty_ = allowed; }
  PageFile* file() const { return file_; }

  // Lanes: changes of disjoint trees (the tags of one file) made at once on
  // several threads. Between OpenLanes(n) and CloseLanes(), each thread
  // works for one lane at a time, between EnterLane(i) and LeaveLane(), and
  // only calls Get, Peek, Use, New, Free, MarkDirty, ChargeExtra and
  // extra_bytes (no Trim, WriteDirty or Clear). A lane keeps what it
  // changes in the cache's lists to itself until CloseLanes folds them in,
  // in lane order; it takes the lock only for a new node (a spare, a free
  // page or the file's end), so that a hit or a read costs what it costs
  // alone. Lane i is the same one at every opening (a tag), and every node
  // a lane reaches is its own while the node is cached: a node another lane
  // reached first (only a damaged file lets two trees share a page) is not
  // handed out, and LeaveLane reports Corruption. Pages that lanes free are
  // reused only after CloseLanes.
  void OpenLanes(size_t n);
  void EnterLane(size_t i);
  // The lane's Corruption when it met a page of another lane, else Ok.
  Status LeaveLane();
  // While lanes are open, on any one thread per lane: WriteDirty's stores
  // for lane i's changed nodes whose pages the file's writable mapping
  // holds (each lane's pages are its own), encoded while the thread still
  // has them in its caches. The rest (new pages at the end, or every page
  // where the file is not mapped so) are left to WriteDirty, which writes
  // them in page order.
  void StoreInPlace(size_t i);
  void CloseLanes();

 private:
  static constexpr size_t kChunkBits = 12;
  static constexpr size_t kChunkPages = size_t{1} << kChunkBits;
  // Chunks enough for every page a 32-bit offset reaches.
  static constexpr size_t kChunks = (size_t{1} << 32) / kPageSize / kChunkPages;
  // The cached nodes of kChunkPages pages, by page number (null when not
  // cached), each owned by the cache: chunks never move, so a lane reads a
  // node's place while another adds a chunk.
  struct Chunk {
    std::atomic<CdxNode*> nodes[kChunkPages] = {};
  };
  struct Lane;
  static constexpr size_t kOffRing = SIZE_MAX;

  static std::atomic<CdxNode*>& SlotOf(Chunk* chunk, uint32_t offset) {
    return chunk->nodes[(offset / kPageSize) & (kChunkPages - 1)];
  }
  static const std::atomic<CdxNode*>& SlotOf(const Chunk* chunk, uint32_t offset) {
    return chunk->nodes[(offset / kPageSize) & (kChunkPages - 1)];
  }
  // The page's chunk, made when there is none (under lane_mu_ while lanes
  // are open).
  Chunk* ChunkAt(uint32_t offset);
  // Deletes every chunk and the nodes in them.
  void DropChunks();
  CdxNode* Insert(std::unique_ptr<CdxNode> node);
  Status WriteNode(const CdxNode& node);
  void RemoveFromRing(CdxNode* node);
  // A node object to fill: a spare one of the same kind when there is one
  // (its buffers already have room), else a new one. `taken` gets the
  // bytes that were charged for it.
  std::unique_ptr<CdxNode> Fresh(int key_length, bool leaf, size_t* taken);
  // Keeps a node that leaves the cache as a spare, or drops it.
  void Retire(std::unique_ptr<CdxNode> node);
  // A free page for a new node, or 0 when there is none to reuse.
  uint32_t TakeFreePage();
  void ResetNew(CdxNode* node, uint32_t offset, int key_length, uint8_t fill, bool leaf);

  // The lane paths of the calls above.
  Lane* CurrentLane() const;
  // Whether the node is the lane's: it was, or no lane had it yet. When
  // another lane has it, the lane notes the conflict.
  bool Claim(Lane* lane, CdxNode* node);
  void Conflict(Lane* lane, uint32_t offset);
  // Puts the lane's node into its (empty) slot; false, the node left to
  // the caller, when the slot holds a node already.
  bool LanePublish(Lane* lane, std::unique_ptr<CdxNode>* node);
  CdxNode* LanePeek(uint32_t offset);
  Status LaneGet(uint32_t offset, int key_length, uint8_t fill, CdxNode** out);
  CdxNode* LaneNew(int key_length, uint8_t fill, bool leaf);
  void LaneFree(CdxNode* node);
  void LaneMarkDirty(CdxNode* node);

  PageFile* file_;
  size_t bound_;
  bool evict_dirty_ = true;
  size_t bytes_ = 0;
  size_t extra_ = 0;
  std::unique_ptr<std::atomic<Chunk*>[]> chunks_;
  std::vector<CdxNode*> ring_;  // the cached nodes, in the clock's order
  size_t hand_ = 0;
  std::vector<uint32_t> free_pages_;
  std::vector<CdxNode*> touched_;
  // Pages whose node became dirty since the last WriteDirty (some may have
  // been written or dropped since): WriteDirty looks at these, not at every
  // cached node, so a table that writes its changes every few of them pays
  // for what changed only.
  std::vector<uint32_t> dirty_pages_;
  // WriteDirty's nodes and page images, kept for the next one.
  std::vector<CdxNode*> writing_;
  std::vector<uint8_t> run_;
  std::vector<std::unique_ptr<CdxNode>> freed_;
  // A few nodes that left the cache, kept (and charged) so that the next
  // nodes read reuse their buffers instead of allocating.
  std::vector<std::unique_ptr<CdxNode>> spare_;
  size_t spare_bytes_ = 0;

  // While lanes are open: their lists, and the lock of what they share
  // (the spares, the free pages, the file's end, new chunks).
  bool lanes_open_ = false;
  std::vector<Lane> lanes_;
  std::mutex lane_mu_;
};

}  // namespace vabix::xbase
