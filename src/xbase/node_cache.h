#pragma once

// The pages of one .CDX file and a cache of its decoded nodes, bounded in
// memory. Changed nodes stay in the cache (dirty) until WriteDirty or until
// Trim evicts them. Node pointers handed out stay valid until the next Trim,
// which callers run only between operations.
//
// Eviction follows a clock: a use only sets the node's own mark, so a hit
// writes no shared list, and the hand passes over marked nodes (clearing
// the mark) to evict the first unmarked one.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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
  uint64_t size() const { return size_; }
  // REQUIRES: offset is a multiple of kPageSize.
  Status Read(uint32_t offset, uint8_t* buf, size_t len) const;
  Status Write(uint32_t offset, const uint8_t* buf, size_t len);
  // Encodes the node straight into its page where the file is mapped
  // writable and holds the page; false when it cannot (then encode it and
  // Write it).
  bool EncodeInPlace(const CdxNode& node);
  // Orders the stores of EncodeInPlace before later ones (other programs
  // read the pages once the lock is released); after a run of them.
  void EndStores();
  // The page's bytes as the file holds them, copied into a buffer of this
  // object that the next Peek overwrites; null when they cannot be had
  // that way (then Read it).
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
  uint64_t size_ = 0;     // including allocated pages not yet written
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
  bool stored_ = false;  // since the last CheckLength

  size_t map_size_ = 0;
  mutable uint8_t peek_[kPageSize];
};

class NodeCache {
 public:
  NodeCache(PageFile* file, size_t bound_bytes) : file_(file), bound_(bound_bytes) {}
  ~NodeCache();

  // The node at `offset`, read and decoded when not cached.
  Status Get(uint32_t offset, int key_length, uint8_t fill, CdxNode** out);
  // The cached node at `offset`, or null; reads nothing.
  CdxNode* Peek(uint32_t offset) {
    size_t i = offset / kPageSize;
    return i < pages_.size() ? pages_[i].get() : nullptr;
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
  void ChargeExtra(size_t before, size_t now) { extra_ = extra_ + now - before; }
  size_t bytes() const { return bytes_ + extra_; }
  size_t extra_bytes() const { return extra_; }
  size_t bound() const { return bound_; }
  PageFile* file() const { return file_; }

 private:
  CdxNode* Insert(std::unique_ptr<CdxNode> node);
  Status WriteNode(const CdxNode& node);
  void RemoveFromRing(CdxNode* node);
  // A node object to fill: a spare one of the same kind when there is one
  // (its buffers already have room), else a new one.
  std::unique_ptr<CdxNode> Fresh(int key_length, bool leaf);
  // Keeps a node that leaves the cache as a spare, or drops it.
  void Retire(std::unique_ptr<CdxNode> node);

  PageFile* file_;
  size_t bound_;
  size_t bytes_ = 0;
  size_t extra_ = 0;
  std::vector<std::unique_ptr<CdxNode>> pages_;  // by page number; null when not cached
  std::vector<uint32_t> ring_;                   // pages of the cached nodes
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
};

}  // namespace vabix::xbase
